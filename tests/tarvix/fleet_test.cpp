// The fleet run and the run report: the list of targets, the report's own format, and whole
// fleets of databases on a private cluster — a failure put back while the others go on, a rerun
// that completes, the stop after a failure, a canary, unreachable targets and a signal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/served_schema.h"
#include "support/temp_dir.h"
#include "tarvix/cFleetTargets.h"
#include "tarvix/cRunReport.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

using Json = nlohmann::json;

// --- the list of targets ---

TEST(FleetTargets, EachLineBecomesTheEnvironmentOfItsRun) {
  const auto targets = ParseFleetTargets(
      "# branches\n\nbranch_1\n  host=/run/pg port=5433 dbname=shop\n"
      "postgresql://db.example:6543/east?sslmode=require\ndbname=west user=LNDR\n",
      "fleet.txt", "lndr");
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0].line, 3);
  EXPECT_EQ(targets[0].label, "001-branch_1");
  // A single bare word is taken as a libpq service name and set as PGSERVICE, and nothing is
  // unset.
  EXPECT_EQ(targets[0].environment.set, (std::vector<std::pair<std::string, std::string>>{{"PGSERVICE", "branch_1"}}));
  EXPECT_TRUE(targets[0].environment.unset.empty());

  // Leading blanks are trimmed from the stored text.
  EXPECT_EQ(targets[1].text, "host=/run/pg port=5433 dbname=shop");
  EXPECT_EQ(targets[1].label, "002-shop");
  // Keyword lines become libpq environment variables, listed in name order rather than in the
  // line's order.
  EXPECT_EQ(targets[1].environment.set, (std::vector<std::pair<std::string, std::string>>{
                                            {"PGDATABASE", "shop"}, {"PGHOST", "/run/pg"}, {"PGPORT", "5433"}}));
  // A service from the operator's environment would outrank the line.
  EXPECT_EQ(targets[1].environment.unset, std::vector<std::string>{"PGSERVICE"});

  // A URI is split the same way: host, port and database, with its sslmode parameter becoming
  // PGSSLMODE.
  EXPECT_EQ(targets[2].label, "003-east");
  EXPECT_EQ(targets[2].environment.set, (std::vector<std::pair<std::string, std::string>>{
                                            {"PGDATABASE", "east"}, {"PGHOST", "db.example"}, {"PGPORT", "6543"},
                                            {"PGSSLMODE", "require"}}));
  // The patch's own user, named in any case, is no change.
  EXPECT_EQ(targets[3].environment.set, (std::vector<std::pair<std::string, std::string>>{{"PGDATABASE", "west"}}));
}

TEST(FleetTargets, LinesThatCannotBeATargetAreRefusedWithTheirLine) {
  // Each case holds a fragment the refusal must contain and, for lines that carry a password, the
  // secret that must not appear in the refusal.
  const struct {
    const char* name;
    std::string text;
    std::string expected;  // part of the refusal
    std::string secret;    // must not be in it
  } cases[] = {
      {"a password keyword", "dbname=a\nhost=h password=Tajne1 dbname=b\n", "рядок 2: рядок містить пароль", "Tajne1"},
      {"a password in a URI", "postgresql://lndr:Tajne2@h/db\n", "рядок 1: рядок містить пароль", "Tajne2"},
      {"a password as a URI parameter", "postgresql://h/db?password=Tajne3\n", "рядок містить пароль", "Tajne3"},
      {"a URI that does not parse", "postgresql://lndr:Taj%zz@h/db\n", "рядок 1: рядок з'єднання не розібрано.", "Taj"},
      {"another user", "dbname=a user=postgres\n", "користувач postgres не той, під яким виконується патч (lndr)", ""},
      {"words that are neither", "branch one\n", "рядок 1: це не ім'я сервісу libpq", ""},
      {"an unknown keyword", "dbname=a colour=blue\n", "рядок з'єднання не розібрано: invalid connection option", ""},
      {"the same target twice", "dbname=a\ndbname=a\n", "рядок 2: ця база даних уже є в переліку", ""},
      {"nothing at all", "# none yet\n\n", "Перелік баз даних fleet.txt порожній.", ""},
  };
  for (const auto& c : cases) {
    try {
      ParseFleetTargets(c.text, "fleet.txt", "lndr");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.expected), std::string::npos) << c.name << ": " << what;
      // Even a refused line that does not parse must not have its password quoted back, not even
      // the prefix Taj.
      if (!c.secret.empty()) {
        EXPECT_EQ(what.find(c.secret), std::string::npos) << c.name << ": " << what;
      }
    }
  }
}

TEST(FleetTargets, LabelsAreSafeFileNamesInTheListsOrder) {
  // Slashes and blanks do not survive into a label, so the database name ../../etc/x still gives a
  // single file name inside the output folder. The quoted dbname is unquoted first, and a line
  // without a dbname is named after its host.
  const auto targets = ParseFleetTargets("dbname=../../etc/x\ndbname='a b/c'\nhost=/tmp\n", "f", "u");
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].label, "001-_.._etc_x");
  EXPECT_EQ(targets[1].label, "002-a_b_c");
  EXPECT_EQ(targets[2].label, "003-_tmp");
}

// --- the report's own parts ---

TEST(RunReport, ErrorListEntriesBecomeFailures) {
  // Each case pairs an error-list entry with the line, SQLSTATE and message it must yield.
  const struct {
    std::string entry;
    int line;
    std::string sqlState, message;
  } cases[] = {
      {"Error at line 4: 42P01: relation \"no_such_table\" does not exist", 4, "42P01",
       "relation \"no_such_table\" does not exist"},
      {"UPD1.1.0.0\\002.sql\r\nError at line 12: 23505: duplicate key\r\nDETAIL: Key (n)=(1) already exists.\r\n"
       "HINT: Look.\r\nCONTEXT: elsewhere",
       12, "23505", "duplicate key\nDETAIL: Key (n)=(1) already exists.\nHINT: Look."},
      {"Error at line 7: unterminated quoted string", 7, "", "unterminated quoted string"},
      {"Бібліотеку \"X.DLL\" пошкоджено\nфайл обрізано", 0, "", "Бібліотеку \"X.DLL\" пошкоджено\nфайл обрізано"},
  };
  for (const auto& c : cases) {
    // Text before "Error at line" is dropped, CRLF becomes LF, and DETAIL and HINT stay in the
    // message while CONTEXT is cut. A five-character code after the line number becomes the
    // SQLSTATE. Without it the SQLSTATE stays empty, and without the "Error at line" form the line
    // is 0 and the message is the whole entry.
    const TReportFailure f = ReportFailureOf(c.entry);
    EXPECT_EQ(f.line, c.line) << c.entry;
    EXPECT_EQ(f.sqlState, c.sqlState) << c.entry;
    EXPECT_EQ(f.message, c.message) << c.entry;
  }
}

TEST(RunReport, ReadsBackWhatItWroteAndRefusesWhatIsNoReport) {
  // The report is filled at every level (directory, file and failure) so the round trip covers the
  // nested lists too.
  TRunReport r;
  r.patchName = "АС \"Ліндар\"";
  r.patchVersion = "1.1.0.0";
  r.database = "shop";
  r.versionBefore = "1.0.9.3";
  r.versionAfter = "1.0.9.5";
  r.outcome = "failed";
  r.exitCode = 1;
  r.safetyNet = "snapshot";
  r.safetyNetFate = "restored";
  r.directories.push_back({"UPD1.0.9.5", "1.0.9.5", "2026-12-15T01:02:03.004Z", 12, "put_back", {}});
  r.directories.back().files.push_back({"UPD1.0.9.5/001.sql", "2026-12-15T01:02:03.004Z", 7, {{3, "42P07", "exists"}}});
  // Reading back the written text and writing it again must give identical text, which compares
  // every field at once.
  const TRunReport back = TRunReport::FromJson(r.ToJson());
  EXPECT_EQ(back.ToJson(), r.ToJson());
  EXPECT_EQ(back.directories.at(0).files.at(0).failures.at(0).sqlState, "42P07");

  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } refused[] = {
      {"not JSON", "{", "звіт не є JSON"},
      {"another format", R"({"format": "x"})", "це не звіт про запуск"},
      {"a later version", R"({"format": "tarvix-run-report", "format_version": 2})", "невідома версія формату звіту 2"},
      {"a missing field", R"({"format": "tarvix-run-report", "format_version": 1, "kind": "run"})",
       "немає поля \"program\""},
  };
  // Before any field is read, the text must be JSON, carry the tarvix-run-report format and a
  // format_version the reader knows (2 is refused). A missing required field is then named in the
  // refusal.
  for (const auto& c : refused) {
    try {
      TRunReport::FromJson(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// --- whole fleets on a private cluster ---

const std::string kBin = TVX_BIN_DIR;
const std::string kPackagePassword = "FLEET0PACKAGE0PASSWORD0123";
// The number of target databases, tvx_fleet_1 to tvx_fleet_4, that each test recreates.
constexpr int kTargets = 4;

class FleetConsoleTest : public testing::ServedClusterTest {
 protected:
  void SetUp() override {
    ServedClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto admin = Cluster().OpenSuperuser();
    admin->ExecuteOutsideTransaction("alter role " + Owner() + " createdb");
    // The template database is built only once per process, guarded by the static templateMade_.
    // Later tests copy their targets from it.
    if (!templateMade_) {
      admin->ExecuteOutsideTransaction("create database tvx_fleet_template owner " + Owner());
      const testsupport::PgCluster where{Cluster().Folder(), Cluster().Port(), Cluster().Superuser(), ""};
      testsupport::InstallServedSchema(where, {Owner(), Cluster().OwnerPassword(), "tvx_fleet_template"});
      auto owner = Cluster().OpenSuperuser("tvx_fleet_template");
      owner->ExecuteOutsideTransaction("insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')");
      templateMade_ = true;
    }
    ResetTargets();
  }

  // Every target at the installed version, no snapshot left, no errors folder.
  void ResetTargets() {
    auto admin = Cluster().OpenSuperuser();
    // The errors folder of an earlier run is removed first, so no earlier report can pass for this
    // run's.
    std::filesystem::remove_all(errors_);
    for (int i = 1; i <= kTargets; ++i) {
      // WITH (FORCE) ends any sessions still connected to the database, which would otherwise
      // block the drop.
      admin->ExecuteOutsideTransaction("drop database if exists " + Target(i) + " with (force)");
      admin->ExecuteOutsideTransaction("create database " + Target(i) + " template tvx_fleet_template owner " +
                                       Owner());
    }
    // Leftover safety-net snapshots are found by the tvx_snap_ prefix. The underscores are escaped
    // because LIKE takes a bare underscore as a single-character wildcard.
    platform::db::Query q(*admin, "select datname from pg_database where datname like 'tvx\\_snap\\_%'");
    q.Execute();
    std::vector<std::string> leftovers;
    for (int row = 0; row < q.RowCount(); ++row) leftovers.push_back(q.Field(row, 0).AsString());
    // The names are collected and the query's transaction is rolled back before dropping, because
    // DROP DATABASE cannot run inside a transaction block.
    admin->Rollback();
    for (const auto& name : leftovers) admin->ExecuteOutsideTransaction("drop database \"" + name + "\"");
  }

  std::string Owner() const { return Cluster().OwnerRole(); }
  static std::string Target(int i) { return "tvx_fleet_" + std::to_string(i); }
  // For example, Label(2) is 002-tvx_fleet_2, matching the label the fleet gives the second line
  // of the list.
  std::string Label(int i) const { return "00" + std::to_string(i) + "-" + Target(i); }

  // sleepSeconds: the second directory waits first (a run to interrupt).
  void Pack(int sleepSeconds = 0) {
    dir_.write("src/Init.ini", InitIni(Owner()));
    dir_.write("src/UPD1.0.9.5/001_first.sql", "create table made_by_first (n int);\ninsert into made_by_first values (1);\n");
    dir_.write("src/UPD1.1.0.0/001_second.sql",
               (sleepSeconds > 0 ? "select pg_sleep(" + std::to_string(sleepSeconds) + ");\n" : std::string()) +
                   "create table made_by_second (n int);\n");
    // The pack parameters carry the owner's login and password. Fleet later checks that this
    // password never reaches the console.
    dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                 Owner() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                 "\nPackagePassword=" + kPackagePassword + "\nIsNeedVerify=0\n");
    // tarvix-pack builds the program file program_ from the source tree and the parameters; the
    // tests then run that program.
    const auto r = platform::process::Run(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--params",
                                                                  dir_.str() + "/params.ini", "--output", program_});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
  }
  // The second directory of target i fails: what it creates is there already.
  void Break(int i) { Execute(i, "create table made_by_second (n int)"); }
  // Drops the table that blocks the second directory, so a rerun can create it.
  void Mend(int i) { Execute(i, "drop table made_by_second"); }
  void Execute(int i, const std::string& sql) {
    auto owner = Cluster().OpenSuperuser(Target(i));
    // Connects as superuser, then switches to the owner role so that the table is created and
    // owned by that role.
    owner->ExecuteOutsideTransaction("set role " + Owner());
    owner->ExecuteOutsideTransaction(sql);
  }
  // Writes one dbname line per target, appends any extra lines, and returns the path written.
  std::string TargetsFile(const std::string& extra = {}) {
    std::string text = "# the fleet of the test\n";
    for (int i = 1; i <= kTargets; ++i) text += "dbname=" + Target(i) + "\n";
    return dir_.write("targets.txt", text + extra);
  }
  platform::process::Result Fleet(const std::vector<std::string>& options) {
    // The command line is -fleet, the targets list and the errors folder, followed by the test's
    // options.
    std::vector<std::string> args = {"-fleet", dir_.str() + "/targets.txt", errors_};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = platform::process::Run(program_, args);
    // Every fleet run also checks that the owner's password never appears in the console output.
    EXPECT_EQ(r.output.find(Cluster().OwnerPassword()), std::string::npos) << "password on the console";
    return r;
  }
  std::string VersionOf(int i) {
    auto admin = Cluster().OpenSuperuser(Target(i));
    platform::db::Query q(*admin, "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'");
    q.Execute();
    return q.RowCount() == 0 ? "<none>" : q.Field(0, 0).AsString();
  }
  bool HasTable(int i, const std::string& table) {
    auto admin = Cluster().OpenSuperuser(Target(i));
    platform::db::Query q(*admin, "select count(*) from pg_tables where tablename = :t");
    q.SetVariable("t", table);
    q.Execute();
    return q.Field(0, 0).AsInt() != 0;
  }
  std::vector<std::string> Snapshots() {
    auto admin = Cluster().OpenSuperuser();
    platform::db::Query q(*admin, "select datname from pg_database where datname like 'tvx\\_snap\\_%'");
    q.Execute();
    std::vector<std::string> names;
    for (int row = 0; row < q.RowCount(); ++row) names.push_back(q.Field(row, 0).AsString());
    return names;
  }
  // fleet.json is the summary that the fleet run writes into the errors folder.
  Json Summary() { return Json::parse(testsupport::ReadFile(errors_ + "/fleet.json")); }
  // Summary entries follow the list's order, so target i is at index i - 1.
  static Json Entry(const Json& summary, int i) { return summary.at("targets").at(i - 1); }
  // The file holds what the documented schema allows.
  static void ExpectValid(const std::string& file, const std::string& schema) {
    // Validates the file with Python's jsonschema against the schema in the source docs folder. A
    // nonzero exit means validation failed, and the output carries the validator's message.
    const auto r = platform::process::Run(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, jsonschema\n"
         "jsonschema.Draft202012Validator(json.load(open(sys.argv[2]))).validate(json.load(open(sys.argv[1])))",
         file, testsupport::SourceFolder() + "/docs/" + schema});
    EXPECT_EQ(r.exitCode, 0) << file << " against " << schema << ":\n" << r.output << r.failure;
  }

  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string errors_ = dir_.str() + "/errors";
  // Static, so the template made by the first test is reused by the following ones.
  static inline bool templateMade_ = false;
};

TEST_F(FleetConsoleTest, AFailureIsPutBackWhileTheOthersGoOnAndARerunCompletesTheFleet) {
  Pack();
  // Target 2 already has made_by_second, so its second directory fails after the first has
  // committed.
  Break(2);
  TargetsFile();
  // Two targets run at a time, and -keep-going lets the others still start after target 2 fails.
  auto r = Fleet({"-parallel", "2", "-keep-going"});
  // Exit code 1 means the run went through but a target failed. A run where nothing could start
  // gives 2, as a later test shows.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (const int i : {1, 3, 4}) EXPECT_EQ(VersionOf(i), "1.1.0.0") << Target(i);
  // The first directory of the failed one had committed: its snapshot put it back.
  EXPECT_EQ(VersionOf(2), "1.0.9.3");
  EXPECT_FALSE(HasTable(2, "made_by_first"));
  // No tvx_snap_ database remains after the run, not even the one that was restored.
  EXPECT_EQ(Snapshots(), std::vector<std::string>{});
  // The counter reaches 4/4, so every target was reported.
  EXPECT_NE(r.output.find("[4/4] "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(Label(2) + "  1.0.9.3 → 1.0.9.3  не вдалося, базу даних повернуто до знімка"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("(подробиці: " + Label(2) + ".log)"), std::string::npos) << r.output;
  // The summary counts are, in order: updated, already at the patch version, and failed.
  EXPECT_NE(r.output.find("Підсумок: оновлено 3, вже на версії патча 0, не вдалося 1"), std::string::npos) << r.output;

  Json summary = Summary();
  EXPECT_EQ(summary.at("exit_code"), 1);
  EXPECT_EQ(summary.at("counts").at("done"), 3);
  EXPECT_EQ(Entry(summary, 2).at("result"), "failed");
  EXPECT_EQ(Entry(summary, 2).at("safety_net_fate"), "restored");
  // The failed target's error archive is named after its label.
  EXPECT_EQ(Entry(summary, 2).at("error_archive"), Label(2) + ".errors.zip");
  EXPECT_EQ(Entry(summary, 1).at("result"), "done");
  ExpectValid(errors_ + "/fleet.json", "fleet-report.schema.json");

  // The failed target's own report names the file, the line and what the server said.
  const Json report = Json::parse(testsupport::ReadFile(errors_ + "/" + Label(2) + ".json"));
  ExpectValid(errors_ + "/" + Label(2) + ".json", "run-report.schema.json");
  ExpectValid(errors_ + "/" + Label(1) + ".json", "run-report.schema.json");
  EXPECT_EQ(report.at("outcome"), "failed");
  EXPECT_EQ(report.at("exit_code"), 1);
  EXPECT_EQ(report.at("target").at("database"), Target(2));
  EXPECT_EQ(report.at("target").at("user"), Owner());
  EXPECT_EQ(report.at("safety_net").at("kind"), "snapshot");
  // There is one entry per version directory. The committed first directory is put_back by the
  // snapshot, and the failing second one is rolled_back.
  ASSERT_EQ(report.at("directories").size(), 2u);
  EXPECT_EQ(report.at("directories").at(0).at("outcome"), "put_back");
  const Json& failed = report.at("directories").at(1);
  EXPECT_EQ(failed.at("outcome"), "rolled_back");
  EXPECT_EQ(failed.at("files").at(0).at("name"), "UPD1.1.0.0/001_second.sql");
  // The rollback's own note is no failure of the file.
  ASSERT_EQ(failed.at("files").at(0).at("failures").size(), 1u) << failed.dump(2);
  const Json& failure = failed.at("files").at(0).at("failures").at(0);
  // The CREATE TABLE is on the first line of the SQL file because Pack() without a sleep adds
  // nothing before it. 42P07 is PostgreSQL's code for a table that already exists.
  EXPECT_EQ(failure.at("line"), 1);
  EXPECT_EQ(failure.at("sqlstate"), "42P07");
  EXPECT_NE(failure.at("message").get<std::string>().find("\"made_by_second\" already exists"), std::string::npos);
  // The target's report must not hold the owner's password either.
  EXPECT_EQ(testsupport::ReadFile(errors_ + "/" + Label(2) + ".json").find(Cluster().OwnerPassword()),
            std::string::npos);

  // The same command again, once the cause is mended, completes the fleet.
  Mend(2);
  r = Fleet({"-parallel", "2", "-keep-going"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (int i = 1; i <= kTargets; ++i) EXPECT_EQ(VersionOf(i), "1.1.0.0") << Target(i);
  summary = Summary();
  EXPECT_EQ(Entry(summary, 1).at("result"), "already_done");
  EXPECT_EQ(Entry(summary, 2).at("result"), "done");
  // Nothing of the earlier failure passes for this run's.
  EXPECT_EQ(Json::parse(testsupport::ReadFile(errors_ + "/" + Label(2) + ".json")).at("outcome"), "succeeded");
  EXPECT_EQ(summary.at("exit_code"), 0);
  // One target updated (target 2) and three already at the patch version.
  EXPECT_NE(r.output.find("Підсумок: оновлено 1, вже на версії патча 3, не вдалося 0"), std::string::npos) << r.output;
}

TEST_F(FleetConsoleTest, AFailureStopsNewStartsAndAFailedCanaryStopsTheRest) {
  Pack();
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* said;
  } cases[] = {
      {"one at a time, without -keep-going", {"-parallel", "1"}, "Після невдачі нові бази даних не починаються"},
      {"a canary, even with -keep-going", {"-canary", "1", "-keep-going"}, "Перші бази даних (-canary 1) оновлено не всі"},
  };
  // Each case starts from fresh targets with target 1 broken, so that the first target fails.
  for (const auto& c : cases) {
    ResetTargets();
    Break(1);
    TargetsFile();
    // With -parallel 1 and no -keep-going, the failure stops any new target from starting. With
    // -canary 1, the first target is a canary whose failure stops the rest even under -keep-going.
    const auto r = Fleet(c.options);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << "\n" << r.output;
    const Json summary = Summary();
    EXPECT_EQ(Entry(summary, 1).at("result"), "failed") << c.name;
    for (int i = 2; i <= kTargets; ++i) {
      EXPECT_EQ(Entry(summary, i).at("result"), "skipped") << c.name << " " << Target(i);
      // A skipped target gets no log, so its log entry is null.
      EXPECT_EQ(Entry(summary, i).at("log"), nullptr) << c.name;
      EXPECT_EQ(VersionOf(i), "1.0.9.3") << c.name << " " << Target(i);
      EXPECT_FALSE(HasTable(i, "made_by_first")) << c.name;
    }
    // Every target after the first is skipped and left untouched at 1.0.9.3.
    EXPECT_EQ(summary.at("counts").at("skipped"), kTargets - 1) << c.name;
  }
}

TEST_F(FleetConsoleTest, TargetsThatCannotStartAndListsThatAreRefused) {
  Pack();
  // No such database, and a server that is not there.
  dir_.write("targets.txt", "dbname=tvx_fleet_missing\nhost=" + dir_.str() + " port=1 dbname=" + Target(1) + "\n");
  auto r = Fleet({"-keep-going"});
  // Exit code 2 means no target could start. A missing database and a host folder with no server
  // on port 1 both end as not_started.
  EXPECT_EQ(r.exitCode, 2) << r.output;
  Json summary = Summary();
  EXPECT_EQ(Entry(summary, 1).at("result"), "not_started");
  EXPECT_EQ(Entry(summary, 2).at("result"), "not_started");
  EXPECT_EQ(summary.at("exit_code"), 2);
  // A target that never started still gets a log carrying the server's message, and a report that
  // is valid under the run-report schema.
  const std::string log = testsupport::ReadFile(errors_ + "/001-tvx_fleet_missing.log");
  EXPECT_NE(log.find("database \"tvx_fleet_missing\" does not exist"), std::string::npos) << log;
  ExpectValid(errors_ + "/001-tvx_fleet_missing.json", "run-report.schema.json");
  EXPECT_EQ(VersionOf(1), "1.0.9.3");

  // One unreachable among reachable ones: the others are updated, the fleet is not complete.
  TargetsFile("dbname=tvx_fleet_missing\n");
  r = Fleet({"-keep-going"});
  // Exit code 1: the four reachable targets are updated, but the missing fifth leaves the fleet
  // incomplete.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (int i = 1; i <= kTargets; ++i) EXPECT_EQ(VersionOf(i), "1.1.0.0") << Target(i) << "\n" << r.output;

  // Lists and options refused before any target starts must give exit code 2 and write no
  // fleet.json.
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> options;
    const char* said;
  } refused[] = {
      {"a password in the list", "dbname=" + Target(1) + "\ndbname=x password=" + Cluster().OwnerPassword() + "\n", {},
       "рядок 2: рядок містить пароль"},
      {"a cluster backup", "dbname=" + Target(1) + "\n", {"-backup"}, "Резервна копія всього кластера"},
      {"a parallelism of none", "dbname=" + Target(1) + "\n", {"-parallel", "0"}, "Після -parallel вкажіть ціле число"},
      {"a list that is not there", "", {}, "targets.txt"},
  };
  for (const auto& c : refused) {
    std::filesystem::remove_all(errors_);
    std::filesystem::remove(dir_.str() + "/targets.txt");
    // The errors folder and the list are cleared on each pass. An empty list field leaves
    // targets.txt absent, for the case of a missing list.
    if (!c.list.empty()) dir_.write("targets.txt", c.list);
    r = Fleet(c.options);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(errors_ + "/fleet.json")) << c.name << ": nothing started";
  }
}

TEST_F(FleetConsoleTest, ASignalStartsNoNewTargetAndPutsTheRunningOnesBack) {
  // Pack(30) makes the second directory sleep 30 seconds, which gives a window to send the signal
  // in.
  Pack(30);
  TargetsFile();
  // Starts the fleet without waiting for it and sends its console output to fleet.out.
  testsupport::ChildProcess fleet({program_, "-fleet", dir_.str() + "/targets.txt", errors_, "-parallel", "2"},
                                  dir_.str() + "/fleet.out");
  // Both running targets are inside their second directory (the sleep), their first committed.
  auto admin = Cluster().OpenSuperuser();
  int sleeping = 0;
  // Polls every 50 ms, for at most 600 tries (about 30 s), until two sessions are running the
  // sleep. Clearing the stats snapshot makes each poll see fresh pg_stat_activity rows, and the
  // rollback ends the poll's transaction.
  for (int attempt = 0; attempt < 600 && sleeping < 2; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::db::Query(*admin, "select pg_stat_clear_snapshot()").Execute();
    platform::db::Query q(*admin, "select count(*) from pg_stat_activity where query like 'select pg_sleep(30)%'");
    q.Execute();
    sleeping = static_cast<int>(q.Field(0, 0).AsInt());
    admin->Rollback();
  }
  ASSERT_EQ(sleeping, 2) << testsupport::ReadFile(dir_.str() + "/fleet.out");
  ::kill(fleet.pid(), SIGTERM);
  ASSERT_TRUE(fleet.WaitForExit(std::chrono::seconds(60))) << testsupport::ReadFile(dir_.str() + "/fleet.out");
  const std::string out = testsupport::ReadFile(dir_.str() + "/fleet.out");
  ASSERT_TRUE(WIFEXITED(fleet.status())) << out;
  // After the signal, the run ends with exit code 1.
  EXPECT_EQ(WEXITSTATUS(fleet.status()), 1) << out;
  EXPECT_NE(out.find("Отримано сигнал завершення"), std::string::npos) << out;
  const Json summary = Summary();
  for (const int i : {1, 2}) {
    // The two running targets are interrupted and restored from their snapshots, which also
    // removes made_by_first.
    EXPECT_EQ(Entry(summary, i).at("result"), "interrupted") << Target(i);
    EXPECT_EQ(Entry(summary, i).at("safety_net_fate"), "restored") << Target(i);
    EXPECT_EQ(VersionOf(i), "1.0.9.3") << Target(i);
    EXPECT_FALSE(HasTable(i, "made_by_first")) << Target(i);
  }
  for (const int i : {3, 4}) {
    // No new target starts after the signal, so targets 3 and 4 are skipped.
    EXPECT_EQ(Entry(summary, i).at("result"), "skipped") << Target(i);
    EXPECT_EQ(VersionOf(i), "1.0.9.3") << Target(i);
  }
  EXPECT_EQ(Snapshots(), std::vector<std::string>{});
  ExpectValid(errors_ + "/fleet.json", "fleet-report.schema.json");
}

TEST_F(FleetConsoleTest, APlanReportListsWhatARunWouldDo) {
  Pack();
  // The plan's target database comes from PGDATABASE, which is set for this test only.
  testsupport::ScopedEnv database("PGDATABASE", Target(1).c_str());
  const std::string file = dir_.str() + "/plan.json";
  // With -plan, -report writes a plan report to the given file instead of running the patch.
  const auto r = platform::process::Run(program_, {"-plan", "-report", file});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectValid(file, "run-report.schema.json");
  const Json plan = Json::parse(testsupport::ReadFile(file));
  EXPECT_EQ(plan.at("kind"), "plan");
  EXPECT_EQ(plan.at("outcome"), "planned");
  EXPECT_EQ(plan.at("version_before"), "1.0.9.3");
  EXPECT_EQ(plan.at("version_after"), "1.1.0.0");
  ASSERT_EQ(plan.at("directories").size(), 2u);
  EXPECT_EQ(plan.at("directories").at(1).at("files").at(0).at("name"), "UPD1.1.0.0/001_second.sql");
  // Making the plan changes nothing: target 1 stays at 1.0.9.3.
  EXPECT_EQ(VersionOf(1), "1.0.9.3");
}

}  // namespace
}  // namespace tarvix
