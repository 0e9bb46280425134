/*
 * Takes and restores single-database snapshots on a PostgreSQL server through one admin session. A
 * snapshot is a copy made with CREATE DATABASE … TEMPLATE, and its description (kind, names,
 * owner, connection limit, grants, comment, per-role settings) is stored as marker text in a
 * database's own comment, written and read by TSnapshotRecord. TcDBSnapshot checks whether a
 * snapshot may be made (Refusal), reads the source's properties, locks the source, copies it, and
 * later either releases the source or puts the copy back under the source's name while keeping the
 * replaced database under another name. Most methods begin or end with Rollback or Commit on the
 * shared session, so each step is its own transaction. Statements are built by Run, which lets the
 * server quote names and values through format().
 */
#include "shared/backup/cDBSnapshot.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/db_session.h"
#include "platform/pg_cluster.h"

namespace shared {

namespace db = platform::db;

namespace {

// The first line of every marker. Decode rejects any comment whose first line differs, and List
// uses it as the LIKE prefix that finds candidate databases.
const char* const kMarkerHead = "tarvix-snapshot 1";

// Fields of a marker line are written byte for byte except these, so that any name, comment
// or setting survives; "~" alone is the empty field.
std::string EncodeField(const std::string& value) {
  // The empty value becomes "~" so that it still forms one whitespace-separated token; a real "~"
  // is escaped as %7E, so the two cannot be confused. For example, "" gives "~" and "a b" gives
  // "a%20b".
  if (value.empty()) return "~";
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Space, control bytes, the escape '%', the empty marker '~' and DEL become %XX in uppercase
    // hex; for example, '%' (0x25) gives "%25". Bytes above 0x7F pass through unchanged, so UTF-8
    // names stay readable.
    if (byte <= ' ' || c == '%' || c == '~' || byte == 0x7F) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Inverse of EncodeField. It returns nullopt for a '%' that is not followed by two uppercase hex
// digits, and the caller then rejects the whole marker.
std::optional<std::string> DecodeField(const std::string& field) {
  if (field == "~") return std::string();
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both i+1 and i+2 must exist. For "ab%4" the size is 4 and i is 2, so 2+2 >= 4 and the field
    // is rejected.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = digit(field[i + 1]), low = digit(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%7E" the high digit is 7 and the low digit is 14, giving 126, which is '~'. Lowercase
    // hex digits give -1 above and are rejected.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Splits on any run of whitespace. This is lossless only because EncodeField leaves no whitespace
// inside a field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Any kind other than Locked or Failed is written as "snapshot".
const char* KindName(TSnapshotRecord::Kind kind) {
  switch (kind) {
    case TSnapshotRecord::Kind::Locked:
      return "locked";
    case TSnapshotRecord::Kind::Failed:
      return "failed";
    default:
      return "snapshot";
  }
}

// Settings the server stores as a list of quoted names: only the session's own value, set
// from the stored text, says them again exactly.
bool IsQuotedList(const std::string& name) {
  static const char* const names[] = {"search_path", "temp_tablespaces", "session_preload_libraries",
                                      "local_preload_libraries"};
  // Only exact, case-sensitive matches count as list settings.
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// Returns the first column of the first row as text. No row and NULL both give the empty string,
// so callers cannot tell those apart. The transaction is left open for the caller to roll back.
std::string FirstText(db::Session& session, const std::string& sql, const db::Binds& binds = {}) {
  db::Query query(session, sql);
  for (const auto& [name, value] : binds) query.SetVariable(name, value);
  query.Execute();
  return query.RowCount() == 0 || query.Field(0, 0).IsNull() ? std::string() : query.Field(0, 0).AsString();
}

}  // namespace

// Tried in this order by OpenMaintenanceSession.
std::vector<std::string> MaintenanceDatabases() { return {"postgres", "template1"}; }

// Tries each maintenance database in turn and returns the first session that connects. If every
// attempt fails, it throws with the message of the last failure. Host and port enter the
// connection string only when they are non-empty, each quoted by ConnInfoValue.
std::unique_ptr<db::Session> OpenMaintenanceSession(const std::string& user, const std::string& password,
                                                    const std::string& host, const std::string& port) {
  std::string base;
  if (!host.empty()) base += "host=" + platform::pg::ConnInfoValue(host) + " ";
  if (!port.empty()) base += "port=" + platform::pg::ConnInfoValue(port) + " ";
  std::string failure;
  for (const std::string& database : MaintenanceDatabases()) {
    auto admin = std::make_unique<db::Session>();
    admin->SetLogon(user, password,
                    base + "dbname=" + platform::pg::ConnInfoValue(database) + " application_name='tarvix snapshot'");
    try {
      admin->Connect();
      return admin;
    } catch (const db::Error& e) {
      failure = e.what();
    }
  }
  throw db::Error(failure);
}

// Produces the head line, then one "key field …" line per property. Each grant and each setting
// gets its own line, and the comment line appears only when a comment exists. For example, a
// grantable CONNECT to PUBLIC gives "grant ~ CONNECT 1".
std::string TSnapshotRecord::Encode() const {
  std::string text = std::string(kMarkerHead) + "\n";
  const auto line = [&text](const std::string& key, const std::vector<std::string>& values) {
    text += key;
    for (const std::string& v : values) text += " " + EncodeField(v);
    text += "\n";
  };
  line("kind", {KindName(kind)});
  line("database", {database});
  line("snapshot", {snapshot});
  line("created", {created});
  line("version", {version});
  line("owner", {properties.owner});
  line("limit", {std::to_string(properties.connectionLimit)});
  line("acl", {properties.defaultPrivileges ? "default" : "explicit"});
  for (const TDatabaseGrant& g : properties.grants) line("grant", {g.grantee, g.privilege, g.grantable ? "1" : "0"});
  if (properties.comment) line("comment", {*properties.comment});
  for (const TDatabaseSetting& s : properties.settings) line("setting", {s.role, s.name, s.value});
  return text;
}

// Parses Encode's text. An unknown key, a known key with the wrong field count, a bad escape, an
// unknown kind or a limit stoll cannot parse rejects the whole record. A repeated single-value key
// overwrites the earlier value, while grant and setting lines accumulate.
std::optional<TSnapshotRecord> TSnapshotRecord::Decode(const std::string& comment) {
  std::istringstream in(comment);
  std::string line;
  if (!std::getline(in, line) || line != kMarkerHead) return std::nullopt;
  TSnapshotRecord record;
  bool sawKind = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> raw = SplitFields(line);
    // Blank lines are skipped.
    if (raw.empty()) continue;
    std::vector<std::string> f;
    for (std::size_t i = 1; i < raw.size(); ++i) {
      auto decoded = DecodeField(raw[i]);
      if (!decoded) return std::nullopt;
      f.push_back(std::move(*decoded));
    }
    const std::string& key = raw[0];
    const auto need = [&f](std::size_t n) { return f.size() == n; };
    if (key == "kind" && need(1)) {
      sawKind = true;
      if (f[0] == "locked") {
        record.kind = Kind::Locked;
      } else if (f[0] == "failed") {
        record.kind = Kind::Failed;
      } else if (f[0] == "snapshot") {
        record.kind = Kind::Snapshot;
      } else {
        return std::nullopt;
      }
    } else if (key == "database" && need(1)) {
      record.database = f[0];
    } else if (key == "snapshot" && need(1)) {
      record.snapshot = f[0];
    } else if (key == "created" && need(1)) {
      record.created = f[0];
    } else if (key == "version" && need(1)) {
      record.version = f[0];
    } else if (key == "owner" && need(1)) {
      record.properties.owner = f[0];
    } else if (key == "limit" && need(1)) {
      try {
        // stoll reads a leading number and ignores any trailing characters, so "12x" gives 12.
        // Input with no digits, or a number out of range, throws and rejects the record.
        record.properties.connectionLimit = std::stoll(f[0]);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    } else if (key == "acl" && need(1)) {
      // Any value other than "default" means explicit privileges.
      record.properties.defaultPrivileges = f[0] == "default";
    } else if (key == "grant" && need(3)) {
      record.properties.grants.push_back({f[0], f[1], f[2] == "1"});
    } else if (key == "comment" && need(1)) {
      record.properties.comment = f[0];
    } else if (key == "setting" && need(3)) {
      record.properties.settings.push_back({f[0], f[1], f[2]});
    } else {
      return std::nullopt;
    }
  }
  // A usable record needs a kind line, a database name and an owner.
  if (!sawKind || record.database.empty() || record.properties.owner.empty()) return std::nullopt;
  return record;
}

TcDBSnapshot::TcDBSnapshot(db::Session& admin, std::string database) : admin_(admin), database_(std::move(database)) {}

void TcDBSnapshot::Run(const std::string& sqlFormat, const std::vector<std::string>& args, bool outsideTransaction) {
  std::string call = "select pg_catalog.format(:f";
  db::Binds binds{{"f", db::Value(sqlFormat)}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    call += ", :a" + std::to_string(i) + "::text";
    binds.emplace_back("a" + std::to_string(i), db::Value(args[i]));
  }
  const std::string sql = FirstText(admin_, call + ")", binds);
  if (outsideTransaction) {
    admin_.Rollback();
    admin_.ExecuteOutsideTransaction(sql);
  } else {
    db::Query(admin_, sql).Execute();
  }
}

// Size in bytes as the server reports it. The transaction is rolled back before returning.
std::int64_t TcDBSnapshot::DatabaseSize() {
  db::Query q(admin_, "select pg_catalog.pg_database_size(:d::text::name) as bytes");
  q.SetVariable("d", database_);
  q.Execute();
  const std::int64_t bytes = q.Field(0, 0).AsInt();
  admin_.Rollback();
  return bytes;
}

// Returns the data directory for the default tablespace, or the tablespace location otherwise. The
// result is empty when the role lacks the rights (the CASE yields NULL) or when the database does
// not exist.
std::string TcDBSnapshot::DatabaseFolder() {
  // Only a superuser or a reader of every setting may see where the files are.
  const std::string sql =
      "select case when r.rolsuper or pg_catalog.pg_has_role(current_user, 'pg_read_all_settings', 'MEMBER') "
      "then case when t.spcname = 'pg_default' then pg_catalog.current_setting('data_directory') "
      "else pg_catalog.pg_tablespace_location(t.oid) end end "
      "from pg_catalog.pg_database d join pg_catalog.pg_tablespace t on t.oid = d.dattablespace, "
      "pg_catalog.pg_roles r where d.datname = :d and r.rolname = current_user";
  const std::string folder = FirstText(admin_, sql, {{"d", db::Value(database_)}});
  admin_.Rollback();
  return folder;
}

// Returns an empty string when a snapshot may be made. Otherwise it returns a message for the
// first obstacle found, checked in this order: database missing, no CREATEDB, not the owner,
// template database, settings of other roles this role cannot recreate, other sessions connected,
// and too little disk space. foreign_settings lists the roles whose settings could not be
// reapplied: a superuser's, or any other role's when this role lacks CREATEROLE.
std::string TcDBSnapshot::Refusal(const std::vector<int>& ownPids, std::int64_t freeBytes) {
  const std::string sql =
      "select r.rolsuper as super, r.rolcreatedb as createdb, r.rolcreaterole as createrole,"
      " pg_catalog.pg_has_role(current_user, d.datdba, 'USAGE') as owns,"
      " pg_catalog.pg_has_role(current_user, d.datdba, 'MEMBER') as member,"
      " pg_catalog.pg_get_userbyid(d.datdba) as owner, d.datistemplate as template, d.datallowconn as allowconn,"
      " (select pg_catalog.string_agg(pg_catalog.quote_ident(rr.rolname), ', ' order by rr.rolname)"
      "   from pg_catalog.pg_db_role_setting s join pg_catalog.pg_roles rr on rr.oid = s.setrole"
      "   where s.setdatabase = d.oid and s.setrole <> 0 and rr.rolname <> current_user"
      "   and (rr.rolsuper or not r.rolcreaterole)) as foreign_settings"
      " from pg_catalog.pg_database d, pg_catalog.pg_roles r where d.datname = :d and r.rolname = current_user";
  db::Query q(admin_, sql);
  q.SetVariable("d", database_);
  q.Execute();
  if (q.RowCount() == 0) {
    admin_.Rollback();
    return "Базу даних \"" + database_ + "\" на сервері не знайдено.";
  }
  const bool super = q.Field(0, "super").AsInt() != 0;
  const bool createdb = q.Field(0, "createdb").AsInt() != 0;
  const bool owns = q.Field(0, "owns").AsInt() != 0;
  const bool member = q.Field(0, "member").AsInt() != 0;
  const std::string owner = q.Field(0, "owner").AsString();
  const bool isTemplate = q.Field(0, "template").AsInt() != 0;
  const std::string foreignSettings =
      q.Field(0, "foreign_settings").IsNull() ? "" : q.Field(0, "foreign_settings").AsString();
  const std::string role = admin_.LogonUser();
  admin_.Rollback();
  if (!super && !createdb) {
    return "Роль " + role + " не має права створювати бази даних (CREATEDB): знімок бази даних \"" + database_ +
           "\" зробити неможливо. Надайте це право (ALTER ROLE … CREATEDB) або оберіть резервну копію кластера.";
  }
  // A non-superuser must both hold the owner's privileges (USAGE) and be a member of the owner
  // role.
  if (!super && (!owns || !member)) {
    return "Роль " + role + " не є власником бази даних \"" + database_ + "\" (власник " + owner +
           "): знімок зробити неможливо. Скористайтесь роллю-власником або суперкористувачем.";
  }
  if (isTemplate) return "База даних \"" + database_ + "\" є шаблоном: знімок для неї не робиться.";
  if (!super && !foreignSettings.empty()) {
    return "Налаштування бази даних \"" + database_ + "\" для ролей " + foreignSettings + " роль " + role +
           " не може перенести на знімок (потрібне право CREATEROLE або суперкористувач): знімок зробити неможливо.";
  }
  const std::vector<TServerSession> others = Sessions(ownPids);
  if (!others.empty()) {
    std::string text = "До бази даних \"" + database_ + "\" під'єднані інші сеанси; знімок зробити неможливо:";
    for (const std::string& line : DescribeSessionsToCut(others)) text += "\r\n  " + line;
    return text;
  }
  // A negative freeBytes skips the space check.
  if (freeBytes >= 0) {
    const std::int64_t size = DatabaseSize();
    // The copy needs the database's size, and the server room to go on working.
    if (freeBytes < size + size / 10 + (64LL << 20)) {
      return "На диску сервера недостатньо місця для знімка бази даних \"" + database_ + "\": потрібно " +
             std::to_string((size >> 20) + 1) + " МБ, вільно " + std::to_string(freeBytes >> 20) + " МБ.";
    }
  }
  return {};
}

// Returns the cumulative session count from pg_stat_database, or -1 for servers before 14, where
// that column does not exist, or when there is no row. Clearing the statistics snapshot first
// makes the read fresh rather than reusing values cached earlier in the transaction.
std::int64_t TcDBSnapshot::SessionsOpened() {
  if (admin_.ServerVersion() < 140000) return -1;
  db::Query(admin_, "select pg_catalog.pg_stat_clear_snapshot()").Execute();
  db::Query q(admin_, "select sessions from pg_catalog.pg_stat_database where datname = :d");
  q.SetVariable("d", database_);
  q.Execute();
  const std::int64_t count = q.RowCount() == 0 ? -1 : q.Field(0, 0).AsInt();
  admin_.Rollback();
  return count;
}

// Lists other client sessions on this database, ordered by pid. The admin session is excluded by
// pg_backend_pid and the caller's own sessions by ownPids.
std::vector<TServerSession> TcDBSnapshot::Sessions(const std::vector<int>& ownPids) {
  // Another role's session shows no backend type to an ordinary role; background workers have
  // no user (and the copy ends autovacuum itself).
  db::Query q(admin_,
              "select pid, coalesce(usename, '') as usename, coalesce(application_name, '') as program"
              " from pg_catalog.pg_stat_activity where datname = :d and pid <> pg_catalog.pg_backend_pid()"
              " and usesysid is not null and coalesce(backend_type, 'client backend') = 'client backend'"
              " order by pid");
  q.SetVariable("d", database_);
  q.Execute();
  std::vector<TServerSession> here;
  for (int row = 0; row < q.RowCount(); ++row) {
    TServerSession s;
    s.pid = static_cast<int>(q.Field(row, "pid").AsInt());
    if (std::find(ownPids.begin(), ownPids.end(), s.pid) != ownPids.end()) continue;
    s.database = database_;
    s.user = q.Field(row, "usename").AsString();
    s.program = q.Field(row, "program").AsString();
    here.push_back(std::move(s));
  }
  admin_.Rollback();
  return here;
}

// Reads the properties in up to three queries: the pg_database row, the explicit ACL entries, and
// the per-role settings. It throws when the database does not exist.
TDatabaseProperties TcDBSnapshot::ReadProperties() {
  TDatabaseProperties p;
  {
    db::Query q(admin_,
                "select pg_catalog.pg_get_userbyid(d.datdba) as owner, d.datconnlimit as lim,"
                " d.datacl is null as dflt, pg_catalog.shobj_description(d.oid, 'pg_database') as cmt"
                " from pg_catalog.pg_database d where d.datname = :d");
    q.SetVariable("d", database_);
    q.Execute();
    if (q.RowCount() == 0) throw db::Error("database \"" + database_ + "\" does not exist");
    p.owner = q.Field(0, "owner").AsString();
    p.connectionLimit = q.Field(0, "lim").AsInt();
    p.defaultPrivileges = q.Field(0, "dflt").AsInt() != 0;
    if (!q.Field(0, "cmt").IsNull()) p.comment = q.Field(0, "cmt").AsString();
  }
  // A NULL datacl means the built-in default privileges, so no grants are stored. Otherwise
  // aclexplode lists each entry, with PUBLIC (grantee 0) returned as an empty grantee.
  if (!p.defaultPrivileges) {
    db::Query q(admin_,
                "select coalesce(pg_catalog.pg_get_userbyid(a.grantee), '') as grantee, a.privilege_type as priv,"
                " a.is_grantable as grantable from pg_catalog.pg_database d,"
                " pg_catalog.aclexplode(d.datacl) a where d.datname = :d and a.grantee <> 0"
                " union all select '', a.privilege_type, a.is_grantable from pg_catalog.pg_database d,"
                " pg_catalog.aclexplode(d.datacl) a where d.datname = :d and a.grantee = 0 order by 1, 2");
    q.SetVariable("d", database_);
    q.Execute();
    for (int row = 0; row < q.RowCount(); ++row)
      p.grants.push_back({q.Field(row, "grantee").AsString(), q.Field(row, "priv").AsString(),
                          q.Field(row, "grantable").AsInt() != 0});
  }
  {
    // An empty role means a database-wide setting. Items come ordered by role and then by their
    // stored position, and each "name=value" item is split at the first '='.
    db::Query q(admin_,
                "select case when s.setrole = 0 then '' else pg_catalog.pg_get_userbyid(s.setrole) end as role, c.item"
                " from pg_catalog.pg_database d join pg_catalog.pg_db_role_setting s on s.setdatabase = d.oid,"
                " pg_catalog.unnest(s.setconfig) with ordinality as c(item, n) where d.datname = :d order by 1, c.n");
    q.SetVariable("d", database_);
    q.Execute();
    for (int row = 0; row < q.RowCount(); ++row) {
      const std::string item = q.Field(row, "item").AsString();
      const std::size_t eq = item.find('=');
      // Items without '=' are skipped.
      if (eq == std::string::npos) continue;
      p.settings.push_back({q.Field(row, "role").AsString(), item.substr(0, eq), item.substr(eq + 1)});
    }
  }
  admin_.Rollback();
  return p;
}

// Builds prefix_YYYYMMDD_HH24MISS_database using the server's clock, trimmed to fit the 63-byte
// name limit. When the name is taken, a counter goes before the database part:
// prefix_stamp_2_tail, then _3_, and so on.
std::string TcDBSnapshot::NewName(const std::string& prefix) {
  const std::string stamp = FirstText(admin_, "select pg_catalog.to_char(pg_catalog.now(), 'YYYYMMDD_HH24MISS')");
  admin_.Rollback();
  std::string base = prefix + "_" + stamp + "_";
  // A name is at most 63 bytes; the database's name is cut at a character's start.
  std::string tail = database_;
  // Keeps base plus tail within 60 bytes, so "2_" still fits under 63. Each pass drops the last
  // byte, then any UTF-8 continuation bytes before it, then a lead byte left at the end. For a
  // tail ending in "é" (C3 A9), A9 goes first and then C3, so no half character remains.
  while (base.size() + tail.size() > 60) {
    tail.pop_back();
    while (!tail.empty() && (static_cast<unsigned char>(tail.back()) & 0xC0) == 0x80) tail.pop_back();
    if (!tail.empty() && (static_cast<unsigned char>(tail.back()) & 0x80) != 0) tail.pop_back();
  }
  std::string name = base + tail;
  // Each probe runs in its own transaction, and the first free name is returned.
  for (int n = 2;; ++n) {
    db::Query q(admin_, "select count(*) from pg_catalog.pg_database where datname = :n");
    q.SetVariable("n", name);
    q.Execute();
    const bool taken = q.Field(0, 0).AsInt() != 0;
    admin_.Rollback();
    if (!taken) return name;
    name = base + std::to_string(n) + "_" + tail;
    while (name.size() > 63) name.pop_back();
  }
}

// A missing comment clears it with IS NULL.
void TcDBSnapshot::SetComment(const std::string& name, const std::optional<std::string>& comment) {
  if (comment) {
    Run("COMMENT ON DATABASE %I IS %L", {name, *comment});
  } else {
    Run("COMMENT ON DATABASE %I IS NULL", {name});
  }
}

// Marks the source's comment as locked and turns off new connections, committed together so the
// marker and the lock take effect at once. The marker carries the record's data, so Marker can
// read the state back later.
void TcDBSnapshot::Lock(const TSnapshotRecord& record) {
  admin_.Rollback();
  TSnapshotRecord lock = record;
  lock.kind = TSnapshotRecord::Kind::Locked;
  SetComment(database_, lock.Encode());
  Run("ALTER DATABASE %I ALLOW_CONNECTIONS false", {database_});
  admin_.Commit();
}

// Lets up to `sessions` connections into the source again.
void TcDBSnapshot::OpenFor(int sessions) {
  admin_.Rollback();
  Run("ALTER DATABASE %I CONNECTION LIMIT " + std::to_string(sessions), {database_});
  Run("ALTER DATABASE %I ALLOW_CONNECTIONS true", {database_});
  admin_.Commit();
}

// Reverses OpenFor: connections off again and the recorded connection limit restored.
void TcDBSnapshot::Close(const TSnapshotRecord& record) {
  admin_.Rollback();
  Run("ALTER DATABASE %I ALLOW_CONNECTIONS false", {database_});
  Run("ALTER DATABASE %I CONNECTION LIMIT " + std::to_string(record.properties.connectionLimit), {database_});
  admin_.Commit();
}

// Creates record.snapshot as a copy of the source with connections disallowed, then writes a
// Snapshot marker into the copy's comment and commits.
void TcDBSnapshot::Copy(const TSnapshotRecord& record) {
  admin_.Rollback();
  // FILE_COPY writes no WAL for the data and copies at disk speed; before 15 it is the only way.
  const bool strategy = admin_.ServerVersion() >= 150000;
  std::string sqlFormat = "CREATE DATABASE %I TEMPLATE %I";
  if (strategy) sqlFormat += " STRATEGY FILE_COPY";
  sqlFormat += " ALLOW_CONNECTIONS false";
  // A session that just ended may still be leaving; the server waits five seconds itself.
  for (int attempt = 0;; ++attempt) {
    try {
      Run(sqlFormat, {record.snapshot, database_}, true);
      break;
    } catch (const db::Error& e) {
      // SQLSTATE 55006 means the source is still in use. Attempts 0, 1 and 2 give three tries
      // before the error is rethrown.
      if (e.SqlState() != "55006" || attempt >= 2) throw;
    }
  }
  TSnapshotRecord marker = record;
  marker.kind = TSnapshotRecord::Kind::Snapshot;
  SetComment(record.snapshot, marker.Encode());
  admin_.Commit();
}

// Runs inside the open transaction, and the caller commits. It sets owner and connection limit;
// for explicit ACLs it revokes everything from PUBLIC and from the owner, then reissues each
// stored grant. It then sets or clears the comment and applies each setting.
void TcDBSnapshot::ApplyProperties(const std::string& name, const TDatabaseProperties& p) {
  Run("ALTER DATABASE %I OWNER TO %I", {name, p.owner});
  Run("ALTER DATABASE %I CONNECTION LIMIT " + std::to_string(p.connectionLimit), {name});
  if (!p.defaultPrivileges) {
    Run("REVOKE ALL ON DATABASE %I FROM PUBLIC", {name});
    Run("REVOKE ALL ON DATABASE %I FROM %I", {name, p.owner});
    for (const TDatabaseGrant& g : p.grants) {
      // The privilege word is written into the statement: only the server's own three.
      if (g.privilege != "CREATE" && g.privilege != "TEMPORARY" && g.privilege != "CONNECT")
        throw db::Error("unknown database privilege in the snapshot's description: " + g.privilege);
      const std::string suffix = g.grantable ? " WITH GRANT OPTION" : "";
      if (g.grantee.empty()) {
        Run("GRANT " + g.privilege + " ON DATABASE %I TO PUBLIC" + suffix, {name});
      } else {
        Run("GRANT " + g.privilege + " ON DATABASE %I TO %I" + suffix, {name, g.grantee});
      }
    }
  }
  SetComment(name, p.comment);
  for (const TDatabaseSetting& s : p.settings) {
    // A name "ext.key" is two identifiers.
    std::string quotedName;
    std::vector<std::string> args;
    const std::string target = s.role.empty() ? "ALTER DATABASE %I SET " : "ALTER ROLE %I IN DATABASE %I SET ";
    if (!s.role.empty()) args.push_back(s.role);
    args.push_back(name);
    std::size_t from = 0;
    for (std::size_t dot = s.name.find('.');; dot = s.name.find('.', from)) {
      quotedName += (quotedName.empty() ? "" : ".") + std::string("%I");
      args.push_back(s.name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    // A setting only a superuser may set (a custom one, since 15) must not keep the data from
    // going back: it is left out and named.
    db::Query(admin_, "savepoint tvx_setting").Execute();
    try {
      // set_config with true sets the value for this transaction only. FROM CURRENT then stores
      // the value as the server parsed it, so the list's quoting stays exact.
      if (IsQuotedList(s.name)) {
        // The stored text is the list as the server writes it; set in this transaction only, it
        // is taken over as it stands.
        db::Query set(admin_, "select pg_catalog.set_config(:n, :v, true)");
        set.SetVariable("n", s.name);
        set.SetVariable("v", s.value);
        set.Execute();
        Run(target + quotedName + " FROM CURRENT", args);
      } else {
        args.push_back(s.value);
        Run(target + quotedName + " TO %L", args);
      }
      db::Query(admin_, "release savepoint tvx_setting").Execute();
    } catch (const db::Error& e) {
      // Only insufficient_privilege (42501) is tolerated. The skipped setting is recorded as
      // "role: name=value", or as "name=value" for a database-wide one.
      if (e.SqlState() != "42501") throw;
      db::Query(admin_, "rollback to savepoint tvx_setting").Execute();
      notCarried_.push_back((s.role.empty() ? std::string() : s.role + ": ") + s.name + "=" + s.value);
    }
  }
}

// Renames the current source to failedName (when that name is given) and marks it Failed, then
// gives the snapshot the source's name, properties and connections, all in one commit.
// ApplyProperties replaces the snapshot marker with the original comment, so the restored database
// is no longer listed as a snapshot. The rename is retried on 55006 up to 51 times, 100 ms apart.
void TcDBSnapshot::PutBack(const TSnapshotRecord& record, const std::string& failedName) {
  admin_.Rollback();
  // Cleared so it reports only the settings skipped by this call.
  notCarried_.clear();
  for (int attempt = 0; !failedName.empty(); ++attempt) {
    try {
      Run("ALTER DATABASE %I RENAME TO %I", {database_, failedName});
      break;
    } catch (const db::Error& e) {
      // The run's own sessions may still be leaving.
      admin_.Rollback();
      if (e.SqlState() != "55006" || attempt >= 50) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (!failedName.empty()) {
    TSnapshotRecord failed = record;
    failed.kind = TSnapshotRecord::Kind::Failed;
    SetComment(failedName, failed.Encode());
  }
  Run("ALTER DATABASE %I RENAME TO %I", {record.snapshot, database_});
  ApplyProperties(database_, record.properties);
  Run("ALTER DATABASE %I ALLOW_CONNECTIONS true", {database_});
  admin_.Commit();
}

// Ends a lock without restoring anything: the source gets back its own comment, which replaces the
// locked marker, its connection limit and its connections.
void TcDBSnapshot::Release(const TSnapshotRecord& record) {
  admin_.Rollback();
  SetComment(database_, record.properties.comment);
  Run("ALTER DATABASE %I CONNECTION LIMIT " + std::to_string(record.properties.connectionLimit), {database_});
  Run("ALTER DATABASE %I ALLOW_CONNECTIONS true", {database_});
  admin_.Commit();
}

// Runs outside a transaction, as DROP DATABASE requires. IF EXISTS makes a missing name no error.
void TcDBSnapshot::Drop(const std::string& name) {
  admin_.Rollback();
  Run("DROP DATABASE IF EXISTS %I", {name}, true);
}

// Up to 100 rounds: terminate every listed session, then wait 100 ms. It throws if sessions still
// remain after the last round.
void TcDBSnapshot::EndSessions() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::vector<TServerSession> left = Sessions();
    if (left.empty()) return;
    for (const TServerSession& s : left) {
      db::Query q(admin_, "select pg_catalog.pg_terminate_backend(:p)");
      q.SetVariable("p", static_cast<std::int64_t>(s.pid));
      q.Execute();
      admin_.Rollback();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!Sessions().empty()) throw db::Error("the sessions left on database \"" + database_ + "\" do not end");
}

// Returns nullopt for a database that does not exist, has no comment or has a comment that is not
// a marker; the empty text from FirstText fails the head check.
std::optional<TSnapshotRecord> TcDBSnapshot::Marker(const std::string& name) {
  const std::string comment = FirstText(
      admin_, "select pg_catalog.shobj_description(oid, 'pg_database') from pg_catalog.pg_database where datname = :d",
      {{"d", db::Value(name)}});
  admin_.Rollback();
  return TSnapshotRecord::Decode(comment);
}

// Uses the session passed in rather than a snapshot's own. The size is -1 when the role lacks
// CONNECT on that database, and comments that match the prefix but fail Decode are skipped.
std::vector<TSnapshotEntry> TcDBSnapshot::List(db::Session& admin) {
  db::Query q(admin,
              "select d.datname as name, pg_catalog.shobj_description(d.oid, 'pg_database') as cmt,"
              " case when pg_catalog.has_database_privilege(d.oid, 'CONNECT')"
              " then pg_catalog.pg_database_size(d.oid) else -1 end as bytes"
              " from pg_catalog.pg_database d where pg_catalog.shobj_description(d.oid, 'pg_database') like :head"
              " order by d.datname");
  q.SetVariable("head", std::string(kMarkerHead) + "%");
  q.Execute();
  std::vector<TSnapshotEntry> entries;
  for (int row = 0; row < q.RowCount(); ++row) {
    auto record = TSnapshotRecord::Decode(q.Field(row, "cmt").AsString());
    if (!record) continue;
    entries.push_back({q.Field(row, "name").AsString(), std::move(*record), q.Field(row, "bytes").AsInt()});
  }
  admin.Rollback();
  return entries;
}

}  // namespace shared
