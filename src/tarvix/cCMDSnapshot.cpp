/*
 * Implements the console commands that list, restore, drop and release database snapshots, and
 * builds the hint shown when a logon reaches a database that an interrupted snapshot run left
 * closed. Each command takes its name from the second command-line parameter and does its work
 * inside WithAdmin, which opens an administrative session on a maintenance database. Snapshots are
 * found by name in TcDBSnapshot::List, and the kind in each entry's record (snapshot, locked,
 * failed) decides what may be done with it. Restore closes the target database with Lock before it
 * counts sessions, and reopens it with Release if any remain.
 */
#include "tarvix/cCMDSnapshot.h"

#include <memory>
#include <optional>

#include "platform/db_session.h"
#include "shared/backup/cDBSnapshot.h"
#include "shared/uByteSize.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/cIniSectionContainer.h"
#include "tarvix/cSnapshotBackupHelper.h"
#include "tarvix/cUpdatePatchHelpers.h"

namespace tarvix {

using shared::WriteConsoleLine;
namespace db = platform::db;

namespace {

// The patch's schema user on a maintenance database of the server; host and port as given,
// else libpq's environment. Throws db::Error when no maintenance database takes the logon.
std::unique_ptr<db::Session> OpenAdmin(const std::string& host = {}, const std::string& port = {}) {
  // The schema login and password come from the "Form" section of the embedded "PatchParams"
  // resource; host and port are passed through unchanged.
  TPatchExecutorParams params;
  params.LoadFromText(TUpdateUtils::LoadResource("PatchParams"), "Form");
  return shared::OpenMaintenanceSession(params.SchemeLogin(), params.SchemePassword(), host, port);
}

// Only Locked and Failed get their own wording; every other kind, Snapshot included, is shown as a
// plain snapshot.
std::string KindText(shared::TSnapshotRecord::Kind kind) {
  switch (kind) {
    case shared::TSnapshotRecord::Kind::Locked:
      return "закрита перерваним запуском";
    case shared::TSnapshotRecord::Kind::Failed:
      return "база даних після невдалого оновлення";
    default:
      return "знімок";
  }
}

// ParamStr(0) is this program's own path, so the list and the hint print a command ready to run as
// it stands.
std::string ReleaseCommand(const std::string& database) {
  return shared::ParamStr(0) + " -snapshot-release " + database;
}

// Runs body with the administrative session; a failure to log on or a server error is one line.
template <class Body>
int WithAdmin(const char* failedText, Body body) {
  // The two try blocks keep the outcomes apart: a failed logon means nothing was touched (2),
  // while an error thrown by body means work had begun (1). Otherwise the value body returns
  // becomes the exit code, and body may return 2 itself.
  std::unique_ptr<db::Session> admin;
  try {
    admin = OpenAdmin();
  } catch (const std::exception& e) {
    WriteConsoleLine("Неможливо під'єднатися до сервера бази даних: " + std::string(e.what()));
    return kExitNotStarted;
  }
  try {
    return body(*admin);
  } catch (const std::exception& e) {
    WriteConsoleLine(std::string(failedText) + e.what());
    return kExitFailed;
  }
}

// Each call fetches the whole listing again and returns a copy of the first entry whose name
// matches exactly, or nullopt.
std::optional<shared::TSnapshotEntry> FindEntry(db::Session& admin, const std::string& name) {
  for (shared::TSnapshotEntry& entry : shared::TcDBSnapshot::List(admin))
    if (entry.name == name) return entry;
  return std::nullopt;
}

bool DatabaseExists(db::Session& admin, const std::string& name) {
  db::Query q(admin, "select count(*) from pg_catalog.pg_database where datname = :d");
  q.SetVariable("d", name);
  q.Execute();
  const bool exists = q.Field(0, 0).AsInt() != 0;
  // The rollback ends the transaction that the count query opened on the shared admin session.
  admin.Rollback();
  return exists;
}

}  // namespace

// The hint is empty when the session names no database, when that database has no marker, or when
// its marker is not Locked. It logs on with the session's own user, password, host and port.
std::string InterruptedSnapshotHint(const db::Session& session) {
  const db::Session::Target& target = session.LogonTarget();
  if (target.database.empty()) return {};
  try {
    auto admin = shared::OpenMaintenanceSession(session.UserName(), session.Password(), target.host, target.port);
    shared::TcDBSnapshot snapshot(*admin, target.database);
    const auto marker = snapshot.Marker(target.database);
    if (!marker || marker->kind != shared::TSnapshotRecord::Kind::Locked) return {};
    std::string text = "Базу даних \"" + target.database + "\" закрито для під'єднань: попередній запуск оновлення " +
                       "зі знімком " + marker->snapshot + " (" + marker->created + ") було перервано.";
    // The restore command is offered only when the marked snapshot still exists as a database, so
    // the hint never points to a snapshot that is gone. The release command is always offered.
    if (!marker->snapshot.empty() && DatabaseExists(*admin, marker->snapshot)) {
      text += "\r\nПовернути базу даних до стану перед тим оновленням: " + SnapshotRestoreCommand(marker->snapshot);
    }
    text += "\r\nАбо відкрити її такою, як вона є (перерване оновлення завершить наступний запуск): " +
            ReleaseCommand(target.database);
    return text;
  } catch (const std::exception&) {
    // Any failure to reach the server or read the marker gives no hint, and no second error.
    return {};
  }
}

void TCMDSnapshotList::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Перелік знімків бази даних на сервері (PGHOST, PGPORT, PGSERVICE), баз даних після невдалого");
  WriteConsoleLine("оновлення і баз даних, які закрив перерваний запуск; для кожного — що з ним можна зробити.");
}

void TCMDSnapshotList::Execute() {
  // Each line prints the kind, the database, and then the created time, version and size when
  // known; a negative byte count is left out. A second line gives the commands that fit that kind.
  SetExitCode(WithAdmin("Перелік знімків не прочитано: ", [](db::Session& admin) {
    const auto entries = shared::TcDBSnapshot::List(admin);
    if (entries.empty()) WriteConsoleLine("Знімків бази даних на сервері немає.");
    for (const shared::TSnapshotEntry& e : entries) {
      std::string line = e.name + ": " + KindText(e.record.kind) + ", база даних \"" + e.record.database + "\"";
      if (!e.record.created.empty()) line += ", " + e.record.created;
      if (!e.record.version.empty()) line += ", версія " + e.record.version;
      if (e.bytes >= 0) line += ", " + shared::FormatByteSize(static_cast<std::uint64_t>(e.bytes));
      WriteConsoleLine(line);
      switch (e.record.kind) {
        case shared::TSnapshotRecord::Kind::Snapshot:
          WriteConsoleLine("  повернути: " + SnapshotRestoreCommand(e.name) + "; видалити: " + shared::ParamStr(0) +
                           " -snapshot-drop " + e.name);
          break;
        case shared::TSnapshotRecord::Kind::Locked:
          WriteConsoleLine("  відкрити такою, як є: " + ReleaseCommand(e.name) +
                           (e.record.snapshot.empty()
                                ? std::string()
                                : "; повернути до знімка: " + SnapshotRestoreCommand(e.record.snapshot)));
          break;
        // A copy kept after a failed update can only be dropped, never restored.
        case shared::TSnapshotRecord::Kind::Failed:
          WriteConsoleLine("  видалити: " + shared::ParamStr(0) + " -snapshot-drop " + e.name);
          break;
      }
    }
    // The cast keeps every return in the lambda of type int. Mixing int with the enum would break
    // return-type deduction, and WithAdmin passes the value through as int.
    return static_cast<int>(kExitSucceeded);
  }));
}

void TCMDSnapshotRestore::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Параметр: ім'я знімка (-snapshots). Знімок займає місце своєї бази даних, з її власником,");
  WriteConsoleLine("правами, коментарем і налаштуваннями; база даних, яку він заміняє, видаляється, а з");
  WriteConsoleLine("параметром -keep-failed залишається під іменем tvx_failed_…. До бази даних не має бути");
  WriteConsoleLine("під'єднано інших сеансів.");
}

void TCMDSnapshotRestore::Execute() {
  const std::string name = shared::ParamStr(2);
  if (name.empty()) {
    WriteConsoleLine("Не вказано обов'язковий параметр \"ім'я знімка\"! Перелік знімків: -snapshots.");
    SetExitCode(kExitNotStarted);
    return;
  }
  // The optional third parameter is keep-failed.
  const bool keepFailed = IsCommand(3, "keep-failed");
  SetExitCode(WithAdmin("Базу даних не повернуто до знімка: ", [&](db::Session& admin) {
    auto entry = FindEntry(admin, name);
    // A listing can miss a snapshot whose own marker was never written. In that case a Locked
    // database whose marker names it supplies the entry, relabelled Snapshot so that the check
    // below accepts it. If several markers name it, the last one wins.
    if (!entry && DatabaseExists(admin, name)) {
      // A run killed between the copy and its marker: the closed database's marker names it.
      for (shared::TSnapshotEntry& e : shared::TcDBSnapshot::List(admin)) {
        if (e.record.kind == shared::TSnapshotRecord::Kind::Locked && e.record.snapshot == name) {
          entry = e;
          entry->record.kind = shared::TSnapshotRecord::Kind::Snapshot;
        }
      }
    }
    // Failed copies and closed databases are refused here; only a Snapshot entry can be restored.
    if (!entry || entry->record.kind != shared::TSnapshotRecord::Kind::Snapshot) {
      WriteConsoleLine("Знімка " + name + " на сервері немає. Перелік знімків: -snapshots.");
      return static_cast<int>(kExitNotStarted);
    }
    // The record is copied and its snapshot field set to this name, so that Lock and PutBack both
    // receive the snapshot that is taking the database's place.
    shared::TSnapshotRecord record = entry->record;
    record.snapshot = name;
    shared::TcDBSnapshot snapshot(admin, record.database);
    std::string failed;
    // When the original database no longer exists, failed stays empty. PutBack then has nothing to
    // set aside, and the command ends with 0 right after the restore.
    if (DatabaseExists(admin, record.database)) {
      // Closed first, so that nobody connects between the look at its sessions and the rename.
      const auto marker = snapshot.Marker(record.database);
      // A database already closed by an interrupted run has its leftover sessions ended. For an
      // open database, any connected session aborts the restore: it is reopened and the command
      // exits with 2.
      const bool leftClosed = marker && marker->kind == shared::TSnapshotRecord::Kind::Locked;
      snapshot.Lock(record);
      if (leftClosed) snapshot.EndSessions();
      const auto others = snapshot.Sessions();
      if (!others.empty()) {
        snapshot.Release(record);
        WriteConsoleLine("До бази даних \"" + record.database + "\" під'єднані сеанси; закрийте їх і повторіть:");
        for (const std::string& line : shared::DescribeSessionsToCut(others)) WriteConsoleLine("  " + line);
        return static_cast<int>(kExitNotStarted);
      }
      // NewName picks the name the replaced database takes; PutBack renames it to that name.
      failed = snapshot.NewName("tvx_failed");
    }
    snapshot.PutBack(record, failed);
    // Settings that could not be copied are reported, but they do not change the exit code.
    for (const std::string& setting : snapshot.NotCarried())
      WriteConsoleLine("Налаштування бази даних не перенесено (потрібен суперкористувач): " + setting);
    WriteConsoleLine("Базу даних \"" + record.database + "\" повернуто до знімка " + name + " (" + record.created +
                     (record.version.empty() ? std::string() : ", версія " + record.version) + ").");
    if (failed.empty()) return static_cast<int>(kExitSucceeded);
    if (keepFailed) {
      WriteConsoleLine("Попередню базу даних збережено як " + failed + " (закрита для під'єднань).");
      return static_cast<int>(kExitSucceeded);
    }
    // The restore has already succeeded at this point, so a failure to drop the old database is
    // reported while the exit code stays 0.
    try {
      snapshot.Drop(failed);
      WriteConsoleLine("Попередню базу даних (" + failed + ") видалено.");
    } catch (const std::exception& e) {
      WriteConsoleLine("Попередню базу даних (" + failed + ") не видалено: " + std::string(e.what()));
    }
    return static_cast<int>(kExitSucceeded);
  }));
}

void TCMDSnapshotDrop::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Параметр: ім'я знімка або бази даних після невдалого оновлення (-snapshots).");
}

void TCMDSnapshotDrop::Execute() {
  const std::string name = shared::ParamStr(2);
  if (name.empty()) {
    WriteConsoleLine("Не вказано обов'язковий параметр \"ім'я знімка\"! Перелік знімків: -snapshots.");
    SetExitCode(kExitNotStarted);
    return;
  }
  SetExitCode(WithAdmin("Знімок не видалено: ", [&](db::Session& admin) {
    const auto entry = FindEntry(admin, name);
    // The served database carries a marker too while closed; it is never dropped here.
    if (!entry || entry->record.kind == shared::TSnapshotRecord::Kind::Locked) {
      WriteConsoleLine("Знімка " + name + " на сервері немає. Перелік знімків: -snapshots.");
      return static_cast<int>(kExitNotStarted);
    }
    // The helper is built for the database the snapshot belongs to, then drops the entry by its
    // name; both Snapshot and Failed entries reach this line.
    shared::TcDBSnapshot(admin, entry->record.database).Drop(name);
    WriteConsoleLine("Знімок " + name + " видалено.");
    return static_cast<int>(kExitSucceeded);
  }));
}

void TCMDSnapshotRelease::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Параметр: ім'я бази даних, яку закрив перерваний запуск оновлення зі знімком. Базу даних");
  WriteConsoleLine("буде відкрито такою, як вона є (її знімок залишається): версію, до якої вона дійшла,");
  WriteConsoleLine("показує -plan, а перерване оновлення завершить наступний запуск.");
}

void TCMDSnapshotRelease::Execute() {
  const std::string name = shared::ParamStr(2);
  if (name.empty()) {
    WriteConsoleLine("Не вказано обов'язковий параметр \"ім'я бази даних\"!");
    SetExitCode(kExitNotStarted);
    return;
  }
  SetExitCode(WithAdmin("Базу даних не відкрито: ", [&](db::Session& admin) {
    shared::TcDBSnapshot snapshot(admin, name);
    const auto marker = snapshot.Marker(name);
    // Only a database whose marker is Locked can be released; any other answer refuses with 2 and
    // changes nothing.
    if (!marker || marker->kind != shared::TSnapshotRecord::Kind::Locked) {
      WriteConsoleLine("База даних \"" + name + "\" не закрита перерваним запуском оновлення.");
      return static_cast<int>(kExitNotStarted);
    }
    // Sessions are ended before Release reopens the database. The snapshot named in the marker is
    // kept, and the message shows how to restore it.
    snapshot.EndSessions();
    snapshot.Release(*marker);
    WriteConsoleLine("Базу даних \"" + name + "\" відкрито для під'єднань." +
                     (marker->snapshot.empty()
                          ? std::string()
                          : " Знімок " + marker->snapshot + " залишився: " + SnapshotRestoreCommand(marker->snapshot)));
    return static_cast<int>(kExitSucceeded);
  }));
}

}  // namespace tarvix
