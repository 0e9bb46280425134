/*
 * Tests TcRunnerPath, which opens an encrypted update package, reads its root settings file and
 * decides whether the package may run against the connected database, and also tests the project
 * factory that creates algorithm objects. Two helpers feed every test: Settings builds the
 * settings XML, and RunnerPathHarness writes the archive into a temporary directory and wires up
 * the reader, data module, connection and progress recorder that the runner points to.
 * Construction-time checks throw; checks that depend on the database or on the rest of the package
 * come from CheckConditions and LastMessage. Database tests use the EngineDbTest fixture's
 * session_ and Role(), and write dict_setting rows through that fixture session before the
 * runner's own session reads them.
 */
#include "tarvix/cRunnerPath.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

using testing::RecordingProgress;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The runner is given this text, while the archive is written with the key DeriveArchivePassword
// makes from it, so the runner must derive the same key to read any entry.
const char* const kPackagePassword = "PAPLBAQ5PUMJXVHC0OTD4QHJWE";

// Program name LNDR, the version setting name PROGRAM_VERSION_LNDR, the main module list and
// module REPORTS are fixed here. Only TYPE, USER, the range and a tail are chosen by the caller.
// extra goes just before the closing ROOT tag and is concatenated unescaped, so callers use it to
// add markup such as an ALGORITHM element.
std::string Settings(const std::string& type, const std::string& user, const std::string& begin, const std::string& end,
                     const std::string& extra = {}) {
  return "<ROOT><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>" + type + "</TYPE><DATABASE><USER>" + user +
         "</USER></DATABASE><VERSION><RANGE><BEGIN>" + begin + "</BEGIN><END>" + end +
         "</END></RANGE><MAIN_MODULE>1.1.0.8, 1.1.0.9</MAIN_MODULE></VERSION>"
         "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME><MODULE>REPORTS</MODULE>" +
         extra + "</ROOT>";
}

// A runner path over a package of entries, with a connection to the test role's database.
class RunnerPathHarness {
 public:
  // With a null role no logon is set, which suits tests that fail before any database work. The
  // archive goes into dir_, which is declared first, so the directory exists before the file is
  // written and is removed only after every other member is gone.
  RunnerPathHarness(const Entries& entries, const testsupport::PgRole* role) {
    path_ = testing::WriteArchive(dir_, "patch.pdt", entries, DeriveArchivePassword(kPackagePassword));
    if (role != nullptr) dmMain_.Session().SetLogon(role->name, role->password, {});
  }
  // Each call builds a fresh runner, and construction reads the settings file, so bad settings
  // throw here. The runner keeps pointers to archive_, connection_ and progress_, so the harness
  // must outlive it.
  std::unique_ptr<TcRunnerPath> Create() {
    return std::make_unique<TcRunnerPath>(&archive_, path_, kPackagePassword, &connection_, &progress_);
  }
  // Gives tests the data module whose session the runner uses, so they can connect it or run SQL
  // on it.
  shared::TdmMain& Module() { return dmMain_; }

 private:
  testsupport::TempDir dir_;
  std::string path_;
  platform::zip::Reader archive_;
  shared::TdmMain dmMain_;
  // connection_ is initialised from dmMain_, and that is sound only because dmMain_ is declared
  // above it and so is constructed first.
  shared::TParamServerConnection connection_{dmMain_};
  RecordingProgress progress_;
};

// Table-driven checks of what the constructor accepts. Each row either yields a mode, or yields
// the exact EAssertionFailed text, including its trailing CRLF.
TEST(RunnerPathSettingsTest, SettingsFileRules) {
  static const struct {
    const char* name;
    std::string settings;
    const char* error;  // null: construction succeeds
    // The expected Mode() when construction succeeds; 0 in rows that expect an error.
    int mode;
  } cases[] = {
      {"main program", Settings("3", "LNDR", "1.0.9.3", "1.1.0.0"), nullptr, 3},
      {"add-on module", Settings("2", "LNDR", "1.0.9.3", "1.1.0.0"), nullptr, 2},
      {"type beyond a byte", Settings("259", "LNDR", "1.0.9.3", "1.1.0.0"),
       "Значення TYPE \"259\" файлу налаштувань не є режимом оновлення: допустимі 2 (модуль програми) і 3 (сама "
       "програма)\r\n",
       0},
      {"no handler for the mode", Settings("7", "LNDR", "1.0.9.3", "1.1.0.0"),
       "Для режиму оновлення \"7\" (TYPE у файлі налаштувань) обробника не передбачено.\r\n", 0},
      {"two-digit component", Settings("3", "LNDR", "1.0.10.0", "1.1.0.0"),
       "\"1.0.10.0\" - невірний формат номера версії.\r\n", 0},
      {"three components", Settings("3", "LNDR", "1.0.9.3", "1.1.0"), "\"1.1.0\" - невірний формат номера версії.\r\n",
       0},
      {"no version setting id",
       "<R><TYPE>3</TYPE><VERSION><RANGE><BEGIN>1.0.0.0</BEGIN><END>1.0.0.1</END></RANGE>"
       "</VERSION></R>",
       "Не задано назву параметра, що зберігає номер версії (PROG_VER_PARAM_NAME)\r\n", 0},
  };
  // Every row gets its own archive, which holds the settings plus one script in a version
  // directory.
  for (const auto& c : cases) {
    RunnerPathHarness harness({{"Init.ini", c.settings}, {"UPD1.0.9.5/001.sql", "select 1;"}}, nullptr);
    if (c.error == nullptr) {
      const auto runner = harness.Create();
      EXPECT_EQ(runner->Mode(), c.mode) << c.name;
      EXPECT_EQ(runner->TargetVersion(), "1.1.0.0") << c.name;
      // The project name comes from MODULE for mode 2 and from PROGRAM_NAME otherwise.
      EXPECT_EQ(runner->ProjectName(), c.mode == 2 ? "REPORTS" : "LNDR") << c.name;
    } else {
      try {
        harness.Create();
        ADD_FAILURE() << c.name << ": no error";
      } catch (const shared::EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), c.error) << c.name;
      }
    }
  }
}

// Settings that cannot be parsed fail in different ways. A non-numeric TYPE raises EConvertError,
// an empty file raises an assertion, and truncated XML may raise anything.
TEST(RunnerPathSettingsTest, UnreadableOrMissingSettings) {
  {
    RunnerPathHarness harness({{"Init.ini", Settings("three", "LNDR", "1.0.9.3", "1.1.0.0")}}, nullptr);
    EXPECT_THROW(harness.Create(), shared::EConvertError);
  }
  {
    RunnerPathHarness harness({{"Init.ini", ""}}, nullptr);
    EXPECT_THROW(harness.Create(), shared::EAssertionFailed);
  }
  {
    RunnerPathHarness harness({{"Init.ini", "<ROOT><TYPE>3"}}, nullptr);
    EXPECT_ANY_THROW(harness.Create());
  }
  {
    // The wrong package password cannot read the settings file.
    testsupport::TempDir dir;
    // The archive is keyed from a different password than the one the runner gets, so reading
    // Init.ini has to fail.
    const std::string path =
        testing::WriteArchive(dir, "p.pdt", {{"Init.ini", Settings("3", "L", "1.0.0.0", "1.0.0.1")}},
                              DeriveArchivePassword("ANOTHER0PASSWORD"));
    platform::zip::Reader archive;
    shared::TdmMain dmMain;
    shared::TParamServerConnection connection(dmMain);
    RecordingProgress progress;
    try {
      // Construction alone triggers the read, so the failure must come from this constructor.
      TcRunnerPath runner(&archive, path, kPackagePassword, &connection, &progress);
      ADD_FAILURE() << "read with the wrong password";
    } catch (const std::exception& e) {
      // The operator's words first, the archive's reason after them.
      EXPECT_EQ(std::string(e.what()).rfind("Файл \"Init.ini\" пакета оновлення пошкоджено, його не прочитано", 0), 0u)
          << e.what();
    }
  }
}

// Supplies session_, a connection to the test database, and Role(), the login the runners use.
class RunnerPathTest : public testing::EngineDbTest {};

TEST_F(RunnerPathTest, ConditionsOfTheConnectedDatabase) {
  static const struct {
    const char* name;
    std::string settings;
    const char* installed;    // null: no row
    const char* mainVersion;  // null: no row
    bool ready;
    const char* message;
  } cases[] = {
      {"inside the range", Settings("3", "%USER%", "1.0.9.3", "1.1.0.0"), "1.0.9.3", nullptr, true, ""},
      {"user compared without case", Settings("3", "%UPPER%", "1.0.9.3", "1.1.0.0"), "1.1.0.0", nullptr, true, ""},
      {"a component beyond the range's length", Settings("3", "%USER%", "1.0.9.3", "1.1.0.9"), "1.1.0.9.1", nullptr,
       true, ""},
      {"below the range", Settings("3", "%USER%", "1.0.9.3", "1.1.0.0"), "1.0.9.2", nullptr, false,
       "Поточна версія \"1.0.9.2\" продукту не потрапляє \r\nв діапазон модифікації \"1.0.9.3 - 1.1.0.0\".\r\n"
       "У базі даних нічого не змінено. Спершу оновіть базу даних до версії \"1.0.9.3\" попереднім патчем, потім "
       "запустіть цей патч знову."},
      {"above the range", Settings("3", "%USER%", "1.0.9.3", "1.1.0.0"), "1.1.0.1", nullptr, false,
       "Поточна версія \"1.1.0.1\" продукту не потрапляє \r\nв діапазон модифікації \"1.0.9.3 - 1.1.0.0\".\r\n"
       "У базі даних нічого не змінено. База даних новіша за цей патч, і він їй не потрібен; для її оновлення "
       "потрібен патч, діапазон якого містить версію \"1.1.0.1\"."},
      {"another user", Settings("3", "SOMEBODY", "1.0.9.3", "1.1.0.0"), "1.0.9.3", nullptr, false,
       "Патч призначений для виконання під іншим користувачем"},
      {"module without a version row", Settings("2", "%USER%", "0.0.0.0", "1.0.0.0"), nullptr, "1.1.0.9", true, ""},
      {"module with an incompatible main program", Settings("2", "%USER%", "0.0.0.0", "1.0.0.0"), nullptr, "1.1.0.7",
       false,
       "Поточна версія (1.1.0.7) головного програмного модуля є несумісною.\r\nМодуль потребує версій "
       "1.1.0.8,1.1.0.9."},
      {"mode without a handler", Settings("1", "%USER%", "1.0.9.3", "1.1.0.0"), "1.0.9.3", nullptr, false,
       "Для режиму оновлення \"1\" (TYPE у файлі налаштувань) обробника не передбачено.\r\n"},
      // Refused before anything runs, not when the run would create its algorithm.
      {"unknown project",
       "<ROOT><PROGRAM_NAME>OTHER</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>%USER%</USER></DATABASE><VERSION>"
       "<RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>"
       "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME></ROOT>",
       "1.0.9.3", nullptr, false,
       "Патч призначений для проекту \"OTHER\" (PROGRAM_NAME у файлі налаштувань), а ця програма оновлює лише "
       "проект LNDR."},
      // An empty list's single empty item must not stand for a missing main program version.
      {"empty main module list without a main program version",
       "<ROOT><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>2</TYPE><DATABASE><USER>%USER%</USER></DATABASE><VERSION>"
       "<RANGE><BEGIN>0.0.0.0</BEGIN><END>1.0.0.0</END></RANGE><MAIN_MODULE></MAIN_MODULE></VERSION>"
       "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_REP</PROG_VER_PARAM_NAME><MODULE>REPORTS</MODULE></ROOT>",
       nullptr, nullptr, false,
       "Поточна версія () головного програмного модуля є несумісною.\r\nМодуль потребує версій ."},
  };
  // Every row starts from an empty dict_setting, and the rows are committed because the runner
  // reads through its own, separate session.
  for (const auto& c : cases) {
    platform::db::Query(session_, "delete from dict_setting").Execute();
    if (c.installed != nullptr) {
      platform::db::Query q(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', :v)");
      q.SetVariable("v", std::string(c.installed));
      q.Execute();
    }
    // PROGRAM_VERSION holds the main program's version. Mode 2 compares it with the MAIN_MODULE
    // list of the settings.
    if (c.mainVersion != nullptr) {
      platform::db::Query q(session_, "insert into dict_setting values ('PROGRAM_VERSION', :v)");
      q.SetVariable("v", std::string(c.mainVersion));
      q.Execute();
    }
    session_.Commit();

    // Only the first occurrence of each placeholder is replaced. %USER% becomes the role name and
    // %UPPER% becomes the same name in upper case, which checks that the user is matched without
    // regard to case.
    std::string settings = c.settings;
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"%USER%", Role().name}, {"%UPPER%", UpperText(Role().name)}}) {
      const std::size_t at = settings.find(placeholder);
      if (at != std::string::npos) settings.replace(at, placeholder.size(), value);
    }
    RunnerPathHarness harness({{"Init.ini", settings}}, &Role());
    const auto runner = harness.Create();
    // In every row HasErrors is exactly the negation of the verdict.
    EXPECT_EQ(runner->CheckConditions(), c.ready) << c.name;
    EXPECT_EQ(runner->LastMessage(), c.message) << c.name;
    EXPECT_EQ(runner->HasErrors(), !c.ready) << c.name;
  }
}

// The installed version is read again between version directories, after scripts may have
// changed the session's search_path or made a dict_setting of their own.
TEST_F(RunnerPathTest, VersionIsReadFromTheSettingsTableFoundAtLogon) {
  platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')").Execute();
  session_.Commit();
  RunnerPathHarness harness({{"Init.ini", Settings("3", Role().name, "1.0.9.3", "1.1.0.0")}}, &Role());
  // This is the runner's own session. It is connected before the runner exists, so the runner
  // finds the settings table at this logon.
  platform::db::Session& session = harness.Module().Session();
  session.Connect();
  const auto runner = harness.Create();
  // ASSERT stops here, because the rest of the test means nothing if the first read is already
  // wrong.
  ASSERT_EQ(runner->CurrentVersion(), "1.0.9.3");

  // Each step is a trap, applied in turn. The first empties search_path. The next three create a
  // decoy schema with its own dict_setting holding another version. The last points search_path at
  // that schema. CurrentVersion must still read the table found at logon after every step.
  static const char* const kScripts[] = {
      "select pg_catalog.set_config('search_path', '', false)",
      "create schema decoy",
      "create table decoy.dict_setting (setting_id varchar(100) primary key, setting_value varchar(4000))",
      "insert into decoy.dict_setting values ('PROGRAM_VERSION_LNDR', '9.9.9.9')",
      "select pg_catalog.set_config('search_path', 'decoy', false)",
  };
  for (const char* sql : kScripts) {
    platform::db::Query(session, sql).Execute();
    EXPECT_EQ(runner->CurrentVersion(), "1.0.9.3") << "after: " << sql;
  }
  // Undoes the scripts' work on this session.
  session.Rollback();
}

TEST_F(RunnerPathTest, PackageIsCheckedWholeBeforeItIsDeclaredReady) {
  platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')").Execute();
  session_.Commit();
  // The algorithm's VER_DIR takes directories matching UPD* with priority 20, and it lists only
  // the PCK group. Any other subdirectory group is therefore unlisted.
  const std::string settings = Settings("3", Role().name, "1.0.9.3", "1.1.0.0",
                                        "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>10</PCK></VER_DIR></ALGORITHM>");
  // One hundred nested D elements under ROOT, ALGORITHM and VER_DIR give the depth of 103 named in
  // the expected message, against a limit of 64.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<D>";
  deep += "5";
  for (int i = 0; i < 100; ++i) deep += "</D>";
  const struct {
    const char* name;
    Entries entries;
    const char* limitMb;  // TARVIX_MAX_ENTRY_MB, null: unset
    // The size cases turn on one byte. 1048577 bytes (1 MB plus one) is refused under a 1 MB
    // limit, exactly 1048576 passes, and a limit that is not a number falls back to a default that
    // lets 1048577 through.
    std::string message;  // empty: ready
  } cases[] = {
      {"runnable package", {{"Init.ini", settings}, {"UPD1.0.9.5/001.sql", "select 1;"}}, nullptr, ""},
      {"directory older than the installed version still checked",
       {{"Init.ini", settings}, {"UPD1.0.9.X/001.sql", "select 1;"}, {"UPD1.1.0.0/001.sql", "select 1;"}},
       nullptr,
       "Назва директорії версії \"UPD1.0.9.X\" має закінчуватися номером версії з чотирьох чисел від 0 до "
       "2147483647, наприклад UPD2.0.1.4\r\n"},
      {"group missing from the priorities",
       {{"Init.ini", settings}, {"UPD1.1.0.0/OTHER/001.sql", "select 1;"}},
       nullptr,
       "Каталог \"OTHER\", що входить до патча, не вказано у файлі налаштувань\r\n"},
      {"settings nested deeper than any real one",
       {{"Init.ini", Settings("3", Role().name, "1.0.9.3", "1.1.0.0",
                              "<ALGORITHM><VER_DIR MASK=\"UPD*\">20" + deep + "</VER_DIR></ALGORITHM>")},
        {"UPD1.1.0.0/001.sql", "select 1;"}},
       nullptr,
       "Файл налаштувань \"Init.ini\" має вкладеність елементів 103, більшу за допустиму 64\r\n"},
      {"entry above the size limit",
       {{"Init.ini", settings}, {"UPD1.1.0.0/001.sql", std::string((1u << 20) + 1, ' ')}},
       "1",
       "Файл \"UPD1.1.0.0\\001.sql\" пакета оновлення має розмір 1048577 байт, більший за дозволені 1 МБ "
       "(змінна середовища TARVIX_MAX_ENTRY_MB)\r\n"},
      {"entry at the size limit",
       {{"Init.ini", settings}, {"UPD1.1.0.0/001.sql", std::string(1u << 20, ' ')}},
       "1",
       ""},
      {"limit that is no number falls back to the default",
       {{"Init.ini", settings}, {"UPD1.1.0.0/001.sql", std::string((1u << 20) + 1, ' ')}},
       "lots",
       ""},
  };
  for (const auto& c : cases) {
    // The variable is set only for the length of this row and is removed again when the row ends.
    testsupport::ScopedEnv limit("TARVIX_MAX_ENTRY_MB", c.limitMb);
    RunnerPathHarness harness(c.entries, &Role());
    const auto runner = harness.Create();
    // A malformed directory name is reported even though version 1.0.9.X could never be newer than
    // the installed one, so every directory is checked, not only those that would run.
    EXPECT_EQ(runner->CheckConditions(), c.message.empty()) << c.name;
    EXPECT_EQ(runner->LastMessage(), c.message) << c.name;
    // A second check (the window checks again after a reconnect) gives the same verdict.
    EXPECT_EQ(runner->CheckConditions(), c.message.empty()) << c.name;
    // Reading LastMessage again confirms that the second check replaced the message rather than
    // adding to it.
    EXPECT_EQ(runner->LastMessage(), c.message) << c.name;
  }
}

// A package whose settings are intact but one of whose later entries is corrupted.
TEST_F(RunnerPathTest, DamagedEntryIsNamed) {
  platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')").Execute();
  session_.Commit();
  testsupport::TempDir dir;
  const std::string path = testing::WriteArchive(dir, "patch.pdt",
                                                 {{"Init.ini", Settings("3", Role().name, "1.0.9.3", "1.1.0.0")},
                                                  {"UPD1.0.9.5/001.sql", "select 1;"},
                                                  {"UPD1.1.0.0/002_damaged.sql", "select 2; select 3; select 4;"}},
                                                 DeriveArchivePassword(kPackagePassword));
  std::string bytes = testsupport::ReadFile(path);
  // This is the first place the 26-character entry name appears in the file.
  const std::size_t at = bytes.find("UPD1.1.0.0/002_damaged.sql");
  ASSERT_NE(at, std::string::npos);
  // Flips the lowest bit of the byte 16 bytes past the end of that name. The expectation below is
  // that this surfaces as a checksum failure of that entry.
  bytes[at + 26 + 16] = static_cast<char>(bytes[at + 26 + 16] ^ 0x01);
  {
    // Rewrites the whole file in binary mode with the altered bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  platform::zip::Reader archive;
  shared::TdmMain dmMain;
  dmMain.Session().SetLogon(Role().name, Role().password, {});
  shared::TParamServerConnection connection(dmMain);
  RecordingProgress progress;
  // Construction still succeeds, since Init.ini reads fine; only the whole-package check in
  // CheckConditions finds the damage. The entry is named with a backslash separator.
  TcRunnerPath runner(&archive, path, kPackagePassword, &connection, &progress);
  EXPECT_FALSE(runner.CheckConditions());
  EXPECT_EQ(runner.LastMessage(),
            "Пакет оновлення пошкоджено: файл \"UPD1.1.0.0\\002_damaged.sql\" не пройшов перевірку контрольної "
            "суми\r\n");
}

// No version row is written for mode 3. Here CheckConditions throws rather than returning false
// with a message.
TEST_F(RunnerPathTest, MainProgramWithoutVersionRowIsAnError) {
  RunnerPathHarness harness({{"Init.ini", Settings("3", Role().name, "1.0.9.3", "1.1.0.0")}}, &Role());
  const auto runner = harness.Create();
  try {
    runner->CheckConditions();
    ADD_FAILURE() << "no error";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Не вказана версія основної програми\r\n");
  }
}

// A package with no .ini at its root is refused while the runner is being built.
TEST_F(RunnerPathTest, PackageWithoutSettingsFileIsRefusedForWhatItLacks) {
  RunnerPathHarness harness({{"UPD1.0.9.5/001.sql", "select 1;"}}, &Role());
  try {
    harness.Create();
    ADD_FAILURE() << "no error";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Пакет оновлення не містить файлу налаштувань (файлу *.ini у корені пакета)\r\n");
  }
}

TEST_F(RunnerPathTest, OnlySessionCountsTheUsersConnections) {
  // The user is written in upper case, so the session count must also match the role without
  // regard to case.
  RunnerPathHarness harness({{"Init.ini", Settings("3", UpperText(Role().name), "1.0.9.3", "1.1.0.0")}}, &Role());
  const auto runner = harness.Create();
  session_.Disconnect();  // the fixture's own session would count
  // The runner's own session is the only connection left for the role in this database.
  harness.Module().Session().Connect();
  EXPECT_TRUE(runner->IsOnlySession());
  // The same role in another database of the server is not in the way.
  platform::db::Session elsewhere;
  elsewhere.SetLogon(Role().name, Role().password, "dbname=postgres");
  elsewhere.Connect();
  EXPECT_TRUE(runner->IsOnlySession());
  // A second session of the same role on the same database makes the runner's session no longer
  // the only one.
  platform::db::Session second;
  SetLogonOf(second, Role());
  second.Connect();
  EXPECT_FALSE(runner->IsOnlySession());
}

// The return value is how many requested parameters were filled, so it is not the number of bits
// set in the mask.
TEST_F(RunnerPathTest, FillParamsCountsTheBitsItFills) {
  platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.4')").Execute();
  session_.Commit();
  RunnerPathHarness harness({{"Init.ini", Settings("3", Role().name, "1.0.9.3", "1.1.0.0")}}, &Role());
  harness.Module().Session().Connect();
  const auto runner = harness.Create();
  TParamStruct params;
  // An empty mask fills nothing and returns 0.
  EXPECT_EQ(runner->FillParams(0, params), 0);
  // Three bits are set but 2 are counted. Mask 31 covers five bits and returns 5, so 0x80 lies
  // outside them.
  EXPECT_EQ(runner->FillParams(0x04 | 0x10 | 0x80, params), 2);
  EXPECT_EQ(params.CurrentVersion, "1.0.9.4");
  EXPECT_EQ(params.ProjectName, "LNDR");
  // None of these bits set Archive, so it stays null.
  EXPECT_EQ(params.Archive, nullptr);
  EXPECT_EQ(runner->FillParams(31, params), 5);
  EXPECT_EQ(params.SettingsFileName, "Init.ini");
}

TEST(ProjectFactoryTest, OnlyTheKnownProjectAndAtMostTwoObjectsPerProcess) {
  // It claims 5 filled parameters but fills none, so any object built from its parameters cannot
  // be made.
  struct Provider : IPatchParamProvider {
    int FillParams(std::uint8_t, TParamStruct&) override { return 5; }
  } provider;
  RecordingProgress progress;
  IAlgorithmExecutor* algorithm = nullptr;
  // Clears the per-process creation count so that earlier tests do not affect this one.
  ResetProjectFactoryForTests();
  try {
    // An unknown project is refused by name; this message has no trailing CRLF.
    CreateAlgorithm("OTHER", &provider, &progress, algorithm);
    ADD_FAILURE() << "no error";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Патч призначений для проекту \"OTHER\" (PROGRAM_NAME у файлі налаштувань), а ця програма оновлює лише проект LNDR.");
  }
  // The count grows with every attempt, also when the object cannot be made from the parameters
  // (this provider fills none); so the third attempt in a process is refused outright.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // Lower-case "lndr" passes the project check, since creation gets as far as failing on the
    // parameters, and each attempt still adds to the count.
    EXPECT_THROW(CreateAlgorithm("lndr", &provider, &progress, algorithm), shared::EAssertionFailed);
  }
  try {
    // With two attempts counted, the third is refused by the limit itself.
    CreateAlgorithm("LNDR", &provider, &progress, algorithm);
    ADD_FAILURE() << "no error";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "кількість створюваних об'єктів має бути не більшою за довжину масиву\r\n");
  }
  // No failed attempt assigned an object to algorithm.
  EXPECT_EQ(algorithm, nullptr);
  ReleaseAlgorithm(algorithm);  // nothing to release
  ResetProjectFactoryForTests();
  // This pointer was never returned by the factory, so releasing it is refused.
  IAlgorithmExecutor* unknown = reinterpret_cast<IAlgorithmExecutor*>(&provider);
  EXPECT_THROW(ReleaseAlgorithm(unknown), shared::EAssertionFailed);
}

}  // namespace
}  // namespace tarvix
