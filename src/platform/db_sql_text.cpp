/*
 * Rewrites named SQL binds into PostgreSQL's positional form in one left-to-right pass. Quoted
 * text, comments, dollar-quoted bodies and bracketed slices are copied untouched. Each ":name"
 * outside brackets becomes "$n", where n counts distinct normalized names in order of first
 * appearance. NormalizeBindName supplies the key used both for that lookup and for the names
 * vector.
 */
#include "platform/db_sql_text.h"

#include <algorithm>

#include "platform/db_sql_lexer.h"
#include "platform/encoding.h"

namespace platform::db {

namespace {

using lexer::DollarTagLength;
using lexer::IsIdentChar;
using lexer::IsIdentStart;
using lexer::kUnterminated;
using lexer::SkipBlockComment;
using lexer::SkipDollarQuoted;
using lexer::SkipQuoted;

// A bind must start with an ASCII letter or '_', so ":1" or ":=" never starts one.
bool IsBindStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsBindChar(char c) { return IsBindStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string NormalizeBindName(std::string_view name) {
  // Only one leading ':' is stripped, so "::X" normalizes to ":x".
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  return encoding::LowerAscii(name);
}

PositionalSql RewriteBinds(std::string_view s) {
  PositionalSql out;
  out.sql.reserve(s.size());
  int bracketDepth = 0;
  size_t i = 0;
  // Every branch except the bind one advances through copyTo, so all text outside binds reaches
  // the output byte for byte.
  auto copyTo = [&](size_t end) {
    if (end == kUnterminated) end = s.size();  // the server reports it
    out.sql.append(s.substr(i, end - i));
    i = end;
  };
  while (i < s.size()) {
    const char c = s[i];
    // A '$' right after an identifier character is not taken as the start of a dollar-quoted
    // string.
    const bool afterIdent = i > 0 && IsIdentChar(s[i - 1]);
    if (c == '\'') {
      // E'…' takes backslash escapes; the prefix letter was copied already.
      const bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && !(i > 1 && IsIdentChar(s[i - 2]));
      copyTo(SkipQuoted(s, i, '\'', escapes));
    } else if (c == '"') {
      copyTo(SkipQuoted(s, i, '"', false));
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t end = s.find('\n', i);
      copyTo(end == std::string_view::npos ? s.size() : end);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      copyTo(SkipBlockComment(s, i));
    } else if (c == '$' && !afterIdent && DollarTagLength(s, i) > 0) {
      copyTo(SkipDollarQuoted(s, i, DollarTagLength(s, i)));
    } else if (c == '[') {
      ++bracketDepth;
      copyTo(i + 1);
    } else if (c == ']') {
      if (bracketDepth > 0) --bracketDepth;
      copyTo(i + 1);
    } else if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
      // Both colons are copied together, so in "x::int" the second ':' is never tested as a bind
      // start.
      copyTo(i + 2);
    } else if (c == ':' && bracketDepth == 0 && i + 1 < s.size() && IsBindStart(s[i + 1])) {
      size_t end = i + 1;
      while (end < s.size() && IsBindChar(s[end])) ++end;
      std::string name = NormalizeBindName(s.substr(i + 1, end - i - 1));
      auto found = std::find(out.names.begin(), out.names.end(), name);
      // For ":X ... :y ... :x" names becomes ["x","y"] and the text gets $1, $2, $1. number is the
      // found index plus one, or the new last index plus one.
      size_t number = static_cast<size_t>(found - out.names.begin()) + 1;
      if (found == out.names.end()) out.names.push_back(std::move(name));
      out.sql += '$';
      out.sql += std::to_string(number);
      // The bind name itself is not copied; only "$n" replaces it.
      i = end;
    } else {
      copyTo(i + 1);
    }
  }
  return out;
}

}  // namespace platform::db
