#include "shared/backup/cDBBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pg_cluster.h"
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
  // The archive holds the password verifiers: private whatever the umask.
  const mode_t umaskBefore = ::umask(022);
  const bool made = backup->IsExecute();
  ::umask(umaskBefore);
  ASSERT_TRUE(made) << ::testing::PrintToString(params.errors);
  EXPECT_TRUE(params.errors.empty()) << ::testing::PrintToString(params.errors);
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_TRUE(main->IsConnected());
  EXPECT_TRUE(backup->ArchiveKept());
  struct stat fileInfo {};
  ASSERT_EQ(::stat(file.c_str(), &fileInfo), 0);
  EXPECT_EQ(fileInfo.st_mode & 07777, 0600u);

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
  ASSERT_EQ(params.errors.size(), 1u);
  EXPECT_EQ(params.errors[0].rfind("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: ", 0), 0u);
  EXPECT_NE(params.errors[0].find(" МБ\r\nДоступно: 0 Б\r\n"), std::string::npos) << params.errors[0];
  EXPECT_NE(params.errors[0].find("недостатньо місця"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);

  // The archive's folder is proved before the stop, not when the stopped server's files are packed.
  std::ofstream(target.str() + "/plain-file") << "x";
  struct Folder {
    std::string folder;
    const char* reason;
  } folders[] = {{target.str() + "/missing", "No such file or directory"},
                 {target.str() + "/plain-file", "Not a directory"}};
  for (const auto& f : folders) {
    params.errors.clear();
    auto elsewhere = MakeBackup();
    EXPECT_FALSE(elsewhere->IsPrepare(f.folder + "/UpdateBackup.bkp", "")) << f.folder;
    EXPECT_EQ(params.errors, std::vector<std::string>{"Неможливо створити файл резервної копії в каталозі " + f.folder +
                                                      ": " + f.reason +
                                                      ".\r\nСервер не зупинявся, резервну копію не створено."});
    EXPECT_EQ(Cluster().PgCtl("status"), 0);
  }
  fs::remove(target.str() + "/plain-file");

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
  // Cancels once the total bar is inside the stage; counts the questions answered yes.
  const struct {
    const char* stage;
    int from, to;
  } stages[] = {{"packing", 20, 75}, {"checking", 75, 95}};
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.stage);
    params.errors.clear();
    testsupport::RecordingProgress progress;
    int answeredYes = 0;
    progress.cancel = [&] {
      const bool past =
          !progress.totals.empty() && progress.totals.back() > stage.from && progress.totals.back() < stage.to;
      answeredYes += past ? 1 : 0;
      return past;
    };
    auto backup = MakeBackup(&progress);
    ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
    EXPECT_FALSE(backup->IsExecute());
    // The work must stop at the first yes, not run on to the end and be thrown away.
    EXPECT_EQ(answeredYes, 1);
    EXPECT_NE(std::find(progress.captions.begin(), progress.captions.end(), "Операцію відмінено"),
              progress.captions.end());
    EXPECT_EQ(progress.finished, 1);
    // A cancel is no failure to make an archive.
    EXPECT_TRUE(params.errors.empty()) << ::testing::PrintToString(params.errors);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(target.path())) << "no partial archive is left beside it";
    EXPECT_EQ(Cluster().PgCtl("status"), 0);
    EXPECT_TRUE(main->IsConnected());
  }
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
  // What is said agrees with what is left: the checked archive stays, and is named.
  EXPECT_TRUE(backup->ArchiveKept());
  EXPECT_NE(std::find(params.log.begin(), params.log.end(), "Резервну копію БД створено і перевірено: " + file + "."),
            params.log.end())
      << ::testing::PrintToString(params.log);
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

TEST_F(BackupOnCluster, ATargetInsideTheClustersFoldersIsRefused) {
  testsupport::TempDir links;
  const std::string link = links.str() + "/data-link";
  fs::create_symlink(Cluster().DataDirectory(), link);
  const std::string data = fs::canonical(Cluster().DataDirectory()).string();
  struct Case {
    const char* what;
    std::string file, root;
  } cases[] = {
      {"data directory", Cluster().DataDirectory() + "/self.bkp", data},
      {"data directory through a link", link + "/base/self.bkp", data},
      {"tablespace", Cluster().TablespaceFolder() + "/self.bkp", fs::canonical(Cluster().TablespaceFolder()).string()},
  };
  for (const auto& c : cases) {
    params.errors.clear();
    auto backup = MakeBackup();
    EXPECT_FALSE(backup->IsPrepare(c.file, "")) << c.what;
    ASSERT_EQ(params.errors.size(), 1u) << c.what;
    EXPECT_EQ(params.errors[0].rfind(
                  "Файл резервної копії " + c.file + " знаходиться в каталозі кластера " + c.root + ":", 0),
              0u)
        << params.errors[0];
    EXPECT_FALSE(fs::exists(c.file)) << c.what;
  }
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
}

// Enabled once the base's start passes ClusterPaths::startDirectory as -D (today it passes the
// registry's PATH, so a PATH through a link changes data_directory).
TEST_F(BackupOnCluster, APathThroughALinkKeepsTheDataDirectoryTheServerHad) {
  testsupport::TempDir links;
  const std::string link = links.str() + "/data-link";
  fs::create_symlink(Cluster().DataDirectory(), link);
  Cluster().WriteRegistry({{"PATH", link}});
  const std::string file = target.str() + "/UpdateBackup.bkp";
  auto backup = MakeBackup();
  const bool made = backup->IsPrepare(file, "") && backup->IsExecute();
  Cluster().WriteRegistry();
  ASSERT_TRUE(made) << ::testing::PrintToString(params.errors);
  EXPECT_EQ(backup->Paths().realDataDirectory, fs::canonical(Cluster().DataDirectory()).string());
  auto su = Cluster().OpenSuperuser();
  platform::db::Query query(*su, "SELECT current_setting('data_directory')");
  query.Execute();
  EXPECT_EQ(query.Field(0, 0).AsString(), Cluster().DataDirectory());
}

TEST_F(BackupOnCluster, TheSessionsTheStopCutsOffAreNamedBeforeIt) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  platform::db::Session other;
  other.SetLogon(Cluster().OwnerRole(), Cluster().OwnerPassword(),
                 Cluster().ConnectionText(Cluster().OwnerRole()) + " application_name=tvx_report_viewer");
  other.Connect();
  const int otherPid = other.BackendPid();
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  const std::vector<std::string> lines = backup->SessionsToCut();
  const std::string expected = "база " + Cluster().OwnerRole() + ", користувач " + Cluster().OwnerRole() +
                               ", програма tvx_report_viewer, адреса локальний сокет (pid " + std::to_string(otherPid) +
                               ")";
  EXPECT_EQ(lines, std::vector<std::string>{expected}) << "the program's own sessions are not named";

  ASSERT_TRUE(backup->IsExecute()) << ::testing::PrintToString(params.errors);
  const auto announced = std::find(params.log.begin(), params.log.end(), "Зупинка сервера перерве сеанси (1):");
  ASSERT_NE(announced, params.log.end()) << ::testing::PrintToString(params.log);
  ASSERT_NE(announced + 1, params.log.end());
  EXPECT_EQ(*(announced + 1), "  " + expected);
}

// The cluster's WAL in pg_wal, by file name.
std::vector<std::string> WalSegmentsOf(const std::string& dataDirectory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dataDirectory + "/pg_wal")) {
    const std::string name = entry.path().filename().string();
    if (platform::pg::IsWalSegmentName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BackupOnCluster, OnlyTheWalACleanStopNeedsIsCarriedAndTheRestoredClusterServes) {
  auto& owner = Cluster().MainSession();
  owner.ExecuteOutsideTransaction("DROP TABLE IF EXISTS wal_rows");
  owner.ExecuteOutsideTransaction("CREATE TABLE wal_rows (id int PRIMARY KEY, v text)");
  // Several segments, so that leaving some out shows.
  for (int round = 0; round < 4; ++round) {
    owner.ExecuteOutsideTransaction("INSERT INTO wal_rows SELECT g, md5(g::text) FROM generate_series(" +
                                    std::to_string(round * 5000 + 1) + ", " + std::to_string(round * 5000 + 5000) +
                                    ") g");
    Cluster().SuperuserExecute("SELECT pg_switch_wal()");
  }
  Cluster().SuperuserExecute("CHECKPOINT");
  ASSERT_GE(WalSegmentsOf(Cluster().DataDirectory()).size(), 3u);
  const auto before = Cluster().TableChecksums();

  const std::string file = target.str() + "/UpdateBackup.bkp";
  auto backup = MakeBackup();
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  ASSERT_TRUE(backup->IsExecute()) << ::testing::PrintToString(params.errors);

  platform::zip::Reader reader;
  reader.OpenFile(file);
  const std::string wal = Cluster().DataDirectory().substr(1) + "/pg_wal/";
  std::vector<std::string> carried;
  bool statusFolder = false;
  for (const auto& entry : reader.Entries()) {
    if (entry.storedName.rfind(wal, 0) != 0) continue;
    const std::string rest = entry.storedName.substr(wal.size());
    if (platform::pg::IsWalSegmentName(rest)) carried.push_back(rest);
    statusFolder = statusFolder || rest.rfind("archive_status/", 0) == 0;
  }
  EXPECT_TRUE(statusFolder);
  ASSERT_GE(carried.size(), 1u);
  // Past the stop's checkpoint, the segment is carried as zeros.
  const std::string segment = reader.ReadEntry(wal + carried.front());
  ASSERT_EQ(segment.size(), 16u << 20);
  EXPECT_EQ(segment.find_first_not_of('\0', segment.size() - (1u << 20)), std::string::npos);
  EXPECT_LE(carried.size(), 2u) << ::testing::PrintToString(carried);
  // The description lists exactly what the archive carries.
  const std::string info = reader.ReadEntry("backup.inf");
  const std::string walSection = info.substr(info.find("[1]\r\n"), info.find("[2]\r\n") - info.find("[1]\r\n"));
  for (const std::string& name : carried) EXPECT_NE(walSection.find("pg_wal/" + name + "="), std::string::npos) << name;
  EXPECT_EQ(std::count(walSection.begin(), walSection.end(), '\n') - 1,
            static_cast<long>(carried.size()) + (statusFolder ? 1 : 0))
      << walSection;

  // Rows written after the backup are gone after the restore; the restored cluster takes new ones.
  owner.ExecuteOutsideTransaction("INSERT INTO wal_rows VALUES (0, 'after the backup')");
  shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&Cluster().MainSession()), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(file)) << ::testing::PrintToString(params.errors);
  ASSERT_TRUE(restore.IsExecute()) << ::testing::PrintToString(params.errors);
  EXPECT_EQ(Cluster().TableChecksums(), before);
  auto& again = Cluster().MainSession();
  again.ExecuteOutsideTransaction("INSERT INTO wal_rows SELECT g, 'new' FROM generate_series(100001, 120000) g");
  Cluster().SuperuserExecute("SELECT pg_switch_wal()");
  Cluster().SuperuserExecute("CHECKPOINT");
  platform::db::Query count(again, "SELECT count(*) FROM wal_rows");
  count.Execute();
  EXPECT_EQ(count.Field(0, 0).AsInt(), 40000);
  again.Rollback();
  again.ExecuteOutsideTransaction("DROP TABLE wal_rows");
}

// The server's first socket folder is the one postmaster.pid names, and the one the backup uses.
TEST_F(BackupOnCluster, ASocketFolderWithASpaceIsReached) {
  const std::string spaced = Cluster().Folder() + "/sock et";
  fs::create_directory(spaced);
  const auto owner = platform::pg::OwnerOf(Cluster().DataDirectory());
  ASSERT_EQ(::chown(spaced.c_str(), owner.uid, owner.gid), 0);
  auto restart = [&] {
    ASSERT_EQ(Cluster().PgCtl("stop"), 0);
    ASSERT_EQ(Cluster().PgCtl("start"), 0);
  };
  Cluster().SuperuserExecute("ALTER SYSTEM SET unix_socket_directories = '" + spaced + "', '" + Cluster().Folder() +
                             "'");
  restart();
  const auto pid = platform::pg::ReadPostmasterPid(Cluster().DataDirectory());
  platform::db::Session none;
  TcDBBackup backup(nullptr, shared::TManageBaseConnect::Create(&none), &params, nullptr);
  const bool prepared = backup.IsPrepare(target.str() + "/UpdateBackup.bkp", "");
  Cluster().SuperuserExecute("ALTER SYSTEM RESET unix_socket_directories");
  restart();
  // Its server went with the restarts: the next test logs on anew.
  Cluster().MainSession().Disconnect();
  fs::remove_all(spaced);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(pid->socketFolder, spaced);
  EXPECT_TRUE(prepared) << params.AllErrors();
}

// The server only warns about such a tablespace; its files lie under two roots at once.
TEST_F(BackupOnCluster, ATablespaceInsideTheDataDirectoryIsRefusedBeforeTheStop) {
  const std::string data = Cluster().DataDirectory();
  const std::string inside = data + "/insidets";
  fs::create_directory(inside);
  const auto owner = platform::pg::OwnerOf(data);
  ASSERT_EQ(::chown(inside.c_str(), owner.uid, owner.gid), 0);
  Cluster().SuperuserExecute("CREATE TABLESPACE tvx_inside LOCATION '" + inside + "'");
  struct Cleanup {
    testsupport::PrivateCluster& cluster;
    std::string folder;
    ~Cleanup() {
      cluster.SuperuserExecute("DROP TABLESPACE tvx_inside");
      fs::remove_all(folder);
    }
  } cleanup{Cluster(), inside};
  const std::string file = target.str() + "/UpdateBackup.bkp";
  auto backup = MakeBackup();
  EXPECT_FALSE(backup->IsPrepare(file, ""));
  ASSERT_EQ(params.errors.size(), 1u) << params.AllErrors();
  EXPECT_NE(params.errors[0].find("(" + inside + ") лежить у каталозі даних " + data), std::string::npos)
      << params.errors[0];
  EXPECT_NE(params.errors[0].find("Сервер не зупинявся, резервну копію не створено."), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
}

TEST_F(BackupOnCluster, AnAccountThatCannotReadTheDataDirectoryIsToldSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a check as another account";
  // A registry stand-in the other account can read, naming the cluster it cannot.
  char folder[] = "/tmp/tvx-nobody-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0755);
  const std::string registry = std::string(folder) + "/registry.ini";
  const std::string file = std::string(folder) + "/nobody.bkp";
  {
    std::ofstream out(registry);
    out << "[HKEY_LOCAL_MACHINE\\" << testsupport::kServerRegistryKey << "]\nPATH=" << Cluster().DataDirectory()
        << "\n";
  }
  ::chmod(registry.c_str(), 0644);
  // The restore looks at its archive first: one is there to be read.
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0644);
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeEnds[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::setenv("TARVIX_REGISTRY", registry.c_str(), 1);
      RecordingParams own;
      platform::db::Session none;
      bool prepared = false;
      if (restore) {
        shared::TcDBRestore run(nullptr, shared::TManageBaseConnect::Create(&none), &own, nullptr);
        prepared = run.IsPrepare(file);
      } else {
        TcDBBackup run(nullptr, shared::TManageBaseConnect::Create(&none), &own, nullptr);
        prepared = run.IsPrepare(file, "");
      }
      const std::string text = own.AllErrors();
      if (::write(pipeEnds[1], text.data(), text.size()) < 0) ::_exit(4);
      ::_exit(prepared ? 1 : 0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "refused";
    EXPECT_EQ(text.rfind("Обліковий запис nobody не має доступу до каталогу даних " + Cluster().DataDirectory() +
                             ": " + std::strerror(EACCES) + ".\r\nЗапустіть програму від імені власника кластера",
                         0),
              0u)
        << text;
  }
  fs::remove_all(folder);
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
}

}  // namespace
