/*
 * Provides UTF-8 validation, conversion between code page 1251 and UTF-8, case mapping for ASCII
 * and the ranges handled below, and detection of the console's charset. DecodeAt is the strict
 * decoder that all UTF-8 walks share. Bytes it rejects are copied unchanged by MapCodePoints and
 * counted as one code point by CodePointCount and Utf8Prefix. Utf8ToCp1251 turns them into '?'.
 * ConsoleCharset queries the locale once and caches the answer.
 */
#include "platform/encoding.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <optional>

namespace platform::encoding {

namespace {

// Code points of the bytes 0x80..0xFF of code page 1251.
constexpr std::array<char32_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Length of the valid UTF-8 sequence starting at text[pos] and its code point, or nothing.
struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// Requires pos < text.size(). Lead bytes 0xC0, 0xC1 and 0xF5..0xFF are rejected outright. minimum
// rejects overlong forms such as E0 80 80, which would give 0. For C3 A9, cp = 3<<6 | 0x29 = 0xE9
// with length 2.
std::optional<Decoded> DecodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t cp;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// cp must be a valid code point. Anything from 0x10000 up is written as four bytes.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t UpperCodePoint(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 0x20;
  // The two Cyrillic ranges shift by 0x20 and 0x50, and one single pair is handled apart. Each
  // mapped pair encodes to two UTF-8 bytes on both sides, so mapping never changes the text's
  // length.
  if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
  if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;
  if (cp == 0x0491) return 0x0490;
  return cp;
}

char32_t LowerCodePoint(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

// Bytes that do not start a valid sequence are copied as they are, so invalid input keeps its
// bytes.
template <class Map>
std::string MapCodePoints(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (auto d = DecodeAt(text, pos)) {
      AppendUtf8(out, map(d->codePoint));
      pos += d->length;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Scripts are mostly ASCII: eight bytes at a time while no high bit is set.
    std::uint64_t word;
    // The eight-byte test only runs while eight bytes remain; the tail goes through DecodeAt.
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    auto d = DecodeAt(text, pos);
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // Every high byte becomes two or three UTF-8 bytes, so twice the input size is only an estimate.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Each byte 0x80..0xFF is looked up at index b - 0x80, so the result is always valid UTF-8.
      AppendUtf8(out, kCp1251High[b - 0x80]);
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = DecodeAt(text, pos);
    if (!d) {
      // An invalid byte becomes one '?', and decoding resumes at the very next byte.
      out += '?';
      ++pos;
      continue;
    }
    pos += d->length;
    if (d->codePoint < 0x80) {
      out += static_cast<char>(d->codePoint);
      continue;
    }
    char mapped = '?';
    // A linear search of the 128 entries; code points absent from the table become '?'.
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
      if (kCp1251High[i] == d->codePoint) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string ToUtf8Lenient(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  // One invalid sequence makes the whole input read as 1251, including any parts that were valid
  // UTF-8.
  return Cp1251ToUtf8(bytes);
}

bool IsUtf8Charset(std::string_view charset) {
  std::string normalized;
  for (char c : charset) {
    // "UTF-8", "utf_8" and "UTF8" all normalize to "utf8".
    if (c != '-' && c != '_') normalized += AsciiLower(c);
  }
  return normalized == "utf8";
}

std::string ConsoleCharset() {
  // setlocale changes process-wide state; it is restored at once so that number formatting and
  // the like stay in the "C" locale the program runs in.
  static const std::string charset = [] {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    std::string result;
    // An empty locale name takes the locale from the environment. If that fails, the name the
    // plain C locale reports is used.
    if (std::setlocale(LC_CTYPE, "")) {
      const char* codeset = nl_langinfo(CODESET);
      result = codeset ? codeset : "";
    } else {
      result = "ANSI_X3.4-1968";
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return result;
  }();
  return charset;
}

std::string ToConsoleFor(std::string_view text, std::string_view charset) {
  if (IsUtf8Charset(charset)) return std::string(text);
  // On a non-UTF-8 console only 0x0406 and 0x0456 change, to 'I' and 'i'; the text otherwise stays
  // UTF-8.
  return MapCodePoints(text, [](char32_t cp) -> char32_t {
    if (cp == 0x0406) return U'I';
    if (cp == 0x0456) return U'i';
    return cp;
  });
}

std::string ToConsole(std::string_view text) { return ToConsoleFor(text, ConsoleCharset()); }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string TrimBlanks(std::string_view text) {
  // Blanks are only space, tab, CR and LF; "  \t" gives "".
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string UpperUtf8(std::string_view text) { return MapCodePoints(text, UpperCodePoint); }

std::string LowerUtf8(std::string_view text) { return MapCodePoints(text, LowerCodePoint); }

bool EqualsIgnoreCaseUtf8(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    // Case pairs handled here have the same encoded length, so unequal lengths never match.
    return false;
  }
  // Invalid bytes pass through LowerUtf8 unchanged and so are compared byte for byte.
  return LowerUtf8(a) == LowerUtf8(b);
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    auto d = DecodeAt(text, pos);
    // Each invalid byte counts as one, so "a\xFFb" counts 3.
    pos += d ? d->length : 1;
  }
  return count;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxCodePoints) {
  std::size_t pos = 0;
  // Valid sequences are never split: "é!" with a limit of 1 gives the 2 bytes of "é", and a limit
  // of 0 gives an empty view.
  for (std::size_t count = 0; count < maxCodePoints && pos < text.size(); ++count) {
    auto d = DecodeAt(text, pos);
    pos += d ? d->length : 1;
  }
  return text.substr(0, pos);
}

}  // namespace platform::encoding
