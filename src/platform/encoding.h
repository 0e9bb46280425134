#pragma once
// Text encodings at the edges of the program. Inside, every text is UTF-8; inputs written by
// older tools in code page 1251 are still accepted (text that is not valid UTF-8 is taken as
// 1251), and console output is fitted to the terminal's charset.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::encoding {

// Strict check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Every byte is one character of code page 1251; the byte 0x98, unassigned there, becomes U+0098.
std::string Cp1251ToUtf8(std::string_view bytes);
// Inverse of Cp1251ToUtf8; a character outside the code page (or an invalid sequence) becomes '?'.
std::string Utf8ToCp1251(std::string_view text);

// The text unchanged when it is valid UTF-8, otherwise read as code page 1251.
std::string ToUtf8Lenient(std::string_view bytes);

// Whether a charset name (as nl_langinfo(CODESET) gives it) denotes UTF-8: "UTF-8", "utf8", ...
bool IsUtf8Charset(std::string_view charset);
// Charset of the terminal from the user's locale (LC_ALL / LC_CTYPE / LANG), e.g. "UTF-8" or
// "ANSI_X3.4-1968". Determined once per process; the program's own locale is left as it was.
std::string ConsoleCharset();
// Fits text for a terminal of the given charset: where the charset lacks the Ukrainian letters
// І/і (every charset but UTF-8), Latin I/i stand in for them.
std::string ToConsoleFor(std::string_view text, std::string_view charset);
// ToConsoleFor with ConsoleCharset().
std::string ToConsole(std::string_view text);

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// Without blanks, tabs and line ends at either end.
std::string TrimBlanks(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// Case mapping of ASCII letters and of Cyrillic U+0400..U+045F and Ґ/ґ (U+0490/U+0491); every
// other character, and every byte that is not part of a valid sequence, is kept as it is.
std::string UpperUtf8(std::string_view text);
std::string LowerUtf8(std::string_view text);
bool EqualsIgnoreCaseUtf8(std::string_view a, std::string_view b);

// Number of code points; a byte that is not part of a valid sequence counts as one.
std::size_t CodePointCount(std::string_view text);
// The first maxCodePoints code points of text, never cutting inside a sequence.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxCodePoints);

}  // namespace platform::encoding
