#include "support/served_schema.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace testsupport {

namespace fs = std::filesystem;
namespace db = platform::db;

namespace {

// "15" < "16" < "100": PostgreSQL version folders compare as numbers.
bool VersionLess(const fs::path& a, const fs::path& b) {
  const std::string x = a.parent_path().parent_path().filename().string();
  const std::string y = b.parent_path().parent_path().filename().string();
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

// The psql of the cluster's PostgreSQL installation, chosen as scripts/pg-cluster.sh chooses
// the server: TVX_PG_BINDIR, else the highest /usr/lib/postgresql/<version>/bin; PATH last.
std::string PsqlProgram() {
  if (const char* bindir = std::getenv("TVX_PG_BINDIR"); bindir && *bindir) {
    return (fs::path(bindir) / "psql").string();
  }
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path psql = version.path() / "bin" / "psql";
    if (fs::exists(psql, ec)) found.push_back(psql);
  }
  if (found.empty()) return "psql";
  return std::max_element(found.begin(), found.end(), VersionLess)->string();
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A libpq connection string naming the cluster's socket, port and database; values quoted by
// libpq's rules.
std::string ConnectionString(const PgCluster& cluster, const std::string& database) {
  auto quoted = [](const std::string& value) {
    std::string out = "'";
    for (char c : value) {
      if (c == '\\' || c == '\'') out += '\\';
      out += c;
    }
    return out + "'";
  };
  return "host=" + quoted(cluster.host) + " port=" + quoted(cluster.port) + " dbname=" + quoted(database);
}

std::unique_ptr<db::Session> OpenClusterAdmin(const PgCluster& cluster) {
  auto admin = std::make_unique<db::Session>();
  admin->SetConnectMode(db::ConnectMode::SysDba);
  admin->SetLogon({}, {}, ConnectionString(cluster, "postgres"));
  admin->Connect();
  return admin;
}

// The read-only role that the update script grants the new tables to. Test processes create it
// at the same time for a shared application role, so losing the race is as good as winning it.
void CreateReportReadOnlyRole(db::Session& admin, const PgRole& role) {
  db::Query query(admin,
                  "select format('CREATE ROLE %I NOLOGIN', r.name) as ddl,\n"
                  "       exists (select 1 from pg_catalog.pg_roles where rolname = r.name) as present\n"
                  "  from (select lower('um_' || :role_name::text || '_report_ro') as name) r");
  query.SetVariable("role_name", role.name);
  query.Execute();
  const std::string ddl = query.Field(0, "ddl").AsString();
  const bool present = query.Field(0, "present").AsInt() != 0;
  admin.Rollback();
  if (present) return;
  try {
    admin.ExecuteOutsideTransaction(ddl);
  } catch (const db::Error& e) {
    // duplicate_object, or unique_violation when the other creation had not committed yet
    if (e.SqlState() != "42710" && e.SqlState() != "23505") throw;
  }
}

// The error lines of the script's listing: each "Error at line" with the lines up to the
// empty line closing its command.
std::string ErrorLines(const db::Script& script) {
  std::string lines;
  bool inError = false;
  for (const std::string& line : script.Output()) {
    if (line.rfind("Error at line ", 0) == 0) inError = true;
    if (line.empty()) inError = false;
    if (inError) lines += line + "\n";
  }
  return lines;
}

// A closed session's server process ends a moment later; tests that count the role's sessions
// must not see this one.
void WaitForBackendExit(db::Session& admin, int pid) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    db::Query query(admin, "select count(*) from pg_catalog.pg_stat_activity where pid = :pid");
    query.SetVariable("pid", pid);
    query.Execute();
    const bool gone = query.Field(0, 0).AsInt() == 0;
    admin.Rollback();  // a new snapshot of the statistics next time
    if (gone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the session that ran the update script did not end");
}

// The update script as the report-module patch program runs it: platform::db::Script on a
// session of the application role, committed only when no statement failed.
void RunRm2090Script(const PgCluster& cluster, const PgRole& role, db::Session& admin) {
  int pid = 0;
  {
    db::Session session;
    session.SetLogon(role.name, role.password, ConnectionString(cluster, role.database));
    session.Connect();
    pid = session.BackendPid();
    db::Script script(session);
    script.SetText(platform::fs::ReadFile(Rm2090ScriptPath()));
    script.Execute();
    if (script.ErrorCount() > 0) {
      session.Rollback();
      throw std::runtime_error("the report-module update script " + Rm2090ScriptPath() + " failed:\n" +
                               ErrorLines(script));
    }
    session.Commit();
  }
  WaitForBackendExit(admin, pid);
}

}  // namespace

std::string SourceFolder() {
  // Set by the build: __FILE__ may be relative (a compiler cache rewrites paths).
  const fs::path root = TVX_SOURCE_ROOT;
  if (!fs::is_directory(root / "sql")) {
    throw std::runtime_error("cannot find the source tree at " + root.string());
  }
  return root.string();
}

std::string SqlFolder() { return (fs::path(SourceFolder()) / "sql").string(); }

std::string Rm2090ScriptPath() { return (fs::path(SqlFolder()) / "lumbra" / "UpdRM2090.sql").string(); }

void InstallServedSchema(const PgCluster& cluster, const PgRole& role, ServedState state) {
  const std::unique_ptr<db::Session> admin = OpenClusterAdmin(cluster);
  CreateReportReadOnlyRole(*admin, role);

  const fs::path folder = fs::path(SqlFolder()) / "served";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  if (files.empty()) throw std::runtime_error("no SQL files in " + folder.string());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

  std::vector<std::string> args = {"-X", "-q",
                                   "-v", "ON_ERROR_STOP=1",
                                   "-h", cluster.host,
                                   "-p", cluster.port,
                                   "-U", cluster.superuser,
                                   "-d", role.database,
                                   "-c", "SET ROLE " + QuoteIdentifier(role.name)};
  for (const fs::path& file : files) {
    args.push_back("-f");
    args.push_back(file.string());
  }
  const platform::process::Result result = platform::process::Run(PsqlProgram(), args);
  if (result.exitCode != 0) {
    throw std::runtime_error("installing the served schema from " + folder.string() + " failed (exit " +
                             std::to_string(result.exitCode) + "): " + result.failure + result.output);
  }
  if (state == ServedState::Current) RunRm2090Script(cluster, role, *admin);
}

}  // namespace testsupport
