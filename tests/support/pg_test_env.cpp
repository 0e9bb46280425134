/*
 * Connects tests to the private cluster named by PGHOST, PGPORT and TVX_PG_SUPERUSER. PgTest
 * checks the environment, opens a SysDba admin session, creates one role with its own database and
 * drops every created role in TearDown. Identifiers and passwords reach SQL only through the
 * server's format(), run in a separate query that is rolled back before the statement it returns
 * is executed outside a transaction.
 */
#include "support/pg_test_env.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace testsupport {

namespace db = platform::db;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string RandomHex(int digits) {
  // The generator is seeded once per process, and each digit is a value from 0 to 15 printed in
  // hex.
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream out;
  out << std::hex;
  for (int i = 0; i < digits; ++i) out << (generator() % 16);
  return out.str();
}

// format(fmt, a, b) computed by the server, so that identifiers and literals are quoted by
// PostgreSQL's own rules.
std::string ServerFormat(db::Session& admin, const std::string& fmt, const std::string& a, const std::string& b = {}) {
  db::Query query(admin, "SELECT format(:fmt::text, :a::text, :b::text) AS text");
  query.SetVariable("fmt", fmt);
  query.SetVariable("a", a);
  query.SetVariable("b", b);
  query.Execute();
  std::string text = query.Field(0, "text").AsString();
  admin.Rollback();
  return text;
}

// The read-only role that the served schema's installation creates beside the role. It may
// still hold rights in another process's database (a shared role name), so failing is fine.
void DropReportReadOnlyRole(db::Session& admin, const PgRole& role) noexcept {
  try {
    // For role tvx_t42_1_abc123 this yields DROP ROLE IF EXISTS um_tvx_t42_1_abc123_report_ro,
    // with the name quoted only if needed.
    db::Query query(admin,
                    "SELECT format('DROP ROLE IF EXISTS %I', lower('um_' || :name::text || '_report_ro')) AS text");
    query.SetVariable("name", role.name);
    query.Execute();
    const std::string sql = query.Field(0, "text").AsString();
    admin.Rollback();
    admin.ExecuteOutsideTransaction(sql);
  } catch (const std::exception&) {
    try {
      admin.Rollback();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

std::optional<PgCluster> PgClusterFromEnv() {
  PgCluster cluster{Env("PGHOST"), Env("PGPORT"), Env("TVX_PG_SUPERUSER"), Env("TVX_PG_TCP_HOST")};
  if (cluster.host.empty() || cluster.port.empty() || cluster.superuser.empty()) return std::nullopt;
  return cluster;
}

bool DbTestsRequired() { return Env("TVX_REQUIRE_DB") == "1"; }

std::unique_ptr<db::Session> OpenAdminSession() {
  auto admin = std::make_unique<db::Session>();
  admin->SetConnectMode(db::ConnectMode::SysDba);
  admin->SetLogon({}, {}, "postgres");
  admin->Connect();
  return admin;
}

PgRole CreateAppRole(db::Session& admin) {
  static std::atomic<int> counter{0};
  PgRole role;
  // The pid, a per-process counter and random hex keep names unique within and across test
  // processes, for example tvx_t4242_3_ plus six hex digits.
  role.name = "tvx_t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + RandomHex(6);
  role.password = "Pw'\\ " + RandomHex(12);
  role.database = role.name;
  // CREATE DATABASE cannot run inside a transaction block, so any open transaction is ended first.
  admin.Rollback();
  admin.ExecuteOutsideTransaction(ServerFormat(admin, "CREATE ROLE %I LOGIN PASSWORD %L", role.name, role.password));
  admin.ExecuteOutsideTransaction(ServerFormat(admin, "CREATE DATABASE %I OWNER %I", role.database, role.name));
  return role;
}

void DropAppRole(db::Session& admin, const PgRole& role) noexcept {
  try {
    admin.Rollback();
    // The database goes first, forcing off its sessions, because a role that owns a database
    // cannot be dropped.
    admin.ExecuteOutsideTransaction(ServerFormat(admin, "DROP DATABASE IF EXISTS %I WITH (FORCE)", role.database));
    DropReportReadOnlyRole(admin, role);
    admin.ExecuteOutsideTransaction(ServerFormat(admin, "DROP ROLE IF EXISTS %I", role.name));
  } catch (const std::exception& e) {
    // A failure only warns, so TearDown goes on to the remaining roles.
    std::fprintf(stderr, "warning: could not drop test role %s: %s\n", role.name.c_str(), e.what());
  }
}

void PgTest::SetUp() {
  cluster_ = PgClusterFromEnv();
  // FAIL and GTEST_SKIP both return from SetUp, so no admin session is opened.
  if (!cluster_) {
    if (DbTestsRequired()) {
      FAIL() << "TVX_REQUIRE_DB=1 but PGHOST, PGPORT or TVX_PG_SUPERUSER is not set; start the cluster with "
                "eval \"$(scripts/pg-cluster.sh start)\"";
    }
    GTEST_SKIP() << "no private PostgreSQL cluster (see scripts/pg-cluster.sh)";
  }
  admin_ = OpenAdminSession();
  AddRole();
}

void PgTest::TearDown() {
  // Without an admin session, SetUp skipped or failed before creating any role.
  if (!admin_) return;
  for (const PgRole& role : roles_) DropAppRole(*admin_, role);
  roles_.clear();
}

const PgRole& PgTest::AddRole() {
  roles_.push_back(CreateAppRole(*admin_));
  return roles_.back();
}

void PgTest::SetLogonOf(db::Session& session, const PgRole& role) { session.SetLogon(role.name, role.password, {}); }

void PgTest::AdminExecute(const std::string& sql) {
  db::Query query(*admin_, sql);
  query.Execute();
  admin_->Commit();
}

std::string PgTest::QueryText(db::Session& session, const std::string& sql) {
  db::Query query(session, sql);
  query.Execute();
  return query.Field(0, 0).AsString();
}

}  // namespace testsupport
