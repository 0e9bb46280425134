#pragma once
// Database tests run against the private cluster started by scripts/pg-cluster.sh. Without its
// environment they skip, unless TVX_REQUIRE_DB=1 (CI), where they fail.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/db_session.h"

namespace testsupport {

struct PgCluster {
  std::string host;       // PGHOST: the cluster's socket folder
  std::string port;       // PGPORT
  std::string superuser;  // TVX_PG_SUPERUSER
  std::string tcpHost;    // TVX_PG_TCP_HOST, empty when not given
};

// The cluster named by the environment; nothing when PGHOST, PGPORT or TVX_PG_SUPERUSER is
// missing (the last one marks a private cluster, so that tests never create roles elsewhere).
std::optional<PgCluster> PgClusterFromEnv();
// TVX_REQUIRE_DB=1.
bool DbTestsRequired();

// An application role that logs on with a password, owning a database of the same name.
struct PgRole {
  std::string name;      // lower case, unique across test processes
  std::string password;  // holds a quote, a backslash and a space, to prove the quoting
  std::string database;
};

// A connected SysDba session (the cluster superuser over the socket).
std::unique_ptr<platform::db::Session> OpenAdminSession();
// The role and its database are created with identifiers and the password quoted by the
// server's format('%I', '%L'); nothing is pasted into SQL text by hand.
PgRole CreateAppRole(platform::db::Session& admin);
// Drops the database (ending its sessions) and the role; errors are ignored.
void DropAppRole(platform::db::Session& admin, const PgRole& role) noexcept;

// Fixture: checks the cluster, opens the admin session and creates Role(); TearDown drops
// every role it created. A fixture deriving from it and overriding SetUp calls
// PgTest::SetUp() first and returns when IsSkipped() || HasFatalFailure().
class PgTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const PgCluster& Cluster() const { return *cluster_; }
  platform::db::Session& Admin() { return *admin_; }
  const PgRole& Role() const { return roles_.front(); }
  // Another role with its own database, dropped in TearDown as well.
  const PgRole& AddRole();
  // Logon values of role for the libpq defaults (socket in PGHOST, database = role name).
  static void SetLogonOf(platform::db::Session& session, const PgRole& role);
  // Runs sql on the admin session and commits.
  void AdminExecute(const std::string& sql);
  // First column of the first row of sql on session, as text (the transaction stays open).
  static std::string QueryText(platform::db::Session& session, const std::string& sql);

 private:
  std::optional<PgCluster> cluster_;
  std::unique_ptr<platform::db::Session> admin_;
  std::deque<PgRole> roles_;  // a deque keeps references from AddRole valid
};

}  // namespace testsupport
