// End to end: tarvix-pack builds a patch program, and the program extracts its archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ios>

#include "platform/process.h"
#include "platform/zip_archive.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tarvix/cParseArchiv.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// TVX_BIN_DIR is a macro from the build that names the folder holding tarvix-pack and the test
// libraries.
const std::string kBin = TVX_BIN_DIR;
// Tests check that neither this value nor its derived archive password shows up in builder output
// or program bytes.
const std::string kPackagePassword = "Q7U1W7K6B2M7M2Y1A1B7A7P7M8W1T5";
const std::string kSchemePassword = "schemeSecret0815";

// A settings file the patch program reads; extra goes inside the document element.
std::string Settings(const std::string& extra = {}, const std::string& type = "3") {
  return "<?xml version=\"1.0\"?><PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>" + type +
         "</TYPE><DATABASE><USER>LNDR</USER></DATABASE><VERSION><RANGE><BEGIN>2.0.0.0</BEGIN><END>2.1.0.0</END>"
         "</RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
         "<ALGORITHM><VER_DIR MASK=\"UPD*\">20<SUB>10</SUB><BLOBS>30</BLOBS><REPORTS>40</REPORTS></VER_DIR></ALGORITHM>" +
         extra + "</PATCH>";
}

// Sets LC_ALL in the test process itself before each run. The setting stays in place after the
// call returns.
platform::process::Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
  setenv("LC_ALL", "C.UTF-8", 1);
  return platform::process::Run(program, args);
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("src/Init.ini", Settings());
    dir_.write("src/UPD2.1.0.0/001_c.sql", "select 3;");
    dir_.write("src/UPD2.0.10.0/001_b.sql", "select 2;");
    dir_.write("src/UPD2.0.9.0/SUB/002_z.sql", "select 12;");
    dir_.write("src/UPD2.0.9.0/001_a.sql", "select 1;");
    // The params file uses CRLF line ends. ProgName nests double quotes inside single quotes. In
    // FormCaption, #13#10 comes out as a line break in the program's output
    // ("Оновлення\nпрограми"). IsNeedVerify=0 switches verification off.
    params_ = dir_.write("params.ini",
                         "[Form]\r\n"
                         "ProgName='AС \"Ліндар\"'\r\n"
                         "FormCaption = 'Оновлення#13#10програми'\r\n"
                         "SchemeLogin=lndr\r\n"
                         "SchemePassword=" + kSchemePassword + "\r\n"
                         "PackagePassword=" +
                             kPackagePassword +
                             "\r\n"
                             "IsNeedVerify=0\r\n");
    program_ = dir_.str() + "/patch";
  }

  // An ASSERT failure here returns from Pack only, not from the calling test. Callers that go on
  // running see its failure recorded but keep executing.
  void Pack() {
    auto r =
        RunProgram(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--params", params_, "--output", program_});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
    // The builder must never echo the package password, even on success.
    EXPECT_EQ(r.output.find(kPackagePassword), std::string::npos);
  }

  TempDir dir_;
  std::string params_, program_;
};

TEST_F(PackTest, ProgramExtractsItsEncipheredArchive) {
  Pack();
  const std::string target = dir_.str() + "/out.zip";
  // The target path is passed explicitly, so the success message must end with exactly that path.
  auto r = RunProgram(program_, {"-extract", target});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            " [Версія 2.0.1.0]\n\n\n"
            "Видобуток файлу оновлення \n\n"
            "Оновлення\nпрограми\n\n"
            "Патч збережено в файл " +
                target + "\n");

  platform::zip::Reader zip;
  zip.OpenFile(target);
  std::vector<std::string> names;
  for (const auto& e : zip.Entries()) {
    names.push_back(e.fullName());
    // Every entry must be enciphered, including Init.ini.
    EXPECT_TRUE(e.encrypted) << e.fullName();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Init.ini", "UPD2.0.9.0\\001_a.sql", "UPD2.0.9.0\\SUB\\002_z.sql",
                                             "UPD2.0.10.0\\001_b.sql", "UPD2.1.0.0\\001_c.sql"}));

  zip.SetPassword(kPackagePassword);
  // Reading an entry with the plain package password must throw. Only DeriveArchivePassword of it
  // opens the archive.
  EXPECT_THROW(zip.ReadEntry(1), platform::zip::Error) << "the plain package password must not open the archive";
  zip.SetPassword(tarvix::DeriveArchivePassword(kPackagePassword));
  EXPECT_EQ(zip.ReadEntry("upd2.0.9.0/sub/002_Z.SQL"), "select 12;");
  // TestAll returns the failing entries, so an empty result means every entry decrypted and
  // checked out.
  EXPECT_TRUE(zip.TestAll().empty());
}

TEST_F(PackTest, ExtractWithoutTargetWritesBesideTheProgram) {
  Pack();
  // The command is also accepted with a slash prefix. With no target, the archive goes next to the
  // program as the program path plus ".pdt".
  auto r = RunProgram(program_, {"/extract"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir_.str() + "/patch.pdt"));
  EXPECT_NE(r.output.find("Патч збережено в файл " + dir_.str() + "/patch.pdt"), std::string::npos) << r.output;
}

TEST_F(PackTest, ExtractReportsATargetThatWasNotWritten) {
  Pack();
  // An existing folder at the target exists afterwards too, yet nothing was written.
  fs::create_directories(dir_.str() + "/taken");
  // One target has a missing parent folder and one is an existing directory. Neither can receive
  // the file, so both must fail with the cannot-write message and no success message.
  for (const std::string& target : {dir_.str() + "/missing/out.zip", dir_.str() + "/taken"}) {
    auto r = RunProgram(program_, {"-extract", target});
    EXPECT_NE(r.exitCode, 0) << target;
    EXPECT_NE(r.output.find("Неможливо записати файл " + target), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Патч збережено"), std::string::npos) << r.output;
  }
}

// What is not a regular file is never replaced by the archive: the refusal says why, and the
// thing at the target keeps its kind (as root a device node would otherwise become a file).
TEST_F(PackTest, ExtractRefusesWhatIsNotARegularFile) {
  Pack();
  const std::string fifo = dir_.str() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir_.str() + "/device";
  // mknod of a character device usually needs privilege. When it fails, haveDevice is false and
  // the device case is skipped, not failed.
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  fs::create_directories(dir_.str() + "/folder");
  // The size is recorded so that naming the program itself as target can be shown to leave it
  // untruncated.
  const auto programBefore = fs::file_size(program_);
  static const struct {
    const char* name;
    std::string target;
    fs::file_type type;
    const char* reason;
  } cases[] = {
      {"FIFO", fifo, fs::file_type::fifo, "канал (FIFO)"},
      {"device", device, fs::file_type::character, "пристрій"},
      {"folder", dir_.str() + "/folder", fs::file_type::directory, "каталог, а не файл"},
      {"the program itself", program_, fs::file_type::regular, "це файл самої програми оновлення"},
  };
  for (const auto& c : cases) {
    // Skips only the device row when no device node could be made. The other rows always run.
    if (c.type == fs::file_type::character && !haveDevice) continue;
    auto r = RunProgram(program_, {"-extract", c.target});
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_NE(r.output.find("Неможливо записати файл " + c.target), std::string::npos) << c.name << "\n" << r.output;
    // Each kind of target must give its own reason string, not just the generic cannot-write line.
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.name << "\n" << r.output;
    // symlink_status reads the target's type without following links. A refused target must keep
    // its original kind, for example still be a FIFO.
    EXPECT_EQ(fs::symlink_status(c.target).type(), c.type) << c.name;
  }
  // An unchanged size plus the successful extraction below shows the program's embedded payloads
  // survived the attempt to overwrite it.
  EXPECT_EQ(fs::file_size(program_), programBefore) << "the program still carries its payloads";
  EXPECT_EQ(RunProgram(program_, {"-extract", dir_.str() + "/out.zip"}).exitCode, 0);
}

// The program carries the passwords: it is private to its builder whatever the umask.
TEST_F(PackTest, ProgramIsPrivateWhateverTheUmask) {
  // Each pass removes the program so it is newly created under that umask. The resulting mode must
  // be exactly 0700, with setuid, setgid and sticky bits clear, for permissive, empty and strict
  // masks alike.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    fs::remove(program_);
    const mode_t previous = ::umask(mask);
    // The umask is restored even when Pack fails, because an ASSERT inside Pack returns only from
    // Pack.
    Pack();
    ::umask(previous);
    struct stat st;
    ASSERT_EQ(::stat(program_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
  }
}

// Neither password can be read out of the program with strings or grep; the program itself
// still reads them (its archive opens).
TEST_F(PackTest, ProgramHoldsNoPasswordAsText) {
  Pack();
  const std::string bytes = testsupport::ReadFile(program_);
  // Searches the raw bytes for both passwords, both params key names and the derived archive key.
  // This catches a secret kept in plain form anywhere in the file.
  for (const std::string& secret : {kSchemePassword, kPackagePassword, std::string("SchemePassword="),
                                    std::string("PackagePassword="), tarvix::DeriveArchivePassword(kPackagePassword)})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  // strings with -a scans the whole file, not only some sections, and -n 4 reports runs of four or
  // more printable characters.
  const auto strings = RunProgram("/usr/bin/strings", {"-a", "-n", "4", program_});
  ASSERT_EQ(strings.exitCode, 0) << strings.failure;
  EXPECT_EQ(strings.output.find(kSchemePassword), std::string::npos);
  EXPECT_EQ(strings.output.find(kPackagePassword), std::string::npos);
  // The secrets are hidden yet still recoverable by the program, since extraction with the derived
  // key still works.
  EXPECT_EQ(RunProgram(program_, {"-extract", dir_.str() + "/out.zip"}).exitCode, 0);
}

// What the patch program would refuse for its shape the builder refuses too, and leaves nothing
// at the output; the program's own reason is given.
TEST_F(PackTest, BuilderRefusesWhatTheProgramWouldRefuse) {
  // The blob description names data "LOGO" for one table. The data file is matched as "LOGO.vbv"
  // ignoring case, which is why "logo.VBV" packs below and "OTHER.vbv" does not.
  const std::string blobXml =
      "<BLOBS><table table_name=\"pictures\"><key_field field=\"id\">1</key_field>"
      "<blob_field field=\"data\">LOGO</blob_field></table></BLOBS>";
  // Names report FORM1 exactly once, which the passing bundle cases rely on.
  const std::string bundleInfo = "[FORM1]\r\n";
  // A real built library is embedded as UPDATE.DLL. Its first 4000 bytes make the truncated case,
  // and the whole file must pack.
  const std::string library = testsupport::ReadFile(kBin + "/libtvx_update_false.so");
  const struct Case {
    const char* name;
    std::string settings;
    std::vector<std::pair<std::string, std::string>> files;  // below the source folder
    // Each archive is written as a zip under the source folder, holding the listed entries from
    // memory.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> archives;  // zipped files
    const char* error;  // null: packed
  } cases[] = {
      {"file without an extension", Settings(), {{"UPD2.1.0.0/001_c_sql", "select 1;"}}, {}, "не має розширення"},
      {"newline in a name",
       Settings(),
       {{"UPD2.1.0.0/001_c\nFAKE OK.sql", "select 1;"}},
       {},
       "Недопустима назва файлу в пакеті: \"UPD2.1.0.0/001_c\\nFAKE OK.sql\""},
      {"escape character in a name", Settings(), {{"UPD2.1.0.0/001\x1b[2J.sql", "select 1;"}}, {}, "\\x1B[2J.sql"},
      {"settings that are no XML", "<PATCH><TYPE>3</PATCH>", {}, {}, "не є правильним документом XML"},
      {"type beyond a byte", Settings({}, "259"), {}, {}, "Значення TYPE \"259\""},
      {"type without a handler", Settings({}, "1"), {}, {}, "режиму оновлення \"1\""},
      {"another project",
       "<PATCH><PROGRAM_NAME>OTHER</PROGRAM_NAME><TYPE>3</TYPE><VERSION><RANGE><BEGIN>2.0.0.0</BEGIN><END>2.1.0.0"
       "</END></RANGE></VERSION><PROG_VER_PARAM_NAME>V</PROG_VER_PARAM_NAME></PATCH>",
       {},
       {},
       "Патч призначений для проекту \"OTHER\""},
      {"range that is no version", Settings("", "3").replace(Settings().find("2.0.0.0"), 7, "2.0.10.0"), {}, {},
       "\"2.0.10.0\" - невірний формат номера версії."},
      {"group not in the priorities", Settings(), {{"UPD2.1.0.0/OTHER/001.sql", "select 1;"}}, {},
       "Каталог \"OTHER\", що входить до патча, не вказано"},
      {"two files of one name but for case",
       Settings(),
       {{"UPD2.1.0.0/SUB/001_x.sql", "select 1;"}, {"UPD2.1.0.0/SUB/001_X.SQL", "select 2;"}},
       {},
       "001_X.SQL"},
      {"blob file naming data it does not carry",
       Settings(),
       {},
       {{"UPD2.1.0.0/BLOBS/LOGO.BFB", {{"logo.xml", blobXml}, {"OTHER.vbv", "x"}}}},
       "називає дані \"LOGO.vbv\", яких файл не містить"},
      {"blob file without a description", Settings(), {}, {{"UPD2.1.0.0/BLOBS/LOGO.BFB", {{"LOGO.vbv", "x"}}}},
       "не містить опису"},
      {"blob file without a target", Settings(), {},
       {{"UPD2.1.0.0/BLOBS/LOGO.BFB", {{"logo.xml", "<blobs><TABLE table_name=\"T\"/></blobs>"}, {"logo.vbv", "x"}}}},
       "опис \"logo.xml\" не містить жодного елемента <table>"},
      {"report bundle with an empty Info.txt", Settings(), {},
       {{"UPD2.1.0.0/REPORTS/R.RBZ", {{"Info.txt", ""}, {"FORM1/Main.txt", "DFM_ID=FORM1\r\n"}}}},
       "не називає жодного звіту"},
      {"report bundle naming a form twice", Settings(), {},
       {{"UPD2.1.0.0/REPORTS/R.RBZ",
         {{"Info.txt", "[FORM1]\r\n[FORM1]\r\n"}, {"FORM1/Main.txt", "DFM_ID=FORM1\r\n"}}}},
       "називає звіт \"FORM1\" більше одного разу"},
      {"blob file with its data", Settings(), {},
       {{"UPD2.1.0.0/BLOBS/LOGO.BFB", {{"logo.xml", blobXml}, {"logo.VBV", "x"}}}}, nullptr},
      {"report bundle row without Main.txt",
       Settings(),
       {},
       {{"UPD2.1.0.0/REPORTS/R.RBZ",
         {{"Info.txt", bundleInfo}, {"FORM1/Main.txt", "DFM_ID=FORM1\r\n"}, {"FORM1/Reports/7/REPORT_ID.txt", "7"}}}},
       "запис \"FORM1\\Reports\\7\" не має файлу \"Main.txt\""},
      {"report bundle without Info.txt", Settings(), {},
       {{"UPD2.1.0.0/REPORTS/R.RBZ", {{"FORM1/Main.txt", "DFM_ID=FORM1\r\n"}}}}, "немає файлу \"Info.txt\""},
      {"library cut short", Settings(), {{"UPD2.1.0.0/UPDATE.DLL", library.substr(0, 4000)}}, {},
       "\"UPD2.1.0.0/UPDATE.DLL\": бібліотеку пошкоджено, її не буде завантажено: файл обрізано"},
      {"whole library", Settings(), {{"UPD2.1.0.0/UPDATE.DLL", library}}, {}, nullptr},
      {"whole report bundle",
       Settings(),
       {},
       {{"UPD2.1.0.0/REPORTS/R.RBZ",
         {{"Info.txt", bundleInfo}, {"FORM1/Main.txt", "DFM_ID=FORM1\r\n"}, {"FORM1/Reports/7/Main.txt", "REPORT_ID=7"}}}},
       nullptr},
  };
  // Each case starts from an empty source folder and no program. A previous case's output
  // therefore cannot satisfy the exists checks.
  for (const Case& c : cases) {
    const std::string src = dir_.str() + "/case";
    fs::remove_all(src);
    fs::remove(program_);
    dir_.write("case/Init.ini", c.settings);
    // A valid script is always present, so the only defect in a source is the one the case adds.
    dir_.write("case/UPD2.1.0.0/001_ok.sql", "select 1;");
    for (const auto& [name, content] : c.files) dir_.write("case/" + name, content);
    for (const auto& [name, entries] : c.archives) {
      fs::create_directories(fs::path(src + "/" + name).parent_path());
      platform::zip::Writer writer(src + "/" + name);
      for (const auto& [entry, content] : entries) writer.AddMemory(entry, content);
      // Commit finishes the zip. Without it the builder would see an incomplete archive rather
      // than the defect under test.
      writer.Commit();
    }
    const auto r = RunProgram(kBin + "/tarvix-pack", {"--source", src, "--params", params_, "--output", program_});
    if (c.error == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
      continue;
    }
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_NE(r.output.find(c.error), std::string::npos) << c.name << ": " << r.output;
    // Exactly one newline means the builder reports a refusal as a single line.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.name << ": one line\n" << r.output;
    EXPECT_FALSE(fs::exists(program_)) << c.name;
    // The archive alone is refused alike.
    const std::string archive = dir_.str() + "/only.zip";
    // Archive-only mode must refuse the same sources and leave no archive behind.
    const auto a = RunProgram(kBin + "/tarvix-pack", {"--source", src, "--password", "abc", "--archive", archive});
    EXPECT_NE(a.exitCode, 0) << c.name;
    EXPECT_FALSE(fs::exists(archive)) << c.name;
  }
  // No temporary ".tmp" file may be left in the test folder after any of the refused or successful
  // builds.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(PackTest, HelpListsTheProgramsCommands) {
  Pack();
  auto r = RunProgram(program_, {"-help"});
  // Help exits 0 and lists every command with its description in this fixed order and spacing.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("PATCH -COMMAND [-PARAMS]\n\nКлюч -COMMAND одна з операцій: \n"
                          "  -HELP   інформація про режими роботи консольного режиму\n"
                          "  -EXTRACT   видобуток файлу оновлення \n"
                          "  -EXECUTE   виконання оновлення \n"
                          "  -PLAN   перелік дій оновлення без змін у базі даних \n"
                          "  -FLEET   оновлення багатьох баз даних за один запуск \n"
                          "  -BACKUP   резервне копіювання бази даних \n"
                          "  -RESTORE   відновлення бази даних з резервної копії \n"
                          "  -SNAPSHOTS   перелік знімків бази даних на сервері \n"
                          "  -SNAPSHOT-RESTORE   повернення бази даних до знімка \n"
                          "  -SNAPSHOT-DROP   видалення знімка бази даних \n"
                          "  -SNAPSHOT-RELEASE   відкриття бази даних, закритої перерваним запуском \n"),
            std::string::npos)
      << r.output;
  // Its input is no terminal: nobody could press Enter.
  EXPECT_EQ(r.output.find("[Enter]"), std::string::npos) << r.output;

  r = RunProgram(program_, {"-help", "extract"});
  EXPECT_NE(r.output.find("PATCH -EXTRACT [-PARAMS]\n\n"
                          "Команда видобутку файлу оновлення.\n\n"
                          "Параметр \"назва файлу оновлення\":\n"
                          " видобуток буде виконано у заданий параметром файл.\n\n\n\n"),
            std::string::npos)
      << r.output;

  r = RunProgram(program_, {"-help", "execute"});
  EXPECT_NE(r.output.find("PATCH -EXECUTE [-PARAMS]\n\n"
                          "Команда виконання оновлення.\n\n"
                          "Обов'язковий параметр \"ім'я файлу помилок\"!\n"),
            std::string::npos)
      << r.output;

  // As the list prints it, and as the command is written.
  for (const char* topic : {"EXECUTE", "-Execute"}) {
    // A topic is accepted as printed in the list or with a leading dash, in any case.
    r = RunProgram(program_, {"-help", topic});
    EXPECT_EQ(r.exitCode, 0) << topic;
    EXPECT_NE(r.output.find("PATCH -EXECUTE [-PARAMS]\n\nКоманда виконання оновлення."), std::string::npos) << r.output;
  }
  r = RunProgram(program_, {"-help", "EXECUTES"});
  // An unknown topic exits with code 2 and names the topic as unsupported.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("Команда EXECUTES не підтримується."), std::string::npos) << r.output;
}

TEST_F(PackTest, NoCommandWithoutADisplaySaysItNeedsOneInOneLine) {
  Pack();
  // The three display variables are cleared through ScopedEnv for the rest of this test. Without a
  // display, the program cannot open its window.
  testsupport::ScopedEnv display("DISPLAY", nullptr);
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  // Both an empty argument list and "-fast" lead the program to its window rather than a console
  // command. Each must end with exit code 2 and one line pointing to -execute.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-fast"}}) {
    auto r = RunProgram(program_, args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("дисплей"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("-execute"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

// Qt and the libraries it brings cost a console run a good part of its start; they come only
// with the window.
TEST_F(PackTest, ConsoleRunsLoadNoQt) {
  Pack();
  // LD_DEBUG=files makes the dynamic loader trace every library it opens into the run's output.
  testsupport::ScopedEnv debug("LD_DEBUG", "files");
  const auto r = RunProgram(program_, {"-help"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // libpq.so must appear, which proves the trace was captured. Otherwise the check for Qt below
  // would pass trivially.
  ASSERT_NE(r.output.find("libpq.so"), std::string::npos) << "the loader's trace is missing\n" << r.output;
  EXPECT_EQ(r.output.find("libQt6"), std::string::npos) << r.output;
}

TEST_F(PackTest, ArchiveOnlyMode) {
  const std::string archive = dir_.str() + "/only.zip";
  // With --password and --archive, the builder writes only the zip and needs no params file or
  // program output.
  auto r =
      RunProgram(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--password", "abc", "--archive", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  platform::zip::Reader zip;
  zip.OpenFile(archive);
  // The archive key is derived from the given password here too, as for the full program.
  zip.SetPassword(tarvix::DeriveArchivePassword("abc"));
  EXPECT_EQ(zip.ReadEntry("UPD2.1.0.0\\001_c.sql"), "select 3;");
}

TEST_F(PackTest, BadInputGivesOneErrorLineAndNoOutput) {
  dir_.write("noini/UPD1.0/001.sql", "x");
  dir_.write("extra/Init.ini", "<a/>");
  dir_.write("extra/notes.txt", "x");
  dir_.write("baddir/Init.ini", "<a/>");
  dir_.write("baddir/SCRIPTS/001.sql", "x");
  // This params file has a login but no passwords, for the "no password" case.
  const std::string nopw = dir_.write("nopw.ini", "[Form]\r\nSchemeLogin=lndr\r\n");
  const std::string src = dir_.str() + "/src";
  static const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"missing folder", {"--source", "/nonexistent/dir", "--params", "P", "--output", "O"}},
      {"no settings file", {"--source", "noini", "--params", "P", "--output", "O"}},
      {"a second file at the root", {"--source", "extra", "--params", "P", "--output", "O"}},
      {"directory without a version", {"--source", "baddir", "--params", "P", "--output", "O"}},
      {"no password in the params", {"--source", "SRC", "--params", "NOPW", "--output", "O"}},
      {"params file missing", {"--source", "SRC", "--params", "/nonexistent.ini", "--output", "O"}},
      {"unknown option", {"--source", "SRC", "--bogus", "x"}},
  };
  // Placeholders P, O, NOPW and SRC become the fixture's paths. Any other argument not starting
  // with '-' or '/' is taken as relative to the test folder. Options and absolute paths pass
  // through unchanged.
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const auto& a : c.args) {
      if (a == "P")
        args.push_back(params_);
      else if (a == "O")
        args.push_back(program_);
      else if (a == "NOPW")
        args.push_back(nopw);
      else if (a == "SRC")
        args.push_back(src);
      else if (a[0] != '-' && a[0] != '/')
        args.push_back(dir_.str() + "/" + a);
      else
        args.push_back(a);
    }
    auto r = RunProgram(kBin + "/tarvix-pack", args);
    EXPECT_NE(r.exitCode, 0) << c.name;
    // Every refusal is prefixed with the builder's name, leaves no program and does not leak the
    // package password.
    EXPECT_NE(r.output.find("tarvix-pack: "), std::string::npos) << c.name << ": " << r.output;
    EXPECT_FALSE(fs::exists(program_)) << c.name;
    EXPECT_EQ(r.output.find(kPackagePassword), std::string::npos) << c.name;
  }
  // Nothing but the test's own files is left behind.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(PackTest, VersionDirectoriesMustBeFourNumbersInAStrictOrderUpToTheAnnouncedVersion) {
  static const struct {
    const char* name;
    std::vector<std::string> dirs;
    const char* updProgramVersion;  // null: the settings file gives none
    const char* error;              // null: packed
  } cases[] = {
      {"letter in a component", {"UPD1.1.x.0"}, nullptr, "\"UPD1.1.x.0\" is not a version directory"},
      {"component beyond the comparison", {"UPD99999999999.0.0.0"}, nullptr, "\"UPD99999999999.0.0.0\" is not"},
      {"negative component", {"UPD1.0.9.-1"}, nullptr, "\"UPD1.0.9.-1\" is not a version directory"},
      {"three components", {"UPD1.0.9"}, nullptr, "\"UPD1.0.9\" is not a version directory"},
      {"two directories of one version", {"UPD1.0.9.5", "R1.0.9.5"}, nullptr, "carry the same version"},
      {"above the announced version",
       {"UPD1.0.9.5", "UPD1.1.0.1"},
       "1.1.0.0",
       "\"UPD1.1.0.1\" is above UPD_PROGRAM_VERSION 1.1.0.0"},
      {"announced version that is none", {"UPD1.0.9.5"}, "one", "UPD_PROGRAM_VERSION \"one\""},
      {"up to the announced version", {"UPD1.0.9.5", "UPD1.1.0.0"}, "1.1.0.0", nullptr},
      {"no announced version", {"UPD1.0.9.5", "UPD7.0.0.0"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string src = dir_.str() + "/case";
    fs::remove_all(src);
    fs::remove(program_);
    // The UPD_PROGRAM_VERSION element is added only when the case gives one. Otherwise the
    // settings carry no announced version.
    dir_.write("case/Init.ini", Settings(c.updProgramVersion != nullptr ? std::string("<UPD_PROGRAM_VERSION>") +
                                                                              c.updProgramVersion +
                                                                              "</UPD_PROGRAM_VERSION>"
                                                                        : std::string()));
    // Each listed folder gets one script, so the folder name alone decides the outcome.
    for (const auto& d : c.dirs) dir_.write("case/" + d + "/001.sql", "select 1;");
    const auto r = RunProgram(kBin + "/tarvix-pack", {"--source", src, "--params", params_, "--output", program_});
    if (c.error == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
      // On success, both the exit code and the program file must show the build happened.
      EXPECT_TRUE(fs::exists(program_)) << c.name;
    } else {
      EXPECT_NE(r.exitCode, 0) << c.name;
      EXPECT_NE(r.output.find(c.error), std::string::npos) << c.name << ": " << r.output;
      EXPECT_FALSE(fs::exists(program_)) << c.name;
    }
  }
}

}  // namespace
