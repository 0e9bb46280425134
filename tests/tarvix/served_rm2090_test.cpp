// The report module's 2.0.9.0 update script, run from the state before it the way the
// report-module patch program runs it: the script runner on a session of the schema owner.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "support/pg_test_env.h"
#include "support/served_schema.h"

namespace {

namespace db = platform::db;

class ServedRm2090 : public testsupport::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::InstallServedSchema(Cluster(), Role(), testsupport::ServedState::BeforeRm2090);
    SetLogonOf(session_, Role());
    session_.Connect();
    Exec("insert into dict_setting values ('PROGRAM_VERSION_RM', '2.0.8.0')");
    session_.Commit();
  }

  void TearDown() override {
    session_.Disconnect();
    PgTest::TearDown();
  }

  bool RunUpdate() {
    // The script is read from disk on every call. Execute returns false once any statement has
    // failed, which the failure test expects together with an ErrorCount of 1.
    script_.SetText(platform::fs::ReadFile(testsupport::Rm2090ScriptPath()));
    return script_.Execute();
  }

  // Runs sql in session_'s current transaction; the caller decides when to commit.
  void Exec(const std::string& sql) { db::Query(session_, sql).Execute(); }

  // The first column of every row, joined with ",".
  std::string List(const std::string& sql) {
    db::Query query(session_, sql);
    query.Execute();
    // With no rows the result is an empty string; rows 'a' and 'b' give "a,b". Boolean columns
    // come back as "1", which several expected values below rely on.
    std::string out;
    for (int row = 0; row < query.RowCount(); ++row) {
      if (row > 0) out += ",";
      out += query.Field(row, 0).AsString();
    }
    return out;
  }

  // Line number in the script of the first line starting with text, after the line holding
  // `after`.
  static int ScriptLine(const std::string& text, const std::string& after) {
    std::istringstream lines(platform::fs::ReadFile(testsupport::Rm2090ScriptPath()));
    std::string line;
    bool passed = after.empty();
    for (int number = 1; std::getline(lines, line); ++number) {
      if (!passed) {
        passed = line.find(after) != std::string::npos;
      } else if (line.rfind(text, 0) == 0) {
        return number;
      }
    }
    return 0;
  }

  db::Session session_;
  // script_ is declared after session_, so session_ is already constructed when script_ is bound
  // to it.
  db::Script script_{session_};
};

TEST_F(ServedRm2090, BringsTheModuleTo2090) {
  // The author goes in user_name, the column the update is expected to turn into login; the cases
  // below check that 'ANNA' survives the rename.
  Exec("insert into rm_dfm (dfm_id, title, user_name, menu_order) values ('OLD', 'Old form', 'ANNA', 3)");
  Exec("insert into rm_report (report_id, menu_caption, dfm_id) values ('R1', 'Section', 'OLD')");
  Exec(
      "insert into rm_variables (variable_id, var_field, sql_text) values ('V1', 'grantee', 'select 1'), "
      "('V2', 'amount', null)");
  session_.Commit();

  // On failure the script's own output is printed, to show which statement broke.
  ASSERT_TRUE(RunUpdate()) << script_.OutputText();
  EXPECT_EQ(script_.ErrorCount(), 0);
  session_.Commit();

  static const struct {
    const char* name;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"version", "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_RM'", "2.0.9.0"},
      {"form columns",
       "select attname from pg_attribute where attrelid = 'rm_dfm'::regclass and not attisdropped "
       "and attname in ('login', 'user_name', 'menu_order')",
       "login"},
      {"author kept under the new name", "select login from rm_dfm where dfm_id = 'OLD'", "ANNA"},
      {"log columns",
       "select attname from pg_attribute where attrelid = 'rm_log'::regclass and not attisdropped "
       "and attname in ('login', 'user_name')",
       "login"},
      {"form triggers", "select tgname from pg_trigger where tgrelid = 'rm_dfm'::regclass and not tgisinternal",
       "tbiu_rm_dfm"},
      {"relation types",
       "select relation_type_id || ':' || relation_type_name from rm_relation_type order by relation_type_id",
       "-1:менше,1:більше"},
      {"tree node types", "select treenode_type_id || ':' || treenode_type_name from treenode_type order by 1",
       "120:Розділ звіту,124:Пункт меню"},
      {"every message names a constraint of the schema",
       "select count(*) > 0 and count(*) = count(c.conname) from dict_error_constraint d "
       "left join pg_constraint c on c.conname = d.constraint_name",
       "1"},
      {"read-only role reads the new tables",
       "select has_table_privilege(lower('um_' || current_user || '_report_ro'), 'rm_relation_type', 'select') "
       "and has_table_privilege(lower('um_' || current_user || '_report_ro'), 'rm_variables_relation', 'select')",
       "1"},
      {"report package, one routine each",
       "select proname from pg_proc where pronamespace = 'pck_report'::regnamespace order by proname",
       "clear_empty_blob,dfm_link_insert,folder_access_insert,folder_access_update,folder_insert,folder_update,"
       "form_delete_all,form_insert,form_update,menu_insert,menu_update,pipeline_insert,pipeline_update,"
       "query_variables_insert,query_variables_update,report_access_insert,report_access_update,report_insert,"
       "report_update,variables_insert,variables_relation_delete,variables_relation_insert,"
       "variables_relation_update,variables_update"},
      {"log package", "select proname from pg_proc where pronamespace = 'pck_report_log'::regnamespace order by 1",
       "clear_log,report_start,write_log"},
  };
  // List joins each query's first column, and the result is compared with the expected text; the
  // case name labels any mismatch.
  for (const auto& c : cases) EXPECT_EQ(List(c.sql), c.expected) << c.name;

  // Authorless forms are credited to the saving user, today; the old change log is not fed.
  Exec("insert into rm_dfm (dfm_id, title) values ('NEW', 'New form')");
  // A form saved with an explicit login keeps it; only a missing login is filled in.
  Exec("insert into rm_dfm (dfm_id, title, login) values ('GIVEN', 'Given form', 'REPORTS')");
  EXPECT_EQ(List("select login = current_user and report_date::date = current_date from rm_dfm "
                 "where dfm_id = 'NEW'"),
            "1");
  EXPECT_EQ(List("select login from rm_dfm where dfm_id = 'GIVEN'"), "REPORTS");
  EXPECT_EQ(List("select count(*) from log_rm_dfm where dfm_id in ('NEW', 'GIVEN')"), "0");

  const std::string grantees = List("select sql_text from rm_variables where variable_id = 'V1'");
  // V1's sql_text is itself run as a query, and it must list ALL followed by the current user's
  // read-only report role.
  EXPECT_EQ(List(grantees), "ALL," + List("select lower('um_' || current_user || '_report_ro')"));

  // A form's reports can still be emptied when their variables are related.
  Exec(
      "call pck_report.variables_relation_insert(i_rm_variablesrelation_id => 'VR1', i_report_id => 'R1', "
      "i_relation_type_id => 1, i_variable_id_1 => 'V1', i_variable_id_2 => 'V2')");
  // form_delete_all on OLD must succeed even though VR1 ties R1's variables together, and it must
  // leave no relation rows.
  Exec("call pck_report.form_delete_all(i_dfm_id => 'OLD')");
  EXPECT_EQ(List("select count(*) from rm_variables_relation"), "0");
}

// Each case breaks the schema in one way and says where and how the script must then fail;
// afterLine lets ScriptLine find the right occurrence of the statement's first line.
struct FailureCase {
  const char* name;
  const char* breakSql;   // run as the schema owner before the update
  const char* statement;  // the failing statement's first line
  const char* afterLine;  // a line of the script before it
  const char* sqlState;
  const char* messagePart;
};

const FailureCase kFailureCases[] = {
    {"OldFormTriggerMissing", "drop trigger taiud_rm_dfm on rm_dfm", "DROP TRIGGER taiud_rm_dfm",
     "250_DROP_TAIUD_RM_DFM", "42704", "taiud_rm_dfm"},
    {"RoutineDoesNotCompile",
     "create function broken_routine() returns integer language plpgsql as $$ begin selec 1; end $$", "DO $$",
     "999_RECOMPILE_SCHEMA", "P0001", "broken_routine"},
};

// gtest uses this overload to print a parameter, so failures show the case name rather than the
// struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ServedRm2090Failure : public ServedRm2090, public ::testing::WithParamInterface<FailureCase> {};

// A failing statement is reported alone; the script runs on to its end, and the version stamp
// stays open for the caller to roll back.
TEST_P(ServedRm2090Failure, ReportsTheStatementAndRunsToTheEnd) {
  const FailureCase& c = GetParam();
  // With check_function_bodies off, the RoutineDoesNotCompile case can create a plpgsql function
  // whose body does not parse. The set local lasts until the commit below.
  Exec("set local check_function_bodies = off");
  Exec(c.breakSql);
  session_.Commit();

  EXPECT_FALSE(RunUpdate());
  // Exactly one failure is allowed: the broken statement alone, with nothing after it failing as a
  // result.
  ASSERT_EQ(script_.ErrorCount(), 1) << script_.OutputText();
  const int line = ScriptLine(c.statement, c.afterLine);
  ASSERT_NE(line, 0);
  // Only failed outcomes are checked, each one against the expected line, SQLSTATE and message
  // text.
  for (const db::ScriptOutcome& outcome : script_.Outcomes()) {
    if (!outcome.failed) continue;
    EXPECT_EQ(outcome.line, line);
    EXPECT_EQ(outcome.sqlState, c.sqlState);
    EXPECT_NE(outcome.message.find(c.messagePart), std::string::npos) << outcome.message;
  }
  // The last outcome shows that the script ran on past the failure to its final statement, an
  // update of one row.
  EXPECT_EQ(script_.Outcomes().back().tag, "UPDATE 1");

  // Rolling back the script's open transaction must bring the stamp back to the committed 2.0.8.0.
  session_.Rollback();
  EXPECT_EQ(List("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_RM'"), "2.0.8.0");
}

// Each instance is named after its case, e.g.
// Cases/ServedRm2090Failure.ReportsTheStatementAndRunsToTheEnd/OldFormTriggerMissing.
INSTANTIATE_TEST_SUITE_P(Cases, ServedRm2090Failure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
