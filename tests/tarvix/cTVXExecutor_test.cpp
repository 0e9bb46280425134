/*
 * Tests the three executors that apply update files: plain SQL scripts, shared libraries and zip
 * archives of column data. Each test wraps the file's content in a Text or Memory TExecutorStream
 * and passes it to Execute in TrExecutorParams, together with the name shown in messages. It then
 * checks the answer, the database rows, and the Errors and RunLog lists of the TcOraScript
 * singleton, where every executor reports. ElapsedTimeText, the duration line that closes a
 * script's run log, is checked alone first.
 */
#include "tarvix/cTVXExecutor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "support/scoped_env.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

using testing::ArchiveBytes;
using testing::EngineDbTest;

// The cases straddle the one-minute limit: 59 s still gets the short text, while 60 s switches to
// h:mm:ss; 3725 s is 1 h, 2 min and 5 s, giving 1:02:05.
TEST(ElapsedTimeTextTest, BelowAMinuteAndAbove) {
  static const struct {
    const char* name;
    double seconds;
    const char* text;
  } cases[] = {
      {"instant", 0.2, "Час виконання < 1 хвилини\r\n"},
      {"59 seconds", 59.0, "Час виконання < 1 хвилини\r\n"},
      {"60 seconds", 60.0, "Час виконання: 0:01:00\r\n"},
      {"an hour and a bit", 3725.0, "Час виконання: 1:02:05\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ElapsedTimeText(std::chrono::duration<double>(c.seconds)), c.text) << c.name;
  }
}

// Component reaches the singleton whose error list and run log the executors fill; Count answers a
// one-value query as text through the fixture's session.
class ExecutorTest : public EngineDbTest {
 protected:
  TcOraScript& Component() { return TcOraScript::Instance(); }
  std::string Count(const std::string& sql) { return QueryText(session_, sql); }
};

// Statements 3 and 5 refer to tables that do not exist, so only rows 1 and 3 reach t1 and Execute
// answers false, yet the run goes on past each failure.
TEST_F(ExecutorTest, ScriptCarriesOnAfterAFailingStatement) {
  TcScriptExecutor executor;
  TExecutorStream stream{TStreamKind::Text,
                         "create table t1 (n int);\ninsert into t1 values (1);\ninsert into missing values (2);\n"
                         "insert into t1 values (3);\ninsert into missing_too values (4);\n"};
  // The second argument is only the name used in banners; the script text comes from the stream.
  EXPECT_FALSE(executor.Execute(TrExecutorParams{&stream, "UPD1.0.9.5\\001_T1.SQL"}));

  EXPECT_EQ(Count("select count(*) from t1"), "2");
  // One entry per failure, each under the file's banner with the file's own line number, holding
  // the listing since the previous failure and nothing after it.
  ASSERT_EQ(Component().Errors().size(), 2u);
  const std::string& first = Component().Errors()[0];
  const std::string& second = Component().Errors()[1];
  EXPECT_NE(first.find("/* UPD1.0.9.5\\001_T1.SQL */"), std::string::npos) << first;
  // 42P01 is the PostgreSQL code for an undefined table, and the line counted is the statement's
  // line within the script.
  EXPECT_NE(first.find("Error at line 3: 42P01"), std::string::npos) << first;
  EXPECT_EQ(first.find("values (3)"), std::string::npos) << first;
  EXPECT_NE(second.find("/* UPD1.0.9.5\\001_T1.SQL */"), std::string::npos) << second;
  EXPECT_NE(second.find("Error at line 5: 42P01"), std::string::npos) << second;
  EXPECT_EQ(second.find("missing values (2)"), std::string::npos) << second;
  // The run log keeps the listing after the last failure, which still names missing_too, followed
  // by the elapsed-time line.
  ASSERT_EQ(Component().RunLog().size(), 2u);
  EXPECT_NE(Component().RunLog()[0].find("/* UPD1.0.9.5\\001_T1.SQL */"), std::string::npos);
  EXPECT_NE(Component().RunLog()[0].find("missing_too"), std::string::npos);
  EXPECT_EQ(Component().RunLog()[1], "Час виконання < 1 хвилини\r\n");
}

// A Memory stream is refused without touching the run log. Commit logs the success text, while
// Rollback puts its reason last in the error list and undoes the insert made since the commit, so
// kept survives but holds no rows.
TEST_F(ExecutorTest, ScriptExecutorRefusesBytesAndCommitRollbackReport) {
  TcScriptExecutor executor;
  TExecutorStream bytes{TStreamKind::Memory, "select 1;"};
  EXPECT_FALSE(executor.Execute(TrExecutorParams{&bytes, "X.SQL"}));
  EXPECT_TRUE(Component().RunLog().empty());

  TExecutorStream text{TStreamKind::Text, "create table kept (n int);"};
  EXPECT_TRUE(executor.Execute(TrExecutorParams{&text, "A.SQL"}));
  executor.Commit();
  EXPECT_EQ(Component().RunLog().back(), "Модифікація успішно виконана");

  TExecutorStream more{TStreamKind::Text, "insert into kept values (1);"};
  EXPECT_TRUE(executor.Execute(TrExecutorParams{&more, "B.SQL"}));
  executor.Rollback("Модифікація припинена користувачем");
  EXPECT_EQ(Component().Errors().back(), "Модифікація припинена користувачем");
  EXPECT_EQ(Count("select count(*) from kept"), "0");
}

class DllExecutorTest : public ExecutorTest {
 protected:
  // Reads a shared library built beside the tests, named libtvx_<name>.so, as raw bytes for a
  // Memory stream.
  static std::string Library(const std::string& name) {
    return testsupport::ReadFile(std::string(TVX_BIN_DIR) + "/libtvx_" + name + ".so");
  }
};

// The library bytes are written into the executor's temporary folder, loaded and run, then deleted
// on success; rfind(prefix, 0) == 0 checks that LibraryPath starts with TempFolder.
TEST_F(DllExecutorTest, LibraryUpdatesThroughItsOwnConnectionAndIsRemoved) {
  TcDllExecutor executor;
  TExecutorStream stream{TStreamKind::Memory, Library("update_pg")};
  EXPECT_TRUE(executor.Execute(TrExecutorParams{&stream, "UPD1.0.9.5\\LIB\\UPDATE.DLL"}));
  EXPECT_TRUE(Component().Errors().empty());
  EXPECT_TRUE(Component().RunLog().empty());
  EXPECT_EQ(executor.LibraryPath().rfind(executor.TempFolder(), 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(executor.LibraryPath()));
  // The library logged on with the session's user and password.
  EXPECT_EQ(CommittedSetting("DLL_UPDATE_DONE"), Role().name);
}

// Both libraries append a version line to the file named by TVX_UPDATE_TRACE, and both are run
// under the same display name.
TEST_F(DllExecutorTest, SameNamedLibrariesOfTwoDirectoriesBothRun) {
  testsupport::TempDir dir;
  const std::string trace = dir.str() + "/trace.txt";
  testsupport::ScopedEnv env("TVX_UPDATE_TRACE", trace.c_str());
  TcDllExecutor executor;
  for (const char* version : {"update_trace_v1", "update_trace_v2"}) {
    TExecutorStream stream{TStreamKind::Memory, Library(version)};
    EXPECT_TRUE(executor.Execute(TrExecutorParams{&stream, "UPD\\LIB\\UPDATE.DLL"})) << version;
  }
  // Both stay loaded; the second must not be handed the first one's code.
  EXPECT_EQ(testsupport::ReadFile(trace), "v1\nv2\n");
}

// keptBytes truncates the bytes (4000 here), and the expected error only has to begin the recorded
// one, since rfind(text, 0) == 0 is a prefix test. fileStays is checked only for libraries that
// loaded.
TEST_F(DllExecutorTest, FailuresGoToTheErrorList) {
  static const struct {
    const char* name;
    const char* library;  // null: bytes that are no library
    std::size_t keptBytes;  // 0: the whole library
    const char* error;
    bool fileStays;
  } cases[] = {
      {"function answers false", "update_false", 0,
       "Функція \"IsUpdateComplete\" бібліотеки\r\n\"P\\F.DLL\" відпрацювала невірно", true},
      {"no export", "update_noexport", 0, "В бібліотеці \"P\\F.DLL\"\r\nнемає функції \"IsUpdateComplete\"", true},
      {"not a library", nullptr, 0, "Бібліотеку \"P\\F.DLL\" пошкоджено, її не завантажено: це не бібліотека", false},
      // Loaded, it would be mapped past its end and kill the program on first touch.
      {"cut short", "update_pg", 4000, "Бібліотеку \"P\\F.DLL\" пошкоджено, її не завантажено: файл обрізано",
       false},
  };
  // The folder name is kept outside the executor's scope so that its removal can be checked once
  // the executor is destroyed.
  std::string tempFolder;
  {
    TcDllExecutor executor;
    tempFolder = executor.TempFolder();
    for (const auto& c : cases) {
      Component().ClearErrors();
      std::string bytes = c.library != nullptr ? Library(c.library) : "not an ELF file";
      if (c.keptBytes != 0) bytes.resize(c.keptBytes);
      TExecutorStream stream{TStreamKind::Memory, bytes};
      EXPECT_FALSE(executor.Execute(TrExecutorParams{&stream, "P\\F.DLL"})) << c.name;
      ASSERT_EQ(Component().Errors().size(), 1u) << c.name;
      EXPECT_EQ(Component().Errors()[0].rfind(c.error, 0), 0u) << c.name << ": " << Component().Errors()[0];
      if (c.fileStays) EXPECT_TRUE(std::filesystem::exists(executor.LibraryPath())) << c.name;
    }
  }
  // The file goes with the executor's temporary folder.
  EXPECT_FALSE(std::filesystem::exists(tempFolder));
}

class BlobExecutorTest : public ExecutorTest {
 protected:
  // Builds a table with a two-column key. The doubled quote in 'O''Brien' stores O'Brien, and row
  // 18 starts with old values so that overwrites and skips can be told apart.
  void SetUp() override {
    ExecutorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::db::Query(session_,
                        "create table pictures (id varchar(20), kind varchar(5), data bytea, note text, "
                        "primary key (id, kind))")
        .Execute();
    platform::db::Query(session_,
                        "insert into pictures values ('17', 'A', null, null), ('O''Brien', 'B', null, null), "
                        "('18', 'A', 'old', 'old')")
        .Execute();
  }
  // The id is bound as a variable; a NULL comes back as "<null>" so that it differs from an empty
  // value.
  std::string Blob(const std::string& id, const std::string& column) {
    platform::db::Query q(session_, "select " + column + " from pictures where id = :id");
    q.SetVariable("id", id);
    q.Execute();
    return q.Field(0, 0).IsNull() ? "<null>" : q.Field(0, 0).AsString();
  }
};

TEST_F(BlobExecutorTest, TargetsFillTheirColumnsWithBoundKeys) {
  // The explicit length 10 keeps the leading NUL byte, which a C-string constructor would stop at.
  const std::string binary("\x00\xff\x10 bytes\r\n", 10);
  const std::string description =
      "<blobs>"
      "<table table_name=\"PICTURES\"><key_field field=\"ID\">17</key_field><key_field field=\"KIND\">A</key_field>"
      "<blob_field field=\"DATA\">logo</blob_field><field_type>BLOB</field_type></table>"
      "<table table_name=\"PICTURES\"><key_field field=\"ID\">O'Brien</key_field>"
      "<blob_field field=\"NOTE\">P2</blob_field><field_type>clob</field_type></table>"
      "<TABLE table_name=\"PICTURES\"><key_field field=\"ID\">18</key_field>"
      "<blob_field field=\"NOTE\">P2</blob_field></TABLE>"
      "<table table_name=\"PICTURES\"><key_field field=\"ID\">18</key_field>"
      "<blob_field field=\"DATA\">absent</blob_field></table>"
      "</blobs>";
  // The archive's LOGO.VBV serves the target whose data name is logo, and the run is expected to
  // succeed.
  TExecutorStream stream{
      TStreamKind::Memory,
      ArchiveBytes({{"desc.xml", description}, {"LOGO.VBV", binary}, {"P2.vbv", "текст з 'лапками'"}})};
  TcBlobExecutor executor;
  EXPECT_TRUE(executor.Execute(TrExecutorParams{&stream, "UPD1\\PICS.BFB"}));
  EXPECT_TRUE(Component().Errors().empty()) << Component().ErrorText();

  EXPECT_EQ(Blob("17", "data"), binary);
  EXPECT_EQ(Blob("O'Brien", "note"), "текст з 'лапками'");
  // The upper-case TABLE element is ignored; a missing data entry stores an empty value.
  EXPECT_EQ(Blob("18", "note"), "old");
  EXPECT_EQ(Blob("18", "data"), "");
  // Three targets: a statement text, a row count and an elapsed-time text each, and the note on the
  // missing data.
  ASSERT_EQ(Component().RunLog().size(), 10u);
  EXPECT_EQ(Component().RunLog()[1], "Оновлено рядків: 1");
  EXPECT_EQ(Component().RunLog()[7], "Дані \"absent.vbv\" відсутні у файлі: поле заповнено порожнім значенням");
}

// NOTE is declared CLOB, so its bytes are converted from code page 1251 into text. Row 18's DATA
// has no field_type, so the same bytes are stored as they are.
TEST_F(BlobExecutorTest, CharacterDataInCodePage1251IsStoredAsText) {
  const std::string description =
      "<blobs><table table_name=\"PICTURES\"><key_field field=\"ID\">17</key_field>"
      "<blob_field field=\"NOTE\">n</blob_field><field_type>CLOB</field_type></table>"
      "<table table_name=\"PICTURES\"><key_field field=\"ID\">18</key_field>"
      "<blob_field field=\"DATA\">n</blob_field></table></blobs>";
  const std::string cp1251 = "\xcf\xf0\xee\xe4\xe0\xe6\xb3 \xb9 5";  // "Продажі № 5"
  TExecutorStream stream{TStreamKind::Memory, ArchiveBytes({{"d.xml", description}, {"n.vbv", cp1251}})};
  TcBlobExecutor executor;
  EXPECT_TRUE(executor.Execute(TrExecutorParams{&stream, "UPD1\\TEXT.BFB"}));
  EXPECT_TRUE(Component().Errors().empty()) << Component().ErrorText();
  EXPECT_EQ(Blob("17", "note"), "Продажі № 5");
  // Binary content stays byte for byte.
  EXPECT_EQ(Blob("18", "data"), cp1251);
}

// Four targets: a table that does not exist, one with no key field, one whose name is more than a
// table name, and a valid one. The first three each add an error.
TEST_F(BlobExecutorTest, AFailingTargetIsListedAndTheOthersStillRun) {
  const std::string description =
      "<blobs>"
      "<table table_name=\"NO_SUCH_TABLE\"><key_field field=\"ID\">1</key_field>"
      "<blob_field field=\"DATA\">d</blob_field></table>"
      "<table table_name=\"PICTURES\"><blob_field field=\"DATA\">d</blob_field></table>"
      "<table table_name=\"PICTURES; drop table pictures\"><key_field field=\"ID\">1</key_field>"
      "<blob_field field=\"DATA\">d</blob_field></table>"
      "<table table_name=\"PICTURES\"><key_field field=\"ID\">17</key_field>"
      "<blob_field field=\"DATA\">d</blob_field></table>"
      "</blobs>";
  TExecutorStream stream{TStreamKind::Memory, ArchiveBytes({{"d.xml", description}, {"d.vbv", "new"}})};
  TcBlobExecutor executor;
  EXPECT_FALSE(executor.Execute(TrExecutorParams{&stream, "UPD1\\BAD.BFB"}));
  ASSERT_EQ(Component().Errors().size(), 3u) << Component().ErrorText();
  // The missing table is reported under its lower-case name, while the third target's name is
  // quoted exactly as written.
  EXPECT_NE(Component().Errors()[0].find("no_such_table"), std::string::npos);
  EXPECT_NE(Component().Errors()[2].find("PICTURES; drop table pictures"), std::string::npos);
  // The transaction is still usable: the last target was written.
  EXPECT_EQ(Blob("17", "data"), "new");
}

// A blob file that would change nothing fails: its data were meant for rows that are not there.
TEST_F(BlobExecutorTest, ABlobFileThatChangesNoRowFailsSayingWhere) {
  static const struct {
    const char* name;
    const char* description;
    std::vector<std::string> errors;  // parts of each error, in order
  } cases[] = {
      {"a key that matches no row",
       "<blobs><table table_name=\"PICTURES\"><key_field field=\"ID\">99</key_field>"
       "<key_field field=\"KIND\">A</key_field><blob_field field=\"DATA\">d</blob_field></table>"
       "<table table_name=\"PICTURES\"><key_field field=\"ID\">17</key_field>"
       "<blob_field field=\"DATA\">d</blob_field></table></blobs>",
       {"\"UPD1\\NONE.BFB\": у таблиці PICTURES немає рядка з ключем ID = '99', KIND = 'A'; дані \"d.vbv\" не "
        "записано"}},
      {"no table element", "<blobs/>", {"Опис файлу \"UPD1\\NONE.BFB\" не містить жодного елемента <table>"}},
      {"only elements of another name",
       "<blobs><TABLE table_name=\"PICTURES\"><key_field field=\"ID\">17</key_field>"
       "<blob_field field=\"DATA\">d</blob_field></TABLE></blobs>",
       {"не містить жодного елемента <table>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Component().ClearErrors();
    TExecutorStream stream{TStreamKind::Memory, ArchiveBytes({{"d.xml", c.description}, {"d.vbv", "new"}})};
    // A fresh executor is used for each case.
    TcBlobExecutor executor;
    EXPECT_FALSE(executor.Execute(TrExecutorParams{&stream, "UPD1\\NONE.BFB"}));
    ASSERT_EQ(Component().Errors().size(), c.errors.size()) << Component().ErrorText();
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_NE(Component().Errors()[i].find(c.errors[i]), std::string::npos) << Component().Errors()[i];
    }
  }
}

// An archive that is not a zip, and a description that is not well-formed XML, make Execute throw
// instead of answering false.
TEST_F(BlobExecutorTest, BrokenBlobFileRaises) {
  TExecutorStream stream{TStreamKind::Memory, "not a zip"};
  TcBlobExecutor executor;
  EXPECT_ANY_THROW(executor.Execute(TrExecutorParams{&stream, "X.BFB"}));
  TExecutorStream badXml{TStreamKind::Memory, ArchiveBytes({{"d.xml", "<blobs><table>"}})};
  EXPECT_ANY_THROW(executor.Execute(TrExecutorParams{&badXml, "Y.BFB"}));
}

}  // namespace
}  // namespace tarvix
