// End to end: a patch program built by tarvix-pack updates the served database from the console.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <csignal>
#include <thread>

#include <filesystem>

#include "platform/process.h"
#include "platform/zip_archive.h"
#include "support/child_process.h"
#include "support/pg_test_env.h"
#include "support/scoped_env.h"
#include "support/served_schema.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

const std::string kBin = TVX_BIN_DIR;
const std::string kPackagePassword = "E2H9QRUERZJ2KBAISEGZ3965574420";

std::string InitIni(const std::string& user, const std::string& begin = "1.0.9.3", const std::string& end = "1.1.0.0") {
  return "<?xml version=\"1.0\"?>\n<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" + user +
         "</USER></DATABASE><VERSION><RANGE><BEGIN>" + begin + "</BEGIN><END>" + end +
         "</END></RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
         "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>10<LIB>30</LIB></PCK><BLOBS>40</BLOBS></VER_DIR></ALGORITHM>"
         "</PATCH>";
}

// Every test writes scripts under dir_/src and packs them with tarvix-pack into program_. It then
// runs program_ with -execute or -plan and judges the result by the console, by the error archive
// at errors_ and by fresh sessions that read what was committed.
class PatchExecuteTest : public testing::EngineDbTest {
 protected:
  void SetUp() override {
    // The base fixture comes first; when it skipped or failed there is no session to use, so
    // nothing below may run.
    EngineDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')").Execute();
    // Commit before disconnecting, or the row would be lost with the session and the program would
    // find no installed version.
    session_.Commit();
    // If this session stayed open, the program would refuse with exit 2, as the busy case in
    // NoConnectionAndMissingParameterExitTwo shows.
    session_.Disconnect();  // the patch user's session must be the program's only one
    // The patch's USER is written in capitals through UpperText, while the logon itself uses
    // Role().name as stored.
    dir_.write("src/Init.ini", InitIni(UpperText(Role().name)));
  }

  // verifier: the verification library to carry; empty for none (the check is then not asked for).
  void Pack(const std::string& verifier = {}) {
    // params.ini carries the form captions, the scheme logon and the package password into the
    // packed program. IsNeedVerify is "1" only when a verifier library is given.
    dir_.write("params.ini",
               "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" + Role().name +
                   "\nSchemePassword=" + Role().password + "\nPackagePassword=" + kPackagePassword +
                   "\nIsNeedVerify=" + (verifier.empty() ? "0" : "1") + "\n");
    // A later Pack in the same test writes the same program_ path, and the tests that re-pack
    // after changing Init.ini rely on the new settings taking effect.
    std::vector<std::string> args{"--source", dir_.str() + "/src", "--params", dir_.str() + "/params.ini", "--output",
                                  program_};
    if (!verifier.empty()) args.insert(args.end(), {"--verifier", verifier});
    const auto r = platform::process::Run(kBin + "/tarvix-pack", args);
    // An ASSERT inside a void helper only leaves Pack. The calling test carries on after a failed
    // pack unless it stops on fatal failures itself.
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
  }

  // Runs the program once the role's earlier sessions have gone (unless others are expected).
  platform::process::Result Run(const std::vector<std::string>& args, int otherSessions = 0) {
    // The program refuses when the patch user has another session. A session left over from
    // Committed or from an earlier run would therefore turn this run into an exit 2, so the helper
    // waits for the count to drop. Callers that hold one session open on purpose pass
    // otherSessions = 1.
    WaitForRoleSessions(otherSessions);
    const auto r = platform::process::Run(program_, args);
    // EXPECT rather than ASSERT, so a leaked secret is reported and the result is still returned
    // to the test.
    EXPECT_EQ(r.output.find(Role().password), std::string::npos) << "password on the console";
    EXPECT_EQ(r.output.find(kPackagePassword), std::string::npos) << "package password on the console";
    return r;
  }

  // (entry name without its date and time, text), in archive order.
  std::vector<std::pair<std::string, std::string>> ErrorArchive() {
    std::vector<std::pair<std::string, std::string>> logs;
    platform::zip::Reader reader;
    // Tests that expect no archive check for its absence before calling this, so an archive is
    // assumed to exist here.
    reader.OpenFile(errors_);
    for (const auto& e : reader.Entries()) {
      // Every entry's text is also searched for the role password, so no support file may carry
      // it.
      const std::string text = reader.ReadEntry(e.index);
      EXPECT_EQ(text.find(Role().password), std::string::npos) << e.storedName;
      // substr(14) drops the first 14 characters, the date and time prefix, leaving names such as
      // "UPD1.0.9.5.txt". A stored name shorter than 14 characters would make substr throw.
      logs.emplace_back(e.storedName.substr(14), text);
    }
    return logs;
  }
  // Only the names are kept, in archive order, so tests compare both the set of logs and their
  // order.
  static std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& logs) {
    std::vector<std::string> names;
    for (const auto& [name, text] : logs) names.push_back(name);
    return names;
  }
  // A separate session sees only what the program committed, never work it left in an open
  // transaction.
  std::string Committed(const std::string& sql) {
    platform::db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    return QueryText(other, sql);
  }

  // dir_ must be declared before program_ and errors_. Members are initialised in declaration
  // order and both paths call dir_.str(), so reordering would read a TempDir that is not yet
  // built.
  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string errors_ = dir_.str() + "/errors.zip";
};

TEST_F(PatchExecuteTest, MultiDirectoryPatchReachesTheLastVersion) {
  // The leading "--" line checks that a script may open with a comment before its first statement.
  dir_.write("src/UPD1.0.9.5/001_table.sql",
             "-- the notes table\ncreate table notes (id int primary key, body text, pic bytea);\n");
  // The semicolon inside the quoted text must not split the statement, or the insert would fail
  // and notes_count() would not return 1.
  dir_.write("src/UPD1.1.0.0/002_rows.sql", "insert into notes (id, body) values (1, 'Примітка; перша');\n");
  // The plpgsql body holds semicolons of its own between $$ marks and is followed by a line with a
  // lone "/". The whole function must reach the server as one statement for notes_count() to exist
  // afterwards.
  dir_.write("src/UPD1.1.0.0/PCK/001_count.sql",
             "create or replace function notes_count() returns bigint language plpgsql as $$\n"
             "begin\n  return (select count(*) from notes);\nend;\n$$;\n/\n");
  // The PostgreSQL update library is carried as PCK/LIB/UPDATE.DLL. The DLL_UPDATE_DONE setting
  // holding the role name afterwards is this test's only sign that the library ran.
  dir_.write("src/UPD1.1.0.0/PCK/LIB/UPDATE.DLL", testsupport::ReadFile(kBin + "/libtvx_update_pg.so"));
  // PIC.BFB is a zip. Its pic.xml names table NOTES, key ID = 1 and blob field PIC with the value
  // P1, and P1.vbv holds the bytes. Building that string with an explicit length of 6 keeps the
  // embedded zero byte, so the length check below expects 6 and not 5.
  dir_.write("src/UPD1.1.0.0/BLOBS/PIC.BFB",
             testing::ArchiveBytes({{"pic.xml",
                                     "<b><table table_name=\"NOTES\"><key_field field=\"ID\">1</key_field>"
                                     "<blob_field field=\"PIC\">P1</blob_field></table></b>"},
                                    {"P1.vbv", std::string("\x89PNG\0\x01", 6)}}));
  Pack();

  // The console lists each version directory and each script with backslash separators, whatever
  // the platform.
  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Каталог версії UPD1.0.9.5"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  UPD1.1.0.0\\PCK\\001_count.sql"), std::string::npos) << r.output;
  // The message says no backup was made; plain -execute is expected to say so rather than back up
  // silently.
  EXPECT_NE(r.output.find("Резервне копіювання не виконано."), std::string::npos) << r.output;

  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
  // No UPDATE_VERSION settings are left behind after a run that succeeds.
  EXPECT_EQ(Committed("select count(*) from dict_setting where setting_id like 'UPDATE_VERSION%'"), "0");
  EXPECT_EQ(Committed("select notes_count()"), "1");
  EXPECT_EQ(Committed("select length(pic) from notes where id = 1"), "6");
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'DLL_UPDATE_DONE'"), Role().name);

  const auto logs = ErrorArchive();
  // One log per version directory in the order they ran, then ServiceScripts.txt and
  // ErrantScripts.txt. The last one stays empty when no script failed.
  EXPECT_EQ(Names(logs),
            (std::vector<std::string>{"UPD1.0.9.5.txt", "UPD1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"}));
  EXPECT_EQ(logs.back().second, "");
}

// A script that takes another role, as pg_dump --use-set-session-authorization output does, acts
// as that role until its end; the program's own steps run as the logon role.
TEST_F(PatchExecuteTest, AScriptsRoleEndsWithTheScript) {
  // A nologin role granted to the patch role, so that the script's "set role" is allowed. It is
  // committed through the admin session before the program starts.
  const std::string low = Role().name + "_low";
  {
    auto admin = testsupport::OpenAdminSession();
    platform::db::Query(*admin, "create role " + low + " nologin").Execute();
    platform::db::Query(*admin, "grant " + low + " to " + Role().name).Execute();
    admin->Commit();
  }
  // The first script switches role and never switches back. The second records current_user, which
  // must be the logon role again, so the program must restore the role between scripts.
  dir_.write("src/UPD1.1.0.0/001_role.sql", "set role " + low + ";\nselect current_user;\n");
  dir_.write("src/UPD1.1.0.0/002_next.sql", "create table role_seen as select current_user::text as who;\n");
  Pack();
  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
  EXPECT_EQ(Committed("select who from role_seen"), Role().name);
  // The extra role is dropped at the end. Only EXPECTs come before this, so a failed check does
  // not skip the clean-up.
  auto admin = testsupport::OpenAdminSession();
  platform::db::Query(*admin, "drop role " + low).Execute();
  admin->Commit();
}

TEST_F(PatchExecuteTest, AFailedDirectoryIsUndoneWholeAndTheRunStopsThere) {
  // t0 is in the first directory. In the second, t1 is created before the bad insert and t2 comes
  // after it. A third directory follows.
  dir_.write("src/UPD1.0.9.5/001_first.sql", "create table t0 (n int);\n");
  dir_.write("src/UPD1.1.0.0/001_bad.sql", "create table t1 (n int);\ninsert into no_such_table values (1);\n");
  dir_.write("src/UPD1.1.0.0/002_next.sql", "create table t2 (n int);\n");
  dir_.write("src/UPD1.1.0.1/001_last.sql", "create table t3 (n int);\n");
  Pack();

  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The directory does not stop at its failing script; the rest of its scripts still run and are
  // then undone with it.
  EXPECT_NE(r.output.find("  UPD1.1.0.0\\002_next.sql"), std::string::npos) << "the directory ran to its end";
  EXPECT_EQ(r.output.find("001_last.sql"), std::string::npos) << "no later directory ran";
  const auto logs = ErrorArchive();
  EXPECT_EQ(Names(logs),
            (std::vector<std::string>{"UPD1.0.9.5.txt", "UPD1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"}));
  // ErrantScripts.txt, the last entry, carries the server's error and the message that the update
  // finished with errors.
  EXPECT_NE(logs.back().second.find("no_such_table"), std::string::npos);
  EXPECT_NE(logs.back().second.find("Модифікація пройшла з помилками"), std::string::npos);
  // logs[2] is ServiceScripts.txt. Without "850_move_index" in it, no service script ran after the
  // failed directory.
  EXPECT_EQ(logs[2].second.find("850_move_index"), std::string::npos) << "no service script ran";
  // Only t0 remains: the first directory was committed on its own, while t1 and t2 went with the
  // rollback of the second.
  EXPECT_EQ(Committed("select string_agg(tablename, ',' order by tablename) from pg_tables "
                      "where tablename in ('t0', 't1', 't2', 't3')"),
            "t0");
  // The version advanced for the first directory alone, so it is recorded per directory and not
  // once at the end.
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.5");
  EXPECT_NE(r.output.find("База даних залишилась на версії 1.0.9.5."), std::string::npos) << r.output;

  // A rerun finds the failed directory still to do.
  const auto plan = Run({"-plan"});
  // Because that version is recorded, a later plan starts again at the directory that failed.
  EXPECT_NE(plan.output.find("Каталог версії UPD1.1.0.0"), std::string::npos) << plan.output;
  // The console names the archive where the caller finds it, not the temporary one that goes.
  EXPECT_NE(r.output.find("передайте файл " + errors_ + " до технічної підтримки"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Файл помилок збережено в " + errors_), std::string::npos) << r.output;
  // The name of the temporary archive the program builds must not reach the console.
  EXPECT_EQ(r.output.find("patch.pdt.out"), std::string::npos) << r.output;
}

TEST_F(PatchExecuteTest, PatchThatMayNotRunExitsTwoAndChangesNothing) {
  // The array is static and so is initialised only once. For that reason it holds the placeholder
  // %USER% instead of a role name, and the name of the role is put in on each pass.
  static const struct {
    const char* name;
    std::string settings;
    const char* message;
  } cases[] = {
      {"installed version outside the range", InitIni("%USER%", "1.0.9.4", "1.1.0.0"),
       "Поточна версія \"1.0.9.3\" продукту не потрапляє"},
      {"another user", InitIni("SOMEBODY_ELSE"), "Патч призначений для виконання під іншим користувачем"},
      // A settings file that is no XML, gives no version or names another project the builder
      // refuses to pack at all (package_checks_test).
  };
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  for (const auto& c : cases) {
    std::string settings = c.settings;
    const std::size_t at = settings.find("%USER%");
    // 6 is the length of "%USER%". Settings without the placeholder are written as they are.
    if (at != std::string::npos) settings.replace(at, 6, Role().name);
    dir_.write("src/Init.ini", settings);
    Pack();
    // Removing the archive first lets the exists check below show that this refusal wrote none.
    std::filesystem::remove(errors_);
    const auto r = Run({"-execute", errors_});
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find("Виконання оновлення неможливе."), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    // A refusal before anything ran: neither readiness nor a rollback is told.
    EXPECT_EQ(r.output.find("Все готово"), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.find("відкочено"), std::string::npos) << c.name << "\n" << r.output;
    // -plan applies the same checks as -execute and refuses with the same exit code 2.
    const auto plan = Run({"-plan"});
    EXPECT_EQ(plan.exitCode, 2) << c.name << "\n" << plan.output;
    EXPECT_EQ(plan.output.find("Все готово"), std::string::npos) << c.name << "\n" << plan.output;
    // These refusals, made before logon work begins, leave no error archive, unlike the refusals
    // that end in Error.txt.
    EXPECT_FALSE(std::filesystem::exists(errors_)) << c.name;
    EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'never'"), "0") << c.name;
    EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.3")
        << c.name;
  }
}

TEST_F(PatchExecuteTest, NoConnectionAndMissingParameterExitTwo) {
  dir_.write("src/UPD1.1.0.0/001.sql", "select 1;\n");
  Pack();
  // Without the errors file argument the program stops with exit 2 and names the missing
  // parameter.
  const auto missing = Run({"-execute"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.output.find("Не вказано обов'язковий параметр \"ім'я файлу помилок\"!"), std::string::npos);

  // A second session of the patch user refuses the update before anything changes.
  platform::db::Session other;
  // This session stays open while the two runs below happen, so they pass 1 and do not wait for it
  // to close.
  SetLogonOf(other, Role());
  other.Connect();
  const auto busy = Run({"-execute", errors_}, 1);
  EXPECT_EQ(busy.exitCode, 2) << busy.output;
  EXPECT_NE(busy.output.find("До сервера існує з'єднання з іншої програми."), std::string::npos) << busy.output;
  const auto plan = Run({"-plan"}, 1);
  EXPECT_EQ(plan.exitCode, 2) << plan.output;
  // Even while refusing, the plan still lists the script it would run.
  EXPECT_NE(plan.output.find("UPD1.1.0.0\\001.sql"), std::string::npos) << "still listed\n" << plan.output;
  other.Disconnect();

  // The packed params.ini still carries the old password, so the logon fails on the server.
  AdminExecute("alter role " + Role().name + " password 'changed0password'");
  const auto refused = Run({"-execute", errors_});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("Неможливо встановити з'єднання з БД"), std::string::npos) << refused.output;
  // The server's reason on the console and, for support, in Error.txt at the caller's path.
  EXPECT_NE(refused.output.find("password authentication failed"), std::string::npos) << refused.output;
  // Even a failed logon delivers the archive to the caller's path, holding Error.txt alone.
  EXPECT_NE(refused.output.find("Файл помилок збережено в " + errors_), std::string::npos) << refused.output;
  const auto logs = ErrorArchive();
  ASSERT_EQ(Names(logs), std::vector<std::string>{"Error.txt"});
  EXPECT_NE(logs[0].second.find("Неможливо встановити з'єднання з БД"), std::string::npos);
  EXPECT_NE(logs[0].second.find("password authentication failed"), std::string::npos) << logs[0].second;
}

// Where the error archive cannot go is found out before the logon: nothing is updated.
TEST_F(PatchExecuteTest, UnwritableErrorArchiveTargetRefusesBeforeTheUpdate) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  Pack();
  // A directory and a FIFO occupy target paths where the archive cannot be written as a file.
  std::filesystem::create_directories(dir_.str() + "/folder");
  const std::string fifo = dir_.str() + "/fifo";
  // 0600 gives the FIFO read and write for the owner only; the test stops if it cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  static const struct {
    const char* name;
    std::string target;
    const char* reason;
  } cases[] = {
      {"folder", dir_.str() + "/folder", "каталог, а не файл"},
      {"FIFO", fifo, "канал (FIFO)"},
      {"missing folder", dir_.str() + "/missing/errors.zip", "не існує"},
      {"the program itself", program_, "це файл самої програми оновлення"},
      // Named on one line: the newline is shown as \n.
      {"newline in the path", dir_.str() + "/miss\ning/errors.zip", "не існує"},
  };
  for (const auto& c : cases) {
    // Each bad target must be refused before any version directory starts, which the absence of
    // "Каталог версії" confirms below.
    const auto r = Run({"-execute", c.target});
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    // PrintableName gives the path as the program shows it, so the newline case matches on one
    // line.
    EXPECT_NE(r.output.find("Неможливо записати файл помилок " + PrintableName(c.target) + ": "), std::string::npos)
        << c.name << "\n"
        << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.find("Каталог версії"), std::string::npos) << c.name << "\n" << r.output;
  }
  // The refused targets are left as they were; the folder and the FIFO are not replaced by an
  // archive.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.str() + "/folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'never'"), "0");
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.3");
  // The same packed program then succeeds, so the refusals left nothing behind that blocks a
  // proper run.
  EXPECT_EQ(Run({"-execute", errors_}).exitCode, 0) << "the same patch runs with a proper target";
}

// SIGTERM in the middle of a statement: the statement is cancelled on the server, the run rolls
// back, the error archive is delivered and the temporary folder goes.
TEST_F(PatchExecuteTest, TerminationCancelsTheStatementAndRollsBack) {
  // The table is created first, then the server sleeps for 30 s. That gives a window for the
  // signal and a change the rollback must undo.
  dir_.write("src/UPD1.1.0.0/001_slow.sql", "create table interrupted (n int);\nselect pg_sleep(30);\n");
  dir_.write("src/UPD1.1.0.0/002_after.sql", "create table after_signal (n int);\n");
  Pack();
  testsupport::TempDir tmp;
  // TMPDIR points at an empty folder of its own, so the check at the end can look for directories
  // the run left behind.
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  const std::string output = dir_.str() + "/console.txt";
  // ChildProcess bypasses Run, so the wait for earlier sessions is done here by hand.
  WaitForRoleSessions(0);

  testsupport::ChildProcess run({program_, "-execute", errors_}, output);

  // pg_stat_clear_snapshot discards the statistics snapshot the admin transaction may hold.
  // Without it, repeated polls in one transaction could keep seeing the same stale
  // pg_stat_activity.
  const auto sleeping = [&] {
    platform::db::Query(Admin(), "select pg_stat_clear_snapshot()").Execute();
    return QueryText(Admin(), "select count(*) from pg_stat_activity where usename = '" + Role().name +
                                  "' and query like '%pg_sleep%' and state = 'active'");
  };
  bool started = false;
  // Polls at most 400 times at 25 ms, about 10 s, for the sleeping statement to become active.
  for (int i = 0; i < 400 && !started; ++i) {
    started = sleeping() == "1";
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(started) << testsupport::ReadFile(output);
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);

  // Bounded so that a program ignoring the signal fails the test instead of hanging it.
  const bool ended = run.WaitForExit(std::chrono::seconds(10));
  const int status = run.status();
  const std::string console = testsupport::ReadFile(output);
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM\n" << console;
  // WIFEXITED requires the program to catch the signal and exit with its own code 1, rather than
  // be killed by it.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself\n" << console;
  EXPECT_EQ(WEXITSTATUS(status), 1) << console;
  EXPECT_EQ(console.find(Role().password), std::string::npos);
  EXPECT_NE(console.find("Виконання оновлення перервано"), std::string::npos) << console;

  // The sleeping statement must be gone on the server too, so it was cancelled rather than left
  // running after the client exited.
  EXPECT_EQ(sleeping(), "0") << "the statement is gone from the server";
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename in ('interrupted', 'after_signal')"), "0");
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.3");
  const auto logs = ErrorArchive();
  EXPECT_FALSE(logs.empty());
  // Only directories count as left over here; plain files in the temporary root are not checked.
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_FALSE(entry.is_directory()) << "temporary folder left: " << entry.path();
  }
}

// The temporary folder's disk fills up while a statement runs. The update is not failed for its
// support file: it completes, the log says what failed, and the logs the folder could not take
// reach the error archive at the operator's path.
TEST_F(PatchExecuteTest, AFullTemporaryDiskDuringTheRunIsToldAndFailsNothing) {
  dir_.write("src/UPD1.0.9.5/001_first.sql", "create table before_full (n int);\n");
  dir_.write("src/UPD1.1.0.0/001_slow.sql", "create table while_full (n int);\nselect pg_sleep(3);\n");
  Pack();
  testsupport::TempDir tmp;
  // Mounting a 4 MiB tmpfs needs privileges; without them the test skips rather than fails.
  if (::mount("tmpfs", tmp.str().c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  // The destructor unmounts on every way out of the test, ASSERT returns included. MNT_DETACH
  // detaches the mount even while files on it are still open.
  struct Unmount {
    const std::string& path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{tmp.str()};
  // TMPDIR is set after the mount, so the program's temporary folder lands on the small file
  // system.
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  const std::string output = dir_.str() + "/console.txt";
  WaitForRoleSessions(0);
  testsupport::ChildProcess run({program_, "-execute", errors_}, output);

  bool sleeping = false;
  // The same 10 s poll as in the termination test: filling the disk must wait until a statement is
  // running.
  for (int i = 0; i < 400 && !sleeping; ++i) {
    platform::db::Query(Admin(), "select pg_stat_clear_snapshot()").Execute();
    sleeping = QueryText(Admin(), "select count(*) from pg_stat_activity where usename = '" + Role().name +
                                      "' and query like '%pg_sleep%' and state = 'active'") == "1";
    if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(sleeping) << testsupport::ReadFile(output);
  {
    // Writes 64 KiB blocks, 65536 bytes each, until a write or flush fails. On 4 MiB that is at
    // most 64 blocks. The file stays, so the disk remains full until the unmount.
    std::ofstream fill(tmp.str() + "/fill", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }
  ASSERT_TRUE(run.WaitForExit(std::chrono::seconds(60)));
  const std::string console = testsupport::ReadFile(output);
  ASSERT_TRUE(WIFEXITED(run.status())) << console;
  // Exit 0: the full temporary disk may not fail the update itself.
  EXPECT_EQ(WEXITSTATUS(run.status()), 0) << console;
  EXPECT_NE(console.find("Не вдалося записати журнал у тимчасовий каталог " + tmp.str()), std::string::npos) << console;
  // The reason is the system's own text for ENOSPC, taken from strerror, so the match follows the
  // locale the test runs in.
  EXPECT_NE(console.find(std::strerror(ENOSPC)), std::string::npos) << console;
  EXPECT_EQ(console.find("Помилка в каталозі версії"), std::string::npos) << "no file failed\n" << console;
  // No English "cannot write" text reaches the console; the failure is reported only in the
  // program's own message.
  EXPECT_EQ(console.find("cannot write"), std::string::npos) << console;
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
  // "2" means both tables exist, from the script before the disk filled and the one during it.
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename in ('before_full', 'while_full')"), "2");
  // Both directories' logs, the held one included, at the operator's path.
  const auto logs = ErrorArchive();
  // Only the presence of each log is checked, not where it sits in the archive.
  const auto has = [&](const std::string& name) {
    return std::any_of(logs.begin(), logs.end(), [&](const auto& log) { return log.first == name; });
  };
  EXPECT_TRUE(has("UPD1.0.9.5.txt")) << ::testing::PrintToString(Names(logs));
  EXPECT_TRUE(has("UPD1.1.0.0.txt")) << ::testing::PrintToString(Names(logs));
}

TEST_F(PatchExecuteTest, PlanListsTheRunInOrderAndChangesNothing) {
  // 002_b is written before 001_a, yet the plan below must list 001_a first, so scripts are
  // ordered by name and not by when they were written.
  dir_.write("src/UPD1.0.9.5/002_b.sql", "create table plan_b (n int);\n");
  dir_.write("src/UPD1.0.9.5/001_a.sql", "create table plan_a (n int);\n");
  dir_.write("src/UPD1.0.9.5/PCK/001_p.sql", "select 1;\n");
  dir_.write("src/UPD1.1.0.0/001_c.sql", "select 1;\n");
  Pack();
  const auto r = Run({"-plan"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> expected = {"Встановлена версія: 1.0.9.3", "Цільова версія: 1.1.0.0",
                                             "Каталог версії UPD1.0.9.5",   "Група PCK (пріоритет 10)",
                                             "UPD1.0.9.5\\PCK\\001_p.sql",  "Група UPD1.0.9.5 (пріоритет 20)",
                                             "UPD1.0.9.5\\001_a.sql",       "UPD1.0.9.5\\002_b.sql",
                                             "Каталог версії UPD1.1.0.0",   "UPD1.1.0.0\\001_c.sql"};
  // Each line is searched from just past the previous match. A line that is missing, or present
  // only earlier in the output, fails the order check.
  std::size_t at = 0;
  for (const auto& line : expected) {
    const std::size_t found = r.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.output;
    at = found + line.size();
  }
  // A plan creates nothing: neither plan_ table exists afterwards.
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename like 'plan_%'"), "0");

  // Re-packing with another user makes -plan refuse with the same message -execute gives.
  dir_.write("src/Init.ini", InitIni("SOMEBODY_ELSE"));
  Pack();
  const auto refused = Run({"-plan"});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("Патч призначений для виконання під іншим користувачем"), std::string::npos)
      << refused.output;
}

TEST_F(PatchExecuteTest, CarriedLibraryWithoutTheCheckEntryStopsBeforeAnyChange) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never_created (n int);\n");
  // This library lacks the check entry point. The program reports a library error and still
  // refuses rather than going on unchecked.
  Pack(kBin + "/libtvx_update_noexport.so");
  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Встановлена версія програми не задовольняє вимогам модифікації."), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Помилка зовнішньої бібліотеки валідації!"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Метод перевірки не знайдено."), std::string::npos) << r.output;
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.3");
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'never_created'"), "0");
}

TEST_F(PatchExecuteTest, CarriedChecksStopAnUpdateOfDataThatFailThem) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table checked_update (n int);\n");
  // libVerifier.so sits in the lib folder beside the binaries, not in kBin itself.
  Pack(kBin + "/../lib/libVerifier.so");
  // The statistics module is older than the checks allow.
  {
    platform::db::Session session;
    SetLogonOf(session, Role());
    session.Connect();
    platform::db::Query(session, "insert into dict_setting values ('PROGRAM_VERSION_STAT', '1.0.1.0')").Execute();
    session.Commit();
  }
  const auto refused = Run({"-execute", errors_});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  // The library lists its findings on the console, then the program refuses.
  const auto finding = refused.output.find("встановлена версія 1.0.1.0");
  const auto refusal = refused.output.find("Встановлена версія програми не задовольняє вимогам модифікації.");
  EXPECT_NE(finding, std::string::npos) << refused.output;
  EXPECT_NE(refusal, std::string::npos) << refused.output;
  EXPECT_LT(finding, refusal);
  // The library ran and reported; no library error is shown, unlike the library without a check
  // entry point.
  EXPECT_EQ(refused.output.find("Помилка зовнішньої бібліотеки валідації!"), std::string::npos) << refused.output;
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'checked_update'"), "0");
  const auto logs = ErrorArchive();
  ASSERT_EQ(Names(logs), std::vector<std::string>{"Error.txt"}) << "the refusal is kept for support";
  EXPECT_NE(logs[0].second.find("Встановлена версія програми не задовольняє вимогам модифікації."), std::string::npos);

  {
    platform::db::Session session;
    SetLogonOf(session, Role());
    session.Connect();
    platform::db::Query(session,
                        "update dict_setting set setting_value = '1.0.2.4' where setting_id = "
                        "'PROGRAM_VERSION_STAT'")
        .Execute();
    session.Commit();
  }
  const auto passed = Run({"-execute", errors_});
  EXPECT_EQ(passed.exitCode, 0) << passed.output;
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
}

// With the role's connection limit at one, the library cannot open its own session: the
// update must not start as if the checks had passed.
TEST_F(PatchExecuteTest, ChecksThatCannotRunRefuseTheUpdate) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table unchecked_update (n int);\n");
  Pack(kBin + "/../lib/libVerifier.so");
  // With a limit of one, the program's own session takes the only slot, so the library's session
  // is refused with "too many connections".
  platform::db::Query(Admin(), "alter role " + Role().name + " connection limit 1").Execute();
  Admin().Commit();
  const auto r = Run({"-execute", errors_});
  // The limit is lifted right after the run and before any check, so the role is not left limited
  // for later tests.
  platform::db::Query(Admin(), "alter role " + Role().name + " connection limit -1").Execute();
  Admin().Commit();
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Валідація викликала неочікувану помилку:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("too many connections"), std::string::npos) << r.output;
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'unchecked_update'"), "0");
}

// A signal while the program logs on to a server that takes the connection and never answers
// ends it at once: exit 2, for -execute the error archive with the reason, no temporary folder.
TEST_F(PatchExecuteTest, ASignalDuringTheLogonEndsTheRunAtOnce) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  Pack();
  // SilentServer takes connections and never answers. The PG variables below route libpq to it,
  // and the 600 s timeout leaves only the signal to end the wait within the 10 s bound.
  testsupport::SilentServer server;
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  testsupport::ScopedEnv host("PGHOST", "127.0.0.1");
  testsupport::ScopedEnv port("PGPORT", server.Port().c_str());
  testsupport::ScopedEnv timeout("PGCONNECT_TIMEOUT", "600");
  // PGDATABASE is "silent", so the check below sees the target named in the message.
  testsupport::ScopedEnv database("PGDATABASE", "silent");
  static const struct {
    const char* name;
    int signal;
    const char* command;
  } cases[] = {
      {"SIGTERM during -execute", SIGTERM, "-execute"}, {"SIGINT during -execute", SIGINT, "-execute"},
      {"SIGHUP during -execute", SIGHUP, "-execute"},   {"SIGTERM during -plan", SIGTERM, "-plan"},
      {"SIGHUP during -plan", SIGHUP, "-plan"},
  };
  const std::string output = dir_.str() + "/console.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so each -execute case must write its own archive.
    std::filesystem::remove(errors_);
    const bool execute = std::string(c.command) == "-execute";
    std::vector<std::string> args{program_, c.command};
    if (execute) args.push_back(errors_);
    testsupport::ChildProcess run(args, output);
    // The logon has begun once the program has a temporary folder; a little more for the connect.
    for (int i = 0; i < 400 && std::filesystem::is_empty(tmp.path()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(run.pid(), c.signal), 0);
    const bool ended = run.WaitForExit(std::chrono::seconds(10));
    const std::string console = testsupport::ReadFile(output);
    ASSERT_TRUE(ended) << "still logging on 10 s after the signal\n" << console;
    ASSERT_TRUE(WIFEXITED(run.status())) << "ended by the signal itself\n" << console;
    // Exit 2 here, where the signal arrives before anything ran; the signal in the middle of a
    // statement above gave 1.
    EXPECT_EQ(WEXITSTATUS(run.status()), 2) << console;
    EXPECT_NE(console.find("перервано"), std::string::npos) << console;
    EXPECT_NE(console.find("база даних silent"), std::string::npos) << "the target is named\n" << console;
    if (execute) {
      const auto logs = ErrorArchive();
      ASSERT_EQ(Names(logs), std::vector<std::string>{"Error.txt"}) << console;
      EXPECT_NE(logs[0].second.find("перервано"), std::string::npos) << logs[0].second;
    }
    // Nothing of any kind, file or folder, may remain in the temporary root after these runs.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
      ADD_FAILURE() << "left in the temporary root: " << entry.path();
  }
}

// Without a signal the logon to a silent server gives up after PGCONNECT_TIMEOUT.
TEST_F(PatchExecuteTest, ALogonThatGetsNoAnswerTimesOut) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  Pack();
  testsupport::SilentServer server;
  testsupport::ScopedEnv host("PGHOST", "127.0.0.1");
  testsupport::ScopedEnv port("PGPORT", server.Port().c_str());
  // A 2 s timeout. The message must give both the seconds and the variable's name, so the operator
  // knows what to raise.
  testsupport::ScopedEnv timeout("PGCONNECT_TIMEOUT", "2");
  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("не відповів за 2 с"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("PGCONNECT_TIMEOUT"), std::string::npos) << r.output;
}

// The database comes from libpq's environment (PGDATABASE here) and every run names it, on the
// console and in each version directory's log; nothing of the run stays in the temporary root.
TEST_F(PatchExecuteTest, TheRunNamesTheServerAndDatabaseItUpdates) {
  dir_.write("src/UPD1.1.0.0/001.sql", "select 1;\n");
  Pack();
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  // The expected text names both the database and the user, and it appears in both the plan's and
  // the update's output.
  const std::string expected = "база даних " + Role().database + ", користувач " + Role().name;

  const auto plan = Run({"-plan"});
  EXPECT_EQ(plan.exitCode, 0) << plan.output;
  EXPECT_NE(plan.output.find("База даних оновлення: "), std::string::npos) << plan.output;
  EXPECT_NE(plan.output.find(expected), std::string::npos) << plan.output;

  const auto r = Run({"-execute", errors_});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  const auto logs = ErrorArchive();
  ASSERT_FALSE(logs.empty());
  // With a single version directory, its log is the archive's first entry and must carry the same
  // text.
  EXPECT_EQ(logs[0].first, "UPD1.1.0.0.txt");
  EXPECT_NE(logs[0].second.find(expected), std::string::npos) << logs[0].second;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    ADD_FAILURE() << "left in the temporary root: " << entry.path();

  // Stays set to the end of the test. Against a database that is not the one prepared, the plan
  // refuses with exit 2 and still names the database it tried.
  testsupport::ScopedEnv other("PGDATABASE", "tvx_other_database");
  const auto elsewhere = Run({"-plan"});
  EXPECT_EQ(elsewhere.exitCode, 2) << elsewhere.output;
  EXPECT_NE(elsewhere.output.find("база даних tvx_other_database"), std::string::npos) << elsewhere.output;
}

// A console whose reader went away (output piped into `head`) keeps the run going to its end.
TEST_F(PatchExecuteTest, AClosedOutputPipeDoesNotEndTheRun) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table piped (n int);\n");
  Pack();
  // Run is bypassed here as well, so earlier sessions are awaited by hand.
  WaitForRoleSessions(0);
  // "$0" and "$1" are program_ and errors_. "(exit 0)" ends at once without reading, so the
  // program later writes into a pipe with no reader. PIPESTATUS[0] is the program's own exit code,
  // not the pipeline's.
  const auto r = platform::process::Run(
      "bash", {"-c", "\"$0\" -execute \"$1\" | (exit 0); echo \"exit=${PIPESTATUS[0]}\"", program_, errors_});
  EXPECT_NE(r.output.find("exit=0"), std::string::npos) << r.output << r.failure;
  // The update really finished after its console reader was gone.
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'piped'"), "1");
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
}

// A refused logon waits for Enter only on a terminal: an input pipe that stays open does not
// hold the program.
TEST_F(PatchExecuteTest, ARefusedLogonDoesNotWaitOnAPipe) {
  dir_.write("src/UPD1.1.0.0/001.sql", "select 1;\n");
  Pack();
  // The changed password makes the logon fail, which is the point where a terminal run would wait
  // for Enter.
  AdminExecute("alter role " + Role().name + " password 'changed0password'");
  const std::string output = dir_.str() + "/console.txt";
  // exec replaces bash with the program. The <(sleep 60) pipe stays open without data for 60 s,
  // longer than the 20 s bound below, so a wait for Enter would fail the test.
  testsupport::ChildProcess run({"/bin/bash", "-c", "exec \"$0\" -execute \"$1\" < <(sleep 60)", program_, errors_},
                                output);
  ASSERT_TRUE(run.WaitForExit(std::chrono::seconds(20))) << testsupport::ReadFile(output);
  ASSERT_TRUE(WIFEXITED(run.status()));
  EXPECT_EQ(WEXITSTATUS(run.status()), 2) << testsupport::ReadFile(output);
}

// Every command the program has is listed and has its page; anything else written as a command
// is refused (exit 2) rather than taken for a window start.
TEST_F(PatchExecuteTest, CommandsAreListedAndUnknownOnesRefused) {
  Pack();
  const auto list = Run({"-help"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // Every command must appear in the list in capitals, as "  -PLAN   " for example, and must have
  // a page headed " -PLAN [-PARAMS]".
  for (const char* command : {"help", "extract", "execute", "plan", "backup", "restore"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(list.output.find("  -" + UpperText(command) + "   "), std::string::npos) << list.output;
    const auto page = Run({"-help", command});
    EXPECT_EQ(page.output.find("не підтримується"), std::string::npos) << page.output;
    EXPECT_NE(page.output.find(" -" + UpperText(command) + " [-PARAMS]"), std::string::npos) << page.output;
  }
  static const struct {
    const char* name;
    std::vector<std::string> args;
  } unknown[] = {{"unknown word", {"-bogus"}}, {"slash form", {"/bogus", "x"}}, {"two dashes", {"--plan"}}};
  // With DISPLAY and WAYLAND_DISPLAY unset, any window start fails on the display. The absence of
  // "дисплей" shows an unknown command was refused before any window.
  testsupport::ScopedEnv display("DISPLAY", nullptr);
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const auto& c : unknown) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    // The refusal names the command exactly as it was written: "/bogus" and "--plan" unchanged.
    EXPECT_NE(r.output.find("Команда " + c.args[0] + " не підтримується."), std::string::npos) << c.name << "\n"
                                                                                               << r.output;
    EXPECT_EQ(r.output.find("дисплей"), std::string::npos) << c.name << "\n" << r.output;
  }
  // A plain word or a parameter the window does not take is refused before any window; Qt's own
  // options with their values go on to the window (which here finds no display).
  testsupport::ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr);
  static const struct {
    std::vector<std::string> args;
    const char* refused;  // nullptr: a window start
  } windowStarts[] = {
      {{"plan"}, "plan"},
      {{"execute", "e.zip"}, "execute"},
      {{"-fast", "extra"}, "extra"},
      {{"-platform", "offscreen"}, nullptr},
      {{"-fast", "-style", "fusion", "-platform", "offscreen"}, nullptr},
  };
  for (const auto& c : windowStarts) {
    const auto r = Run(c.args);
    // The trace holds the first argument and the whole output, so a failure names the case.
    SCOPED_TRACE(c.args[0] + " ...\n" + r.output);
    EXPECT_EQ(r.exitCode, 2);
    if (c.refused != nullptr) {
      EXPECT_NE(r.output.find(std::string("Параметр ") + c.refused + " не підтримується"), std::string::npos);
      EXPECT_EQ(r.output.find("дисплей"), std::string::npos);
    } else {
      EXPECT_EQ(r.output.find("не підтримується"), std::string::npos);
      EXPECT_NE(r.output.find("дисплей"), std::string::npos);
    }
  }
  // Written as help prints them, in capitals, the commands run; a topic is found with or without
  // its dash, and one that is no command is refused.
  const auto plan = Run({"-PLAN"});
  EXPECT_NE(plan.output.find("Цільова версія: 1.1.0.0"), std::string::npos) << plan.output;
  EXPECT_EQ(plan.output.find("не підтримується"), std::string::npos) << plan.output;
  // Help topics are found with a dash, without one, or with a slash, in any case.
  for (const char* topic : {"-plan", "PLAN", "/Backup"}) {
    const auto page = Run({"-HELP", topic});
    EXPECT_EQ(page.exitCode, 0) << topic << "\n" << page.output;
    EXPECT_EQ(page.output.find("не підтримується"), std::string::npos) << topic << "\n" << page.output;
  }
  // An unknown help topic is refused like an unknown command, with exit 2.
  const auto nosuch = Run({"-help", "-nosuch"});
  EXPECT_EQ(nosuch.exitCode, 2) << nosuch.output;
  EXPECT_NE(nosuch.output.find("Команда -nosuch не підтримується."), std::string::npos) << nosuch.output;
  // Nobody types into this run's input: nothing asks for Enter.
  EXPECT_EQ(list.output.find("[Enter]"), std::string::npos) << list.output;
}

// The plan and the update alike refuse a database in which no statement may write.
TEST_F(PatchExecuteTest, ADatabaseReadOnlyByDefaultIsRefusedBeforeTheRun) {
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  Pack();
  // Every new session on the database starts read-only, the program's included.
  AdminExecute("alter database \"" + Role().database + "\" set default_transaction_read_only = on");
  const auto plan = Run({"-plan"});
  const auto r = Run({"-execute", errors_});
  // The setting is reset right after both runs and before any check, so the database is not left
  // read-only.
  AdminExecute("alter database \"" + Role().database + "\" reset default_transaction_read_only");
  // Pointers to both results let one block of checks cover the plan and the update alike.
  for (const auto* run : {&plan, &r}) {
    EXPECT_EQ(run->exitCode, 2) << run->output;
    EXPECT_NE(run->output.find("відкривається лише для читання (default_transaction_read_only = on)"),
              std::string::npos)
        << run->output;
    EXPECT_EQ(run->output.find("Все готово"), std::string::npos) << run->output;
  }
  EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'never'"), "0");
}

// An installed version that cannot be read is named with the server's reason, never as a version
// nobody recorded; support gets it in the error archive, and nothing runs.
TEST_F(PatchExecuteTest, AnUnreadableInstalledVersionIsNamedWithItsReason) {
  // Each statement gets its own session, committed and disconnected at once, so no role session
  // remains when Run waits for there to be none.
  const auto asRole = [this](const std::string& sql) {
    platform::db::Session session;
    SetLogonOf(session, Role());
    session.Connect();
    platform::db::Query(session, sql).Execute();
    session.Commit();
    session.Disconnect();
  };
  static const struct {
    const char* name;
    const char* breakIt;
    const char* mendIt;
    const char* message;
    const char* reason;
  } cases[] = {
      {"no right to the table", "revoke select on dict_setting from current_user",
       "grant select on dict_setting to current_user", "Не вдалося прочитати встановлену версію",
       "permission denied for table dict_setting"},
      {"no such table", "alter table dict_setting rename to dict_setting_old",
       "alter table dict_setting_old rename to dict_setting", "Не вдалося прочитати встановлену версію",
       "does not exist"},
      {"no version", "update dict_setting set setting_value = 'abc' where setting_id = 'PROGRAM_VERSION_LNDR'",
       "update dict_setting set setting_value = '1.0.9.3' where setting_id = 'PROGRAM_VERSION_LNDR'",
       "Встановлена версія \"abc\" (параметр PROGRAM_VERSION_LNDR у таблиці налаштувань dict_setting) не є номером "
       "версії (числами, розділеними крапками).",
       ""},
  };
  dir_.write("src/UPD1.1.0.0/001.sql", "create table never (n int);\n");
  Pack();
  for (const auto& c : cases) {
    asRole(c.breakIt);
    std::filesystem::remove(errors_);
    const auto r = Run({"-execute", errors_});
    const auto plan = Run({"-plan"});
    // Mended before any check, so even a failed ASSERT below leaves dict_setting whole for later
    // tests.
    asRole(c.mendIt);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    EXPECT_EQ(plan.exitCode, 2) << c.name << "\n" << plan.output;
    for (const std::string& output : {r.output, plan.output}) {
      EXPECT_NE(output.find(c.message), std::string::npos) << c.name << "\n" << output;
      EXPECT_NE(output.find(c.reason), std::string::npos) << c.name << "\n" << output;
      // Neither the text for a version that was never given nor an English "is not a valid" may
      // appear; the real cause must be named instead.
      EXPECT_EQ(output.find("Не вказана версія"), std::string::npos) << c.name << "\n" << output;
      EXPECT_EQ(output.find("is not a valid"), std::string::npos) << c.name << "\n" << output;
    }
    ASSERT_TRUE(std::filesystem::exists(errors_)) << c.name << "\n" << r.output;
    const auto logs = ErrorArchive();
    ASSERT_EQ(Names(logs), std::vector<std::string>{"Error.txt"}) << c.name;
    EXPECT_NE(logs[0].second.find(c.message), std::string::npos) << c.name << "\n" << logs[0].second;
    EXPECT_NE(logs[0].second.find(c.reason), std::string::npos) << c.name << "\n" << logs[0].second;
    EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 'never'"), "0") << c.name;
  }
}

// A temporary root that cannot take the run's folder is told in Ukrainian with its path.
TEST_F(PatchExecuteTest, AnUnusableTemporaryRootIsToldInUkrainian) {
  dir_.write("src/UPD1.1.0.0/001.sql", "select 1;\n");
  Pack();
  // A folder cannot be created under /proc, so each command fails when it sets up its temporary
  // folder.
  testsupport::ScopedEnv tmpdir("TMPDIR", "/proc");
  for (const char* command : {"-execute", "-plan"}) {
    std::vector<std::string> args{command};
    if (std::string(command) == "-execute") args.push_back(errors_);
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("Не вдалося створити тимчасовий каталог /proc/"), std::string::npos) << command << "\n"
                                                                                                 << r.output;
    // The message names TMPDIR, so the operator knows which setting to change.
    EXPECT_NE(r.output.find("TMPDIR"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace tarvix
