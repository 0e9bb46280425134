/*
 * Tests platform::ini::IniFile through tables of cases. Text comes in through FromText or FromFile
 * and is read back with typed lookups that ignore case in section and key names and fall back to a
 * given default. Reading trims blanks around '=', strips one matched pair of outer quotes, skips a
 * byte-order mark and CR line ends, and turns cp1251 bytes into UTF-8. WriteString, ToText and
 * SaveToFile are checked by reading their output back.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding.h"
#include "support/temp_dir.h"

using platform::ini::IniFile;

namespace {

TEST(IniFile, ReadStringCases) {
  // 3000 ASCII characters exceed the limit, so the case expects exactly the first 2047.
  const std::string longValue(3000, 'x');
  std::string longUkrainian;
  // Each letter is two UTF-8 bytes, so the cut counts characters: the expected value is the first
  // 2047 * 2 = 4094 bytes, never half a letter.
  for (int i = 0; i < 2100; ++i) longUkrainian += "і";  // two bytes each

  const struct {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::string expected;
  } cases[] = {
      {"plain", "[Form]\nKey=value\n", "Form", "Key", "value"},
      {"blanks around =", "[Form]\nKey   =   value  \n", "Form", "Key", "value"},
      {"tabs around =", "[Form]\n\tKey\t=\tvalue\t\n", "Form", "Key", "value"},
      {"key case", "[Form]\nProgName=x\n", "Form", "PROGNAME", "x"},
      {"section case", "[form]\nKey=x\n", "FORM", "Key", "x"},
      {"cyrillic key case", "[Розділ]\nКлюч=x\n", "РОЗДІЛ", "ключ", "x"},
      {"single quotes", "[F]\nK='AС \"Ліндар\"'\n", "F", "K", "AС \"Ліндар\""},
      {"double quotes", "[F]\nK=\"a 'b' c\"\n", "F", "K", "a 'b' c"},
      {"quotes keep inner blanks", "[F]\nK=' a '\n", "F", "K", " a "},
      {"unmatched quotes stay", "[F]\nK='abc\"\n", "F", "K", "'abc\""},
      {"one quote char stays", "[F]\nK='\n", "F", "K", "'"},
      {"only outer pair", "[F]\nK=''x''\n", "F", "K", "'x'"},
      {"empty value", "[F]\nK=\n", "F", "K", ""},
      {"missing key gives default", "[F]\nK=1\n", "F", "Other", "default"},
      {"missing section gives default", "[F]\nK=1\n", "G", "K", "default"},
      {"comment line", "[F]\n;K=1\n", "F", "K", "default"},
      {"indented comment", "[F]\n  ;K=1\n", "F", "K", "default"},
      {"value keeps semicolon", "[F]\nK=a;b\n", "F", "K", "a;b"},
      {"value keeps equals", "[F]\nK=a=b\n", "F", "K", "a=b"},
      {"line before section ignored", "K=1\n[F]\n", "F", "K", "default"},
      {"first key wins", "[F]\nK=1\nK=2\n", "F", "K", "1"},
      {"crlf", "[F]\r\nK=v\r\nL=w\r\n", "F", "L", "w"},
      {"lf", "[F]\nK=v\nL=w\n", "F", "L", "w"},
      {"no final terminator", "[F]\r\nK=v\r\nL=w", "F", "L", "w"},
      {"bom skipped", "\xEF\xBB\xBF[F]\nK=v\n", "F", "K", "v"},
      {"cp1251", "[Form]\r\nProgName='A\xD1 \"\xCB\xB3\xED\xE4\xE0\xF0\"'\r\n", "Form", "ProgName", "AС \"Ліндар\""},
      {"2047 cut ascii", "[F]\nK=" + longValue + "\n", "F", "K", std::string(2047, 'x')},
      {"2047 cut multi-byte", "[F]\nK=" + longUkrainian + "\n", "F", "K", longUkrainian.substr(0, 2047 * 2)},
  };
  // Each case parses its own text, so no section from one case leaks into another, and the name
  // tags a failure.
  for (const auto& c : cases) {
    const IniFile ini = IniFile::FromText(c.text);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.name;
  }
}

TEST(IniFile, ReadIntegerCases) {
  // A value must be wholly a 32-bit integer, or the default 99 comes back. Both $ and 0x mark hex.
  // "$FFFFFFFF" fits 32 bits and reads as the bit pattern -1, while "0x1FFFFFFFF" needs 33 bits
  // and "2147483648" overflows, so both give 99.
  static const struct {
    const char* value;
    int expected;
  } cases[] = {
      {"1", 1},
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"0x10", 16},
      {"0X1f", 31},
      {"$10", 16},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"-$10", -16},
      {"'12'", 12},
      {"True", 99},
      {"12abc", 99},
      {"", 99},
      {"0x", 99},
      {"$", 99},
      {"1 2", 99},
      {"2147483647", 2147483647},
      {"2147483648", 99},
      {"-2147483648", -2147483647 - 1},
      {"0x1FFFFFFFF", 99},
      {"1.5", 99},
  };
  for (const auto& c : cases) {
    // Blanks are written around '=' so that every case also checks that they are stripped before
    // the number is parsed.
    const IniFile ini = IniFile::FromText(std::string("[S]\nK = ") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.expected) << "value: " << c.value;
  }
  // With no K in the section, the given default 42 comes back unchanged.
  EXPECT_EQ(IniFile::FromText("[S]\n").ReadInteger("S", "K", 42), 42);
}

// Either '.' or ',' serves as the decimal mark, but not both in one value, so "1,5.0" gives the
// default 9.0, as do inf and nan.
TEST(IniFile, ReadFloatCases) {
  static const struct {
    const char* value;
    double expected;
  } cases[] = {
      {"1.5", 1.5}, {"1,5", 1.5}, {"-2", -2.0},  {"+3.25", 3.25}, {"1e3", 1000.0}, {".5", 0.5},
      {"abc", 9.0}, {"", 9.0},    {"1.5x", 9.0}, {"inf", 9.0},    {"nan", 9.0},    {"1,5.0", 9.0},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::FromText(std::string("[S]\nK=") + c.value + "\n");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "K", 9.0), c.expected) << "value: " << c.value;
  }
}

TEST(IniFile, SectionsKeysAndExistence) {
  // Section First reappears as [first], and key b reappears as B. Only the first occurrence of
  // each is read.
  const IniFile ini = IniFile::FromText("[First]\nA=1\nb=2\nB=3\n[Empty]\n[first]\nC=4\n[Second]\nX=y\n");
  // Sections keep file order and the spelling of their first appearance, and a section with no
  // keys still counts.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"First", "Empty", "Second"}));
  // Keys finds the section in any case and lists each key once, spelled as first written, so B=3
  // is dropped behind b=2.
  EXPECT_EQ(ini.Keys("FIRST"), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(ini.Keys("Missing").empty());
  EXPECT_TRUE(ini.SectionExists("empty"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_TRUE(ini.ValueExists("second", "x"));
  EXPECT_FALSE(ini.ValueExists("First", "C"));  // the first occurrence of a section is read
}

TEST(IniFile, MissingFileReadsDefaults) {
  testsupport::TempDir dir;
  // A missing file is not an error: the object is empty, and every read gives its default.
  const IniFile ini = IniFile::FromFile(dir.str() + "/none.ini");
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_EQ(ini.ReadString("Form", "ProgName", "d"), "d");
}

TEST(IniFile, FromFileReadsCp1251) {
  testsupport::TempDir dir;
  // The file is written in cp1251 with CRLF and blanks around '='. Lower-case lookups still find
  // the key, and the value comes back as UTF-8 without its quotes.
  const std::string path =
      dir.write("p.ini", platform::encoding::Utf8ToCp1251("[Form]\r\nFormCaption = 'Оновлення програми'\r\n"));
  EXPECT_EQ(IniFile::FromFile(path).ReadString("form", "formcaption", ""), "Оновлення програми");
}

TEST(IniFile, WriterRoundTrip) {
  testsupport::TempDir dir;
  IniFile ini;
  // The quotes are stored as given, and ReadString strips them on the way back.
  ini.WriteString("Form", "ProgName", "'AС \"Ліндар\"'");
  ini.WriteString("Form", "IsNeedVerify", "1");
  // Writing to an existing key in any case replaces its value in place and keeps the first
  // spelling of both section and key.
  ini.WriteString("FORM", "isneedverify", "0");
  ini.WriteString("Other", "K", " v ");
  // ToText ends every line with CRLF and puts a blank line between sections. " v " is stored as v,
  // so the writer trims values.
  EXPECT_EQ(ini.ToText(), "[Form]\r\nProgName='AС \"Ліндар\"'\r\nIsNeedVerify=0\r\n\r\n[Other]\r\nK=v\r\n");
  EXPECT_EQ(ini.ReadString("Form", "ProgName", ""), "AС \"Ліндар\"");

  const std::string path = dir.str() + "/out.ini";
  ini.SaveToFile(path);
  const IniFile back = IniFile::FromFile(path);
  EXPECT_EQ(back.ReadString("Form", "ProgName", ""), "AС \"Ліндар\"");
  EXPECT_EQ(back.ReadInteger("Form", "IsNeedVerify", 7), 0);
  // A line break in a value or an '=' in a key could not be read back as written, so WriteString
  // throws platform::ini::Error for both.
  EXPECT_THROW(ini.WriteString("Form", "K", "a\nb"), platform::ini::Error);
  EXPECT_THROW(ini.WriteString("Form", "K=x", "a"), platform::ini::Error);
}

}  // namespace
