/*
 * Checks platform::encoding on fixed inputs, each compared against its exact expected output. It
 * covers conversion between code page 1251 and UTF-8, the UTF-8 validity check, and the lenient
 * reader that keeps UTF-8 and otherwise reads code page 1251. It also covers the console
 * conversion for a named charset, ASCII and Cyrillic case mapping, and counting and cutting by
 * code point.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace enc = platform::encoding;

namespace {

// "ҐґЄєІіЇї№" in code page 1251.
const std::string kUkrainian1251 = "\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xB9";
const std::string kUkrainianUtf8 = "ҐґЄєІіЇї№";

TEST(Encoding, Cp1251UkrainianLettersRoundTrip) {
  EXPECT_EQ(enc::Cp1251ToUtf8(kUkrainian1251), kUkrainianUtf8);
  EXPECT_EQ(enc::Utf8ToCp1251(kUkrainianUtf8), kUkrainian1251);
  EXPECT_EQ(enc::Cp1251ToUtf8("\xB2"), "\u0406");
  EXPECT_EQ(enc::Cp1251ToUtf8("\xB3"), "\u0456");
}

TEST(Encoding, Cp1251FullTableRoundTrips) {
  std::string all;
  // All 256 byte values are used, so every entry of the code page table must map to valid UTF-8
  // and back to the same byte; byte 0x98 comes through as U+0098.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = enc::Cp1251ToUtf8(all);
  EXPECT_TRUE(enc::IsValidUtf8(utf8));
  EXPECT_EQ(enc::Utf8ToCp1251(utf8), all);
  EXPECT_EQ(enc::Cp1251ToUtf8("\xC0\xFF\x88\x98"), "Ая€\u0098");
}

// A character outside the code page becomes a question mark, and the characters around it are
// kept.
TEST(Encoding, Utf8ToCp1251ReplacesWhatTheCodePageLacks) { EXPECT_EQ(enc::Utf8ToCp1251("a\u4E2Db"), "a?b"); }

TEST(Encoding, Validity) {
  static const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"ascii", "plain", true},
      {"ukrainian", "Оновлення програми", true},
      {"four byte", "\xF0\x9F\x98\x80", true},
      {"cp1251 text", "\xCE\xED\xEE\xE2\xEB\xE5\xED\xED\xFF", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"truncated", "\xD0", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      // Past the first eight bytes, where ASCII is passed over a word at a time.
      {"bad byte after ascii words", "0123456789abcdef\xC0\xAF", false},
      {"bad byte ending an ascii word", "0123456\xFF" "89abcdef", false},
      {"character across words", "0123456\xD0\x90" "9abcdefgh", true},
      {"truncated after ascii words", "0123456789abcdef\xD0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(enc::IsValidUtf8(c.text), c.valid) << c.name;
}

TEST(Encoding, LenientKeepsUtf8AndReadsCp1251) {
  EXPECT_EQ(enc::ToUtf8Lenient(kUkrainianUtf8), kUkrainianUtf8);
  EXPECT_EQ(enc::ToUtf8Lenient(kUkrainian1251), kUkrainianUtf8);
  // Text that is not valid UTF-8 is read wholly as code page 1251, so its ASCII letters and quotes
  // come through unchanged.
  EXPECT_EQ(enc::ToUtf8Lenient("A\xD1 \"\xCB\xB3\xED\xE4\xE0\xF0\""), "AС \"Ліндар\"");
  EXPECT_EQ(enc::ToUtf8Lenient(""), "");
}

TEST(Encoding, ConsoleReplacesIOnlyWhereTheCharsetLacksIt) {
  static const struct {
    const char* charset;
    std::string expected;
  } cases[] = {
      {"UTF-8", "Інформація і дані"},  {"utf8", "Інформація і дані"},       {"ANSI_X3.4-1968", "Iнформацiя i данi"},
      {"KOI8-R", "Iнформацiя i данi"}, {"ISO-8859-1", "Iнформацiя i данi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enc::ToConsoleFor("Інформація і дані", c.charset), c.expected) << c.charset;
  }
  // The console charset depends on the environment, so the only requirement is a nonempty name.
  EXPECT_FALSE(enc::ConsoleCharset().empty());
}

TEST(Encoding, CaseMapping) {
  EXPECT_EQ(enc::UpperAscii("abc-Жж"), "ABC-Жж");
  EXPECT_EQ(enc::LowerAscii("ABC-Жж"), "abc-Жж");
  EXPECT_TRUE(enc::EqualsIgnoreCaseAscii("FormCaption", "FORMCAPTION"));
  EXPECT_FALSE(enc::EqualsIgnoreCaseAscii("Form", "Forms"));
  EXPECT_EQ(enc::UpperUtf8("ґєіїёўабвz"), "ҐЄІЇЁЎАБВZ");
  EXPECT_EQ(enc::LowerUtf8("ҐЄІЇЁЎАБВZ"), "ґєіїёўабвz");
  // A letter with no mapping here, a currency sign and an invalid byte all pass through unchanged.
  EXPECT_EQ(enc::UpperUtf8("ß€\xFF"), "ß€\xFF");
  EXPECT_TRUE(enc::EqualsIgnoreCaseUtf8("Ліндар", "ЛІНДАР"));
  // і and и are different letters, so equality that ignores case still tells the two words apart.
  EXPECT_FALSE(enc::EqualsIgnoreCaseUtf8("Ліндар", "Линдар"));
}

TEST(Encoding, CodePointPrefixNeverCutsASequence) {
  EXPECT_EQ(enc::CodePointCount("aЖ€😀"), 4u);
  // The limit counts code points, not bytes: two Ж take four bytes, and a limit past the end
  // returns the whole string.
  EXPECT_EQ(enc::Utf8Prefix("ЖЖЖ", 2), "ЖЖ");
  EXPECT_EQ(enc::Utf8Prefix("ab", 5), "ab");
}

}  // namespace
