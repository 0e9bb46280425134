#pragma once
// A PostgreSQL cluster of the test's own (scripts/pg-cluster.sh), for the tests that stop,
// copy and restore a whole cluster: with a tablespace outside its data directory, a registry
// stand-in naming its data directory, and a main session logged on as an ordinary schema owner.
//
// Such tests run when TVX_REQUIRE_DB=1 (where a cluster that cannot be started is a failure)
// or when a private cluster's environment is present (PGHOST, TVX_PG_SUPERUSER: the server
// binaries are installed); otherwise they skip.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/db_session.h"
#include "support/scoped_env.h"

namespace testsupport {

// The server key the patch program reads, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kServerRegistryKey = "SOFTWARE\\Oltiva\\InstalledComponents\\SERVER";
inline constexpr const char* kPrivateTablespace = "tvx_ts";

class PrivateCluster {
 public:
  // Starts a new cluster with the tablespace kPrivateTablespace, writes the registry stand-in
  // (PATH = data directory) and points TARVIX_REGISTRY at it. Throws std::runtime_error with
  // the script's output when the cluster does not come up.
  PrivateCluster();
  // Stops the server (whoever started it last) and removes every folder of the cluster.
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  const std::string& Folder() const { return folder_; }  // also the socket folder
  std::string DataDirectory() const { return dataDirectory_; }
  std::string TablespaceFolder() const { return tablespaceFolder_; }
  const std::string& Port() const { return port_; }
  const std::string& Superuser() const { return superuser_; }
  // The OS account that owns and runs the cluster.
  const std::string& OsOwner() const { return osOwner_; }
  const std::string& RegistryFile() const { return registryFile_; }

  // Moves the data directory and the folder of kPrivateTablespace to these paths relative to
  // Folder() while the server is stopped, points the tablespace's link and the registry at them
  // and starts the server there. The old data directory name stays as a link for the script
  // that removes the cluster.
  void MoveFolders(const std::string& dataDirectory, const std::string& tablespaceFolder);

  // Rewrites the server key with PATH = data directory and SysUser = the superuser when the OS
  // owner's name differs from it, then extra (a value given as empty removes that value, so
  // {"PATH", ""} writes a key without PATH).
  void WriteRegistry(const std::map<std::string, std::string>& extra = {});

  // libpq connection text reaching the cluster over its socket.
  std::string ConnectionText(const std::string& database) const;
  // A new superuser session (database postgres unless given), connected.
  std::unique_ptr<platform::db::Session> OpenSuperuser(const std::string& database = "postgres") const;
  // Runs one statement as the superuser in autocommit mode.
  void SuperuserExecute(const std::string& sql, const std::string& database = "postgres") const;

  // The schema owner: an ordinary role with a password, owning a database of its name.
  const std::string& OwnerRole() const { return ownerRole_; }
  const std::string& OwnerPassword() const { return ownerPassword_; }
  // The main session: logged on as the schema owner to its database. Connected on return
  // (a disconnected one is connected again); the same object every time.
  platform::db::Session& MainSession();
  // A new session as the schema owner, connected.
  std::unique_ptr<platform::db::Session> OpenOwnerSession() const;

  // md5 of the rows of every ordinary table of the schema owner's database (or of database),
  // keyed by "schema.table", read in a fresh session; the rows are compared in a fixed order.
  std::map<std::string, std::string> TableChecksums(const std::string& database = {}) const;
  // system_identifier of the running cluster.
  std::string SystemIdentifier() const;
  // The server accepts a superuser logon.
  bool AcceptsConnections() const;
  // Runs pg_ctl as the OS owner: "status" answers 0 while running; "start"/"stop" act.
  int PgCtl(const std::string& action) const;

 private:
  std::string folder_, port_, superuser_ = "postgres", osOwner_, registryFile_, binFolder_;
  std::string dataDirectory_, tablespaceFolder_;
  std::string ownerRole_, ownerPassword_;
  std::optional<ScopedEnv> registryEnv_;
  std::unique_ptr<platform::db::Session> main_;
};

// Decides whether cluster tests run (see above).
bool PrivateClusterTestsEnabled();

// One cluster for a whole test suite (starting one takes seconds). A test that stops the server
// starts it again, or the next test finds the fixture restarting it in SetUp.
class PrivateClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static PrivateCluster& Cluster() { return *cluster_; }

 private:
  static inline std::unique_ptr<PrivateCluster> cluster_;
  static inline std::string startFailure_;
};

}  // namespace testsupport
