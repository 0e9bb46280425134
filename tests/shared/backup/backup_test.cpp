#include "shared/backup/cDBBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/zip_archive.h"
#include "shared/backup/backup_test_support.h"
#include "shared/backup/cDBRestore.h"
#include "shared/backup/cSysBaseParams.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shared::TcDBBackup;
using testsupport::PrivateClusterTest;

using testsupport::RecordingParams;

TEST(BackupRules, SizeIsRoundedUpOnceAndNeedsASixthFree) {
  struct Case {
    std::uint64_t bytes;
    std::int64_t mb;
  } cases[] = {{0, 0}, {1, 1}, {1024 * 1024, 1}, {1024 * 1024 + 1, 2}, {40ull * 1024 * 1024 - 5, 40}};
  for (const auto& c : cases) EXPECT_EQ(TcDBBackup::SizeInMB(c.bytes), c.mb) << c.bytes;
  EXPECT_FALSE(TcDBBackup::HasRoomFor(1312, 218));
  EXPECT_TRUE(TcDBBackup::HasRoomFor(1312, 219));
  EXPECT_FALSE(TcDBBackup::HasRoomFor(5, 0));
  EXPECT_TRUE(TcDBBackup::HasRoomFor(5, 1));
}

TEST(BackupRules, ParameterTextMarksTheDataDirectoryOnlyWhereItIsThatFolder) {
  struct Case {
    std::string text, portable;
  } cases[] = {
      {"data_directory = '/srv/data'\n", "data_directory = '%ORACLE_HOME%'\n"},
      {"log_directory = '/srv/data/log'\nport = '5433'\n", "log_directory = '%ORACLE_HOME%/log'\nport = '5433'\n"},
      {"a = '/srv/data,/srv/data/x'\n", "a = '%ORACLE_HOME%,%ORACLE_HOME%/x'\n"},
      {"b = '/srv/data2/log'\n", "b = '/srv/data2/log'\n"},
      {"c = '/mnt/srv/data'\n", "c = '/mnt/srv/data'\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shared::PortableParameterText(c.text, "/srv/data"), c.portable) << c.text;
}

class BackupOnCluster : public PrivateClusterTest {
 protected:
  std::unique_ptr<TcDBBackup> MakeBackup(shared::IShowProgress* progress = nullptr) {
    main = &Cluster().MainSession();
    return std::make_unique<TcDBBackup>(progress, shared::TManageBaseConnect::Create(main), &params, nullptr);
  }
  // The backup's main session, looked at without logging it on again.
  platform::db::Session* main = nullptr;
  RecordingParams params;
  testsupport::TempDir target;
};

TEST_F(BackupOnCluster, TotalPercentMapsTheStages) {
  auto backup = MakeBackup();
  struct Case {
    int stage, percent, total;
  } cases[] = {{0, 50, 0}, {1, 0, 5}, {1, 100, 75}, {1, 50, 40}, {2, 0, 75}, {2, 100, 95}, {4, 10, 95}};
  for (const auto& c : cases) EXPECT_EQ(backup->TotalPercent(c.stage, c.percent), c.total);
  EXPECT_THROW(backup->TotalPercent(3, 0), shared::EAssertionFailed);
}

TEST_F(BackupOnCluster, ArchiveHoldsTheClusterRelativeToRootAndItsDescription) {
  Cluster().MainSession().ExecuteOutsideTransaction("CREATE TABLE IF NOT EXISTS in_ts (id int) TABLESPACE tvx_ts");
  Cluster().MainSession().ExecuteOutsideTransaction("INSERT INTO in_ts VALUES (7)");
  const std::string file = target.str() + "/UpdateBackup.bkp";
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  ASSERT_TRUE(backup->IsExecute()) << ::testing::PrintToString(params.errors);
  EXPECT_TRUE(params.errors.empty()) << ::testing::PrintToString(params.errors);
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_TRUE(main->IsConnected());

  platform::zip::Reader reader;
  reader.OpenFile(file);
  const std::string data = Cluster().DataDirectory().substr(1);
  const std::string tblspc = Cluster().TablespaceFolder().substr(1);
  bool control = false, tablespaceFile = false, statusFolder = false;
  for (const auto& entry : reader.Entries()) {
    EXPECT_NE(entry.storedName.front(), '/') << entry.storedName;
    EXPECT_NE(entry.storedName, data + "/postmaster.pid");
    EXPECT_NE(entry.storedName, data + "/postmaster.opts");
    control = control || entry.storedName == data + "/global/pg_control";
    tablespaceFile = tablespaceFile || (entry.storedName.rfind(tblspc + "/PG_", 0) == 0 && !entry.isDirectory());
    statusFolder = statusFolder || entry.storedName == data + "/pg_wal/archive_status/";
  }
  EXPECT_TRUE(control);
  EXPECT_TRUE(tablespaceFile);
  EXPECT_TRUE(statusFolder);
  const std::string info = reader.ReadEntry("backup.inf");
  EXPECT_NE(info.find("OracleHome=" + Cluster().DataDirectory() + "\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("[2]\r\nglobal/pg_control=" + Cluster().DataDirectory() + "\r\n[3]\r\n[4]\r\n"),
            std::string::npos);
  EXPECT_NE(info.find("postgresql.auto.conf=" + Cluster().DataDirectory() + "\r\n[Tablespaces]\r\n"),
            std::string::npos);
  EXPECT_NE(info.find("=" + Cluster().TablespaceFolder() + "\r\n", info.find("[Tablespaces]")), std::string::npos);
  EXPECT_EQ(info.find("postgresql.auto.conf=", info.find("[0]")), info.find("postgresql.auto.conf=", info.find("[4]")));
  EXPECT_NE(reader.ReadEntry("pfile.ora").find("port = '"), std::string::npos);
}

TEST_F(BackupOnCluster, RefusalsTouchNothing) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  struct Case {
    const char* what;
    std::map<std::string, std::string> registry;
    std::string message;
  } cases[] = {
      {"no PATH", {{"PATH", ""}}, "На даному комп'ютері не встановлений сервер PostgreSQL"},
      {"not a data directory", {{"PATH", "/tmp"}}, "На даному комп'ютері не встановлений сервер PostgreSQL"},
      {"session refused", {{"SysUser", "tvx_nobody"}}, "Неможливо приєднатися до сервера PostgreSQL"},
  };
  for (const auto& c : cases) {
    Cluster().WriteRegistry(c.registry);
    params.errors.clear();
    auto backup = MakeBackup();
    EXPECT_FALSE(backup->IsPrepare(file, "")) << c.what;
    EXPECT_EQ(params.errors, std::vector<std::string>{c.message}) << c.what;
  }
  Cluster().WriteRegistry();
  params.errors.clear();
  auto backup = MakeBackup();
  backup->SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return 0; });
  EXPECT_FALSE(backup->IsPrepare(file, ""));
  ASSERT_EQ(params.errors.size(), 2u);
  EXPECT_EQ(params.errors[0].rfind("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: ", 0), 0u);
  EXPECT_NE(params.errors[0].find("Доступно: 0Mb"), std::string::npos);
  EXPECT_NE(params.errors[1].find("недостатньо місця"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);

  // A restore puts back files and tablespace links, so a cluster with another link is refused.
  const std::string link = Cluster().DataDirectory() + "/server.crt";
  fs::create_symlink("/etc/hostname", link);
  params.errors.clear();
  auto linked = MakeBackup();
  const bool prepared = linked->IsPrepare(file, "");
  fs::remove(link);
  EXPECT_FALSE(prepared);
  ASSERT_EQ(params.errors.size(), 1u);
  EXPECT_EQ(params.errors[0].rfind("Каталог даних містить символьне посилання " + link + ",", 0), 0u)
      << params.errors[0];
}

TEST_F(BackupOnCluster, CancelWhilePackingStopsAtOnceLeavesNoFileAndTheServerRunning) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  // Cancels once packing has moved the total bar past 20; counts the questions answered yes.
  testsupport::RecordingProgress progress;
  int answeredYes = 0;
  progress.cancel = [&] {
    const bool past = !progress.totals.empty() && progress.totals.back() > 20 && progress.totals.back() < 75;
    answeredYes += past ? 1 : 0;
    return past;
  };
  auto backup = MakeBackup(&progress);
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  EXPECT_FALSE(backup->IsExecute());
  // Packing must stop at the first yes, not run on to the end and be thrown away.
  EXPECT_EQ(answeredYes, 1);
  EXPECT_NE(std::find(progress.captions.begin(), progress.captions.end(), "Операцію відмінено"),
            progress.captions.end());
  EXPECT_EQ(progress.finished, 1);
  EXPECT_TRUE(params.errors.empty()) << ::testing::PrintToString(params.errors);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(target.path())) << "no partial archive is left beside it";
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
  EXPECT_TRUE(main->IsConnected());
}

TEST_F(BackupOnCluster, ConfiguredCommandsThatFailStopTheBackup) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  // The status command says "running" while the stop command does nothing.
  const std::string running = target.write("running.sh", "#!/bin/sh\nexit 0\n");
  fs::permissions(running, fs::perms::owner_all);
  Cluster().WriteRegistry({{"StatusCommand", running}, {"StopCommand", running}, {"StartCommand", running}});
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  EXPECT_FALSE(backup->IsExecute());
  EXPECT_EQ(params.errors, std::vector<std::string>{"Операцію перервано. Сервер не вдалося зупинити"});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
}

// A script the configured command lines run: sh, as the cluster's owner for pg_ctl.
std::string Script(const testsupport::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  return path;
}

std::string PgCtlAsOwner(testsupport::PrivateCluster& cluster, const std::string& args) {
  std::string bin = std::getenv("TVX_PG_BINDIR") ? std::getenv("TVX_PG_BINDIR") : "";
  if (bin.empty()) bin = "/usr/lib/postgresql/" + testsupport::ReadFile(cluster.DataDirectory() + "/PG_VERSION");
  while (!bin.empty() && bin.back() == '\n') bin.pop_back();
  if (!std::getenv("TVX_PG_BINDIR") || !*std::getenv("TVX_PG_BINDIR")) bin += "/bin";
  const std::string pgCtl = bin + "/pg_ctl -D '" + cluster.DataDirectory() + "' " + args;
  return geteuid() == 0 ? "cd / && exec runuser -u " + cluster.OsOwner() + " -- " + pgCtl : "exec " + pgCtl;
}

TEST_F(BackupOnCluster, AMainSessionOnAnotherClusterIsRefused) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  testsupport::PrivateCluster other;
  // The other cluster's start pointed the registry stand-in at itself.
  testsupport::ScopedEnv registry("TARVIX_REGISTRY", Cluster().RegistryFile().c_str());
  platform::db::Session elsewhere;
  elsewhere.SetLogon(other.OwnerRole(), other.OwnerPassword(), other.ConnectionText(other.OwnerRole()));
  elsewhere.Connect();
  const std::string before = Cluster().SystemIdentifier();
  TcDBBackup backup(nullptr, shared::TManageBaseConnect::Create(&elsewhere), &params, nullptr);
  EXPECT_FALSE(backup.IsPrepare(file, ""));
  ASSERT_EQ(params.errors.size(), 1u);
  EXPECT_NE(params.errors[0].find("іншим кластером PostgreSQL"), std::string::npos) << params.errors[0];
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
  EXPECT_EQ(other.PgCtl("status"), 0);
  EXPECT_TRUE(elsewhere.IsConnected());
  EXPECT_EQ(Cluster().SystemIdentifier(), before);
}

TEST_F(BackupOnCluster, AServerThatDoesNotStartAgainKeepsTheArchive) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  Cluster().WriteRegistry({{"StartCommand", Script(target, "start.sh", "exit 1")}});
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  bool result = true;
  EXPECT_NO_THROW(result = backup->IsExecute());
  const int status = Cluster().PgCtl("status");
  if (status != 0) Cluster().PgCtl("start");
  EXPECT_FALSE(result);
  EXPECT_EQ(params.errors, std::vector<std::string>{"Не вдалося запустити сервер БД"});
  EXPECT_EQ(status, 3) << "the failing start command left it stopped";
  ASSERT_TRUE(fs::exists(file));
  platform::zip::Reader reader;
  reader.OpenFile(file);
  EXPECT_TRUE(reader.TestAll().empty());
}

TEST_F(BackupOnCluster, AServerThatDidNotStopCleanlyIsNotCopied) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  const std::string unclean = "Сервер PostgreSQL зупинився не чисто, тому копію його файлів не створено.";
  const std::string stop = Script(target, "stop.sh", PgCtlAsOwner(Cluster(), "stop -m immediate -w"));
  struct Case {
    const char* what;
    std::map<std::string, std::string> registry;
    std::vector<std::string> errors;
    bool running;
  } cases[] = {
      {"started again", {{"StopCommand", stop}}, {unclean + "\r\nСервер запущено знову."}, true},
      {"does not start",
       {{"StopCommand", stop}, {"StartCommand", Script(target, "start.sh", "exit 1")}},
       {"Не вдалося запустити сервер БД", unclean},
       false},
  };
  for (const auto& c : cases) {
    Cluster().WriteRegistry(c.registry);
    Cluster().SuperuserExecute("CREATE TABLE IF NOT EXISTS unclean (id int)");
    Cluster().SuperuserExecute("INSERT INTO unclean VALUES (1)");
    params.errors.clear();
    auto backup = MakeBackup();
    ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
    bool result = true;
    EXPECT_NO_THROW(result = backup->IsExecute()) << c.what;
    const bool running = Cluster().PgCtl("status") == 0;
    const bool mainConnected = main->IsConnected();
    if (!running) {
      ASSERT_EQ(Cluster().PgCtl("start"), 0);
    }
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(params.errors, c.errors) << c.what;
    EXPECT_FALSE(fs::exists(file)) << c.what;
    EXPECT_EQ(running, c.running) << c.what;
    EXPECT_EQ(mainConnected, c.running) << c.what;
  }
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

TEST_F(BackupOnCluster, ParameterTextNamesTheDataDirectoryByTheMarkerAndRoundTrips) {
  const std::string data = Cluster().DataDirectory();
  const std::string logFolder = data + "/tvx_log";
  Cluster().SuperuserExecute("ALTER SYSTEM SET log_directory = '" + logFolder + "'");
  Cluster().SuperuserExecute("SELECT pg_reload_conf()");
  auto setting = [&] {
    auto su = Cluster().OpenSuperuser();
    platform::db::Query q(*su, "SELECT current_setting('log_directory')");
    q.Execute();
    return q.Field(0, 0).AsString();
  };
  ASSERT_EQ(setting(), logFolder);

  const std::string file = target.str() + "/UpdateBackup.bkp";
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  ASSERT_TRUE(backup->IsExecute()) << ::testing::PrintToString(params.errors);
  platform::zip::Reader reader;
  reader.OpenFile(file);
  const std::string pfile = reader.ReadEntry("pfile.ora");
  EXPECT_NE(pfile.find("log_directory = '%ORACLE_HOME%/tvx_log'"), std::string::npos) << pfile;
  EXPECT_EQ(pfile.find(data), std::string::npos) << pfile;

  Cluster().SuperuserExecute("ALTER SYSTEM SET log_directory = 'elsewhere'");
  Cluster().SuperuserExecute("SELECT pg_reload_conf()");
  shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&Cluster().MainSession()), &params, nullptr);
  const bool restored = restore.IsPrepare(file) && restore.IsExecute();
  const std::string after = Cluster().AcceptsConnections() ? setting() : std::string();
  Cluster().SuperuserExecute("ALTER SYSTEM RESET log_directory");
  Cluster().SuperuserExecute("SELECT pg_reload_conf()");
  EXPECT_TRUE(restored) << ::testing::PrintToString(params.errors);
  EXPECT_EQ(after, logFolder);
}

}  // namespace
