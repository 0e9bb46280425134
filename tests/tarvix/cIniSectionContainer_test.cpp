/*
 * Tests the INI-backed settings record. TPatchExecutorParams reads eight named settings from one
 * section of an IniFile. TIniSectionContainer is the base that binds each declared setting to a
 * setter or a field with a default, then applies them when LoadFromIni or LoadFromFile runs.
 * LoadParams parses literal text and loads it, so most tests feed one section and check the
 * accessors. TProbeRecord logs every setter call together with the reader and section it can see,
 * which lets the later tests check read order, defaults, and that the reader is exposed only while
 * a load runs.
 */
#include "tarvix/cIniSectionContainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "shared/uAssert.h"
#include "support/temp_dir.h"

using platform::ini::IniFile;
using tarvix::TIniSectionContainer;
using tarvix::TPatchExecutorParams;

namespace {

// The IniFile is a local that is destroyed on return, so these tests only pass if LoadFromIni
// stores every value while it runs; the probe test below shows Ini() is null again after a load.
TPatchExecutorParams LoadParams(const std::string& text, const std::string& section = "Form") {
  const IniFile ini = IniFile::FromText(text);
  TPatchExecutorParams params;
  params.LoadFromIni(&ini, section);
  return params;
}

// Any nonzero integer reads as true, including hexadecimal with a 0x or $ prefix and negative
// numbers. A word that is not a number and a missing key both give false. Key names match
// regardless of case, and blanks around = are ignored.
TEST(TPatchExecutorParams, IsNeedVerifyCases) {
  static const struct {
    const char* name;
    const char* text;
    bool expected;
  } cases[] = {
      {"one", "[Form]\r\nIsNeedVerify=1\r\n", true},
      {"zero", "[Form]\r\nIsNeedVerify=0\r\n", false},
      {"missing", "[Form]\r\nProgName=x\r\n", false},
      {"word True is not a number", "[Form]\r\nIsNeedVerify=True\r\n", false},
      {"hexadecimal 0x10", "[Form]\r\nIsNeedVerify=0x10\r\n", true},
      {"hexadecimal $1", "[Form]\r\nIsNeedVerify=$1\r\n", true},
      {"negative", "[Form]\r\nIsNeedVerify=-1\r\n", true},
      {"key case", "[Form]\r\nISNEEDVERIFY = 1\r\n", true},
  };
  // The case name is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(LoadParams(c.text).IsNeedVerify(), c.expected) << c.name;
}

// One pair of outer single quotes is removed while inner double quotes are kept, and #13#10
// sequences stay literal text rather than becoming line breaks.
TEST(TPatchExecutorParams, TextValues) {
  static const struct {
    const char* name;
    const char* line;
    std::string expected;
  } cases[] = {
      {"single quotes go, double quotes stay", "ProgName='AС \"Ліндар\"'", "AС \"Ліндар\""},
      {"blanks around =", "ProgName  =  lndr", "lndr"},
      {"no blanks", "ProgName=lndr", "lndr"},
      {"line breaks stay as written", "ProgName=A#13#10B", "A#13#10B"},
      {"empty", "ProgName=", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadParams(std::string("[Form]\r\n") + c.line + "\r\n").ProgName(), c.expected) << c.name;
  }
}

// Lookup is by key name, so the file's order does not matter; the last line also has no trailing
// line break and must still be read.
TEST(TPatchExecutorParams, AllSettingsOfTheShippedLayout) {
  // The shipped text lists the keys in another order than the record declares them.
  const TPatchExecutorParams params = LoadParams(
      "[Form]\r\n"
      "ProgName='AС \"Ліндар\"'\r\n"
      "FormCaption='Оновлення програми AС \"Ліндар\"'\r\n"
      "VersionCaption='Оновлення програми AС \"Ліндар\"#13#10До версії 1.1.0.9'\r\n"
      "VersionDetail=АС \"Ліндар\" 1.1.0.9 [2010.08.31]#13#10#13#10Нові модулі:\r\n"
      "SchemeLogin=lndr\r\n"
      "SchemePassword=123456\r\n"
      "PackagePassword=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\n"
      "IsNeedVerify=1");
  EXPECT_EQ(params.ProgName(), "AС \"Ліндар\"");
  EXPECT_EQ(params.FormCaption(), "Оновлення програми AС \"Ліндар\"");
  EXPECT_EQ(params.VersionCaption(), "Оновлення програми AС \"Ліндар\"#13#10До версії 1.1.0.9");
  EXPECT_EQ(params.VersionDetail(), "АС \"Ліндар\" 1.1.0.9 [2010.08.31]#13#10#13#10Нові модулі:");
  EXPECT_EQ(params.SchemeLogin(), "lndr");
  EXPECT_EQ(params.SchemePassword(), "123456");
  EXPECT_EQ(params.PackagePassword(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  EXPECT_TRUE(params.IsNeedVerify());
}

// Settings() yields the declarations in the order the constructor made them, and the last of them
// is declared Boolean.
TEST(TPatchExecutorParams, DeclarationOrder) {
  const TPatchExecutorParams params;
  std::vector<std::string> names;
  for (const auto& setting : params.Settings()) names.push_back(setting.name);
  EXPECT_EQ(names, (std::vector<std::string>{"FormCaption", "VersionCaption", "VersionDetail", "SchemeLogin",
                                             "SchemePassword", "PackagePassword", "ProgName", "IsNeedVerify"}));
  EXPECT_EQ(params.Settings().back().kind, TIniSectionContainer::TSettingKind::Boolean);
}

// The file has no [Form] section, so every setting keeps its default: empty text and false.
TEST(TPatchExecutorParams, MissingSectionLeavesDefaults) {
  const TPatchExecutorParams params = LoadParams("[Other]\r\nProgName=x\r\nIsNeedVerify=1\r\n", "Form");
  EXPECT_EQ(params.FormCaption(), "");
  EXPECT_EQ(params.VersionCaption(), "");
  EXPECT_EQ(params.VersionDetail(), "");
  EXPECT_EQ(params.SchemeLogin(), "");
  EXPECT_EQ(params.SchemePassword(), "");
  EXPECT_EQ(params.PackagePassword(), "");
  EXPECT_EQ(params.ProgName(), "");
  EXPECT_FALSE(params.IsNeedVerify());
}

// A second load resets keys absent from the new file to their defaults instead of keeping the
// first file's values.
TEST(TPatchExecutorParams, ReloadOverwritesEverySetting) {
  const IniFile first = IniFile::FromText("[Form]\nProgName=x\nIsNeedVerify=1\n");
  const IniFile second = IniFile::FromText("[Form]\n");
  TPatchExecutorParams params;
  params.LoadFromIni(&first, "Form");
  params.LoadFromIni(&second, "Form");
  EXPECT_EQ(params.ProgName(), "");
  EXPECT_FALSE(params.IsNeedVerify());
}

// The file on disk is Windows-1251 encoded, and the accessors return UTF-8, including
// Ukrainian-specific letters; spaces around = and single quotes are handled as in text loading.
TEST(TPatchExecutorParams, LoadFromFileReadsCp1251) {
  testsupport::TempDir dir;
  const std::string file = dir.write(
      "PatchParams.ini", platform::encoding::Utf8ToCp1251("[Form]\r\nProgName = 'AС \"Ліндар\"'\r\n"
                                                          "FormCaption='Оновлення програми ҐЄІЇ'\r\nIsNeedVerify=1"));
  TPatchExecutorParams params;
  params.LoadFromFile(file, "Form");
  EXPECT_EQ(params.ProgName(), "AС \"Ліндар\"");
  EXPECT_EQ(params.FormCaption(), "Оновлення програми ҐЄІЇ");
  EXPECT_TRUE(params.IsNeedVerify());
}

// Both a nonexistent file and a null reader raise EAssertionFailed rather than silently leaving
// defaults.
TEST(TPatchExecutorParams, MissingFileOrReaderIsAnInternalError) {
  testsupport::TempDir dir;
  TPatchExecutorParams params;
  EXPECT_THROW(params.LoadFromFile(dir.str() + "/PatchParams.ini", "Form"), shared::EAssertionFailed);
  EXPECT_THROW(params.LoadFromIni(nullptr, "Form"), shared::EAssertionFailed);
}

// A record with one setting of every kind that logs, through setters, the order of reading and
// the reader and section it sees while loading.
class TProbeRecord : public TIniSectionContainer {
 public:
  // Zeta, Alpha, Mu, Beta, Count, Ratio matches neither alphabetical order nor the test file's key
  // order, so the logged order proves that reading follows declaration. Count and Ratio are bound
  // to fields, not setters, so they leave no log entry.
  TProbeRecord() {
    DeclareText("Zeta", &TProbeRecord::SetZeta);
    DeclareInteger("Alpha", &TProbeRecord::SetAlpha, 5);
    DeclareFloat("Mu", &TProbeRecord::SetMu, 2.5);
    DeclareBoolean("Beta", &TProbeRecord::SetBeta, true);
    DeclareInteger("Count", &TProbeRecord::Count, -1);
    DeclareFloat("Ratio", &TProbeRecord::Ratio);
  }

  // Only setters write here; seenIni and seenSection keep what Ini() and Section() returned during
  // the latest setter call.
  std::vector<std::string> log;
  const IniFile* seenIni = nullptr;
  std::string seenSection;
  std::string zeta;
  int alpha = 0;
  double mu = 0;
  bool beta = false;
  int Count = 0;
  double Ratio = 0;
  // When set, SetBeta throws after logging, so the test can check that a failed load still clears
  // the reader and section.
  bool failOnBeta = false;

  using TIniSectionContainer::Ini;
  using TIniSectionContainer::Section;

 private:
  // Called from inside each setter, so the captured values show exactly what a setter sees
  // mid-load.
  void Seen(const std::string& name) {
    log.push_back(name);
    seenIni = Ini();
    seenSection = Section();
  }
  void SetZeta(const std::string& v) {
    Seen("Zeta");
    zeta = v;
  }
  void SetAlpha(int v) {
    Seen("Alpha");
    alpha = v;
  }
  void SetMu(double v) {
    Seen("Mu");
    mu = v;
  }
  void SetBeta(bool v) {
    Seen("Beta");
    if (failOnBeta) throw std::runtime_error("setter failed");
    beta = v;
  }
};

TEST(TIniSectionContainer, ReadsInDeclarationOrderWithDeclaredDefaults) {
  // Alpha=$20 is hexadecimal, 0x20 = 32. Ratio=0,25 uses a comma as the decimal separator and
  // reads as 0.25. Mu and Count are absent, so they take their declared defaults 2.5 and -1.
  const IniFile ini = IniFile::FromText("[P]\nBeta=0\nAlpha=$20\nZeta=z\nRatio=0,25\n");
  TProbeRecord record;
  record.LoadFromIni(&ini, "P");
  EXPECT_EQ(record.log, (std::vector<std::string>{"Zeta", "Alpha", "Mu", "Beta"}));
  EXPECT_EQ(record.zeta, "z");
  EXPECT_EQ(record.alpha, 32);
  EXPECT_DOUBLE_EQ(record.mu, 2.5);  // declared default
  EXPECT_FALSE(record.beta);
  EXPECT_EQ(record.Count, -1);  // declared default
  EXPECT_DOUBLE_EQ(record.Ratio, 0.25);

  TProbeRecord defaults;
  // A default-constructed IniFile has no section P, so each declared default applies, including
  // the Boolean true that differs from the field's initializer.
  const IniFile empty;
  defaults.LoadFromIni(&empty, "P");
  EXPECT_EQ(defaults.alpha, 5);
  EXPECT_TRUE(defaults.beta);  // a declared Boolean default applies too
}

TEST(TIniSectionContainer, ReaderAndSectionLiveOnlyDuringTheLoad) {
  const IniFile ini = IniFile::FromText("[P]\n");
  TProbeRecord record;
  record.LoadFromIni(&ini, "P");
  EXPECT_EQ(record.seenIni, &ini);
  EXPECT_EQ(record.seenSection, "P");
  EXPECT_EQ(record.Ini(), nullptr);
  EXPECT_EQ(record.Section(), "");

  // The throwing setter aborts the load midway, yet Ini() and Section() are cleared afterwards.
  record.failOnBeta = true;
  EXPECT_THROW(record.LoadFromIni(&ini, "P"), std::runtime_error);
  EXPECT_EQ(record.Ini(), nullptr);
  EXPECT_EQ(record.Section(), "");
}

// Settings are declared through member pointers rather than addresses of one object's fields, so a
// copied record loads into its own fields and leaves the original untouched.
TEST(TIniSectionContainer, CopiedRecordLoadsIntoItself) {
  const IniFile ini = IniFile::FromText("[P]\nZeta=copy\n");
  TProbeRecord original;
  TProbeRecord copy = original;
  copy.LoadFromIni(&ini, "P");
  EXPECT_EQ(copy.zeta, "copy");
  EXPECT_EQ(original.zeta, "");
}

}  // namespace
