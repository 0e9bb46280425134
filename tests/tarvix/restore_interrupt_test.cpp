// A restore interrupted at each of its stages, by a signal it may honour and by one it cannot
// see: the cluster is either as it was and starts, or nobody can start it and a rerun with the
// same archive completes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/pg_ctl_pause.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

namespace stdfs = std::filesystem;

// Each test starts a restore of an archive that SetUp made before changing the data, interrupts it
// at one stage with a signal, then checks three things: whether the marker file is in the data
// directory, whether the cluster takes connections or can be started by its owner, and whether its
// table checksums match the backed-up state or the changed one. A stage is reached either by
// waiting for a console line or by holding pg_ctl at an action with PgCtlPause until the test
// releases it.
const std::string kBin = TVX_BIN_DIR;
// A file of this name in the data directory marks a restore whose file replacement is not
// finished; Marked looks for it.
const std::string kMarker = "tarvix_restore_unfinished";

// Polls every 10 ms until the limit, 120 s by default, then checks once more so a condition that
// turns true at the deadline still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class RestoreInterruptTest : public testing::ServedClusterTest {
 protected:
  // If the base setup skipped or failed, nothing is packed. The order matters: made_after is
  // dropped before backedUp_ is taken and the archive is made, and only then are the row -2 and
  // made_after added for changed_. The closing assertion guarantees that the two checksum sets
  // differ, so a test can tell an untouched cluster from a restored one.
  void SetUp() override {
    ServedClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_.write("src/Init.ini", InitIni(Cluster().OwnerRole()));
    for (const auto& [name, text] : UpdateFiles(false)) dir_.write("src/" + name, text);
    dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                 Cluster().OwnerRole() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                 "\nPackagePassword=RESTORE0PACKAGE0PASSWORD0123\nIsNeedVerify=0\n");
    const auto packed = platform::process::Run(
        kBin + "/tarvix-pack",
        {"--source", dir_.str() + "/src", "--params", dir_.str() + "/params.ini", "--output", program_});
    ASSERT_EQ(packed.exitCode, 0) << packed.output << packed.failure;
    Cluster().SuperuserExecute("drop table if exists made_after", Cluster().OwnerRole());
    backedUp_ = Cluster().TableChecksums();
    WaitForOwnerSessions(0);
    const auto made = platform::process::Run(program_, {"-backup", archive_});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Cluster().SuperuserExecute("insert into kept_rows values (-2, 'after the backup')", Cluster().OwnerRole());
    Cluster().SuperuserExecute("create table made_after (n int)", Cluster().OwnerRole());
    changed_ = Cluster().TableChecksums();
    ASSERT_NE(changed_, backedUp_);
  }

  // Release and Reached dereference pause_, so they are only valid after PauseAt.
  void PauseAt(const std::string& action) { pause_.emplace(Cluster().DataDirectory(), action); }
  void Release(const char* word) { pause_->Release(word); }
  bool Reached() const { return pause_->Reached(); }

  // pause_ is destroyed before the base teardown runs.
  void TearDown() override {
    pause_.reset();
    ServedClusterTest::TearDown();
  }

  // Starts -restore and answers once see holds (a console text) or the pause was reached.
  std::unique_ptr<testsupport::ChildProcess> StartRestore() {
    // Waits until no owner sessions remain, then launches and returns at once; callers do their
    // own waiting with WaitFor.
    WaitForOwnerSessions(0);
    return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{program_, "-restore", archive_},
                                                       console_);
  }
  bool ConsoleSays(const std::string& text) const {
    return testsupport::ReadFile(console_).find(text) != std::string::npos;
  }
  bool Marked() const { return stdfs::exists(Cluster().DataDirectory() + "/" + kMarker); }
  // Returns the exit code on a normal exit, or the negated signal number when the process was
  // killed, so SIGKILL gives -9. A process that fails to exit only records a non-fatal failure.
  int Finish(testsupport::ChildProcess& run) {
    EXPECT_TRUE(run.WaitForExit(std::chrono::minutes(3))) << testsupport::ReadFile(console_);
    return WIFEXITED(run.status()) ? WEXITSTATUS(run.status()) : -WTERMSIG(run.status());
  }
  // A plain start by anyone else (the cluster's owner with pg_ctl) succeeds or fails.
  int StartedByHand() { return Cluster().PgCtl("start"); }
  // Removes any pause first so the second run's pg_ctl is not held. The rerun must report that it
  // is completing the unfinished restore, clear the marker and end with the backed-up checksums.
  void Rerun() {
    if (pause_) pause_->Remove();
    const auto again = platform::process::Run(program_, {"-restore", archive_});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("Відновлення з цього архіву не було завершене: його буде завершено."),
              std::string::npos)
        << again.output;
    EXPECT_FALSE(Marked());
    EXPECT_TRUE(Cluster().AcceptsConnections());
    EXPECT_EQ(Cluster().TableChecksums(), backedUp_);
  }

  // SIGKILL where pg_ctl pauses: no marker is left and a plain start by the owner works.
  void KillAtPause(const std::string& action) {
    PauseAt(action);
    auto run = StartRestore();
    ASSERT_TRUE(WaitFor([&] { return Reached(); })) << testsupport::ReadFile(console_);
    ::kill(run->pid(), SIGKILL);
    Finish(*run);
    // The held pg_ctl action is released only after the run is dead, with "skip" instead of the
    // "go" that other tests use.
    Release("skip");
    EXPECT_FALSE(Marked());
    EXPECT_EQ(StartedByHand(), 0);
  }

  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string archive_ = dir_.str() + "/state.bkp";
  std::string console_ = dir_.str() + "/console.txt";
  std::optional<testsupport::PgCtlPause> pause_;
  std::map<std::string, std::string> backedUp_, changed_;
};

TEST_F(RestoreInterruptTest, ASignalBeforeTheStopLeavesTheClusterRunningAsItWas) {
  auto run = StartRestore();
  ASSERT_TRUE(WaitFor([&] { return ConsoleSays("Відновлення на місці"); })) << testsupport::ReadFile(console_);
  ::kill(run->pid(), SIGTERM);
  const int code = Finish(*run);
  // A SIGTERM before the stop may end the run with 1 or 2; either way the data must still equal
  // changed_.
  EXPECT_TRUE(code == 1 || code == 2) << testsupport::ReadFile(console_);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), changed_);
}

TEST_F(RestoreInterruptTest, ASignalAfterTheStopStartsTheUntouchedClusterAgain) {
  PauseAt("stop");
  auto run = StartRestore();
  ASSERT_TRUE(WaitFor([&] { return Reached(); })) << testsupport::ReadFile(console_);
  ::kill(run->pid(), SIGHUP);
  Release("go");
  EXPECT_EQ(Finish(*run), 1) << testsupport::ReadFile(console_);
  EXPECT_TRUE(ConsoleSays("файли кластера не змінювались")) << testsupport::ReadFile(console_);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), changed_);
}

// Two runs replacing the same files at once would leave a mix that the first one's start serves.
TEST_F(RestoreInterruptTest, ASecondRunOnTheClusterIsRefusedWhileTheFirstWorks) {
  PauseAt("stop");
  auto run = StartRestore();
  ASSERT_TRUE(WaitFor([&] { return Reached(); })) << testsupport::ReadFile(console_);
  const std::string busy = "зараз працює інший запуск програми";
  // While the first run is held at its stop, both a restore and a backup exit with 2 and the busy
  // message, and the backup must not create its archive.
  const auto restore = platform::process::Run(program_, {"-restore", archive_});
  EXPECT_EQ(restore.exitCode, 2) << restore.output;
  EXPECT_NE(restore.output.find(busy), std::string::npos) << restore.output;
  const std::string other = dir_.str() + "/other.bkp";
  const auto backup = platform::process::Run(program_, {"-backup", other});
  EXPECT_EQ(backup.exitCode, 2) << backup.output;
  EXPECT_NE(backup.output.find(busy), std::string::npos) << backup.output;
  EXPECT_FALSE(stdfs::exists(other));
  Release("go");
  EXPECT_EQ(Finish(*run), 0) << testsupport::ReadFile(console_);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), backedUp_);
  // The started server does not inherit the hold: the next run works.
  const auto next = platform::process::Run(program_, {"-restore", archive_});
  EXPECT_EQ(next.exitCode, 0) << next.output;
}

TEST_F(RestoreInterruptTest, KilledAfterTheStopLeavesTheClusterAsItWas) {
  KillAtPause("stop");
  // The kill came before any file was replaced, so the data is still the changed state.
  EXPECT_EQ(Cluster().TableChecksums(), changed_);
}

TEST_F(RestoreInterruptTest, KilledWhileUnpackingNobodyStartsItAndARerunCompletesIt) {
  auto run = StartRestore();
  ASSERT_TRUE(WaitFor([&] { return ConsoleSays("Файли кластера замінюються"); })) << testsupport::ReadFile(console_);
  ::kill(run->pid(), SIGKILL);
  Finish(*run);
  // Killed mid-replacement: the marker stays, the owner's start must fail and status must not
  // report a running server, until the rerun completes the restore.
  EXPECT_TRUE(Marked());
  EXPECT_NE(StartedByHand(), 0) << "a half-restored cluster was started";
  EXPECT_NE(Cluster().PgCtl("status"), 0);
  Rerun();
}

TEST_F(RestoreInterruptTest, ASignalWhileUnpackingWaitsForTheEnd) {
  auto run = StartRestore();
  ASSERT_TRUE(WaitFor([&] { return ConsoleSays("Файли кластера замінюються"); })) << testsupport::ReadFile(console_);
  ::kill(run->pid(), SIGINT);
  // SIGINT during replacement is only reported, not acted on: the run finishes with 0 and the
  // backed-up data.
  EXPECT_EQ(Finish(*run), 0) << testsupport::ReadFile(console_);
  EXPECT_TRUE(ConsoleSays("Переривання отримано, але файли кластера вже замінюються"))
      << testsupport::ReadFile(console_);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), backedUp_);
}

TEST_F(RestoreInterruptTest, KilledBeforeTheStartLeavesAWholeClusterThatStarts) {
  KillAtPause("start");
  // By the start the files are already the whole backup and no marker remains, so the owner's
  // start succeeds with the backed-up data.
  EXPECT_EQ(Cluster().TableChecksums(), backedUp_);
}

}  // namespace
}  // namespace tarvix
