/*
 * Integration tests for TPatchWorkflow against a live database fixture. Each test writes an
 * enciphered patch archive and its parameters file with Package, then builds a workflow whose
 * payload loader maps "Patch", "PatchParams" and "PatchVerifier" to those files. It calls Prepare,
 * optionally sets the backup mode, cancel hooks or a view, and calls Execute. Results are read
 * from Outcome, StatusText, the log lines, the error archive named by GetErrorFileName and the
 * committed PROGRAM_VERSION_LNDR setting. Dialogs are captured through the shared dialog backend,
 * and ConsoleRunFlag makes every run a console run. Many tests disconnect the fixture session and
 * wait on the role's session count, because a second session of the patch user stops the run.
 */
#include "tarvix/cPatchExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "platform/filesystem.h"
#include "platform/zip_archive.h"
#include "shared/cCMDCommands.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "support/scoped_env.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

// The plain package password: Package enciphers the archive with DeriveArchivePassword of it, and
// the tests check that this text never reaches a log or the error archive.
const char* const kPackagePassword = "WORKFLOW0PACKAGE0PASSWORD";

// Records the dialogs instead of showing them; questions get a fixed answer.
class RecordingDialogs : public shared::IMessageDlgBackend {
 public:
  // Holds a reference to the caller's vector, which must outlive the backend; questions are
  // answered mrNo unless another answer is given.
  explicit RecordingDialogs(std::vector<std::string>& shown, std::int32_t answer = shared::mrNo)
      : shown_(shown), answer_(answer) {}
  std::int32_t ShowMessage(const std::string& text, shared::TMsgDlgKind, const shared::TMsgBtnInfoArray&,
                           const std::string&) override {
    shown_.push_back(text);
    return answer_;
  }
  void ShowMemo(const std::string&, const std::string& text) override { shown_.push_back(text); }
  void ShowError(const std::string&, const std::string& message, const std::string&) override {
    shown_.push_back(message);
  }

 private:
  std::vector<std::string>& shown_;
  std::int32_t answer_;
};

class WorkflowTest : public testing::EngineDbTest {
 protected:
  // The recording backend replaces the previous one, which is kept and put back in TearDown.
  // ResetProjectFactoryForTests runs here so that each test starts with its own algorithm, as the
  // comment in the verification test requires.
  void SetUp() override {
    EngineDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    previous_ = shared::SetMessageDlgBackend(std::make_unique<RecordingDialogs>(dialogs_));
    ResetProjectFactoryForTests();
    shared::ConsoleRunFlag = true;
  }
  // Undoes SetUp in reverse: clears the console flag and restores the original dialog backend
  // before the fixture tears down the database.
  void TearDown() override {
    shared::ConsoleRunFlag = false;
    shared::SetMessageDlgBackend(std::move(previous_));
    EngineDbTest::TearDown();
  }

  // The payloads a patch program would carry: the enciphered package and its parameters.
  void Package(const std::string& user, const std::string& range,
               const std::vector<std::pair<std::string, std::string>>& files, const std::string& login,
               const std::string& password, bool verify = false, const std::string& project = "LNDR") {
    std::vector<std::pair<std::string, std::string>> entries{
        {"Init.ini", "<P><PROGRAM_NAME>" + project + "</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" + user +
                         "</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>" + range +
                         "</END></RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
                         "<ALGORITHM><VER_DIR MASK=\"UPD*\">20</VER_DIR></ALGORITHM></P>"}};
    entries.insert(entries.end(), files.begin(), files.end());
    patch_ = testing::WriteArchive(dir_, "patch.zip", entries, DeriveArchivePassword(kPackagePassword));
    // The parameters file is plain text; IsNeedVerify is written as 1 or 0, the integer form the
    // loader reads as a Boolean.
    params_ = dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення\nSchemeLogin=" + login +
                                           "\nSchemePassword=" + password + "\nPackagePassword=" + kPackagePassword +
                                           "\nIsNeedVerify=" + (verify ? "1" : "0") + "\n");
  }
  // The payloads; "PatchVerifier" is verifierLibrary_, missing when that is empty.
  std::unique_ptr<TPatchWorkflow> Workflow() {
    // Each requested payload name goes into saved_, so tests can count how often the verifier was
    // loaded. "Patch" maps to patch_, "PatchParams" to params_, and any other name to
    // verifierLibrary_.
    return std::make_unique<TPatchWorkflow>(dmMain_, nullptr, [this](const std::string& name) {
      saved_.push_back(name);
      if (name == "PatchVerifier" && verifierLibrary_.empty()) throw std::runtime_error("no payload " + name);
      return platform::fs::ReadFile(name == "Patch" ? patch_ : name == "PatchParams" ? params_ : verifierLibrary_);
    });
  }
  // Returns the stored entry names in archive order, which several tests check by position.
  static std::vector<std::string> ArchiveNames(const std::string& path) {
    platform::zip::Reader reader;
    reader.OpenFile(path);
    std::vector<std::string> names;
    for (const auto& e : reader.Entries()) names.push_back(e.storedName);
    return names;
  }
  // Committed at once, so that the workflow's own session, opened later, sees the installed
  // version.
  void Install(const std::string& version) {
    platform::db::Query q(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', :v)");
    q.SetVariable("v", version);
    q.Execute();
    session_.Commit();
  }

  testsupport::TempDir dir_;
  std::string patch_;
  std::string params_;
  shared::TdmMain dmMain_;
  std::vector<std::string> dialogs_;
  std::unique_ptr<shared::IMessageDlgBackend> previous_;
  std::string verifierLibrary_;
  std::vector<std::string> saved_;
};

// Covers a full successful run. The parameters file is deleted from the temporary folder once
// loaded, and the error archive receives three entries with a date-time stamp: one for the version
// directory, then ServiceScripts, then ErrantScripts. No entry and no log line contains either
// password, and destroying the workflow removes its temporary folder.
TEST_F(WorkflowTest, PreparedRunUpdatesAndLogsIntoTheErrorArchive) {
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0", {{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().name, Role().password);
  auto workflow = Workflow();
  EXPECT_FALSE(platform::fs::FileExists(workflow->TempFolder() + "PatchParams.ini")) << "parameters removed";
  ASSERT_TRUE(workflow->Prepare(true)) << workflow->GetLogText();
  EXPECT_EQ(workflow->StatusText(), "Все готово для оновлення АС \"Ліндар\" до версії 1.1.0.0");

  session_.Disconnect();  // the patch user's only session must be the workflow's
  // After the fixture session is gone, only the session that Prepare opened should remain for the
  // role.
  WaitForRoleSessions(1);
  workflow->SetBackupMode(false);
  workflow->Execute();
  EXPECT_EQ(workflow->Outcome(), TRunOutcome::Succeeded);
  EXPECT_FALSE(workflow->HasErrors());
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.1.0.0");
  EXPECT_NE(workflow->GetLogText().find("Резервне копіювання не виконано.\r\n"), std::string::npos);

  const std::vector<std::string> names = ArchiveNames(workflow->GetErrorFileName());
  ASSERT_EQ(names.size(), 3u);
  // Fourteen digits of date and time prefix each name, the same form ErrorArchiveEntryName
  // produces.
  const std::regex stamped(R"(\d{14}(UPD1\.1\.0\.0|ServiceScripts|ErrantScripts)\.txt)");
  for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, stamped)) << name;
  EXPECT_NE(names[0].find("UPD1.1.0.0.txt"), std::string::npos);
  EXPECT_NE(names[2].find("ErrantScripts.txt"), std::string::npos);
  // Nothing carries a secret.
  platform::zip::Reader reader;
  reader.OpenFile(workflow->GetErrorFileName());
  for (const auto& e : reader.Entries()) {
    const std::string text = reader.ReadEntry(e.index);
    EXPECT_EQ(text.find(Role().password), std::string::npos) << e.storedName;
    EXPECT_EQ(text.find(kPackagePassword), std::string::npos) << e.storedName;
  }
  EXPECT_EQ(workflow->GetLogText().find(Role().password), std::string::npos);

  const std::string folder = workflow->TempFolder();
  workflow.reset();
  EXPECT_FALSE(platform::fs::FolderExists(folder)) << "the temporary folder goes with the workflow";
}

// A wrong password makes Prepare fail. The silent start shows no dialog, while the log and a
// single Error.txt entry carry the server's reason without the rejected password. HasErrors stays
// false because no script ran, and a second, interactive Prepare shows exactly one box.
TEST_F(WorkflowTest, NoConnectionStoresTheReasonAsErrorTxt) {
  Package(Role().name, "1.1.0.0", {}, Role().name, "wrong password");
  auto workflow = Workflow();
  EXPECT_FALSE(workflow->Prepare(true));
  EXPECT_TRUE(dialogs_.empty()) << "a silent start shows no box";
  EXPECT_NE(workflow->GetLogText().find("Неможливо встановити з'єднання з БД"), std::string::npos);
  EXPECT_NE(workflow->GetLogText().find("АС \"Ліндар\"."), std::string::npos);
  const auto names = ArchiveNames(workflow->GetErrorFileName());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].find("Error.txt"), std::string::npos);
  EXPECT_FALSE(workflow->HasErrors());
  // The server's own reason reaches the log and the archive, the password neither.
  EXPECT_NE(workflow->GetLogText().find("Відповідь сервера: "), std::string::npos) << workflow->GetLogText();
  EXPECT_NE(workflow->GetLogText().find("password authentication failed"), std::string::npos) << workflow->GetLogText();
  platform::zip::Reader reader;
  reader.OpenFile(workflow->GetErrorFileName());
  const std::string error = reader.ReadEntry(0);
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_EQ(error.find("wrong password"), std::string::npos) << error;

  EXPECT_FALSE(workflow->Prepare(false));
  ASSERT_EQ(dialogs_.size(), 1u) << "an interactive start shows the box";
}

// A logon libpq refuses by itself is not passed off as the server's answer, and still names the
// user it was for.
TEST_F(WorkflowTest, ALogonLibpqRefusesItselfIsToldAsSuchNamingTheUser) {
  Package(Role().name, "1.1.0.0", {}, Role().name, Role().password);
  // A PGSERVICE naming an unknown service makes libpq reject the connection before any server
  // answers, so the log gives a reason without the server-answer phrase and still names the
  // service and the user.
  testsupport::ScopedEnv service("PGSERVICE", "tvx_no_such_service");
  auto workflow = Workflow();
  EXPECT_FALSE(workflow->Prepare(true));
  const std::string log = workflow->GetLogText();
  EXPECT_NE(log.find("Причина: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Відповідь сервера"), std::string::npos) << log;
  EXPECT_NE(log.find("tvx_no_such_service"), std::string::npos) << log;
  EXPECT_NE(log.find("користувач " + Role().name), std::string::npos) << log;
}

// Prepare succeeds in both cases, and the refusal comes only at Execute. It leaves the outcome
// NotStarted, shows exactly one dialog and keeps the version at 1.0.9.3. In the first case the
// fixture's own session counts as another session of the same user. In the second, verification is
// requested while the loader has no verifier payload to give.
TEST_F(WorkflowTest, ConditionsThatStopTheUpdateBeforeAnyChange) {
  Install("1.0.9.3");
  static const struct {
    const char* name;
    bool otherSession;
    bool verify;
    const char* dialog;
  } cases[] = {
      {"another session of the user", true, false, "До сервера існує з'єднання з іншої програми."},
      {"verification without a library", false, true,
       "Встановлена версія програми не задовольняє вимогам модифікації.\r\n\r\nПомилка зовнішньої бібліотеки "
       "валідації!\r\nНе вдалося завантажити бібліотеку."},
  };
  for (const auto& c : cases) {
    dialogs_.clear();
    Package(Role().name, "1.1.0.0", {{"UPD1.1.0.0/001.sql", "create table never (n int);"}}, Role().name,
            Role().password, c.verify);
    if (c.otherSession) {
      if (!session_.IsConnected()) session_.Connect();
    } else {
      session_.Disconnect();
      // An earlier iteration may have left the workflow's shared session connected, and then that
      // one session is the expected count.
      WaitForRoleSessions(dmMain_.Session().IsConnected() ? 1 : 0);
    }
    auto workflow = Workflow();
    ASSERT_TRUE(workflow->Prepare(true)) << c.name;
    workflow->Execute();
    EXPECT_EQ(workflow->Outcome(), TRunOutcome::NotStarted) << c.name;
    ASSERT_EQ(dialogs_.size(), 1u) << c.name;
    // rfind with position 0 checks that the dialog starts with the expected text.
    EXPECT_EQ(dialogs_[0].rfind(c.dialog, 0), 0u) << c.name << ": " << dialogs_[0];
    EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3") << c.name;
    // The session in the way is named as the lock notice names its blockers.
    if (c.otherSession) {
      EXPECT_NE(dialogs_[0].find("pid " + std::to_string(session_.BackendPid()) + " (користувач " + Role().name),
                std::string::npos)
          << dialogs_[0];
    }
    // Refused data keep the run closed, and the status line says why.
    EXPECT_EQ(workflow->RefusedByChecks(), c.verify) << c.name;
    if (c.verify) {
      EXPECT_EQ(workflow->StatusText().rfind("Перевірки даних не пройдено", 0), 0u) << workflow->StatusText();
    }
  }
}

TEST_F(WorkflowTest, VerificationBeforeTheUpdate) {
  Install("1.0.9.3");
  const std::string stub = std::string(TVX_BIN_DIR) + "/libtvx_verifier_stub.so";
  const std::string shipped = std::string(TVX_BIN_DIR) + "/../lib/libVerifier.so";
  const char* const libraryError =
      "Встановлена версія програми не задовольняє вимогам модифікації.\r\n\r\nПомилка зовнішньої бібліотеки "
      "валідації!\r\nВалідація викликала неочікувану помилку:\r\n";
  const struct {
    const char* name;
    bool verify;
    // A reference is enough, because stub and shipped are locals that outlive the case table.
    const std::string& library;
    const char* mode;
    bool oneConnection;  // the role may hold only the patch program's own connection
    TRunOutcome outcome;
    const char* dialog;  // the first dialog, empty for none
    const char* cause;   // part of that dialog, empty for none
  } cases[] = {
      {"not asked for: the library is never written", false, stub, "fail", false, TRunOutcome::Succeeded, "", ""},
      {"no problems", true, stub, "pass", false, TRunOutcome::Succeeded, "", ""},
      {"problems shown by the library", true, stub, "fail", false, TRunOutcome::NotStarted,
       "Встановлена версія програми не задовольняє вимогам модифікації.", ""},
      {"an error inside the library", true, stub, "echo", false, TRunOutcome::NotStarted, libraryError, "|"},
      {"the shipped checks pass on data that fit", true, shipped, "", false, TRunOutcome::Succeeded, "", ""},
      {"the shipped library cannot open its own session", true, shipped, "", true, TRunOutcome::NotStarted,
       libraryError, "too many connections for role"},
  };
  for (const auto& c : cases) {
    dialogs_.clear();
    saved_.clear();
    ResetProjectFactoryForTests();  // one algorithm per run that starts
    verifierLibrary_ = c.library;
    testsupport::ScopedEnv mode("TVX_VERIFIER_STUB", c.mode);
    Package(Role().name, "1.1.0.0", {{"UPD1.1.0.0/001.sql", "create table if not exists verified (n int);"}},
            Role().name, Role().password, c.verify);
    session_.Disconnect();
    WaitForRoleSessions(dmMain_.Session().IsConnected() ? 1 : 0);
    // With a limit of 1, the patch program's own connection fills the role's quota, so the shipped
    // library's extra session is refused with "too many connections for role". The limit is reset
    // to unlimited directly after Execute, before the checks.
    AdminExecute("alter role " + Role().name + " connection limit " + (c.oneConnection ? "1" : "-1"));
    auto workflow = Workflow();
    ASSERT_TRUE(workflow->Prepare(true)) << c.name;
    workflow->SetBackupMode(false);
    workflow->Execute();
    AdminExecute("alter role " + Role().name + " connection limit -1");
    EXPECT_EQ(workflow->Outcome(), c.outcome) << c.name;
    EXPECT_EQ(std::count(saved_.begin(), saved_.end(), "PatchVerifier"), c.verify ? 1 : 0) << c.name;
    if (*c.dialog == 0) {
      EXPECT_TRUE(dialogs_.empty()) << c.name << ": " << (dialogs_.empty() ? "" : dialogs_[0]);
    } else {
      ASSERT_FALSE(dialogs_.empty()) << c.name;
      EXPECT_EQ(dialogs_[0].rfind(c.dialog, 0), 0u) << c.name << ": " << dialogs_[0];
      EXPECT_NE(dialogs_[0].find(c.cause), std::string::npos) << c.name << ": " << dialogs_[0];
      // In "fail" mode the dialog must equal the message exactly, with nothing appended after it.
      if (c.mode == std::string("fail")) {
        EXPECT_EQ(dialogs_[0], c.dialog) << "nothing appended";
      }
      EXPECT_EQ(dialogs_[0].find(Role().password), std::string::npos) << c.name;
      EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3") << c.name;
    }
    EXPECT_EQ(workflow->GetLogText().find(Role().password), std::string::npos);
    if (c.outcome == TRunOutcome::Succeeded) {
      EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.1.0.0") << c.name;
      // The workflow and its shared session are closed before the fixture reconnects, so the next
      // case's session wait starts from zero.
      workflow.reset();
      dmMain_.Session().Disconnect();
      session_.Connect();
      platform::db::Query(session_, "update dict_setting set setting_value = '1.0.9.3'").Execute();
      session_.Commit();
    }
  }
}

// Either answer stops the run after the first directory; the answer decides whether the error
// end restores the backup (No) or keeps the last installed version (Yes).
TEST_F(WorkflowTest, FailedRecheckBetweenVersionDirectoriesStopsTheRun) {
  verifierLibrary_ = std::string(TVX_BIN_DIR) + "/libtvx_verifier_stub.so";
  Package(Role().name, "1.1.0.0",
          {{"UPD1.0.9.5/001.sql", "create table first_dir (n int);"},
           {"UPD1.1.0.0/001.sql", "create table second_dir (n int);"}},
          Role().name, Role().password, true);
  static const struct {
    const char* name;
    std::int32_t answer;
    bool keep;  // what ConfirmKeepVersion answers
  } cases[] = {
      {"Yes keeps the last installed version", shared::mrYes, true},
      {"No asks for the restore", shared::mrNo, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.clear();
    saved_.clear();
    // Each case installs its own backend so that questions get this case's answer; TearDown still
    // restores the backend saved in SetUp.
    shared::SetMessageDlgBackend(std::make_unique<RecordingDialogs>(dialogs_, c.answer));
    if (!session_.IsConnected()) session_.Connect();
    platform::db::Query(session_, "drop table if exists first_dir").Execute();
    platform::db::Query(session_, "drop table if exists second_dir").Execute();
    platform::db::Query(session_, "delete from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'").Execute();
    session_.Commit();
    Install("1.0.9.3");
    session_.Disconnect();
    WaitForRoleSessions(0);
    // A fresh load of the stub, whose second call reports problems.
    testsupport::ScopedEnv mode("TVX_VERIFIER_STUB", "pass-once");
    auto workflow = Workflow();
    ASSERT_TRUE(workflow->Prepare(true));
    // The opposite of what the answer must leave, so that an ignored answer shows.
    workflow->SetBackupMode(c.keep);
    workflow->Execute();
    EXPECT_EQ(workflow->Outcome(), TRunOutcome::Failed);
    ASSERT_GE(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0], "Встановлена версія програми не задовольняє вимогам модифікації.");
    EXPECT_EQ(dialogs_[1], "Залишити останню встановлену версію?");
    EXPECT_EQ(workflow->GetBackupMode(), !c.keep);
    EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.5") << "the first directory stays installed";
    // The verifier payload is requested once per run even though the check runs before each
    // version directory.
    EXPECT_EQ(std::count(saved_.begin(), saved_.end(), "PatchVerifier"), 1) << "loaded once for both checks";
    workflow->SetBackupMode(c.keep);
    EXPECT_EQ(workflow->ConfirmKeepVersion(), c.keep);
    EXPECT_EQ(workflow->GetBackupMode(), !c.keep);
    workflow.reset();
    dmMain_.Session().Disconnect();
  }
}

// The summary says what the console says: where it failed and the version the database keeps.
TEST_F(WorkflowTest, FailedRunEndsWithTheSupportHint) {
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0",
          {{"UPD1.0.9.5/001.sql", "create table kept (n int);"},
           {"UPD1.1.0.0/001_good.sql", "create table undone (n int);"},
           {"UPD1.1.0.0/002_bad.sql", "select * from missing_table;"},
           {"UPD1.1.0.0/003_after.sql", "create table undone_too (n int);"}},
          Role().name, Role().password);
  session_.Disconnect();
  WaitForRoleSessions(0);
  auto workflow = Workflow();
  ASSERT_TRUE(workflow->Prepare(true));
  workflow->Execute();
  EXPECT_EQ(workflow->Outcome(), TRunOutcome::Failed);
  EXPECT_TRUE(workflow->HasErrors());
  EXPECT_EQ(workflow->StatusText(),
            "При модифікації виникли помилки.\r\nПомилка в каталозі версії UPD1.1.0.0, файл UPD1.1.0.0/002_bad.sql, "
            "рядок 1: 42P01: relation \"missing_table\" does not exist\r\n"
            "Каталог версії, що не завершився, відкочено повністю. База даних залишилась на версії 1.0.9.5.");
  EXPECT_TRUE(dialogs_.empty()) << "a console run shows neither the restore nor the success box";
  EXPECT_EQ(workflow->LogLines().back(),
            "Для подолання проблеми передайте файл " + workflow->GetErrorFileName() + " до технічної підтримки.");
}

// An interrupted run fails and rolls back even when none of its statements failed, and the
// hint names the archive where the operator will find it.
TEST_F(WorkflowTest, CancelledRunFailsAndRollsBack) {
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0",
          {{"UPD1.1.0.0/001.sql", "create table cancelled_first (n int);"},
           {"UPD1.1.0.0/002.sql", "create table cancelled_second (n int);"}},
          Role().name, Role().password);
  session_.Disconnect();
  WaitForRoleSessions(0);
  auto workflow = Workflow();
  ASSERT_TRUE(workflow->Prepare(true));
  int asked = 0;
  // The first file runs; the signal comes before the second.
  workflow->SetCancelQuery([&asked] { return ++asked > 2; });
  // The hint names this reported file instead of the archive the workflow wrote.
  workflow->SetReportedErrorFile("/srv/errors.zip");
  workflow->Execute();
  EXPECT_EQ(workflow->Outcome(), TRunOutcome::Failed);
  EXPECT_NE(workflow->GetLogText().find("Виконання оновлення перервано"), std::string::npos) << workflow->GetLogText();
  EXPECT_EQ(workflow->LogLines().back(),
            "Для подолання проблеми передайте файл /srv/errors.zip до технічної підтримки.");
  workflow.reset();
  platform::db::Session other;
  SetLogonOf(other, Role());
  other.Connect();
  // A separate session opened after the workflow is destroyed checks the committed state: neither
  // table exists and the version is unchanged.
  EXPECT_EQ(QueryText(other, "select count(*) from pg_tables where tablename like 'cancelled_%'"), "0");
  EXPECT_EQ(QueryText(other, "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"),
            "1.0.9.3");
}

// The operator's cancel: the running directory is rolled back as after a signal, the end says
// it was a cancel (not a failure of the file that ran), and a restore cannot be interrupted.
// Without a backup nothing is restored, and no restore stage is shown.
TEST_F(WorkflowTest, OperatorCancelRollsBackTheUpdateButNotTheRestore) {
  // A backup that is made and never restored.
  struct Backup : IPatchBackup {
    // Reports a backup as made but fails any restore, so the restore stage can run without
    // changing the database.
    bool PrepareBackup() override { return true; }
    bool MakeBackup() override { return true; }
    bool RestoreBackup() override { return false; }
    bool CopyBackupTo(const std::string&) override { return false; }
  };
  // The cancel is asked as a file of the last directory starts; asked as its last file starts,
  // it still stops that directory before its version is recorded.
  const struct {
    const char* name;
    bool backup;
    const char* cancelAt;
    std::vector<TRunStage> stages;
  } cases[] = {{"with a backup", true, "001.sql", {TRunStage::Backup, TRunStage::Update, TRunStage::Restore}},
               {"without one", false, "001.sql", {TRunStage::Backup, TRunStage::Update}},
               {"at the last file", false, "002.sql", {TRunStage::Backup, TRunStage::Update}}};
  Install("1.0.9.3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProjectFactoryForTests();
    Package(Role().name, "1.1.0.0",
            {{"UPD1.0.9.5/001.sql", "create table cancelled_first (n int);"},
             {"UPD1.1.0.0/001.sql", "create table cancelled_second (n int);"},
             {"UPD1.1.0.0/002.sql", "create table cancelled_third (n int);"}},
            Role().name, Role().password);
    if (session_.IsConnected()) session_.Disconnect();
    WaitForRoleSessions(0);
    struct View : IPatchView {
      TPatchWorkflow* workflow = nullptr;
      std::string cancelAt;
      std::vector<TRunStage> stages;
      std::vector<std::string> statuses;
      bool cancelledInRestore = false;
      void StageStarted(TRunStage stage) override {
        stages.push_back(stage);
        // Asking to cancel during the restore records the result, which must be false.
        if (stage == TRunStage::Restore) cancelledInRestore = workflow->RequestCancel();
      }
      void ShowStep(const std::string& caption, int, int level) override {
        // Level 1 steps are the per-file steps, and their captions use a backslash between
        // directory and file, unlike the status text.
        if (level == 1 && caption.find(cancelAt) != std::string::npos) workflow->RequestCancel();
      }
      void StatusChanged(const std::string& text) override { statuses.push_back(text); }
    } view;
    view.cancelAt = std::string("1.1.0.0\\") + c.cancelAt;
    Backup backup;
    TPatchWorkflow workflow(dmMain_, &view, [this](const std::string& name) {
      return platform::fs::ReadFile(name == "Patch" ? patch_ : params_);
    });
    if (c.backup) workflow.SetBackup(&backup);
    view.workflow = &workflow;
    ASSERT_TRUE(workflow.Prepare(true));
    workflow.Execute();
    EXPECT_EQ(workflow.Outcome(), TRunOutcome::Failed);
    EXPECT_TRUE(workflow.CancelledByOperator());
    EXPECT_EQ(view.stages, c.stages);
    EXPECT_FALSE(view.cancelledInRestore) << "a restore cannot be interrupted";
    if (!c.backup) {
      for (const std::string& status : view.statuses) EXPECT_EQ(status.find("Відновлення"), std::string::npos) << status;
    }
    EXPECT_NE(workflow.GetLogText().find("Виконання оновлення скасовано"), std::string::npos) << workflow.GetLogText();
    const std::string end = workflow.StatusText();
    EXPECT_EQ(end.rfind("Оновлення скасовано оператором.\r\nСкасовано під час виконання каталогу версії UPD1.1.0.0, "
                        "файл UPD1.1.0.0/" + std::string(c.cancelAt) + ".\r\n",
                        0),
              0u)
        << end;
    EXPECT_EQ(end.find("Помилка"), std::string::npos) << end;
    EXPECT_NE(end.find("Каталог версії, що не завершився, відкочено повністю. База даних залишилась на версії 1.0.9.5."),
              std::string::npos)
        << end;
    platform::db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    EXPECT_EQ(QueryText(other, "select count(*) from pg_tables where tablename like 'cancelled_%'"), "1");
    EXPECT_EQ(QueryText(other, "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"),
              "1.0.9.5")
        << "what the report says the database holds";
    platform::db::Query(other, "drop table if exists cancelled_first").Execute();
    platform::db::Query(other, "update dict_setting set setting_value = '1.0.9.3' where setting_id = "
                               "'PROGRAM_VERSION_LNDR'")
        .Execute();
    other.Commit();
    other.Disconnect();
    dmMain_.Session().Disconnect();
    WaitForRoleSessions(0);
  }
}

// A cancel that comes once the last directory is committed stops nothing: the run says it is
// done, as the database is, instead of reporting a rollback that did not happen.
TEST_F(WorkflowTest, ACancelAfterTheLastDirectoryCommittedReportsTheFinishedUpdate) {
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0",
          {{"UPD1.0.9.5/001.sql", "create table late_first (n int);"},
           {"UPD1.1.0.0/001.sql", "create table late_second (n int);"}},
          Role().name, Role().password);
  session_.Disconnect();
  WaitForRoleSessions(0);
  struct View : IPatchView {
    TPatchWorkflow* workflow = nullptr;
    bool asked = false;
    // The run's last progress step comes after the final commit.
    void ShowStep(const std::string& caption, int, int level) override {
      // The final level 1 step has an empty caption and comes after the last commit. The cancel is
      // accepted there, since asked becomes true, yet the run still succeeds and the log explains
      // why nothing was rolled back.
      if (level == 1 && caption.empty() && !asked) asked = workflow->RequestCancel();
    }
  } view;
  TPatchWorkflow workflow(dmMain_, &view, [this](const std::string& name) {
    return platform::fs::ReadFile(name == "Patch" ? patch_ : params_);
  });
  view.workflow = &workflow;
  ASSERT_TRUE(workflow.Prepare(true));
  workflow.Execute();
  ASSERT_TRUE(view.asked);
  EXPECT_EQ(workflow.Outcome(), TRunOutcome::Succeeded) << workflow.GetLogText();
  const std::string log = workflow.GetLogText();
  EXPECT_NE(log.find("Скасування надійшло, коли всі каталоги версій уже було зафіксовано"), std::string::npos) << log;
  EXPECT_EQ(log.find("відкочено"), std::string::npos) << log;
  EXPECT_EQ(workflow.StatusText().find("скасовано"), std::string::npos) << workflow.StatusText();
  platform::db::Session other;
  SetLogonOf(other, Role());
  other.Connect();
  EXPECT_EQ(QueryText(other, "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"),
            "1.1.0.0");
  // Both directories' tables exist, matching the reported success.
  EXPECT_EQ(QueryText(other, "select count(*) from pg_tables where tablename like 'late_%'"), "2");
}

TEST_F(WorkflowTest, AStatementWaitingForALockIsToldInTheLog) {
  // Lowers the delay before the lock notice to one second so the test does not wait long.
  testsupport::ScopedEnv noticeAfter("TARVIX_LOCK_NOTICE_SECONDS", "1");
  Install("1.0.9.3");
  platform::db::Query(session_, "create table w (n int)").Execute();
  session_.Commit();
  Package(Role().name, "1.1.0.0", {{"UPD1.1.0.0/001.sql", "insert into w values (1);"}}, Role().name, Role().password);
  session_.Disconnect();
  WaitForRoleSessions(0);

  // Another user's session in the same database holds the table until the run has waited a while.
  platform::db::Session holder;
  // The holder connects in SysDba mode to the role's database, so the notice must name the
  // cluster's superuser and the holder's backend pid.
  holder.SetConnectMode(platform::db::ConnectMode::SysDba);
  holder.SetLogon("", "", "/" + Role().database);
  holder.Connect();
  platform::db::Query(holder, "lock table w in access exclusive mode").Execute();
  const int holderPid = holder.BackendPid();
  // Polls up to 1200 times at 25 ms, about 30 seconds, for a session of the role waiting on a
  // lock. It then waits three seconds, past the one-second notice, and rolls back the holder to
  // release the table. Rolling back the watcher after each poll ends its transaction, so the next
  // query sees fresh activity statistics.
  auto releaser = std::async(std::launch::async, [&] {
    auto watcher = testsupport::OpenAdminSession();
    platform::db::Query waiting(*watcher,
                                "select count(*) as n from pg_stat_activity where usename = :name and "
                                "wait_event_type = 'Lock'");
    waiting.SetVariable("name", Role().name);
    bool seen = false;
    for (int i = 0; i < 1200 && !seen; ++i) {
      waiting.Execute();
      seen = waiting.Field(0, "n").AsInt() > 0;
      watcher->Rollback();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (seen) std::this_thread::sleep_for(std::chrono::seconds(3));  // past the first notice
    holder.Rollback();
    return seen;
  });

  auto workflow = Workflow();
  ASSERT_TRUE(workflow->Prepare(true)) << workflow->GetLogText();
  workflow->SetBackupMode(false);
  workflow->Execute();
  // get() also joins the releaser thread, so the holder has been rolled back before the references
  // it captured go out of scope.
  EXPECT_TRUE(releaser.get());
  EXPECT_EQ(workflow->Outcome(), TRunOutcome::Succeeded) << workflow->GetLogText();
  const auto& lines = workflow->LogLines();
  const auto notice = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("Запит чекає вже ", 0) == 0; });
  ASSERT_NE(notice, lines.end()) << workflow->GetLogText();
  EXPECT_NE(notice->find("pid " + std::to_string(holderPid) + " (користувач " + Cluster().superuser), std::string::npos)
      << *notice;
}

// A package for a project this program has no algorithm for is refused by the conditions,
// before anything runs (it used to fail only when the run created its algorithm).
TEST_F(WorkflowTest, APackageForAnotherProjectIsRefusedBeforeTheRun) {
  // The project name in Init.ini is changed to one with no algorithm. Prepare then refuses the
  // package and leaves the outcome NotRun, with the status naming the project.
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0", {{"UPD1.1.0.0/001.sql", "create table never (n int);"}}, Role().name, Role().password,
          false, "OTHER");
  session_.Disconnect();
  WaitForRoleSessions(0);
  auto workflow = Workflow();
  EXPECT_FALSE(workflow->Prepare(true));
  EXPECT_EQ(workflow->Outcome(), TRunOutcome::NotRun);
  EXPECT_NE(workflow->StatusText().find("Патч призначений для проекту \"OTHER\""), std::string::npos)
      << workflow->StatusText();
}

// Each Update advances a dot counter from zero to four dots; the fifth state is followed by the
// bare text, so six calls end where they began.
TEST_F(WorkflowTest, StatusTickCyclesThroughFiveStates) {
  Package(Role().name, "1.1.0.0", {}, Role().name, Role().password);
  auto workflow = Workflow();
  std::vector<std::string> states;
  for (int i = 0; i < 6; ++i) {
    workflow->Update(TProgressParam{});
    states.push_back(workflow->StatusText());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"Оновлення триває", "Оновлення триває.", "Оновлення триває..",
                                              "Оновлення триває...", "Оновлення триває....", "Оновлення триває"}));
}

// Calls through the IShowProgress interface reach the view with total progress as level 0 and
// detail as level 1. StartProgress sets both captions, and each range passes low, high and
// position. FinishProgress adds no view call, and IsCancelled is false when no cancel was
// requested.
TEST_F(WorkflowTest, BackupProgressReachesTheViewsTwoBars) {
  struct View : IPatchView {
    void ShowRange(int low, int high, int level, int position) override {
      calls.push_back("range" + std::to_string(level) + ":" + std::to_string(low) + "-" + std::to_string(high) + "@" +
                      std::to_string(position));
    }
    void ShowCaption(int level, const std::string& caption) override {
      calls.push_back("caption" + std::to_string(level) + ":" + caption);
    }
    void ShowPosition(int level, int position) override {
      calls.push_back("position" + std::to_string(level) + ":" + std::to_string(position));
    }
    std::vector<std::string> calls;
  } view;
  Package(Role().name, "1.1.0.0", {}, Role().name, Role().password);
  TPatchWorkflow workflow(dmMain_, &view, [this](const std::string& name) {
    return platform::fs::ReadFile(name == "Patch" ? patch_ : params_);
  });
  shared::IShowProgress& progress = workflow;
  progress.StartProgress("Копіювання", "файл");
  progress.SetTotalRange(0, 4, 1);
  progress.SetDetailRange(0, 100, 0);
  progress.SetTotalCaption("Архів");
  progress.SetDetailPosition(50);
  progress.SetTotalPosition(2);
  EXPECT_FALSE(progress.IsCancelled());
  progress.FinishProgress();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"caption0:Копіювання", "caption1:файл", "range0:0-4@1",
                                                  "range1:0-100@0", "caption0:Архів", "position1:50", "position0:2"}));
}

// The overall bar moves with every file: it does not stand at 0 % through the first directory.
TEST_F(WorkflowTest, TheOverallBarMovesWithEveryFile) {
  Install("1.0.9.3");
  Package(Role().name, "1.1.0.0",
          {{"UPD1.0.9.5/001.sql", "select 1;"},
           {"UPD1.0.9.5/002.sql", "select 2;"},
           {"UPD1.0.9.5/003.sql", "select 3;"},
           {"UPD1.1.0.0/001.sql", "select 4;"}},
          Role().name, Role().password);
  session_.Disconnect();
  WaitForRoleSessions(0);
  struct View : IPatchView {
    int position = -1;
    int maximum = -1;
    std::vector<std::string> atFiles;  // "file: position/maximum" as each file starts
    void ShowRange(int, int high, int level, int at) override {
      if (level == 0) {
        maximum = high;
        position = at;
      }
    }
    void ShowStep(const std::string& caption, int value, int level) override {
      // Level 0 steps with a caption move the overall position; the file captions arrive as level
      // 1 steps.
      if (level == 0 && !caption.empty()) position = value;
      if (level == 1 && !caption.empty())
        atFiles.push_back(caption + ": " + std::to_string(position) + "/" + std::to_string(maximum));
    }
  } view;
  TPatchWorkflow workflow(dmMain_, &view, [this](const std::string& name) {
    return platform::fs::ReadFile(name == "Patch" ? patch_ : params_);
  });
  ASSERT_TRUE(workflow.Prepare(true));
  workflow.Execute();
  ASSERT_EQ(workflow.Outcome(), TRunOutcome::Succeeded) << workflow.GetLogText();
  // Each file is a step, each directory's closing one more, and the end one.
  EXPECT_EQ(view.atFiles, (std::vector<std::string>{"UPD1.0.9.5\\001.sql: 0/7", "UPD1.0.9.5\\002.sql: 1/7",
                                                    "UPD1.0.9.5\\003.sql: 2/7", "UPD1.1.0.0\\001.sql: 4/7"}));
}

// A repeated entry name adds a second entry instead of replacing the first, and the entries keep
// the order they were saved in.
TEST_F(WorkflowTest, SameLogNameTwiceKeepsBothEntries) {
  Package(Role().name, "1.1.0.0", {}, Role().name, Role().password);
  auto workflow = Workflow();
  workflow->SaveLog("Error.txt", "first");
  workflow->SaveLog("Error.txt", "second");
  platform::zip::Reader reader;
  reader.OpenFile(workflow->GetErrorFileName());
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.ReadEntry(0), "first");
  EXPECT_EQ(reader.ReadEntry(1), "second");
}

TEST(WorkflowCreationTest, AFailedStartLeavesNoTemporaryFolder) {
  testsupport::TempDir dir;
  // TMPDIR points at an empty directory, so any temporary folder the constructor made would remain
  // visible there.
  testsupport::ScopedEnv tmpdir("TMPDIR", dir.str().c_str());
  shared::TdmMain dmMain;
  // The constructor loads its payloads, so a failing "PatchParams" load makes construction throw.
  EXPECT_ANY_THROW(TPatchWorkflow(dmMain, nullptr, [](const std::string& name) -> std::string {
    if (name == "PatchParams") throw std::runtime_error("no such payload");
    return "archive bytes";
  }));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ErrorArchiveEntryNameTest, DateTimeThenName) {
  // Eight digits of date, then six of time, then the given name unchanged.
  EXPECT_TRUE(std::regex_match(ErrorArchiveEntryName("Error.txt"), std::regex(R"(\d{8}\d{6}Error\.txt)")));
}

}  // namespace
}  // namespace tarvix
