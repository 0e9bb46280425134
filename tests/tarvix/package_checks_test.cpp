// End to end: a patch program whose package is damaged or malformed refuses it on the console
// before its first statement, exits 2 and leaves the database and the temporary folder as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/process.h"
#include "platform/resources.h"
#include "platform/zip_archive.h"
#include "support/pg_test_env.h"
#include "support/scoped_env.h"
#include "support/served_schema.h"
#include "support/temp_dir.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/engine_fixture.h"

namespace tarvix {
namespace {

// Directory holding the built tarvix program and the tarvix-pack builder.
const std::string kBin = TVX_BIN_DIR;
// Written as PackagePassword into the stamped params, and passed through DeriveArchivePassword to
// encipher the archive; the program has to derive the same key from the params to open it.
const std::string kPackagePassword = "E2Y5BVCPTVR9KZNLFF7606921074";
// Default priorities: directories matching UPD* with priority 20, inside which a PCK group has 10.
// The settings cases swap in other text here.
const std::string kAlgorithm = "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>10</PCK></VER_DIR></ALGORITHM>";

std::string InitIni(const std::string& user, const std::string& algorithm = kAlgorithm) {
  return "<?xml version=\"1.0\"?>\n<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" + user +
         "</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>"
         "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>" +
         algorithm + "</PATCH>";
}

// Replaces the first occurrence of what (which must be there) in bytes.
void Patch(std::string& bytes, const std::string& what, const std::string& with) {
  const std::size_t at = bytes.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  // Only the first occurrence is replaced; callers that must change a name in both places it is
  // stored call this twice.
  bytes.replace(at, what.size(), with);
}

class PackageChecksTest : public testing::EngineDbTest {
 protected:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // Seeds the installed version, then commits and disconnects so the fixture's own session is gone
  // before Run waits for the role to have no sessions.
  void SetUp() override {
    EngineDbTest::SetUp();
    // Nothing is seeded when the database environment is unavailable or the base setup failed.
    if (IsSkipped() || HasFatalFailure()) return;
    platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', '1.0.9.3')").Execute();
    session_.Commit();
    session_.Disconnect();
    // ExpectRefused requires this folder to be empty after every run, so it starts empty.
    std::filesystem::create_directories(temp_);
  }

  std::string User() const { return UpperText(Role().name); }

  // The patch program carrying entries in this order, stored without compression so that
  // tweak can change the stored bytes (names, data) of the enciphered archive.
  void Build(const Entries& entries, const std::function<void(std::string&)>& tweak = {}) {
    const std::string archive = dir_.str() + "/patch.zip";
    // Several tests build more than one package in a loop; each Build starts with no archive on
    // disk.
    std::filesystem::remove(archive);
    {
      // The writer's scope ends before the archive is read back, after Commit has completed it.
      platform::zip::Writer writer(archive);
      writer.SetPassword(DeriveArchivePassword(kPackagePassword));
      for (const auto& [name, content] : entries) writer.AddMemory(name, content);
      writer.Commit();
    }
    // The archive's raw bytes, after any tweak, are stamped into a copy of tarvix as resource
    // Patch, alongside the PatchParams text.
    std::string bytes = testsupport::ReadFile(archive);
    if (tweak) tweak(bytes);
    const std::string params = "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення\nSchemeLogin=" + Role().name +
                               "\nSchemePassword=" + Role().password + "\nPackagePassword=" + kPackagePassword +
                               "\nIsNeedVerify=0\n";
    platform::resources::Stamp(kBin + "/tarvix", {{"Patch", bytes}, {"PatchParams", params}}, program_);
  }

  platform::process::Result Run(const std::vector<std::string>& args) {
    WaitForRoleSessions(0);
    // TMPDIR points at temp_ for this run only, so the program's temporary files land where
    // ExpectRefused looks; ScopedEnv restores the old value when it leaves scope.
    testsupport::ScopedEnv tmp("TMPDIR", temp_.c_str());
    return platform::process::Run(program_, args);
  }

  // A separate session sees only what the program committed, not anything it left uncommitted.
  std::string Committed(const std::string& sql) {
    platform::db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    return QueryText(other, sql);
  }

  // -execute and -plan both refuse with message; nothing ran and nothing is left behind.
  void ExpectRefused(const std::string& name, const std::string& message) {
    // -execute takes the path for its errors archive; -plan takes no argument. Both must refuse in
    // the same way.
    for (const std::string command : {"-execute", "-plan"}) {
      std::vector<std::string> args{command};
      if (command == "-execute") args.push_back(dir_.str() + "/errors.zip");
      const auto r = Run(args);
      EXPECT_EQ(r.exitCode, 2) << name << " " << command << "\n" << r.output << r.failure;
      // The general refusal line and the specific reason must both appear, and neither of the two
      // phrases that would show work having started may appear.
      EXPECT_NE(r.output.find("Виконання оновлення неможливе."), std::string::npos) << name << "\n" << r.output;
      EXPECT_NE(r.output.find(message), std::string::npos) << name << " " << command << "\n" << r.output;
      EXPECT_EQ(r.output.find("залишились у базі"), std::string::npos) << name << "\n" << r.output;
      EXPECT_EQ(r.output.find("Каталог версії"), std::string::npos) << name << ": nothing ran\n" << r.output;
      EXPECT_TRUE(std::filesystem::is_empty(temp_)) << name << " " << command << ": temporary folder left";
    }
    // Checked once after both commands: no chk_ table exists and the version is still the seeded
    // 1.0.9.3.
    EXPECT_EQ(Committed("select count(*) from pg_tables where tablename like 'chk_%'"), "0") << name;
    EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.0.9.3")
        << name;
  }

  testsupport::TempDir dir_;
  // Built from dir_, which is declared before these members and so is constructed before them.
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string temp_ = dir_.str() + "/tmp";
};

// The damage is in the second version directory, so the first directory's table also being absent
// proves the whole package is checked before any statement runs.
TEST_F(PackageChecksTest, DamagedEntryInALaterDirectoryRefusesThePackageBeforeTheFirst) {
  const std::string second = "UPD1.1.0.0/001_chk_second.sql";
  Build({{"Init.ini", InitIni(User())},
         {"UPD1.0.9.5/001_chk_first.sql", "create table chk_first (n int);\n"},
         {second, "create table chk_second (n int);\ncreate table chk_third (n int);\n"}},
        [&](std::string& bytes) {
          // One bit of the second entry's stored data, past its name in the entry's header.
          const std::size_t at = bytes.find(second);
          ASSERT_NE(at, std::string::npos);
          // The name is 29 bytes, so this flips the low bit of the byte 45 bytes after the name
          // starts. Because storage is uncompressed, the flip lands in the entry's stored data,
          // and that entry must fail its check.
          bytes[at + second.size() + 16] = static_cast<char>(bytes[at + second.size() + 16] ^ 0x01);
        });
  // The reported name uses a backslash separator.
  ExpectRefused("damaged entry", "UPD1.1.0.0\\001_chk_second.sql");
}

TEST_F(PackageChecksTest, MalformedPackagesAreRefusedWithTheirReason) {
  static const struct {
    const char* name;
    Entries entries;
    // The replacement names are never given to the writer. Each pair is the same length as the
    // name it replaces, so every offset in the archive stays valid; for example "PC/" becomes
    // "../".
    std::vector<std::pair<std::string, std::string>> renames;  // stored name bytes replaced
    const char* message;
  } cases[] = {
      {"letter in the version",
       {{"UPD1.1.X.0/001_chk.sql", "create table chk_x (n int);\n"}},
       {},
       "\"UPD1.1.X.0\" має закінчуватися номером версії з чотирьох чисел"},
      {"overflowing version",
       {{"UPD99999999999.0.0.0/001_chk.sql", "create table chk_big (n int);\n"}},
       {},
       "\"UPD99999999999.0.0.0\" має закінчуватися номером версії"},
      {"negative component",
       {{"UPD1.0.9.-1/001_chk.sql", "create table chk_neg (n int);\n"}},
       {},
       "\"UPD1.0.9.-1\" має закінчуватися номером версії"},
      {"directories out of order",
       {{"UPD1.1.0.0/001_chk.sql", "create table chk_hi (n int);\n"},
        {"UPD1.0.9.5/001_chk.sql", "create table chk_lo (n int);\n"}},
       {},
       "\"UPD1.0.9.5\" розташована в пакеті після \"UPD1.1.0.0\""},
      {"file without an extension",
       {{"UPD1.1.0.0/001_chk_sql", "create table chk_noext (n int);\n"}},
       {},
       "\"UPD1.1.0.0\\001_CHK_SQL\" не має розширення"},
      {"directory not in the priorities",
       {{"UPD1.1.0.0/001_chk.sql", "create table chk_a (n int);\n"},
        {"UPD1.1.0.0/OTHER/001_chk.sql", "create table chk_b (n int);\n"}},
       {},
       "Каталог \"OTHER\", що входить до патча, не вказано"},
      {"parent component",
       {{"UPD1.1.0.0/001_chk.sql", "create table chk_c (n int);\n"},
        {"UPD1.1.0.0/PC/001_chk.sql", "create table chk_d (n int);\n"}},
       {{"UPD1.1.0.0/PC/", "UPD1.1.0.0/../"}},
       "Недопустима назва файлу в пакеті: \"UPD1.1.0.0/../001_chk.sql\""},
      {"absolute name",
       {{"XUPD1.1.0.0/001_chk.sql", "create table chk_e (n int);\n"}},
       {{"XUPD1.1.0.0/", "/UPD1.1.0.0/"}},
       "Недопустима назва файлу в пакеті: \"/UPD1.1.0.0/001_chk.sql\""},
  };
  for (const auto& c : cases) {
    // Every case gets a valid Init.ini first, so the only fault is the one the case describes.
    Entries entries{{"Init.ini", InitIni(User())}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    Build(entries, [&](std::string& bytes) {
      // The name is stored twice: in the entry's header and in the central directory.
      for (const auto& [from, to] : c.renames) {
        Patch(bytes, from, to);
        Patch(bytes, from, to);
      }
    });
    // Build removes the previous case's archive, so every case starts from a fresh package.
    ExpectRefused(c.name, c.message);
  }
}

TEST_F(PackageChecksTest, SettingsThatCannotBeReadAsPrioritiesAreRefused) {
  std::string deep;
  // The 50000 D levels, together with PATCH, ALGORITHM and VER_DIR, make the depth of 50003 the
  // message reports against the limit of 64.
  for (int i = 0; i < 50000; ++i) deep += "<D>";
  deep += "1";
  for (int i = 0; i < 50000; ++i) deep += "</D>";
  const struct {
    const char* name;
    std::string algorithm;
    const char* message;
  } cases[] = {
      {"nested far deeper than any settings file",
       "<ALGORITHM><VER_DIR MASK=\"UPD*\">20" + deep + "</VER_DIR></ALGORITHM>",
       "має вкладеність елементів 50003, більшу за допустиму 64"},
      {"priority that is no number", "<ALGORITHM><VER_DIR MASK=\"UPD*\">twenty</VER_DIR></ALGORITHM>",
       "Пріоритет каталогу \"\\VER_DIR\" задано в недопустимому форматі: twenty"},
      {"group given twice", "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<PCK>10</PCK><PCK>11</PCK></VER_DIR></ALGORITHM>",
       "Каталог \"\\VER_DIR\\PCK\" у файлі налаштувань задано більше одного разу"},
      {"no mask", "<ALGORITHM><VER_DIR>20</VER_DIR></ALGORITHM>", "Для елемента VER_DIR не задано атрибут MASK"},
  };
  for (const auto& c : cases) {
    // The script stays the same across cases; only the ALGORITHM part of Init.ini differs.
    Build({{"Init.ini", InitIni(User(), c.algorithm)},
           {"UPD1.1.0.0/001_chk.sql", "create table chk_settings (n int);\n"}});
    ExpectRefused(c.name, c.message);
  }
}

// The builder refuses each package the program refuses for its shape, with the program's reason;
// a name never reaches the console with its control characters.
TEST_F(PackageChecksTest, BuilderAndProgramRefuseTheSameShapes) {
  const struct {
    const char* name;
    std::string settings;
    Entries files;
    const char* message;
  } cases[] = {
      {"file without an extension", InitIni(User()), {{"UPD1.1.0.0/001_chk_sql", "create table chk_a (n int);\n"}},
       "\"UPD1.1.0.0\\001_CHK_SQL\" не має розширення"},
      {"newline in a name",
       InitIni(User()),
       {{"UPD1.1.0.0/001_chk\nFAKE OK.sql", "create table chk_b (n int);\n"}},
       "Недопустима назва файлу в пакеті: \"UPD1.1.0.0/001_chk\\nFAKE OK.sql\""},
      {"settings that are no XML", "<PATCH><TYPE>3</PATCH>", {{"UPD1.1.0.0/001_chk.sql", "create table chk_c (n int);\n"}},
       "Файл налаштувань \"Init.ini\" не є правильним документом XML"},
      {"type beyond a byte",
       [this] {
         std::string settings = InitIni(User());
         // "<TYPE>3" is 7 characters; 259 is larger than 255, so it cannot fit in a byte.
         settings.replace(settings.find("<TYPE>3"), 7, "<TYPE>259");
         return settings;
       }(),
       {{"UPD1.1.0.0/001_chk.sql", "create table chk_d (n int);\n"}},
       "Значення TYPE \"259\" файлу налаштувань не є режимом оновлення"},
      {"a psql command in a script", InitIni(User()),
       {{"UPD1.1.0.0/001_chk.sql", "\\restrict k1\ncreate table chk_e (n int);\n\\copy chk_e from 'x.csv'\n"
                                   "\\unrestrict k1\n"}},
       "Скрипт \"UPD1.1.0.0\\001_chk.sql\", рядок 3: команду psql \\copy програма не виконує — напишіть COPY … FROM "
       "STDIN"},
  };
  for (const auto& c : cases) {
    Entries entries{{"Init.ini", c.settings}};
    entries.insert(entries.end(), c.files.begin(), c.files.end());
    Build(entries);
    ExpectRefused(c.name, c.message);
    // An extra -plan run checks that the newline in a name is printed escaped, so no output line
    // begins with FAKE OK.
    const auto r = Run({"-plan"});
    EXPECT_EQ(r.output.find("\nFAKE OK"), std::string::npos) << c.name << ": a forged line\n" << r.output;

    // The same files are written out as a source tree for tarvix-pack, with minimal params. The
    // builder must fail with the program's message and leave no output file.
    testsupport::TempDir src;
    for (const auto& [name, content] : entries) src.write("src/" + name, content);
    const std::string params = src.write("params.ini", "[Form]\nSchemeLogin=x\nPackagePassword=" + kPackagePassword);
    const std::string output = src.str() + "/patch";
    const auto packed = platform::process::Run(kBin + "/tarvix-pack",
                                               {"--source", src.str() + "/src", "--params", params, "--output", output});
    EXPECT_NE(packed.exitCode, 0) << c.name << "\n" << packed.output;
    EXPECT_NE(packed.output.find(c.message), std::string::npos) << c.name << "\n" << packed.output;
    EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
  }
}

// What only a damaged or hand-made archive has: the refusal says what is wrong with the package,
// in Ukrainian, and names no temporary path.
TEST_F(PackageChecksTest, ArchivesNoBuilderMakesAreRefusedForWhatTheyLack) {
  const struct {
    const char* name;
    Entries entries;
    std::function<void(std::string&)> tweak;
    const char* message;
  } cases[] = {
      {"empty archive",
       {{"Init.ini", "x"}},
       [](std::string& bytes) { bytes = std::string("PK\x05\x06", 4) + std::string(18, '\0'); },
       "Пакет оновлення порожній"},
      {"no settings file", {{"UPD1.1.0.0/001_chk.sql", "create table chk_e (n int);\n"}}, {},
       "Пакет оновлення не містить файлу налаштувань"},
      {"two entries of one name",
       {{"Init.ini", InitIni(User())},
        {"UPD1.1.0.0/001_chk.sql", "create table chk_f (n int);\n"},
        {"UPD1.1.0.0/001_chk.sqm", "create table chk_g (n int);\n"}},
       [](std::string& bytes) {
         // Twice because the name is stored both in the entry header and in the central directory.
         // ".sqm" has the same length as ".sql", so after the change the archive holds two entries
         // with one name.
         Patch(bytes, "001_chk.sqm", "001_chk.sql");
         Patch(bytes, "001_chk.sqm", "001_chk.sql");
       },
       "Пакет оновлення містить два файли з однаковою назвою \"UPD1.1.0.0/001_chk.sql\""},
  };
  for (const auto& c : cases) {
    Build(c.entries, c.tweak);
    ExpectRefused(c.name, c.message);
    const auto r = Run({"-plan"});
    // The refusal must not name the temporary patch file or pass on the messages these strings
    // belong to.
    EXPECT_EQ(r.output.find("patch.pdt"), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.find("already exists"), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.find("іншим користувачем"), std::string::npos) << c.name << "\n" << r.output;
  }
}

TEST_F(PackageChecksTest, EntryAboveTheSizeLimitIsRefusedBeforeItIsUnpacked) {
  // One statement of two megabytes; the limit is one.
  const std::string big = "select length('" + std::string(2u << 20, 'x') + "');\n";
  Build({{"Init.ini", InitIni(User())},
         {"UPD1.0.9.5/001_chk.sql", "create table chk_small (n int);\n"},
         {"UPD1.1.0.0/001_big.sql", big}});
  {
    // With a 1 MB limit the big entry is refused, and its size is reported in bytes. The entry in
    // the earlier directory must not run either.
    testsupport::ScopedEnv limit("TARVIX_MAX_ENTRY_MB", "1");
    ExpectRefused("above the limit", "Файл \"UPD1.1.0.0\\001_big.sql\" пакета оновлення має розмір " +
                                         std::to_string(big.size()) + " байт, більший за дозволені 1 МБ");
  }
  // This is declared after the inner scope has restored the variable. With a 3 MB limit the same
  // package runs to the end of the range, 1.1.0.0.
  testsupport::ScopedEnv limit("TARVIX_MAX_ENTRY_MB", "3");
  const auto r = Run({"-execute", dir_.str() + "/errors.zip"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Committed("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"), "1.1.0.0");
}

}  // namespace
}  // namespace tarvix
