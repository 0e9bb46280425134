/*
 * Tests TdmSaveLoad against a PostgreSQL test database that has the served schema installed. Each
 * test uses the fixture's main session, connected as the test role. It drives one or more of dm's
 * row sets through open, insert or edit, post and ApplyUpdates, then checks the stored rows with
 * plain SQL read back as text. The fixture's setup order matters: the base setup runs first, then
 * the schema is installed, the logon is set, and only then does the session connect.
 */
#include "shared/dataSaveLoad.h"

#include <gtest/gtest.h>

#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "support/pg_test_env.h"
#include "support/served_schema.h"

namespace db = platform::db;
using shared::TdmSaveLoad;
using shared::TFieldKind;
using shared::TRowSet;

namespace {

class SaveLoad : public testsupport::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    // The base setup may skip the test when no database is available, or may fail; either way
    // nothing below may touch the cluster.
    if (IsSkipped() || HasFatalFailure()) return;
    // The schema must exist before the session connects and before any row set is opened, since
    // every test reads the served tables.
    testsupport::InstallServedSchema(Cluster(), Role());
    SetLogonOf(main.Session(), Role());
    main.Session().Connect();
  }

  // Runs a query on the same session and returns its value as text, so checks compare against
  // plain strings such as "1" or "1:Renamed".
  std::string Text(const std::string& sql) { return QueryText(main.Session(), sql); }
  void Exec(const std::string& sql) {
    db::Query query(main.Session(), sql);
    query.Execute();
  }

  // Declared before dm on purpose: members are built in declaration order, and dm's initializer
  // takes main.Session().
  shared::TdmMain main;
  TdmSaveLoad dm{main.Session()};
};

TEST_F(SaveLoad, ColumnKindsComeFromTheServedTable) {
  static const struct {
    const char* name;
    // A pointer to member picks which of dm's row sets a case opens, so one loop covers several
    // row sets.
    TRowSet TdmSaveLoad::*rowSet;
    const char* column;
    TFieldKind kind;
  } cases[] = {
      {"text is a character large object", &TdmSaveLoad::odsLoadDFM, "DFM", TFieldKind::Clob},
      {"bytea is a binary large object", &TdmSaveLoad::odsLoadDFM, "REPORT_ICON", TFieldKind::Blob},
      {"varchar(2000) is wide", &TdmSaveLoad::odsLoadDFM, "NOTE", TFieldKind::WideText},
      {"varchar(4000) is wide", &TdmSaveLoad::odsLoadPipeline, "SQL_TEXT", TFieldKind::WideText},
      {"varchar(255) is plain", &TdmSaveLoad::odsLoadDFM, "TITLE", TFieldKind::Plain},
      {"a number is plain", &TdmSaveLoad::odsLoadDFM, "IS_SHOW", TFieldKind::Plain},
      {"a computed column is plain", &TdmSaveLoad::odsLoadPipeline, "REPORT_ID_PIPELINE_ID", TFieldKind::Plain},
      {"a read-only row set has plain columns", &TdmSaveLoad::odsShowLog, "IS_SHOW", TFieldKind::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRowSet& rowSet = dm.*c.rowSet;
    // The row sets' queries take these variables and need them bound before they open. The test
    // reads only the column descriptions, never the rows.
    rowSet.SetVariable("dfm_id", "NONE");
    rowSet.SetVariable("i_dfm_id", "NONE");
    rowSet.Open();
    const int index = rowSet.FieldIndex(c.column);
    // ASSERT rather than EXPECT, because a missing column gives -1 and indexing Fields() with it
    // would read out of range.
    ASSERT_GE(index, 0);
    EXPECT_EQ(rowSet.Fields()[index].kind, c.kind);
  }
}

TEST_F(SaveLoad, PipelineIdIsTakenFromTheKeyWhenPosted) {
  static const struct {
    const char* name;
    const char* key;
    const char* expected;  // "" = null
  } cases[] = {
      {"report and pipeline", "12_34", "34"},
      {"only the first underscore splits", "12_34_5", "34_5"},
      {"nothing after the underscore", "12_", ""},
      {"no underscore keeps the given id", "1234", "99"},
  };
  // Opened once for all cases. Nothing is applied, so each posted row only stays pending in the
  // row set.
  dm.odsLoadPipeline.SetVariable("dfm_id", "NONE");
  dm.odsLoadPipeline.Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dm.odsLoadPipeline.Insert();
    // PIPELINE_ID is set to 99 before the key, so the "no underscore" case can show that posting
    // leaves the given id alone. "12_34_5" splits at the first underscore only and yields "34_5";
    // "12_" yields null.
    dm.odsLoadPipeline.SetFieldText("PIPELINE_ID", "99");
    dm.odsLoadPipeline.SetFieldText("REPORT_ID_PIPELINE_ID", c.key);
    dm.odsLoadPipeline.Post();
    const db::Value id = dm.odsLoadPipeline.FieldValue("PIPELINE_ID");
    EXPECT_EQ(id.AsString(), c.expected);
    // An expected "" stands for null here, so an empty but non-null string would fail this check.
    EXPECT_EQ(id.IsNull(), std::string(c.expected).empty());
  }
}

TEST_F(SaveLoad, ApplyBindsTheRowsValuesAndInsertsOrUpdates) {
  // The name holds a quote and statement text. Reading it back unchanged shows the value reaches
  // the database as a bound value, not as part of the SQL text.
  const std::string name = "O'Brien'; drop table rm_menu; --";
  TRowSet& menu = dm.odsLoadMenu;
  menu.Open();
  menu.Insert();
  // The column is named in lower case here and in upper case elsewhere; both must resolve to the
  // same field.
  menu.SetFieldText("menu_id", "M1");
  menu.SetFieldText("MENU_NAME", name);
  menu.Post();
  EXPECT_TRUE(menu.UpdatesPending());
  dm.ApplyUpdates({&menu});
  EXPECT_FALSE(menu.UpdatesPending());
  EXPECT_EQ(Text("select menu_name from rm_menu where menu_id = 'M1'"), name);

  // A second apply writes nothing again: the row is saved.
  dm.ApplyUpdates({&menu});
  // The second apply must not insert the saved row again, so the table still holds exactly one
  // row.
  EXPECT_EQ(Text("select count(*) from rm_menu"), "1");

  menu.Close();
  // Reopening re-reads the table, so the row now comes back as an existing row and the edit below
  // must go out as an update.
  menu.Open();
  EXPECT_FALSE(menu.Locate("MENU_ID", "m1"));  // exact comparison
  ASSERT_TRUE(menu.Locate("MENU_ID", "M1"));
  menu.Edit();
  menu.SetFieldText("MENU_NAME", "Renamed");
  menu.Post();
  dm.ApplyUpdates({&menu});
  // One row with the new name shows the edit updated the row in place rather than inserting a
  // second one.
  EXPECT_EQ(Text("select count(*) || ':' || min(menu_name) from rm_menu"), "1:Renamed");
}

TEST_F(SaveLoad, LinksHaveNoUpdateCall) {
  // The rows are inserted directly so the links row set has exactly one row to open for REP1.
  Exec("insert into rm_menu values ('M1', 'menu')");
  Exec("insert into rm_folder values ('F1', 'M1', 'folder')");
  Exec("insert into rm_dfm (dfm_id, title) values ('REP1', 'form')");
  Exec("insert into rmfolder_rmdfm (folder_id, dfm_id, menu_order) values ('F1', 'REP1', 5)");
  TRowSet& links = dm.odsLoadLinks;
  links.SetVariable("dfm_id", "REP1");
  links.Open();
  ASSERT_EQ(links.RowCount(), 1);
  links.Edit();
  links.SetFieldValue("MENU_ORDER", 9);
  links.Post();
  dm.ApplyUpdates({&links});
  // The edit was posted and applied, yet the stored order stays 5, because this row set writes no
  // updates.
  EXPECT_EQ(Text("select menu_order from rmfolder_rmdfm"), "5");
}

// The menu row is valid but the folder row points at a menu that does not exist. Both are applied
// in one call.
TEST_F(SaveLoad, FailedApplyThrowsAndMarksNothingSaved) {
  TRowSet& menu = dm.odsLoadMenu;
  TRowSet& folder = dm.odsLoadFolder;
  menu.Open();
  menu.Insert();
  menu.SetFieldText("MENU_ID", "M1");
  menu.SetFieldText("MENU_NAME", "menu");
  menu.Post();
  folder.Open();
  folder.Insert();
  folder.SetFieldText("FOLDER_ID", "F1");
  folder.SetFieldText("MENU_ID", "NO_SUCH_MENU");
  folder.SetFieldText("FOLDER_NAME", "folder");
  folder.Post();
  try {
    dm.ApplyUpdates({&menu, &folder});
    FAIL() << "a folder of a missing menu was written";
  } catch (const db::Error& e) {
    // 23503 is the SQL state for a foreign-key violation.
    EXPECT_EQ(e.SqlState(), "23503");
  }
  // The menu row came first and is itself valid, yet it still counts as pending: a failed apply
  // marks no row set as saved.
  EXPECT_TRUE(menu.UpdatesPending());
  EXPECT_TRUE(folder.UpdatesPending());
}

TEST_F(SaveLoad, MisuseIsAnInternalConsistencyError) {
  TRowSet& menu = dm.odsLoadMenu;
  EXPECT_THROW(menu.Insert(), shared::EAssertionFailed);  // closed
  menu.Open();
  EXPECT_THROW(menu.Edit(), shared::EAssertionFailed);  // no current row
  menu.Insert();
  try {
    menu.SetFieldText("NO_SUCH_COLUMN", "x");
    FAIL() << "an unknown column was accepted";
  } catch (const shared::EAssertionFailed& e) {
    // The message names both the row set and the unknown column.
    EXPECT_EQ(std::string(e.what()), "odsLoadMenu: Field 'NO_SUCH_COLUMN' not found");
  }
  menu.Cancel();
  // Cancel ended the insert, so there is no row in edit to write to.
  EXPECT_THROW(menu.SetFieldText("MENU_ID", "M1"), shared::EAssertionFailed);  // not editing
}

}  // namespace
