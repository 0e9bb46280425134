#pragma once
// The database snapshot: a copy of the served database inside its own server, the safety net
// of that database alone. Other databases of the server stay online; the copy is made and put
// back over libpq only, so a server on another host is served too.
//
// The steps and what a kill between them leaves:
//   Lock     one transaction: the served database's comment becomes a marker holding what a
//            copy does not carry (owner, limit, privileges, comment, settings) and the
//            snapshot's name, and it takes no new sessions. Release() undoes both.
//   Copy     CREATE DATABASE … TEMPLATE … STRATEGY FILE_COPY, closed to sessions, marked as a
//            snapshot; atomic on the server.
//   PutBack  one transaction: the served database is renamed away (kept marked as failed, still
//            closed), the snapshot takes its name and everything the marker holds.
// So at every moment the served database is either as before, as the update left it while
// still closed (Release or PutBack end that), or put back; the markers let a later run tell
// which (Inspect).
//
// Every statement runs on the administrative session given, which is connected to another
// database of the same server as a role that owns the served database (or a superuser) and
// may create databases. Names and texts reach the server only through format(%I, %L).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/backup/cDBInformation.h"

namespace platform::db {
class Session;
}

namespace shared {

struct TDatabaseGrant {
  std::string grantee;  // empty: PUBLIC
  std::string privilege;
  bool grantable = false;
  bool operator==(const TDatabaseGrant&) const = default;
};

struct TDatabaseSetting {
  std::string role;  // empty: every role
  std::string name;
  std::string value;
  bool operator==(const TDatabaseSetting&) const = default;
};

// What CREATE DATABASE does not copy and a put-back must set again.
struct TDatabaseProperties {
  std::string owner;
  std::int64_t connectionLimit = -1;
  bool defaultPrivileges = true;  // no privileges were ever granted or revoked
  std::vector<TDatabaseGrant> grants;
  std::optional<std::string> comment;
  std::vector<TDatabaseSetting> settings;
  bool operator==(const TDatabaseProperties&) const = default;
};

// The marker a database carries as its comment while it belongs to a snapshot run.
struct TSnapshotRecord {
  enum class Kind { Locked, Snapshot, Failed };
  Kind kind = Kind::Snapshot;
  std::string database;  // the served database
  std::string snapshot;  // the snapshot's name
  std::string created;   // when the snapshot was taken, server time
  std::string version;   // the application's version in the copy, when known
  TDatabaseProperties properties;

  std::string Encode() const;
  // Empty for a comment that is no marker of ours.
  static std::optional<TSnapshotRecord> Decode(const std::string& comment);
};

// A database that carries a marker: a snapshot, a served database left closed by an interrupted
// run, or a failed copy kept after a put-back.
struct TSnapshotEntry {
  std::string name;
  TSnapshotRecord record;
  std::int64_t bytes = 0;
};

class TcDBSnapshot {
 public:
  TcDBSnapshot(platform::db::Session& admin, std::string database);

  const std::string& Database() const { return database_; }

  // Why no snapshot can be taken of the database here, in the operator's words; empty when one
  // can. ownPids: the run's own sessions on the database. freeBytes: the room where the server
  // keeps the database, when the caller could tell it (else negative).
  std::string Refusal(const std::vector<int>& ownPids, std::int64_t freeBytes = -1);
  std::int64_t DatabaseSize();
  // Where the server keeps the database's files, when this role may know it; else empty.
  std::string DatabaseFolder();
  TDatabaseProperties ReadProperties();
  // Sessions ever opened on the database, as the server's statistics count them (flushed by each
  // session at its end); -1 where the server does not count them (before 14).
  std::int64_t SessionsOpened();
  // The sessions on the database other than ownPids.
  std::vector<TServerSession> Sessions(const std::vector<int>& ownPids = {});

  // A name for a new snapshot or failed copy: prefix, server time and the database's name, at
  // most 63 bytes, not yet taken.
  std::string NewName(const std::string& prefix);

  void Lock(const TSnapshotRecord& record);
  // Opens the locked database for the run's own logons, to at most sessions sessions of ordinary
  // roles in all (superusers are not counted by the server); Close shuts it again and gives it
  // back its own connection limit.
  void OpenFor(int sessions);
  void Close(const TSnapshotRecord& record);
  // Nobody may be connected to the database; waits a few seconds for closing sessions.
  void Copy(const TSnapshotRecord& record);
  // The snapshot takes the database's place; the database is kept as failedName (closed,
  // marked), to be dropped by the caller if so chosen.
  void PutBack(const TSnapshotRecord& record, const std::string& failedName);
  // The settings the last PutBack could not set again (this role may not), as "role: name=value".
  const std::vector<std::string>& NotCarried() const { return notCarried_; }
  // The database opens again with its own comment and connection limit; its data stay as they are.
  void Release(const TSnapshotRecord& record);
  void Drop(const std::string& name);
  // Ends every session on the database and waits until they are gone. Only for a database an
  // interrupted run left closed: nobody but that run could be connected, and a killed client's
  // server process goes on with its statement until it next writes to the client.
  void EndSessions();

  // The marker the database carries now, if any.
  std::optional<TSnapshotRecord> Marker(const std::string& name);
  // Every marked database of the server, by name.
  static std::vector<TSnapshotEntry> List(platform::db::Session& admin);

 private:
  // Runs the statement that format(sqlFormat, args…) makes of the arguments, in the open
  // transaction (or outside one).
  void Run(const std::string& sqlFormat, const std::vector<std::string>& args, bool outsideTransaction = false);
  void ApplyProperties(const std::string& name, const TDatabaseProperties& properties);
  void SetComment(const std::string& name, const std::optional<std::string>& comment);

  platform::db::Session& admin_;
  std::string database_;
  std::vector<std::string> notCarried_;
};

// The administrative session's database: "postgres" when it exists, else "template1".
std::vector<std::string> MaintenanceDatabases();
// A connected session on the first maintenance database that takes the logon; host and port as
// given (empty: libpq's environment and service). Throws platform::db::Error with the last refusal.
std::unique_ptr<platform::db::Session> OpenMaintenanceSession(const std::string& user, const std::string& password,
                                                              const std::string& host, const std::string& port);

}  // namespace shared
