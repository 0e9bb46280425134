// End to end on a private cluster: the patch program's console backs the cluster up, restores
// it, and wraps an update in a backup when asked to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/zip_archive.h"
#include "shared/backup/backup_test_support.h"
#include "support/child_process.h"
#include "support/pg_ctl_pause.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

const std::string kBin = TVX_BIN_DIR;
const std::string kPackagePassword = "BACKUP0PACKAGE0PASSWORD0123";

class BackupConsoleTest : public testing::ServedClusterTest {
 protected:
  void Pack(bool secondFails) {
    dir_.write("src/Init.ini", InitIni(Cluster().OwnerRole()));
    for (const auto& [name, text] : UpdateFiles(secondFails)) dir_.write("src/" + name, text);
    dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                 Cluster().OwnerRole() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                 "\nPackagePassword=" + kPackagePassword + "\nIsNeedVerify=0\n");
    const auto r = platform::process::Run(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--params",
                                                                  dir_.str() + "/params.ini", "--output", program_});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
  }
  platform::process::Result Run(const std::vector<std::string>& args) {
    WaitForOwnerSessions(0);
    const auto r = platform::process::Run(program_, args);
    EXPECT_EQ(r.output.find(Cluster().OwnerPassword()), std::string::npos) << "password on the console";
    return r;
  }
  static std::vector<std::string> EntryNames(const std::string& archive) {
    platform::zip::Reader reader;
    reader.OpenFile(archive);
    std::vector<std::string> names;
    for (const auto& e : reader.Entries()) names.push_back(std::filesystem::path(e.storedName).filename().string());
    return names;
  }

  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string errors_ = dir_.str() + "/errors.zip";
};

TEST_F(BackupConsoleTest, ExecuteWithBackupRestoresTheDatabaseAfterAFailedUpdate) {
  Pack(true);
  const auto before = Cluster().TableChecksums();
  const std::string identifier = Cluster().SystemIdentifier();

  const auto r = Run({"-execute", errors_, "-backup"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Підготовлено резервну копію БД."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Базу даних успішно відновлено з резервної копії."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("базу даних відновлено з резервної копії, зробленої перед оновленням. База даних на "
                          "версії 1.0.9.3."),
            std::string::npos)
      << r.output;

  // Without the restore the first directory's work would stay.
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  EXPECT_EQ(Cluster().SystemIdentifier(), identifier);
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

TEST_F(BackupConsoleTest, ExecuteWithBackupKeepsASuccessfulUpdate) {
  Pack(false);
  const auto r = Run({"-execute", errors_, "-backup"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Підготовлено резервну копію БД."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("відновлено"), std::string::npos) << r.output;
  // The backup's steps are console lines.
  EXPECT_NE(r.output.find("Створення резервної копії; сумарно\n  Ініціалізація\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n  Архівація\n"), std::string::npos) << r.output;
  EXPECT_EQ(Version(), "1.1.0.0");
  EXPECT_TRUE(TableExists("made_by_first"));
  EXPECT_TRUE(TableExists("made_by_second"));
}

// A service manager would start the cluster for everyone after the copy: the backup around an
// update is refused there before anything stops; the update can go with the snapshot instead.
TEST_F(BackupConsoleTest, AClusterOfConfiguredCommandsRefusesTheBackupAroundAnUpdate) {
  Pack(false);
  Cluster().WriteRegistry({{"StopCommand", "/bin/false"}, {"StartCommand", "/bin/false"}, {"StatusCommand", "/bin/true"}});
  const auto r = Run({"-execute", errors_, "-backup"});
  Cluster().WriteRegistry();
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("сервером БД керують налаштовані команди"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("-snapshot"), std::string::npos) << r.output;
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

TEST_F(BackupConsoleTest, BackupCommandAnswersWhatHappened) {
  Pack(false);
  const std::string existing = dir_.write("old.bkp", "an older file");
  struct Case {
    const char* name;
    std::map<std::string, std::string> registry;
    std::string file;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {
      {"no PATH", {{"PATH", ""}}, dir_.str() + "/a.bkp", 2, "не встановлений сервер"},
      {"PATH not a data directory", {{"PATH", dir_.str()}}, dir_.str() + "/a.bkp", 2, "не встановлений сервер"},
      {"not .bkp exactly", {}, dir_.str() + "/a.BKP", 2, "Розширення файла має бути .bkp"},
      // Nobody answers the question on a console without input: the file stays.
      {"existing file not replaced", {}, existing, 2, "Вказаний файл вже існує. Замінити?"},
      // Ran and failed: a service manager that will not stop the server.
      {"server does not stop",
       {{"StopCommand", "/bin/false"}, {"StartCommand", "/bin/true"}, {"StatusCommand", "/bin/true"}},
       dir_.str() + "/a.bkp",
       1,
       "Сервер не вдалося зупинити"},
      {"made", {}, dir_.str() + "/made.bkp", 0, "Резервна копія БД збережена в"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cluster().WriteRegistry(c.registry);
    const auto r = Run({"-backup", c.file});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output << r.failure;
    EXPECT_NE((r.output + r.failure).find(c.said), std::string::npos) << r.output << r.failure;
    EXPECT_TRUE(Cluster().AcceptsConnections());
  }
  EXPECT_EQ(testsupport::ReadFile(existing), "an older file");
  EXPECT_FALSE(std::filesystem::exists(dir_.str() + "/a.bkp"));
  EXPECT_FALSE(std::filesystem::exists(dir_.str() + "/a.BKP"));
  const auto names = EntryNames(dir_.str() + "/made.bkp");
  EXPECT_NE(std::find(names.begin(), names.end(), "backup.inf"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "pg_control"), names.end());
}

TEST_F(BackupConsoleTest, RestoreCommandRefusesADamagedArchiveAndPutsBackAGoodOne) {
  Pack(false);
  const std::string archive = dir_.str() + "/state.bkp";
  const auto backedUp = Cluster().TableChecksums();
  ASSERT_EQ(Run({"-backup", archive}).exitCode, 0);

  Cluster().SuperuserExecute("insert into kept_rows values (-2, 'after the backup')", Cluster().OwnerRole());
  const auto changed = Cluster().TableChecksums();
  ASSERT_NE(changed, backedUp);

  // Flipped bytes spread over the packed data: one that lands in a header field the reader does
  // not verify (a data descriptor, a local name) alone would go unnoticed.
  const std::string damaged = dir_.str() + "/damaged.bkp";
  std::string bytes = testsupport::ReadFile(archive);
  for (int k = 1; k <= 8; ++k) bytes[bytes.size() * k / 10] = static_cast<char>(bytes[bytes.size() * k / 10] ^ 0x5A);
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;

  const auto refused = Run({"-restore", damaged});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("Архів " + damaged + " пошкоджений: він не пройшов перевірку."), std::string::npos)
      << refused.output;

  // What is no backup of this program is refused in its words, and nothing is touched.
  const std::string notZip = dir_.str() + "/not-zip.bkp";
  std::ofstream(notZip) << "not an archive\n";
  const std::string emptyInf = testsupport::WithEntry(archive, dir_.str() + "/empty-inf.bkp", "backup.inf", "");
  const std::pair<std::string, std::string> notBackups[] = {
      {notZip, "Файл резервної копії " + notZip + " не прочитано: файл не є zip-архівом"},
      {emptyInf, "Файл опису архіву backup.inf порожній"},
  };
  for (const auto& [file, text] : notBackups) {
    const auto r = Run({"-restore", file});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Not a zip"), std::string::npos) << r.output;
  }
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), changed) << "a refused restore touched the database";

  const auto missing = Run({"-restore", dir_.str() + "/none.bkp"});
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
  EXPECT_NE(missing.output.find("Вказаного файлу не існує"), std::string::npos) << missing.output;
  // A folder is neither an archive to read nor a file the archive may replace.
  const std::string folder = dir_.str() + "/folder.bkp";
  std::filesystem::create_directory(folder);
  const auto fromFolder = Run({"-restore", folder});
  EXPECT_EQ(fromFolder.exitCode, 2) << fromFolder.output;
  EXPECT_NE(fromFolder.output.find("Вказаний шлях " + folder + " є каталогом, а не файлом резервної копії."),
            std::string::npos)
      << fromFolder.output;
  const auto intoFolder = Run({"-backup", folder});
  EXPECT_EQ(intoFolder.exitCode, 2) << intoFolder.output;
  EXPECT_NE(intoFolder.output.find("Вказаний шлях " + folder + " не є файлом: резервну копію туди записати неможливо."),
            std::string::npos)
      << intoFolder.output;
  EXPECT_EQ(intoFolder.output.find("Замінити?"), std::string::npos) << intoFolder.output;
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  const auto restored = Run({"-restore", archive});
  EXPECT_EQ(restored.exitCode, 0) << restored.output;
  EXPECT_NE(restored.output.find("Базу даних успішно відновлено з резервної копії."), std::string::npos)
      << restored.output;
  EXPECT_NE(restored.output.find("Відновлення з резервної копії; сумарно\n"), std::string::npos) << restored.output;
  EXPECT_NE(restored.output.find("\n  50%\n"), std::string::npos) << restored.output;
  EXPECT_NE(restored.output.find("Відновлення на місці: файли архіву повертаються до каталогів: " +
                                 Cluster().DataDirectory()),
            std::string::npos)
      << restored.output;
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), backedUp);
}

// The signal comes once the backup has begun: the partial archive goes, the server runs again
// and the update never starts.
TEST_F(BackupConsoleTest, ASignalDuringTheBackupStopsTheRunBeforeTheUpdate) {
  Pack(false);
  WaitForOwnerSessions(0);
  const std::string output = dir_.str() + "/console.txt";
  testsupport::ChildProcess run({program_, "-execute", errors_, "-backup"}, output);

  bool begun = false;
  for (int i = 0; i < 2400 && !begun; ++i) {
    begun = testsupport::ReadFile(output).find("Створення резервної копії") != std::string::npos;
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(run.pid(), SIGINT);
  const bool ended = run.WaitForExit(std::chrono::minutes(2));
  const int status = run.status();
  const std::string console = testsupport::ReadFile(output);
  ASSERT_TRUE(begun) << console;
  ASSERT_TRUE(ended) << console;
  ASSERT_TRUE(WIFEXITED(status)) << console;
  EXPECT_EQ(WEXITSTATUS(status), 2) << console;
  EXPECT_NE(console.find("перервано до початку змін"), std::string::npos) << console;
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
}

// The update fails and its restore breaks off after the files began to change (the archive is
// damaged under it): the archive stays, the console says the restore did not finish and how to
// complete it, nobody can start the half-restored cluster, and the command it names does.
TEST_F(BackupConsoleTest, ARestoreThatBreaksOffKeepsTheArchiveAndNamesTheCommandThatCompletesIt) {
  Pack(true);
  const auto before = Cluster().TableChecksums();
  WaitForOwnerSessions(0);
  // The backup's stop is the first, the restore's the second.
  testsupport::PgCtlPause pause(Cluster().DataDirectory(), "stop", 2);
  // The run's own folders, the kept archive's included, go with the test's.
  const std::string tmp = dir_.str() + "/tmp";
  std::filesystem::create_directory(tmp);
  ::chmod(tmp.c_str(), 01777);
  // The server's account writes its files for the backup there.
  ::chmod(dir_.str().c_str(), 0711);
  std::optional<testsupport::ScopedEnv> tmpdir(std::in_place, "TMPDIR", tmp.c_str());
  const std::string output = dir_.str() + "/console.txt";
  testsupport::ChildProcess run({program_, "-execute", errors_, "-backup"}, output);
  bool reached = false;
  for (int i = 0; i < 4800 && !(reached = pause.Reached()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(reached) << testsupport::ReadFile(output);

  // The archive was checked before the stop (and keeps its size and time): damage now shows only
  // while unpacking.
  std::string archive;
  // Only this run's: a killed run elsewhere may have left one in the system's folder.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(tmp, std::filesystem::directory_options::skip_permission_denied))
    if (entry.path().filename() == "UpdateBackup.bkp") archive = entry.path().string();
  ASSERT_FALSE(archive.empty());
  const std::string saved = dir_.str() + "/saved.bkp";
  std::filesystem::copy_file(archive, saved);
  const auto stamp = std::filesystem::last_write_time(archive);
  {
    // The middle of the largest entry's data; its local header comes first with its name.
    platform::zip::Reader reader;
    reader.OpenFile(archive);
    const platform::zip::Entry* largest = nullptr;
    for (const auto& e : reader.Entries())
      if (largest == nullptr || e.compressedSize > largest->compressedSize) largest = &e;
    ASSERT_NE(largest, nullptr);
    const std::string bytes = testsupport::ReadFile(archive);
    const auto header = bytes.find(largest->storedName);
    ASSERT_NE(header, std::string::npos);
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(header + largest->storedName.size() + largest->compressedSize / 2));
    f << std::string(4096, 'x');
  }
  std::filesystem::last_write_time(archive, stamp);
  pause.Release("go");
  ASSERT_TRUE(run.WaitForExit(std::chrono::minutes(3)));
  const std::string console = testsupport::ReadFile(output);
  ASSERT_TRUE(WIFEXITED(run.status())) << console;
  EXPECT_EQ(WEXITSTATUS(run.status()), 1) << console;
  EXPECT_EQ(console.find("залишилась на версії"), std::string::npos) << console;
  EXPECT_NE(console.find("відновлення бази даних з резервної копії не завершено"), std::string::npos) << console;
  const std::string command = "-restore '" + archive + "'";
  EXPECT_NE(console.find(command), std::string::npos) << console;
  ASSERT_TRUE(std::filesystem::exists(archive)) << console;
  EXPECT_NE(Cluster().PgCtl("start"), 0) << "a half-restored cluster was started";

  // The archive as it was made; its name and time are those the restore recorded.
  pause.Remove();
  tmpdir.reset();
  std::filesystem::copy_file(saved, archive, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::last_write_time(archive, stamp);
  const auto completed = platform::process::Run(program_, {"-restore", archive});
  EXPECT_EQ(completed.exitCode, 0) << completed.output;
  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_EQ(Version(), kInstalled);
}

// SIGKILL while the archive is written (the server stopped for it): no file under the archive's
// name, a cluster whose own start serves the rows it had, and a rerun that makes the archive.
TEST_F(BackupConsoleTest, KilledWhileArchivingLeavesNoArchiveAndAWholeClusterThatStarts) {
  Pack(false);
  const std::string archive = dir_.str() + "/killed.bkp";
  const auto before = Cluster().TableChecksums();
  WaitForOwnerSessions(0);
  const std::string output = dir_.str() + "/console.txt";
  testsupport::ChildProcess run({program_, "-backup", archive}, output);
  bool archiving = false;
  for (int i = 0; i < 4800 && !archiving; ++i) {
    archiving = testsupport::ReadFile(output).find("Архівація") != std::string::npos;
    if (!archiving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(run.pid(), SIGKILL);
  ASSERT_TRUE(run.WaitForExit(std::chrono::minutes(1)));
  ASSERT_TRUE(archiving) << testsupport::ReadFile(output);
  EXPECT_FALSE(std::filesystem::exists(archive)) << testsupport::ReadFile(output);

  // The cold copy's stop was clean: the owner's own start serves the cluster as it was.
  if (Cluster().PgCtl("status") != 0) {
    EXPECT_EQ(Cluster().PgCtl("start"), 0);
  }
  EXPECT_EQ(Cluster().TableChecksums(), before);
  const auto again = Run({"-backup", archive});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  const auto names = EntryNames(archive);
  EXPECT_NE(std::find(names.begin(), names.end(), "pg_control"), names.end());
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

TEST_F(BackupConsoleTest, HelpDescribesTheBackupCommands) {
  Pack(false);
  for (const char* command : {"backup", "restore"}) {
    const auto r = Run({"-help", command});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"ім'я файлу резервної копії\" (*.bkp)"), std::string::npos) << r.output;
  }
  const auto execute = Run({"-help", "execute"});
  EXPECT_NE(execute.output.find("-backup"), std::string::npos) << execute.output;
}

}  // namespace
}  // namespace tarvix
