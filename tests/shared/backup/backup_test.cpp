#include "shared/backup/cDBBackup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shared::TcDBBackup;
using testsupport::PrivateClusterTest;

class RecordingParams : public shared::IApplicationParams {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  int AddLogLine(const std::string& text) override {
    log.push_back(text);
    return static_cast<int>(log.size()) - 1;
  }
  int AskQuestion(const std::string&) override { return 7; }
  std::string GetServerRegistryKey() override { return testsupport::kServerRegistryKey; }
  std::vector<std::string> errors, log;
};

// Cancels once packing has reached the given percentage of the total bar.
class CancellingProgress : public shared::IShowProgress {
 public:
  explicit CancellingProgress(int atTotal) : atTotal_(atTotal) {}
  void StartProgress(const std::string&, const std::string&) override {}
  void SetTotalRange(int, int, int) override {}
  void SetDetailRange(int, int, int) override {}
  void SetTotalCaption(const std::string&) override {}
  void SetDetailCaption(const std::string&) override {}
  void SetDetailPosition(int) override {}
  void FinishProgress() override {}
  void SetTotalPosition(int position) override { reached_ = reached_ || position >= atTotal_; }
  bool IsCancelled() override { return reached_; }

 private:
  int atTotal_;
  bool reached_ = false;
};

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

class BackupOnCluster : public PrivateClusterTest {
 protected:
  std::unique_ptr<TcDBBackup> MakeBackup(shared::IShowProgress* progress = nullptr) {
    return std::make_unique<TcDBBackup>(progress, shared::TManageBaseConnect::Create(&Cluster().MainSession()), &params,
                                        nullptr);
  }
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
  EXPECT_TRUE(Cluster().MainSession().IsConnected());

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
}

TEST_F(BackupOnCluster, CancelWhilePackingLeavesNoFileAndTheServerRunning) {
  const std::string file = target.str() + "/UpdateBackup.bkp";
  CancellingProgress progress(20);
  auto backup = MakeBackup(&progress);
  ASSERT_TRUE(backup->IsPrepare(file, "")) << ::testing::PrintToString(params.errors);
  EXPECT_FALSE(backup->IsExecute());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Cluster().PgCtl("status"), 0);
  EXPECT_TRUE(Cluster().MainSession().IsConnected());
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

}  // namespace
