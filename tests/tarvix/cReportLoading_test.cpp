/*
 * Tests drive TReportLoading end to end. Each fixture test builds a zip bundle in memory with
 * Bundle and imports it through the fixture's session into a schema installed for that test. It
 * then checks the written rows with List or Text queries, along with the messages, errors and
 * dialog calls the import produced. The fixture swaps RecordingDialogs in as the message dialog
 * backend in SetUp and restores the previous backend in TearDown, so dialogs are recorded, not
 * shown. Two plain tests check the count text and broken bundles without any schema.
 */
#include "tarvix/cReportLoading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/db_session.h"
#include "platform/process.h"
#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "support/pg_test_env.h"
#include "support/served_schema.h"
#include "support/temp_dir.h"

namespace db = platform::db;
using tarvix::TReportLoading;

namespace {

// Lines of a Main.txt as the exporter writes them.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  // Every line, the last included, ends with CRLF: {"A=1", "B"} gives "A=1\r\nB\r\n", and an empty
  // list gives an empty string.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A bundle assembled in the test; entry names with "/" or "\".
class Bundle {
 public:
  // Info.txt gets one section per listed form, a "[name]" header followed by TITLE=name, so
  // {"REP1"} gives "[REP1]\r\nTITLE=REP1\r\n". Listing a form does not put its contents in the
  // bundle; AddForm or Add must do that.
  explicit Bundle(std::initializer_list<std::string> forms) {
    std::string info;
    for (const std::string& form : forms) info += "[" + form + "]\r\nTITLE=" + form + "\r\n";
    Add("Info.txt", info);
  }

  Bundle& Add(const std::string& name, std::string content) {
    // files_ is a map, so a second Add under the same name replaces the first. Tests rely on this
    // to overwrite a Main.txt that AddForm wrote, for instance to set IS_SHOW=7 or a new title.
    files_[name] = std::move(content);
    return *this;
  }
  // Removing a name that is not present leaves the bundle unchanged.
  void Remove(const std::string& name) { files_.erase(name); }

  // A form with one report, one pipeline ("<report>_<pipeline>") and one variable.
  Bundle& AddForm(const std::string& form, const std::string& report, const std::string& pipeline,
                  const std::string& variable) {
    Add(form + "/Main.txt", Lines({"DFM_ID=" + form, "TITLE=Form " + form, "IS_SHOW=1", "IS_LOG=0"}));
    Add(form + "/Reports/" + report + "/Main.txt",
        Lines({"REPORT_ID=" + report, "MENU_CAPTION=Report " + report, "DFM_ID=" + form}));
    // Report "11" with pipeline "21" gives the directory "11_21" and the line
    // REPORT_ID_PIPELINE_ID=11_21.
    const std::string key = report + "_" + pipeline;
    Add(form + "/Pipelines/" + key + "/Main.txt",
        Lines({"PIPELINE_ID=" + pipeline, "REPORT_ID=" + report, "PIPELINE_NAME=pl" + pipeline,
               "REPORT_ID_PIPELINE_ID=" + key}));
    Add(form + "/Pipelines/" + key + "/SQL_TEXT.txt", "select 1 from dual");
    Add(form + "/Variables/" + variable + "/Main.txt",
        Lines({"VARIABLE_ID=" + variable, "VAR_TITLE=Variable " + variable, "IS_VISIBLE=1"}));
    return *this;
  }

  Bundle& AddMenuAndFolder(const std::string& form, const std::string& menu, const std::string& folder) {
    Add(form + "/Menu/" + menu + "/Main.txt", Lines({"MENU_ID=" + menu, "MENU_NAME=Menu " + menu}));
    Add(form + "/Folder/" + folder + "/Main.txt",
        Lines({"FOLDER_ID=" + folder, "MENU_ID=" + menu, "FOLDER_NAME=Folder " + folder}));
    return *this;
  }

  std::string Bytes() const {
    // The archive is written to a file in a TempDir scoped to this call, committed, and then read
    // back as bytes. Entries go in the map's sorted name order.
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "bundle.rbz").string();
    platform::zip::Writer writer(path);
    for (const auto& [name, content] : files_) writer.AddMemory(name, content);
    writer.Commit();
    return testsupport::ReadFile(path);
  }

 private:
  // Entry name to entry content.
  std::map<std::string, std::string> files_;
};

// One recorded backend call; kind names the method that was called.
struct DialogCall {
  std::string kind;  // "message" or "error"
  std::string caption;
  std::string text;
  std::string details;
};

// Appends each call to a vector owned by the test fixture, which must outlive this backend.
class RecordingDialogs final : public shared::IMessageDlgBackend {
 public:
  explicit RecordingDialogs(std::vector<DialogCall>& calls) : calls_(calls) {}
  std::int32_t ShowMessage(const std::string& text, shared::TMsgDlgKind, const shared::TMsgBtnInfoArray&,
                           const std::string& caption) override {
    calls_.push_back({"message", caption, text, {}});
    // Answering mrOk lets code that waits on a button carry on as if OK had been pressed.
    return shared::mrOk;
  }
  void ShowMemo(const std::string& caption, const std::string& text) override {
    calls_.push_back({"memo", caption, text, {}});
  }
  void ShowError(const std::string& caption, const std::string& message, const std::string& details) override {
    calls_.push_back({"error", caption, message, details});
  }

 private:
  std::vector<DialogCall>& calls_;
};

class ReportLoading : public testsupport::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    // When the database environment skips or fails the test, SetUp stops here with installed_
    // still false. TearDown then leaves the dialog backend alone, because it was never replaced.
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::InstallServedSchema(Cluster(), Role());
    SetLogonOf(main.Session(), Role());
    main.Session().Connect();
    // The returned previous backend is kept so TearDown can put it back.
    previousDialogs_ = shared::SetMessageDlgBackend(std::make_unique<RecordingDialogs>(dialogs));
    installed_ = true;
  }

  void TearDown() override {
    // The dialog backend is restored only if SetUp got this far, but the session is disconnected
    // in every case.
    if (installed_) shared::SetMessageDlgBackend(std::move(previousDialogs_));
    main.Session().Disconnect();
    PgTest::TearDown();
  }

  void Import(const std::string& bundle) {
    // The loader takes a pointer to the bundle bytes, which stay alive for the whole scope of this
    // call. messages and errors accumulate across imports unless a test clears them.
    TReportLoading loading(&bundle, main.Session());
    loading.Import(messages, errors);
  }

  void Exec(const std::string& sql) {
    db::Query query(main.Session(), sql);
    query.Execute();
  }
  std::string Text(const std::string& sql) { return QueryText(main.Session(), sql); }
  // The first column of every row, joined with ",".
  std::string List(const std::string& sql) {
    db::Query query(main.Session(), sql);
    query.Execute();
    std::string joined;
    // Rows "11" and "12" give "11,12"; no rows give an empty string.
    for (int row = 0; row < query.RowCount(); ++row) joined += (row ? "," : "") + query.Field(row, 0).AsString();
    return joined;
  }

  shared::TdmMain main;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<DialogCall> dialogs;

 private:
  std::unique_ptr<shared::IMessageDlgBackend> previousDialogs_;
  bool installed_ = false;
};

TEST_F(ReportLoading, WritesEveryFormAndCountsThem) {
  // The folder of REP1 hangs in the menu of REP2 and REP2 links into REP1's folder: menus and
  // folders of all forms go in before any form.
  Bundle bundle{"REP1", "REP2"};
  bundle.AddForm("REP1", "11", "21", "31").AddForm("REP2", "12", "22", "32");
  bundle.Add("REP1/Folder/F1/Main.txt", Lines({"FOLDER_ID=F1", "MENU_ID=M2", "FOLDER_NAME=Folder"}));
  bundle.Add("REP2/Menu/M2/Main.txt", Lines({"MENU_ID=M2", "MENU_NAME=Menu"}));
  // REP2's link entry points at F1, which REP1 carries. REP1 has no link entry, so its link comes
  // from its own folder, which gives the two rows checked in the last case.
  bundle.Add("REP2/Links/5/Main.txt", Lines({"RMFOLDER_RMDFM_ID=5", "FOLDER_ID=F1", "DFM_ID=REP2"}));
  // The directory name is not taken as data here; the REPORT_ID and VARIABLE_ID lines name the
  // report and the variable.
  bundle.Add("REP1/Query-Variables/REP1_11_31/Main.txt",
             Lines({"VARIABLE_ID=31", "REPORT_ID=11", "CAPTION=Date", "VARIABLE_ORDER=1"}));
  Import(bundle.Bytes());

  EXPECT_EQ(messages, std::vector<std::string>{"Імпортовано 2 звіти\r\n"});
  // gtest evaluates the streamed message only when the check fails, so front() is called only on a
  // non-empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(dialogs.empty());
  // Neither bundle gives IS_READ_ONLY, so the read-only case checks the value a new form row gets.
  static const struct {
    const char* name;
    const char* sql;
    const char* expected;
  } cases[] = {
      {"menus", "select menu_id from rm_menu order by 1", "M2"},
      {"folders", "select folder_id || '>' || menu_id from rm_folder", "F1>M2"},
      {"forms", "select dfm_id || ':' || title from rm_dfm order by 1", "REP1:Form REP1,REP2:Form REP2"},
      {"read-only defaults to 0", "select is_read_only from rm_dfm order by dfm_id", "0,0"},
      {"reports", "select report_id || '>' || dfm_id from rm_report order by 1", "11>REP1,12>REP2"},
      {"pipelines", "select pipeline_id || '>' || report_id from rm_pipeline order by 1", "21>11,22>12"},
      {"variables", "select variable_id from rm_variables order by 1", "31,32"},
      {"query variables", "select report_id || '>' || variable_id || ':' || caption from rm_query_variables",
       "11>31:Date"},
      {"links: REP1 by its folder, REP2 by its entry",
       "select dfm_id || '>' || folder_id from rmfolder_rmdfm order by 1", "REP1>F1,REP2>F1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List(c.sql), c.expected);
  }

  // Nothing is committed: another session sees no form.
  db::Session other;
  // A second connection cannot see the uncommitted writes of main's session, so a count of 0 shows
  // the import left its work uncommitted.
  SetLogonOf(other, Role());
  other.Connect();
  EXPECT_EQ(QueryText(other, "select count(*) from rm_dfm"), "0");
}

TEST_F(ReportLoading, ReimportEmptiesTheFormAndUpdatesItsRow) {
  Bundle first{"REP1"};
  first.AddForm("REP1", "11", "21", "31");
  first.Add("REP1/REPORT_ICON.txt", "ICON");
  first.Add("REP1/Query-Variables/REP1_11_31/Main.txt", Lines({"VARIABLE_ID=31", "REPORT_ID=11"}));
  Import(first.Bytes());
  ASSERT_TRUE(errors.empty()) << errors.front();
  // Committed so that the second import starts from an installed form whose read-only flag has
  // been set by hand.
  Exec("update rm_dfm set is_read_only = 1");
  main.Session().Commit();

  Bundle second{"REP1"};
  second.AddForm("REP1", "13", "23", "31");
  // This replaces the Main.txt that AddForm just wrote, renaming the form and asking for read-only
  // 0.
  second.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=Renamed", "IS_READ_ONLY=0"}));
  // An empty icon file in the second bundle, against "ICON" in the first.
  second.Add("REP1/REPORT_ICON.txt", "");
  Import(second.Bytes());

  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(List("select dfm_id || ':' || title from rm_dfm"), "REP1:Renamed");
  // Reports and pipelines of the first import are replaced, not merged. The query variable
  // disappears because the second bundle carries none, while variable 31 appears in both bundles
  // and stays as one row.
  EXPECT_EQ(List("select report_id from rm_report"), "13");
  EXPECT_EQ(List("select pipeline_id from rm_pipeline"), "23");
  EXPECT_EQ(Text("select count(*) from rm_query_variables"), "0");
  EXPECT_EQ(Text("select count(*) from rm_variables"), "1");
  // An empty column file leaves the stored object alone; the read-only flag is the installation's.
  EXPECT_EQ(Text("select encode(report_icon, 'escape') from rm_dfm"), "ICON");
  EXPECT_EQ(Text("select is_read_only from rm_dfm"), "1");
}

TEST_F(ReportLoading, AccessRowsComeFromTheBundleOnlyForAFormWithoutAny) {
  static const struct {
    const char* name;
    bool installed;  // the form already has the access row PRE000000001 with mask 1
    std::vector<std::pair<std::string, std::string>> bundleRows;  // id, mask
    std::string expected;                                         // regex over "id:mask" rows
  } cases[] = {
      {"installed rows are kept", true, {{"ACC000000001", "5"}}, "PRE000000001:1"},
      {"the first bundle row only", false, {{"ACC000000001", "5"}, {"ACC000000002", "6"}}, "ACC000000001:5"},
      {"a row without id gets a random one", false, {{"", "7"}}, "[0-9A-Z]{12}:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty access and form tables and commits, so the import sees only the
    // state that case sets up.
    Exec("delete from rm_dfm_access");
    Exec("delete from rm_dfm");
    if (c.installed) {
      Exec("insert into rm_dfm (dfm_id, title) values ('REP1', 'Form')");
      Exec("insert into rm_dfm_access values ('PRE000000001', 'REP1', 1)");
    }
    main.Session().Commit();
    Bundle bundle{"REP1"};
    bundle.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=Form"}));
    int n = 0;
    for (const auto& [id, mask] : c.bundleRows) {
      // The directory names A1 and A2 are arbitrary; the row id comes from the RM_DFM_ACCESS_ID
      // line, and an empty id exercises the random-id case.
      bundle.Add("REP1/Access/A" + std::to_string(++n) + "/Main.txt",
                 Lines({"RM_DFM_ACCESS_ID=" + id, "DFM_ID=REP1", "ROLE_MASK=" + mask}));
    }
    errors.clear();
    Import(bundle.Bytes());
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::string rows = List("select rm_dfm_access_id || ':' || role_mask from rm_dfm_access");
    // regex_match must match the whole joined string, so any extra row such as ",ACC000000002:6"
    // makes a case fail.
    EXPECT_TRUE(std::regex_match(rows, std::regex(c.expected))) << rows;
  }
}

TEST_F(ReportLoading, AFormWithoutLinksGoesIntoItsFolder) {
  static const struct {
    const char* name;
    bool folder;        // the form brings folder F1
    bool linkEntry;     // the form brings a link to folder F2
    bool installed;     // the form already sits in F1
    const char* links;  // folder ids of the form's links
  } cases[] = {
      {"folder, no link entries", true, false, false, "F1"},
      {"neither folder nor links", false, false, false, ""},
      {"link entries win over the folder", true, true, false, "F2"},
      {"already in its folder: not doubled", true, false, true, "F1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"rmfolder_rmdfm", "rm_dfm", "rm_folder", "rm_menu"})
      Exec(std::string("delete from ") + table);
    // F2 exists in every case so that a link entry to it has a folder to point at.
    Exec("insert into rm_folder (folder_id, folder_name) values ('F2', 'Other')");
    if (c.installed) {
      // The installed case puts REP1 in F1 beforehand, so a second F1 row from the bundle's folder
      // would show up as "F1,F1".
      Exec("insert into rm_folder (folder_id, folder_name) values ('F1', 'Folder')");
      Exec("insert into rm_dfm (dfm_id, title) values ('REP1', 'Form')");
      Exec("insert into rmfolder_rmdfm (folder_id, dfm_id, menu_order) values ('F1', 'REP1', 1)");
    }
    main.Session().Commit();
    Bundle bundle{"REP1"};
    bundle.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=Form"}));
    if (c.folder) bundle.Add("REP1/Folder/F1/Main.txt", Lines({"FOLDER_ID=F1", "FOLDER_NAME=Folder"}));
    if (c.linkEntry) {
      bundle.Add("REP1/Links/9/Main.txt", Lines({"RMFOLDER_RMDFM_ID=9", "FOLDER_ID=F2", "DFM_ID=REP1"}));
    }
    errors.clear();
    Import(bundle.Bytes());
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(List("select folder_id from rmfolder_rmdfm where dfm_id = 'REP1' order by 1"), c.links);
  }
}

TEST_F(ReportLoading, PipelineKeyGivesTheIdAndTheQueryVariablesReport) {
  Bundle bundle{"REP1"};
  bundle.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=Form"}));
  bundle.Add("REP1/Reports/12/Main.txt", Lines({"REPORT_ID=12", "DFM_ID=REP1"}));
  // The id line is stale; the key decides.
  bundle.Add("REP1/Pipelines/12_34/Main.txt", Lines({"PIPELINE_ID=99", "REPORT_ID=12", "REPORT_ID_PIPELINE_ID=12_34",
                                                     "PIPELINE_ORDER=3", "PIPELINE_TYPE=2"}));
  bundle.Add("REP1/Variables/31/Main.txt", Lines({"VARIABLE_ID=31"}));
  // An empty REPORT_ID here is resolved through pipeline 34 to report 12. The directory name q1
  // plays no part.
  bundle.Add("REP1/Query-Variables/q1/Main.txt", Lines({"VARIABLE_ID=31", "REPORT_ID=", "PIPELINE_ID=34"}));
  Import(bundle.Bytes());

  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(List("select pipeline_id || '>' || report_id from rm_pipeline"), "34>12");
  // Order and type survive the delete-and-insert of every import.
  EXPECT_EQ(List("select pipeline_order || '/' || pipeline_type from rm_pipeline"), "3/2");
  EXPECT_EQ(List("select report_id || '>' || variable_id from rm_query_variables"), "12>31");
}

TEST_F(ReportLoading, ColumnFilesKeepTheirContent) {
  // The explicit length of 11 is needed because the bytes include a NUL, and a length-less
  // constructor would stop at the first byte.
  const std::string icon("\x00\x01\xff\xfe\x80PNG\r\n\x1a", 11);
  Bundle bundle{"REP1"};
  // NOTE is a file column, so its Main.txt line is not used; with no NOTE file the column stays
  // null.
  bundle.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=It's \"quoted\"", "NOTE=ignored: a file column"}));
  bundle.Add("REP1/REPORT_ICON.txt", icon);
  bundle.Add("REP1/EXCEL_TEMPLATE.txt", "");
  // Raw single-byte text; the "1251 text object" case compares it with the text the database
  // returns.
  bundle.Add("REP1/dfm.txt", "\xcf\xf0\xee\xe4\xe0\xe6\xb3");  // code page 1251
  bundle.Add("REP1/PRE_SCRIPT.txt", "begin\n  x := 'a';\nend;");
  bundle.Add("REP1/Reports/12/Main.txt", Lines({"REPORT_ID=12", "MENU_CAPTION=O'Brien's", "DFM_ID=REP1"}));
  bundle.Add("REP1/Pipelines/12_34/Main.txt", Lines({"REPORT_ID=12", "REPORT_ID_PIPELINE_ID=12_34"}));
  // The pipeline SQL has bare LF line ends and no final line end. The expected value has CRLF
  // after every line: "select 'it''s'\r\nfrom dual\r\n".
  bundle.Add("REP1/Pipelines/12_34/SQL_TEXT.txt", "select 'it''s'\nfrom dual");
  bundle.Add("REP1/Variables/31/Main.txt", Lines({"VARIABLE_ID=31"}));
  // The lower-case name with an upper-case extension is still picked up as the variable's SQL_TEXT
  // column, and its empty middle line is expected back intact.
  bundle.Add("REP1/Variables/31/sql_text.TXT", "a\r\n\r\nb\r\n");
  Import(bundle.Bytes());
  ASSERT_TRUE(errors.empty()) << errors.front();

  static const struct {
    const char* name;
    const char* sql;
    std::string expected;
  } cases[] = {
      {"binary object byte for byte", "select encode(report_icon, 'hex') from rm_dfm", "0001fffe80504e470d0a1a"},
      {"empty binary file: none", "select coalesce(encode(excel_template, 'hex'), 'null') from rm_dfm", "null"},
      {"1251 text object read as such", "select dfm from rm_dfm", "Продажі"},
      {"text object as it is", "select pre_script from rm_dfm", "begin\n  x := 'a';\nend;"},
      {"missing wide text file: none", "select coalesce(note, 'null') from rm_dfm", "null"},
      {"wide text line by line", "select sql_text from rm_pipeline", "select 'it''s'\r\nfrom dual\r\n"},
      {"wide text keeps empty lines", "select sql_text from rm_variables", "a\r\n\r\nb\r\n"},
      {"quotes in a title", "select title from rm_dfm", "It's \"quoted\""},
      {"quotes in a caption", "select menu_caption from rm_report", "O'Brien's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.sql), c.expected);
  }
}

TEST_F(ReportLoading, AFailedBatchIsUndoneAloneReportedAndTheImportGoesOn) {
  // This uncommitted row, written before the import, must survive the failed batch, which shows
  // that the rollback reaches back no further than that batch.
  Exec("insert into dict_setting values ('UNCOMMITTED', 'x')");
  Bundle bundle{"REP1", "REP2"};
  bundle.AddForm("REP1", "11", "21", "31").AddForm("REP2", "12", "22", "32");
  // IS_SHOW=7 makes the write of REP1's form row fail on the rm_dfm_is_show_check constraint,
  // while REP2 stays valid.
  bundle.Add("REP1/Main.txt", Lines({"DFM_ID=REP1", "TITLE=Form", "IS_SHOW=7"}));
  Import(bundle.Bytes());

  // REP1's form row was not written: it does not count.
  EXPECT_EQ(messages, std::vector<std::string>{"Імпортовано 1 звіт\r\n"});
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 returns 0 only if errors[0] begins with the KRT-0002 text.
  EXPECT_EQ(errors[0].rfind("KRT-0002. Помилка збереження в базу даних.\r\n", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("rm_dfm_is_show_check"), std::string::npos) << errors[0];
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "error");
  EXPECT_EQ(dialogs[0].caption, "Помилка");
  EXPECT_EQ(dialogs[0].text, "KRT-0002. Помилка збереження в базу даних.");
  EXPECT_NE(dialogs[0].details.find("rm_dfm_is_show_check"), std::string::npos) << dialogs[0].details;

  // Work before the batch stays; only the batch is undone.
  EXPECT_EQ(Text("select count(*) from dict_setting"), "1");
  EXPECT_EQ(List("select dfm_id from rm_dfm"), "REP2");
  EXPECT_EQ(List("select report_id from rm_report"), "12");
  // Variables 31 and 32 are both expected, so REP1's variables remain even though its form row was
  // undone.
  EXPECT_EQ(List("select variable_id from rm_variables order by 1"), "31,32");
}

TEST_F(ReportLoading, AFormListedButNotCarriedIsNamedAndLeftAsInstalled) {
  // REP9 is installed and committed, and must come through the import untouched even though the
  // bundle lists it without carrying it.
  Exec("insert into rm_dfm (dfm_id, title) values ('REP9', 'Installed')");
  Exec("insert into rm_report (report_id, dfm_id, menu_caption) values ('90', 'REP9', 'Installed report')");
  main.Session().Commit();
  Bundle bundle{"REP1", "REP9"};
  bundle.AddForm("REP1", "11", "21", "31");
  // A form whose name only begins like the missing one's does not stand in for it.
  bundle.Add("REP99/Main.txt", Lines({"DFM_ID=REP99"}));
  Import(bundle.Bytes());

  EXPECT_TRUE(errors.empty()) << errors.front();
  // The absent form is reported as a second message after the count, not as an error.
  EXPECT_EQ(messages, (std::vector<std::string>{"Імпортовано 1 звіт\r\n",
                                                "Звіт \"REP9\", вказаний в Info.txt, відсутній у пакеті звітів"}));
  EXPECT_EQ(List("select dfm_id || ':' || title from rm_dfm order by 1"), "REP1:Form REP1,REP9:Installed");
  EXPECT_EQ(List("select report_id from rm_report order by 1"), "11,90");
}

TEST_F(ReportLoading, ARowDirectoryWithoutMainTextRefusesTheBundleNamingIt) {
  static const struct {
    const char* name;
    // Changes are applied to a bundle that would otherwise import cleanly; "-" removes the entry
    // and any other content replaces or adds it.
    std::vector<std::pair<std::string, std::string>> change;  // entry, content ("-" removes it)
    std::vector<std::string> errors;
  } cases[] = {
      {"a report without Main.txt",
       {{"REP1/Reports/11/Main.txt", "-"}, {"REP1/Reports/11/REPORT_TEMPLATE.txt", "x"}},
       {"У пакеті звітів запис \"REP1\\Reports\\11\" не має файлу \"Main.txt\""}},
      {"a form without Main.txt",
       {{"REP2/Main.txt", "-"}},
       {"У пакеті звітів запис \"REP2\" не має файлу \"Main.txt\""}},
      {"an empty Info.txt", {{"Info.txt", ""}}, {"Файл \"Info.txt\" пакета звітів не називає жодного звіту"}},
      {"an Info.txt of keys alone", {{"Info.txt", "TITLE=REP1\r\n"}},
       {"Файл \"Info.txt\" пакета звітів не називає жодного звіту"}},
      {"a form named twice, in another case too",
       {{"Info.txt", "[REP1]\r\nTITLE=a\r\n[REP2]\r\n[rep1]\r\n[REP1]\r\n"}},
       {"Файл \"Info.txt\" пакета звітів називає звіт \"rep1\" більше одного разу"}},
      {"an empty Main.txt and a missing one",
       {{"REP1/Menu/M1/Main.txt", ""}, {"REP2/Variables/32/Main.txt", "-"}, {"REP2/Variables/32/SQL_TEXT.txt", "x"}},
       {"У пакеті звітів запис \"REP1\\Menu\\M1\" має порожній файл \"Main.txt\"",
        "У пакеті звітів запис \"REP2\\Variables\\32\" не має файлу \"Main.txt\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle{"REP1", "REP2"};
    bundle.AddForm("REP1", "11", "21", "31").AddForm("REP2", "12", "22", "32").AddMenuAndFolder("REP1", "M1", "F1");
    for (const auto& [entry, content] : c.change) {
      if (content == "-") {
        bundle.Remove(entry);
      } else {
        bundle.Add(entry, content);
      }
    }
    messages.clear();
    errors.clear();
    Import(bundle.Bytes());
    EXPECT_EQ(errors, c.errors);
    // A refused bundle still produces a count message, with zero, and writes nothing.
    EXPECT_EQ(messages, std::vector<std::string>{"Імпортовано 0 звітів\r\n"});
    EXPECT_TRUE(dialogs.empty());
    // Nothing of the bundle was written.
    EXPECT_EQ(Text("select (select count(*) from rm_dfm) + (select count(*) from rm_menu) + "
                   "(select count(*) from rm_variables)"),
              "0");
  }
}

// The cases show the word form following the last two digits. 1, 21 and 101 share one form; 2, 4
// and 22 share another; 0, 5, 11, 12, 14 and 111 take the third, with 111 following 11 rather than
// 1.
TEST(ReportLoadingBundle, TheCountTakesTheNounsFormForItsNumber) {
  static const struct {
    int count;
    const char* text;
  } cases[] = {{0, "Імпортовано 0 звітів\r\n"},   {1, "Імпортовано 1 звіт\r\n"},     {2, "Імпортовано 2 звіти\r\n"},
               {4, "Імпортовано 4 звіти\r\n"},   {5, "Імпортовано 5 звітів\r\n"},   {11, "Імпортовано 11 звітів\r\n"},
               {12, "Імпортовано 12 звітів\r\n"}, {14, "Імпортовано 14 звітів\r\n"}, {21, "Імпортовано 21 звіт\r\n"},
               {22, "Імпортовано 22 звіти\r\n"}, {111, "Імпортовано 111 звітів\r\n"}, {101, "Імпортовано 101 звіт\r\n"}};
  for (const auto& c : cases) EXPECT_EQ(tarvix::ImportedCountText(c.count), c.text) << c.count;
}

TEST(ReportLoadingBundle, BrokenBundlesAreErrors) {
  db::Session session;
  try {
    // A null bundle is rejected in the constructor with an EAssertionFailed whose text is checked
    // exactly.
    TReportLoading loading(nullptr, session);
    FAIL() << "a missing bundle was accepted";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_EQ(std::string(e.what()), "Не вдалося завантажити архів з потоку");
  }

  const std::string notZip = "Info.txt\r\n[REP1]\r\n";
  // Bytes that are not a zip archive make the constructor throw platform::zip::Error.
  EXPECT_THROW(TReportLoading(&notZip, session), platform::zip::Error);

  testsupport::TempDir dir;
  platform::zip::Writer writer((dir.path() / "b.rbz").string());
  writer.AddMemory("REP1/Main.txt", Lines({"DFM_ID=REP1"}));
  writer.Commit();
  const std::string noInfo = testsupport::ReadFile((dir.path() / "b.rbz").string());
  // A valid archive without Info.txt still constructs, but Import throws, and no count message is
  // added before it does.
  TReportLoading loading(&noInfo, session);
  std::vector<std::string> messages, errors;
  EXPECT_THROW(loading.Import(messages, errors), platform::zip::Error);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ReportLoading, TheSampleBundleImportsAsTheDemoPacksIt) {
  const std::string sample = testsupport::SourceFolder() + "/samples/report_bundle";
  testsupport::TempDir dir;
  const std::string archive = (dir.path() / "x.rbz").string();
  // The sample folder is packed by an external zip program run inside that folder, so entry names
  // are relative and the archive does not come from Bundle's writer.
  const platform::process::Result zipped = platform::process::Run("zip", {"-r", "-q", archive, "."}, sample);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.failure << zipped.output;
  Import(testsupport::ReadFile(archive));

  EXPECT_EQ(messages, std::vector<std::string>{"Імпортовано 2 звіти\r\n"});
  EXPECT_TRUE(errors.empty()) << errors.front();
  static const struct {
    const char* name;
    const char* sql;
    // Each expected value is matched as a regular expression over the joined rows, which lets a
    // randomly generated access id match [0-9A-Z]{12}.
    const char* expected;  // regex
  } cases[] = {
      {"forms", "select dfm_id from rm_dfm order by 1", "SALES_DAY,STOCK_REST"},
      {"login from the exporting user", "select login from rm_dfm where dfm_id = 'SALES_DAY'", "REPORTS"},
      {"report date read day first",
       "select to_char(report_date, 'yyyy-mm-dd hh24:mi') from rm_dfm where dfm_id = 'SALES_DAY'", "2024-03-01 09:00"},
      {"pipelines", "select pipeline_id || '>' || report_id from rm_pipeline order by 1", "2001>1001,2002>1002"},
      {"wide text", "select right(sql_text, 11) from rm_pipeline where pipeline_id = '2001'", "dept_name\r\n"},
      {"query variable of a pipeline", "select report_id || '>' || variable_id from rm_query_variables order by 1",
       "1001>3001,1002>3002"},
      {"links", "select dfm_id || '>' || folder_id || ':' || menu_order from rmfolder_rmdfm order by 1",
       "SALES_DAY>F_SALES_DAY:1,STOCK_REST>F_SALES_DAY:2"},
      {"access", "select dfm_id || ':' || rm_dfm_access_id from rm_dfm_access order by 1",
       "SALES_DAY:SALESACC0001,STOCK_REST:[0-9A-Z]{12}"},
      {"text objects", "select count(*) from rm_dfm where dfm like 'object %'", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rows = List(c.sql);
    EXPECT_TRUE(std::regex_match(rows, std::regex(c.expected))) << rows;
  }
}

}  // namespace
