/*
 * Runs a throwaway PostgreSQL cluster for tests that stop, start or move it. The constructor
 * starts it through scripts/pg-cluster.sh in a fresh folder and records its port, owning OS
 * account and binary folder. It writes the registry file named by TARVIX_REGISTRY and creates an
 * owner role with its own database and a grant on the private tablespace. PrivateClusterTest
 * shares one cluster per suite, restarts it when a test left it stopped and rewrites the registry
 * before each test.
 */
#include "support/private_cluster.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "support/pg_test_env.h"

namespace testsupport {

namespace db = platform::db;
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string RandomHex(int digits) {
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream out;
  out << std::hex;
  for (int i = 0; i < digits; ++i) out << (generator() % 16);
  return out.str();
}

std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string FirstText(db::Session& session, const std::string& sql, const db::Binds& binds = {}) {
  db::Query query(session, sql);
  for (const auto& [name, value] : binds) query.SetVariable(name, value);
  query.Execute();
  // No row gives empty text, and the rollback leaves no transaction open for the caller.
  std::string text = query.RowCount() > 0 ? query.Field(0, 0).AsString() : std::string();
  session.Rollback();
  return text;
}

// Runs program as owner from folder (the caller's working folder may be closed to owner).
platform::process::Result RunAs(const std::string& owner, const std::string& program,
                                const std::vector<std::string>& args, const std::string& folder) {
  // Only a root process can switch accounts, so otherwise, or when the owner is root, the program
  // runs as this process.
  if (geteuid() != 0 || owner == "root") return platform::process::Run(program, args, folder);
  std::vector<std::string> all{"-u", owner, "--", program};
  all.insert(all.end(), args.begin(), args.end());
  return platform::process::Run("runuser", all, folder);
}

}  // namespace

bool PrivateClusterTestsEnabled() {
  return DbTestsRequired() || (!Env("PGHOST").empty() && !Env("TVX_PG_SUPERUSER").empty());
}

PrivateCluster::PrivateCluster() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/tvx-pc-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder under " + base);
  // mkdtemp fills in the XXXXXX in place. The canonical form matters because MoveFolders walks up
  // parent paths until one equals folder_.
  folder_ = fs::canonical(pattern).string();
  dataDirectory_ = folder_ + "/data";
  tablespaceFolder_ = folder_ + "/tblspc";

  const auto started = platform::process::Run("bash", {std::string(TVX_SOURCE_ROOT) + "/scripts/pg-cluster.sh", "start",
                                                       folder_, "--tablespace", kPrivateTablespace});
  // A failed start removes the folder and reports the script's output.
  if (started.exitCode != 0) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw std::runtime_error("pg-cluster.sh start failed:\n" + started.output + started.failure);
  }
  port_ = ReadTrimmed(folder_ + "/port");

  // The data directory's owner becomes the account that pg_ctl runs as; it stays empty when the
  // uid has no passwd entry.
  struct stat info {};
  if (stat(DataDirectory().c_str(), &info) == 0) {
    if (const passwd* pw = getpwuid(info.st_uid)) osOwner_ = pw->pw_name;
  }
  binFolder_ = Env("TVX_PG_BINDIR");
  if (binFolder_.empty()) binFolder_ = "/usr/lib/postgresql/" + ReadTrimmed(DataDirectory() + "/PG_VERSION") + "/bin";

  // The registry stand-in lives beside the cluster, readable by the test process only.
  registryFile_ = folder_ + "/registry.ini";
  registryEnv_.emplace("TARVIX_REGISTRY", registryFile_.c_str());
  WriteRegistry();

  ownerRole_ = "tvx_owner_" + RandomHex(8);
  ownerPassword_ = "Pw'\\ " + RandomHex(12);
  auto admin = OpenSuperuser();
  // Each statement text is built by format() in a rolled-back query, then executed outside a
  // transaction, as CREATE DATABASE requires.
  const std::string createRole =
      FirstText(*admin, "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', :r::text, :p::text)",
                {{"r", ownerRole_}, {"p", ownerPassword_}});
  admin->ExecuteOutsideTransaction(createRole);
  admin->ExecuteOutsideTransaction(
      FirstText(*admin, "SELECT format('CREATE DATABASE %I OWNER %I', :r::text, :r::text)", {{"r", ownerRole_}}));
  // The grant lets the owner role create objects in the private tablespace.
  admin->ExecuteOutsideTransaction(FirstText(*admin,
                                             "SELECT format('GRANT CREATE ON TABLESPACE %I TO %I', :t::text, :r::text)",
                                             {{"t", std::string(kPrivateTablespace)}, {"r", ownerRole_}}));
}

PrivateCluster::~PrivateCluster() {
  // The owner's main session is closed before the cluster stops.
  if (main_) main_->Disconnect();
  const auto stopped =
      platform::process::Run("bash", {std::string(TVX_SOURCE_ROOT) + "/scripts/pg-cluster.sh", "stop", folder_});
  if (stopped.exitCode != 0) {
    // Another start may have left the server with a changed log or options; stop it hard.
    RunAs(osOwner_, binFolder_ + "/pg_ctl", {"stop", "-D", DataDirectory(), "-m", "immediate", "-w"}, folder_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

// Stops the cluster and moves the data directory and tablespace folder to paths relative to
// folder_. It repoints tablespace links, leaves a relative symlink at the old data path, rewrites
// the registry and starts again. For dataDirectory "moved/pgdata" with the old path folder_/data,
// the link folder_/data points to moved/pgdata.
void PrivateCluster::MoveFolders(const std::string& dataDirectory, const std::string& tablespaceFolder) {
  if (PgCtl("stop") != 0) throw std::runtime_error("pg_ctl stop failed in " + DataDirectory());
  struct stat owner {};
  if (stat(DataDirectory().c_str(), &owner) != 0) throw std::runtime_error("cannot read " + DataDirectory());
  // As root, each created folder and link is handed to the data directory's owner; lchown changes
  // a link itself, not its target.
  auto give = [&](const std::string& path) {
    if (geteuid() == 0 && lchown(path.c_str(), owner.st_uid, owner.st_gid) != 0)
      throw std::runtime_error("cannot give " + path + " to the cluster's owner");
  };
  const std::string data = folder_ + "/" + dataDirectory, tablespace = folder_ + "/" + tablespaceFolder;
  for (const std::string& target : {data, tablespace}) {
    fs::create_directories(fs::path(target).parent_path());
    // Walks up from the target's parent and stops before folder_, so folder_/a/b/data gives
    // folder_/a/b, then folder_/a.
    for (fs::path p = fs::path(target).parent_path(); p != fs::path(folder_); p = p.parent_path()) give(p.string());
  }
  fs::rename(DataDirectory(), data);
  fs::rename(TablespaceFolder(), tablespace);
  for (const auto& link : fs::directory_iterator(data + "/pg_tblspc")) {
    // Only links to the old tablespace path are replaced, which is why tablespaceFolder_ changes
    // after this loop.
    if (!link.is_symlink() || fs::read_symlink(link.path()) != fs::path(TablespaceFolder())) continue;
    fs::remove(link.path());
    fs::create_symlink(tablespace, link.path());
    give(link.path().string());
  }
  fs::create_symlink(fs::path(data).lexically_relative(folder_), DataDirectory());
  give(DataDirectory());
  dataDirectory_ = data;
  tablespaceFolder_ = tablespace;
  WriteRegistry();
  if (PgCtl("start") != 0) throw std::runtime_error("pg_ctl start failed in " + DataDirectory());
}

// PATH always holds the data directory, and SysUser names the superuser when it differs from the
// owning account. An extra entry with a value overrides, while an empty value removes the name, so
// {SysUser: ""} drops SysUser. Keys come out in sorted order.
void PrivateCluster::WriteRegistry(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> values{{"PATH", DataDirectory()}};
  if (osOwner_ != superuser_) values["SysUser"] = superuser_;
  for (const auto& [name, value] : extra) {
    if (value.empty()) {
      values.erase(name);
    } else {
      values[name] = value;
    }
  }
  std::ofstream out(registryFile_, std::ios::trunc);
  out << "[HKEY_LOCAL_MACHINE\\" << kServerRegistryKey << "]\n";
  for (const auto& [name, value] : values) out << name << "=" << value << "\n";
  // The stream is checked once after all writes, so any failed write throws here.
  if (!out) throw std::runtime_error("cannot write " + registryFile_);
}

std::string PrivateCluster::ConnectionText(const std::string& database) const {
  // A host starting with a slash makes libpq use the socket in folder_, which is absolute once
  // made canonical.
  return "host=" + folder_ + " port=" + port_ + " dbname=" + database;
}

std::unique_ptr<db::Session> PrivateCluster::OpenSuperuser(const std::string& database) const {
  auto session = std::make_unique<db::Session>();
  session->SetLogon(superuser_, {}, ConnectionText(database));
  session->Connect();
  return session;
}

void PrivateCluster::SuperuserExecute(const std::string& sql, const std::string& database) const {
  OpenSuperuser(database)->ExecuteOutsideTransaction(sql);
}

db::Session& PrivateCluster::MainSession() {
  // The session is created on first use and connected again whenever it is not connected.
  if (!main_) {
    main_ = std::make_unique<db::Session>();
    main_->SetLogon(ownerRole_, ownerPassword_, ConnectionText(ownerRole_));
  }
  if (!main_->IsConnected()) main_->Connect();
  return *main_;
}

std::unique_ptr<db::Session> PrivateCluster::OpenOwnerSession() const {
  auto session = std::make_unique<db::Session>();
  session->SetLogon(ownerRole_, ownerPassword_, ConnectionText(ownerRole_));
  session->Connect();
  return session;
}

std::map<std::string, std::string> PrivateCluster::TableChecksums(const std::string& database) const {
  // An empty name means the owner role's database.
  auto session = OpenSuperuser(database.empty() ? ownerRole_ : database);
  std::vector<std::string> tables;
  {
    db::Query list(*session,
                   "SELECT format('%I.%I', n.nspname, c.relname) AS name FROM pg_class c "
                   "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') "
                   "AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg_toast%' "
                   "ORDER BY 1");
    list.Execute();
    for (int row = 0; row < list.RowCount(); ++row) tables.push_back(list.Field(row, 0).AsString());
  }
  std::map<std::string, std::string> sums;
  for (const std::string& table : tables) {
    // Each table maps to its row count and the md5 of its rows sorted as text, and an empty table
    // gives "0:". The names arrive already quoted by format('%I.%I').
    sums[table] = FirstText(*session,
                            "SELECT count(*) || ':' || coalesce(md5(string_agg(t::text, E'\\n' ORDER BY "
                            "t::text)), '') FROM " +
                                table + " t");
  }
  return sums;
}

std::string PrivateCluster::SystemIdentifier() const {
  auto session = OpenSuperuser();
  return FirstText(*session, "SELECT system_identifier::text FROM pg_control_system()");
}

// Any connection failure answers false, and the session is dropped at once.
bool PrivateCluster::AcceptsConnections() const {
  try {
    OpenSuperuser();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// start waits and logs to server.log in folder_, and stop is fast and waits. Other actions such as
// status get no extra options, and pg_ctl status exits 0 only while the server runs.
int PrivateCluster::PgCtl(const std::string& action) const {
  std::vector<std::string> args{action, "-D", DataDirectory()};
  if (action == "start") {
    args.insert(args.end(), {"-w", "-l", folder_ + "/server.log"});
  } else if (action == "stop") {
    args.insert(args.end(), {"-m", "fast", "-w"});
  }
  return RunAs(osOwner_, binFolder_ + "/pg_ctl", args, folder_).exitCode;
}

void PrivateClusterTest::SetUpTestSuite() {
  if (!PrivateClusterTestsEnabled()) return;
  try {
    // A failed start is kept in startFailure_, so every test fails in SetUp with that message.
    cluster_ = std::make_unique<PrivateCluster>();
  } catch (const std::exception& e) {
    startFailure_ = e.what();
  }
}

void PrivateClusterTest::TearDownTestSuite() { cluster_.reset(); }

void PrivateClusterTest::SetUp() {
  if (!PrivateClusterTestsEnabled()) GTEST_SKIP() << "no PostgreSQL test run (set TVX_REQUIRE_DB=1)";
  ASSERT_TRUE(cluster_) << startFailure_;
  if (cluster_->PgCtl("status") != 0) {
    ASSERT_EQ(cluster_->PgCtl("start"), 0) << "the cluster did not start again";
  }
  // The registry is written without extras, so changes from an earlier test do not carry over.
  cluster_->WriteRegistry();
}

void PrivateClusterTest::TearDown() {
  if (cluster_ && cluster_->PgCtl("status") != 0) {
    // Flags the test and starts the cluster again, so the next test gets it running.
    ADD_FAILURE() << "the test left the cluster stopped";
    cluster_->PgCtl("start");
  }
}

}  // namespace testsupport
