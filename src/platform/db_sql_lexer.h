#pragma once
// Lexical rules shared by the bind rewriter and the script splitter: what quotes, dollar bodies
// and block comments span, so that neither mistakes their content for SQL. Internal to the layer.
// A run that the text ends before closing answers kUnterminated: the splitter reports it, the
// bind rewriter lets it run to the end.

#include <cstddef>
#include <string_view>

namespace platform::db::lexer {

constexpr std::size_t kUnterminated = std::string_view::npos;

inline bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
inline bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// End (one past) of a quoted run starting at pos (the opening quote). Doubled quotes stay
// inside; with backslashEscapes, a backslash takes the next character along.
inline std::size_t SkipQuoted(std::string_view s, std::size_t pos, char quote, bool backslashEscapes) {
  std::size_t i = pos + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (backslashEscapes && c == '\\') {
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return kUnterminated;
}

// Length of the dollar-quote tag ("$$", "$tag$") starting at pos, or 0 when there is none.
inline std::size_t DollarTagLength(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < s.size() && s[i] == '$') return 2;
  if (i >= s.size() || !IsIdentStart(s[i])) return 0;
  while (i < s.size() && s[i] != '$') {
    if (!IsIdentChar(s[i])) return 0;
    ++i;
  }
  return i < s.size() ? i - pos + 1 : 0;
}

// End (one past) of a block comment starting at pos; block comments nest.
inline std::size_t SkipBlockComment(std::string_view s, std::size_t pos) {
  int depth = 0;
  std::size_t i = pos;
  while (i < s.size()) {
    if (s.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
    } else if (s.compare(i, 2, "*/") == 0) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return kUnterminated;
}

// End (one past) of the dollar-quoted body whose tag of tagLength starts at pos.
inline std::size_t SkipDollarQuoted(std::string_view s, std::size_t pos, std::size_t tagLength) {
  const std::size_t close = s.find(s.substr(pos, tagLength), pos + tagLength);
  return close == std::string_view::npos ? kUnterminated : close + tagLength;
}

}  // namespace platform::db::lexer
