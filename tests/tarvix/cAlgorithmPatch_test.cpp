/*
 * Checks TcAlgorithmPatch in two ways. BookkeepingTest reads the SQL text its static builders
 * produce. AlgorithmTest runs it against a live session: each Run zips the settings and the given
 * entries, loads the settings, and executes the algorithm with a recording progress. The test then
 * inspects the steps table, the committed dict_setting rows, the handed-over logs and the progress
 * events. The TcOraScript singleton keeps its errors across runs, so looping tests clear it, and
 * sometimes recreate it, before each case.
 */
#include "tarvix/cAlgorithmPatch.h"

#include <gtest/gtest.h>

#include "platform/db_script.h"
#include "platform/xml_document.h"
#include "support/scoped_env.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

using testing::EngineDbTest;
using testing::RecheckingProgress;
using testing::RecordingProgress;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Directories matching UPD* run at priority 20 and their PCK subfolder at 10, so PCK files run
// before the directory's own files.
const char* const kAlgorithm = "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>10</PCK></VER_DIR></ALGORITHM>";

// Passing an empty fragment gives settings with no ALGORITHM element, which is what the
// priority-zero test uses.
std::string Settings(const std::string& algorithm = kAlgorithm) {
  return "<ROOT><PROGRAM_NAME>LNDR</PROGRAM_NAME>" + algorithm + "</ROOT>";
}

TEST(BookkeepingTest, VersionsAndIdsAreQuotedLiterals) {
  const std::string table = "\"app\".\"dict_setting\"";
  // The embedded quote in "1.0'9" shows that literals are doubled, giving '1.0''9'.
  const std::string opening = TcAlgorithmPatch::OpeningBookkeeping("1.0'9", "UPDATE_VERSION_LNDR", table);
  EXPECT_NE(opening.find("update \"app\".\"dict_setting\"\r\n     set setting_value = '1.0''9'"), std::string::npos)
      << opening;
  // The schema-qualified equality operator is what BookkeepingIsImmuneToTheScriptsSession relies
  // on when a script changes search_path.
  EXPECT_NE(opening.find("where setting_id operator(pg_catalog.=) 'UPDATE_VERSION_LNDR'"), std::string::npos);
  EXPECT_NE(opening.find("insert into \"app\".\"dict_setting\""), std::string::npos);
  // The algorithm commits a version directory as a whole; a block of its own must not.
  EXPECT_EQ(opening.find("commit"), std::string::npos);
  const std::string closing =
      TcAlgorithmPatch::ClosingBookkeeping("2.0.1.4", "UPDATE_VERSION_LNDR", "PROGRAM_VERSION_LNDR", table);
  EXPECT_NE(closing.find("delete from \"app\".\"dict_setting\" d where d.setting_id operator(pg_catalog.=) "
                         "'UPDATE_VERSION_LNDR'"),
            std::string::npos)
      << closing;
  // upper is qualified with pg_catalog as well, so a decoy upper() placed earlier on the path is
  // not picked up.
  EXPECT_NE(closing.find("(pg_catalog.upper('PROGRAM_VERSION_LNDR'), '2.0.1.4')"), std::string::npos);
  EXPECT_EQ(closing.find("commit"), std::string::npos);
  // A backslash reads the same whether or not a script turned standard_conforming_strings off.
  EXPECT_NE(TcAlgorithmPatch::OpeningBookkeeping("1", "A\\B", table).find("E'A\\\\B'"), std::string::npos);
}

// Each test gets a fresh temp folder, a debug log inside it named through TARVIX_DEBUG_LOG, and a
// steps table that scripts insert into.
class AlgorithmTest : public EngineDbTest {
 protected:
  void SetUp() override {
    EngineDbTest::SetUp();
    // The fixture does nothing more once the base skipped the test or failed fatally, since there
    // may be no session.
    if (IsSkipped() || HasFatalFailure()) return;
    debugLog_ = dir_.str() + "/debug.log";
    debugEnv_ = std::make_unique<testsupport::ScopedEnv>("TARVIX_DEBUG_LOG", debugLog_.c_str());
    // The serial column n records execution order, and Steps() aggregates by it.
    platform::db::Query(session_, "create table steps (n serial, what text)").Execute();
    session_.Commit();
  }

  // Runs a patch of entries (settings file first) with the given progress.
  void Run(const Entries& entries, IProgressUpdater& progress, const std::string& currentVersion = "1.0.9.3",
           const std::vector<std::string>* serviceScripts = nullptr) {
    // The settings entry always comes first, under the name that TParamStruct gives as the
    // settings file.
    Entries all{{"Init.ini", settings_}};
    all.insert(all.end(), entries.begin(), entries.end());
    // The counter gives each call its own archive file, so a test that calls Run in a loop never
    // rewrites an archive already opened.
    archive_.OpenFile(testing::WriteArchive(dir_, "patch" + std::to_string(++archives_) + ".zip", all));
    // The document is loaded from settings_ at call time, so a test may replace settings_ before
    // calling Run.
    document_.LoadFromText(settings_);
    TParamStruct params{&document_, &archive_, currentVersion, "Init.ini", "lndr"};
    // With serviceScripts null the run still executes service scripts, as the ServiceScripts.txt
    // log of the first test names 850_move_index.sql and 960_purge_recyclebin.sql.
    algorithm_ = std::make_unique<TcAlgorithmPatch>(params, &progress, serviceScripts);
    algorithm_->Execute(nullptr);
  }

  std::string Steps() {
    // coalesce turns an empty steps table into "" rather than NULL.
    return QueryText(session_, "select coalesce(string_agg(what, ',' order by n), '') from steps");
  }
  // The text is pasted into a quoted literal; every name the tests pass is free of quotes.
  static std::string Step(const std::string& what) { return "insert into steps (what) values ('" + what + "');\n"; }
  // This is a process-wide instance whose error list survives between runs.
  TcOraScript& Component() { return TcOraScript::Instance(); }

  testsupport::TempDir dir_;
  std::string debugLog_;
  std::unique_ptr<testsupport::ScopedEnv> debugEnv_;
  std::string settings_ = Settings();
  platform::zip::Reader archive_;
  platform::xml::Document document_;
  std::unique_ptr<TcAlgorithmPatch> algorithm_;
  int archives_ = 0;
};

TEST_F(AlgorithmTest, SuccessfulRunRecordsEachVersionAndHandsOverTheLogsInOrder) {
  RecordingProgress progress;
  Run({{"UPD1.0.9.2/001_old.sql", Step("too old")},
       {"UPD1.0.9.5/002_b.sql", Step("dir5-b")},
       {"UPD1.0.9.5/001_a.sql", Step("dir5-a")},
       {"UPD1.0.9.5/PCK/001_p.sql", Step("dir5-pck")},
       {"UPD1.0.9.5/930_OBJ_RECOMPILE.SQL", Step("never")},
       {"UPD1.1.0.0/001_c.sql", Step("dir6-c")}},
      progress);

  EXPECT_FALSE(algorithm_->HasErrors()) << Component().ErrorText();
  // Groups by priority (PCK 10 before the directory's own files at 20), files by name.
  EXPECT_EQ(Steps(), "dir5-pck,dir5-a,dir5-b,dir6-c");
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.1.0.0");
  // The in-progress marker written by the opening bookkeeping is gone, because each directory's
  // closing deletes it.
  EXPECT_EQ(CommittedSetting("UPDATE_VERSION_LNDR"), "<none>");
  EXPECT_EQ(progress.LogNames(),
            (std::vector<std::string>{"UPD1.0.9.5.txt", "UPD1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"}));
  // logs[0] is UPD1.0.9.5.txt, the directory that held the skipped file.
  EXPECT_NE(progress.logs[0].second.find("930_OBJ_RECOMPILE.SQL"), std::string::npos) << "the skipped file is named";
  EXPECT_NE(progress.logs[2].second.find("/* 850_move_index.sql */"), std::string::npos);
  EXPECT_NE(progress.logs[2].second.find("/* 960_purge_recyclebin.sql */"), std::string::npos);
  // No script failed, so the errant-scripts log is handed over empty.
  EXPECT_EQ(progress.logs[3].second, "");
  // The debug log lists the PCK group and then each version directory, with CRLF line endings.
  EXPECT_EQ(testsupport::ReadFile(debugLog_), "PCK\r\nUPD1.0.9.5\r\nUPD1.1.0.0\r\n");
  ASSERT_FALSE(progress.events.empty());
  EXPECT_EQ(progress.events.front().kind, "Start");
  // The overall bar's steps: the four files run, each directory's closing, and the end.
  EXPECT_EQ(progress.events.front().value, 7);
  EXPECT_EQ(progress.events.back().kind, "Finish");
  EXPECT_EQ(progress.events.back().value, 1);
}

// What a script does to its session does not redirect the bookkeeping: pg_dump's empty
// search_path, and a dict_setting of the script's own put in front of the real one.
TEST_F(AlgorithmTest, BookkeepingIsImmuneToTheScriptsSession) {
  // Each case leaves the session changed when its first directory ends, which is just before that
  // directory's closing bookkeeping runs.
  static const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"empty search_path, as every pg_dump output sets it",
       "select pg_catalog.set_config('search_path', '', false);\n"},
      {"a decoy dict_setting first on the search_path",
       "create schema decoy;\n"
       "create table decoy.dict_setting (setting_id varchar(100) primary key, setting_value varchar(4000));\n"
       "select pg_catalog.set_config('search_path', 'decoy', false);\n"},
      {"a decoy upper() before pg_catalog",
       "create schema decoy;\n"
       "create function decoy.upper(text) returns text language sql as $$ select 'DECOY' $$;\n"
       "select pg_catalog.set_config('search_path', 'decoy, pg_catalog', false);\n"},
  };
  for (const auto& c : cases) {
    // Each case starts with no decoy schema and no settings rows, and with a new TcOraScript bound
    // to the session. Previous errors and session state therefore do not carry over.
    platform::db::Query(session_, "drop schema if exists decoy cascade").Execute();
    platform::db::Query(session_, "delete from dict_setting").Execute();
    session_.Commit();
    TcOraScript::FreeInstance();
    TcOraScript::Instance().Bind(session_);

    RecordingProgress progress;
    Run({{"UPD1.0.9.5/001_session.sql", c.script}, {"UPD1.1.0.0/001_next.sql", "select 1;\n"}}, progress);
    EXPECT_FALSE(algorithm_->HasErrors()) << c.name << "\n" << Component().ErrorText();
    EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.1.0.0") << c.name;
    EXPECT_EQ(CommittedSetting("UPDATE_VERSION_LNDR"), "<none>") << c.name;
    // After resetting the path, the checks below name the real tables rather than a decoy.
    platform::db::Query(session_, "reset search_path").Execute();
    session_.Commit();
    // Only the second case creates decoy.dict_setting, and the bookkeeping must never have written
    // into it.
    if (QueryText(session_,
                  "select count(*) from pg_tables where schemaname = 'decoy' and tablename = 'dict_setting'") == "1") {
      EXPECT_EQ(QueryText(session_, "select count(*) from decoy.dict_setting"), "0") << c.name;
    }
  }
}

TEST_F(AlgorithmTest, AFailedDirectoryIsRolledBackWholeAndTheRunStopsThere) {
  RecordingProgress progress;
  Run({{"UPD1.0.9.4/001_a.sql", Step("a")},
       {"UPD1.0.9.5/001_b.sql", Step("b") + "insert into missing_table values (1);\n" + Step("b2")},
       {"UPD1.0.9.5/002_c.sql", "insert into other_missing values (1);\n" + Step("c")},
       {"UPD1.0.9.6/001_d.sql", Step("d")}},
      progress);

  EXPECT_TRUE(algorithm_->HasErrors());
  // The failing directory still ran every file, so that the error list shows all its failures.
  EXPECT_EQ(progress.FilesRun(),
            (std::vector<std::string>{"UPD1.0.9.4\\001_a.sql", "UPD1.0.9.5\\001_b.sql", "UPD1.0.9.5\\002_c.sql"}));
  // Step b, run before the failing statement, is rolled back along with the rest of the directory.
  EXPECT_EQ(Steps(), "a") << "nothing of the failed directory stays";
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.4");
  EXPECT_EQ(CommittedSetting("UPDATE_VERSION_LNDR"), "<none>");
  // InstalledVersion agrees with the last directory that committed, not with the one that failed.
  EXPECT_EQ(algorithm_->InstalledVersion(), "1.0.9.4");
  EXPECT_EQ(progress.LogNames(),
            (std::vector<std::string>{"UPD1.0.9.4.txt", "UPD1.0.9.5.txt", "ServiceScripts.txt", "ErrantScripts.txt"}));
  EXPECT_NE(progress.logs[1].second.find("Каталог версії UPD1.0.9.5 не завершено: усі його зміни відкочено, версію "
                                         "1.0.9.5 не записано. База даних залишилась на версії 1.0.9.4."),
            std::string::npos)
      << progress.logs[1].second;
  // A failed directory stops the run before the service scripts, so their log lacks them.
  EXPECT_EQ(progress.logs[2].second.find("850_move_index"), std::string::npos) << "no service script ran";
  const std::string& errant = progress.logs.back().second;
  EXPECT_NE(errant.find("missing_table"), std::string::npos);
  EXPECT_NE(errant.find("other_missing"), std::string::npos);
  // The last recorded error is the rollback-after-failure constant.
  EXPECT_EQ(Component().Errors().back(), TcAlgorithmPatch::kRollbackFailed);
}

// Whatever fails in a version directory, nothing of it stays and its version is not recorded;
// the directory before it stays installed.
TEST_F(AlgorithmTest, EveryKindOfFailureRollsTheDirectoryBack) {
  const std::string bin = TVX_BIN_DIR;
  // The blob description names a table that does not exist, so loading the BFB entry fails.
  const std::string blobDescription =
      "<blob><table table_name=\"missing_blobs\"><key_field field=\"id\">1</key_field>"
      "<blob_field field=\"data\">DATA</blob_field></table></blob>";
  const struct {
    const char* name;
    const char* file;
    std::string content;
    // Only the library case expects the log's note that the library worked through its own
    // connection.
    bool libraryNote;
  } cases[] = {
      {"statement", "001_x.sql", Step("x") + "select 1/0;\n", false},
      {"a script's own commit is held", "001_x.sql", Step("x") + "commit;\nselect 1/0;\n", false},
      {"update library answers false", "LIB.DLL", testsupport::ReadFile(bin + "/libtvx_update_false.so"), true},
      {"blob file", "DATA.BFB", testing::ArchiveBytes({{"d.xml", blobDescription}, {"DATA.vbv", "x"}}), false},
      {"report bundle", "R.RBZ", "not a zip", false},
      {"closing bookkeeping", "001_x.sql", Step("x") + "alter table dict_setting rename to dict_setting_gone;\n",
       false},
  };
  for (const auto& c : cases) {
    // Between cases only the errors, the steps and the version rows are reset. The fixture's
    // archive counter keeps each case's archive separate.
    Component().ClearErrors();
    platform::db::Query(session_, "delete from steps").Execute();
    platform::db::Query(session_, "delete from dict_setting where setting_id like '%_VERSION_LNDR'").Execute();
    session_.Commit();
    RecordingProgress progress;
    // 000_before runs before the failing entry, so its step must vanish too, which proves the
    // rollback covers the whole directory.
    Run({{"UPD1.0.9.4/001_a.sql", Step("a")},
         {std::string("UPD1.0.9.5/000_before.sql"), Step("before")},
         {std::string("UPD1.0.9.5/") + c.file, c.content},
         {"UPD1.0.9.6/001_d.sql", Step("d")}},
        progress);
    EXPECT_TRUE(algorithm_->HasErrors()) << c.name;
    EXPECT_EQ(Steps(), "a") << c.name;
    EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.4") << c.name;
    EXPECT_EQ(CommittedSetting("UPDATE_VERSION_LNDR"), "<none>") << c.name;
    // In the closing-bookkeeping case the script renames dict_setting; the table must exist again
    // afterwards, since the rename was rolled back.
    EXPECT_EQ(QueryText(session_, "select count(*)::text from pg_tables where tablename = 'dict_setting'"), "1")
        << c.name;
    // logs[1] is UPD1.0.9.5.txt, the failed directory's own log.
    ASSERT_GE(progress.logs.size(), 2u) << c.name;
    const std::string& log = progress.logs[1].second;
    EXPECT_NE(log.find("не завершено"), std::string::npos) << c.name;
    EXPECT_EQ(log.find("працювала через власне з'єднання") != std::string::npos, c.libraryNote) << c.name << log;
  }
}

TEST_F(AlgorithmTest, ALogThatCannotBeSavedFailsItsDirectory) {
  class FailingSave : public RecordingProgress {
   public:
    void SaveLog(const std::string& name, const std::string& text) override {
      RecordingProgress::SaveLog(name, text);
      if (name == "UPD1.0.9.5.txt") throw std::runtime_error("disk full");
    }
  } progress;
  Run({{"UPD1.0.9.4/001_a.sql", Step("a")}, {"UPD1.0.9.5/001_b.sql", Step("b")}, {"UPD1.0.9.6/001_c.sql", Step("c")}},
      progress);
  EXPECT_TRUE(algorithm_->HasErrors());
  EXPECT_EQ(Steps(), "a");
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.4");
  EXPECT_EQ(algorithm_->InstalledVersion(), "1.0.9.4");
}

TEST_F(AlgorithmTest, AScriptsCommitWaitsForItsDirectory) {
  // A COMMIT inside a script must not make part of a directory permanent.
  RecordingProgress progress;
  // The script's commit finds no transaction of its own to end; the warning below shows the runner
  // holds the directory's transaction.
  Run({{"UPD1.0.9.5/001_a.sql", Step("a") + "commit;\n"}, {"UPD1.0.9.5/002_b.sql", Step("b")}}, progress);
  EXPECT_FALSE(algorithm_->HasErrors()) << Component().ErrorText();
  EXPECT_EQ(Steps(), "a,b");
  EXPECT_NE(progress.logs[0].second.find("WARNING: there is no transaction in progress"), std::string::npos);
  EXPECT_EQ(algorithm_->InstalledVersion(), "1.0.9.5");
}

TEST_F(AlgorithmTest, AScriptsRollbackUndoesItsOwnBlockOnly) {
  // A later file's ROLLBACK must not undo an earlier file or the directory's bookkeeping.
  RecordingProgress progress;
  // 002_b opens its own block with begin, inserts b and rolls back, then inserts c.
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")},
       {"UPD1.0.9.5/002_b.sql", "begin;\n" + Step("b") + "rollback;\n" + Step("c")}},
      progress);
  EXPECT_FALSE(algorithm_->HasErrors()) << Component().ErrorText();
  // Only b is gone, and a, c and the version row commit together with the directory.
  EXPECT_EQ(Steps(), "a,c");
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.5");
  EXPECT_EQ(algorithm_->InstalledVersion(), "1.0.9.5");
}

TEST_F(AlgorithmTest, SettingsThatCannotBeReadFailTheRunBeforeAnyFile) {
  static const struct {
    const char* name;
    const char* algorithm;
    const char* message;
  } cases[] = {
      {"VER_DIR without MASK", "<ALGORITHM><VER_DIR>20</VER_DIR></ALGORITHM>", "MASK"},
      {"key outside VER_DIR", "<ALGORITHM><OTHER>5</OTHER></ALGORITHM>", "\\VER_DIR"},
      {"duplicated key", "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>1</PCK><PCK>2</PCK></VER_DIR></ALGORITHM>",
       "більше одного разу"},
      {"priority not a number", "<ALGORITHM><VER_DIR MASK=\"UPD*\">twenty</VER_DIR></ALGORITHM>",
       "задано в недопустимому форматі: twenty"},
      {"reserved priority", "<ALGORITHM><VER_DIR MASK=\"UPD*\">-20000</VER_DIR></ALGORITHM>", "недопустимому форматі"},
      {"group not in the settings", "<ALGORITHM><VER_DIR MASK=\"UPD*\">20</VER_DIR></ALGORITHM>",
       "Каталог \"PCK\", що входить до патча, не вказано у файлі налаштувань"},
  };
  for (const auto& c : cases) {
    Component().ClearErrors();
    settings_ = Settings(c.algorithm);
    RecordingProgress progress;
    Run({{"UPD1.0.9.5/001_a.sql", Step("a")}, {"UPD1.0.9.5/PCK/001_p.sql", Step("p")}}, progress);
    EXPECT_TRUE(algorithm_->HasErrors()) << c.name;
    // Settings are checked before any file runs, so no file is reported and only the
    // errant-scripts log is handed over.
    EXPECT_TRUE(progress.FilesRun().empty()) << c.name;
    EXPECT_NE(algorithm_->StopReason().find(c.message), std::string::npos)
        << c.name << ": " << algorithm_->StopReason();
    EXPECT_EQ(progress.LogNames(), std::vector<std::string>{"ErrantScripts.txt"}) << c.name;
  }
  // Across all cases not a single step ran.
  EXPECT_EQ(Steps(), "");
}

TEST_F(AlgorithmTest, WithoutAlgorithmElementEveryGroupRunsAtPriorityZero) {
  settings_ = Settings("");
  RecordingProgress progress;
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")}, {"UPD1.0.9.5/PCK/001_p.sql", Step("p")}}, progress);
  EXPECT_FALSE(algorithm_->HasErrors()) << Component().ErrorText();
  // With no ALGORITHM element both groups share priority zero, and a runs before p.
  EXPECT_EQ(Steps(), "a,p");
}

// Every file name is checked before the first file runs, so even 001_a, which sorts before the bad
// entry, never executes.
TEST_F(AlgorithmTest, FileWithoutExtensionEndsTheRunBeforeItsFirstFile) {
  RecordingProgress progress;
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")}, {"UPD1.0.9.5/002_NOEXT", "x"}, {"UPD1.0.9.5/003_c.sql", Step("c")}},
      progress);
  EXPECT_TRUE(algorithm_->HasErrors());
  // Paths in messages use a backslash between directory and file.
  EXPECT_NE(Component().ErrorText().find("\"UPD1.0.9.5\\002_NOEXT\" не має розширення"), std::string::npos)
      << Component().ErrorText();
  EXPECT_TRUE(progress.FilesRun().empty());
  EXPECT_EQ(Steps(), "");
  EXPECT_EQ(CommittedSetting("UPDATE_VERSION_LNDR"), "<none>");
}

TEST_F(AlgorithmTest, CancelStopsTheDirectoryWithoutRecordingIt) {
  RecordingProgress progress;
  // The progress asks to cancel once one file has run.
  progress.cancelAfterFiles = 1;
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")}, {"UPD1.0.9.5/002_b.sql", Step("b")}, {"UPD1.1.0.0/001_c.sql", Step("c")}},
      progress);
  EXPECT_TRUE(algorithm_->HasErrors());
  // Cancelling rolls back the directory's one finished file and records no version at all.
  EXPECT_EQ(progress.FilesRun().size(), 1u);
  EXPECT_EQ(Component().Errors().back(), TcAlgorithmPatch::kRollbackCancelled);
  EXPECT_EQ(Steps(), "");
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "<none>");
}

// RecheckingProgress fails the check after the first directory and counts how often the operator
// is asked.
TEST_F(AlgorithmTest, FailedRecheckStopsBeforeTheNextDirectoryAsAFailedRun) {
  // The operator's answer only decides whether the backup is restored; the run fails either way.
  for (const bool keepVersion : {true, false}) {
    const std::string name = keepVersion ? "keeps the installed version" : "declines";
    Component().ClearErrors();
    platform::db::Query(session_, "delete from steps").Execute();
    platform::db::Query(session_, "delete from dict_setting").Execute();
    session_.Commit();
    RecheckingProgress progress;
    progress.recheckPasses = false;
    progress.keepVersion = keepVersion;
    Run({{"UPD1.0.9.5/001_a.sql", Step("a")}, {"UPD1.1.0.0/001_b.sql", Step("b")}}, progress);
    EXPECT_EQ(progress.rechecks, 1) << name;
    EXPECT_EQ(progress.confirmations, 1) << name;
    EXPECT_TRUE(algorithm_->HasErrors()) << name;
    // The first directory committed as a whole; the second never ran.
    EXPECT_EQ(Steps(), "a") << name;
    EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.5") << name;
    EXPECT_EQ(progress.LogNames().back(), "ErrantScripts.txt") << name;
    // Both answers put the kStopKeepVersion text into the errant-scripts log.
    EXPECT_NE(progress.logs.back().second.find(TcAlgorithmPatch::kStopKeepVersion), std::string::npos) << name;
  }
}

TEST_F(AlgorithmTest, AFailingServiceScriptLetsTheNextOneRunAndFailsTheRun) {
  // Entries after the first element are "name##sql". B fails on a missing table, between two
  // scripts that insert steps.
  const std::vector<std::string> table = {"4", "A.sql##" + Step("svc-a"),
                                          "B.sql##insert into missing_table values (1);", "C.sql##" + Step("svc-c")};
  RecordingProgress progress;
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")}}, progress, "1.0.9.3", &table);
  EXPECT_TRUE(algorithm_->HasErrors());
  ASSERT_EQ(progress.LogNames(), (std::vector<std::string>{"UPD1.0.9.5.txt", "ServiceScripts.txt", "ServiceScripts.txt",
                                                           "ErrantScripts.txt"}));
  // logs[1] is the second ServiceScripts.txt and names C.sql, so B's failure did not stop C.
  EXPECT_NE(progress.logs[1].second.find("/* C.sql */"), std::string::npos) << "the next script still ran";
  EXPECT_NE(progress.logs.back().second.find("missing_table"), std::string::npos);
  EXPECT_EQ(Component().Errors().back(), TcAlgorithmPatch::kRollbackFailed);
  // The directory was committed on its own; the maintenance work was rolled back.
  EXPECT_EQ(Steps(), "a");
}

TEST_F(AlgorithmTest, ACommitThatFailsMarksTheRunFailedAndStillHandsOverTheErrors) {
  // The check is deferred to the commit, which the last service script's success leads to. The
  // runner checks deferred constraints where psql commits when it can see them; a deferral made
  // by dynamic SQL it cannot, and only the commit finds the duplicate.
  const std::vector<std::string> table = {
      "2",
      "A.sql##create table later_keys (n int unique deferrable); "
      "do $$ begin execute 'set constraints all defer' || 'red'; end $$; "
      "insert into later_keys values (1), (1);"};
  RecordingProgress progress;
  // The commit's error escapes Execute as platform::db::Error, yet the checks below show errors,
  // logs and the Finish event were handed over first.
  EXPECT_THROW(Run({{"UPD1.0.9.5/001_a.sql", Step("a")}}, progress, "1.0.9.3", &table), platform::db::Error);
  EXPECT_TRUE(algorithm_->HasErrors());
  ASSERT_EQ(progress.LogNames().back(), "ErrantScripts.txt");
  EXPECT_NE(progress.logs.back().second.find("duplicate key"), std::string::npos) << progress.logs.back().second;
  EXPECT_EQ(progress.events.back().kind, "Finish");
}

TEST_F(AlgorithmTest, LostConnectionFailsTheRunWithTheErrorsHandedOver) {
  RecordingProgress progress;
  // The script ends its own backend. The second step never runs, and the lost connection must
  // still surface as errors.
  Run({{"UPD1.0.9.5/001_a.sql", Step("a") + "select pg_terminate_backend(pg_backend_pid());\n" + Step("never")}},
      progress);
  EXPECT_TRUE(algorithm_->HasErrors());
  ASSERT_EQ(progress.LogNames().back(), "ErrantScripts.txt");
  EXPECT_FALSE(progress.logs.back().second.empty());
  // Nothing of the directory was committed.
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "<none>");
}

TEST_F(AlgorithmTest, NothingNewerThanTheInstalledVersionRunsOnlyTheServiceScripts) {
  RecordingProgress progress;
  // The installed version equals the only directory's, so that directory is skipped and only the
  // service scripts run.
  Run({{"UPD1.0.9.5/001_a.sql", Step("a")}}, progress, "1.0.9.5");
  EXPECT_FALSE(algorithm_->HasErrors()) << Component().ErrorText();
  EXPECT_EQ(Steps(), "");
  EXPECT_EQ(progress.LogNames(), (std::vector<std::string>{"ServiceScripts.txt", "ErrantScripts.txt"}));
}

}  // namespace
}  // namespace tarvix
