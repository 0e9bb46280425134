/*
 * Upper-cases mask and text and splits both into code-point lists that Match compares one
 * character at a time. The other helpers compose SQL pieces: quoted literals, dollar-quoted bodies
 * and checked, lower-cased identifiers. RunInSavepoint wraps one body in a savepoint with a fixed
 * name. No function keeps state between calls.
 */
#include "tarvix/uMethod.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "shared/uAssert.h"

namespace tarvix {

namespace {

// Splits UTF-8 text into code points, each kept as its own small string, upper-cased.
std::vector<std::string> UpperCodePoints(std::string_view text) {
  std::vector<std::string> out;
  const std::string upper = platform::encoding::UpperUtf8(std::string(text));
  for (std::size_t i = 0; i < upper.size();) {
    const auto lead = static_cast<unsigned char>(upper[i]);
    // The lead byte gives the sequence length: one byte below 0x80, two below 0xE0, three below
    // 0xF0, otherwise four. The min keeps a sequence cut short at the end of the text from reading
    // past it.
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    len = std::min(len, upper.size() - i);
    out.push_back(upper.substr(i, len));
    i += len;
  }
  return out;
}

// Code point value of one UTF-8 sequence, for ranges.
unsigned CodePoint(const std::string& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
  if (c.size() == 1) return b(0);
  if (c.size() == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if (c.size() == 3) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
}

// Recursive match from positions ti and mi. A run of stars collapses into one, and every split
// point from ti to the end of the text is then tried. For example, mask A*B on AXXB tries the rest
// at X, at X and at B, and matches on the last.
bool Match(const std::vector<std::string>& t, std::size_t ti, const std::vector<std::string>& m, std::size_t mi) {
  while (mi < m.size()) {
    const std::string& c = m[mi];
    if (c == "*") {
      while (mi < m.size() && m[mi] == "*") ++mi;
      if (mi == m.size()) return true;
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (Match(t, k, m, mi)) return true;
      }
      return false;
    }
    if (ti >= t.size()) return false;
    if (c == "?") {
      ++ti;
      ++mi;
      continue;
    }
    if (c == "[") {
      std::size_t close = mi + 1;
      while (close < m.size() && m[close] != "]") ++close;
      if (close < m.size()) {
        std::size_t k = mi + 1;
        bool negate = false;
        if (k < close && m[k] == "!") {
          negate = true;
          ++k;
        }
        bool found = false;
        const unsigned ch = CodePoint(t[ti]);
        while (k < close) {
          // A range needs a member, a '-' and another member before the ']'. In [A-C] the text's
          // code point must lie between those of A and C. A '-' with nothing after it counts as a
          // plain member.
          if (k + 2 < close && m[k + 1] == "-") {
            if (ch >= CodePoint(m[k]) && ch <= CodePoint(m[k + 2])) found = true;
            k += 3;
          } else {
            if (t[ti] == m[k]) found = true;
            ++k;
          }
        }
        if (found == negate) return false;
        ++ti;
        mi = close + 1;
        continue;
      }
    }
    if (t[ti] != c) return false;
    ++ti;
    ++mi;
  }
  return ti == t.size();
}

bool IsNamePart(std::string_view part) {
  if (part.empty()) return false;
  const auto first = static_cast<unsigned char>(part[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (const char ch : part) {
    const auto u = static_cast<unsigned char>(ch);
    if (!(std::isalnum(u) || u == '_' || u == '$')) return false;
  }
  return true;
}

}  // namespace

bool MatchesMask(std::string_view text, std::string_view mask) {
  return Match(UpperCodePoints(text), 0, UpperCodePoints(mask), 0);
}

std::string QuoteLiteral(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    // Each single quote is doubled, so it's becomes 'it''s'.
    if (ch == '\'') out += '\'';
    out += ch;
  }
  out += '\'';
  return out;
}

std::string DollarQuote(std::string_view body) {
  std::string tag = "$tvx$";
  // The tag is numbered until it no longer occurs in the body. A body containing $tvx$ gets
  // $tvx1$, and one that also contains $tvx1$ gets $tvx2$.
  for (int n = 1; body.find(tag) != std::string_view::npos; ++n) tag = "$tvx" + std::to_string(n) + "$";
  return tag + std::string(body) + tag;
}

std::string QuoteObjectName(std::string_view name) {
  const std::string trimmed = std::string(name);
  // Only the first dot splits the name. Public.MyTable becomes "public"."mytable". In a.b.c the
  // second part is b.c, and the check refuses it because a dot is not a name character. An empty
  // name fails as one empty part.
  const std::size_t dot = trimmed.find('.');
  std::vector<std::string_view> parts;
  if (dot == std::string::npos) {
    parts.push_back(trimmed);
  } else {
    parts.push_back(std::string_view(trimmed).substr(0, dot));
    parts.push_back(std::string_view(trimmed).substr(dot + 1));
  }
  std::string out;
  for (const std::string_view part : parts) {
    shared::Assert(IsNamePart(part), "Недопустиме ім'я об'єкта бази даних \"" + trimmed + "\"");
    if (!out.empty()) out += '.';
    out += '"' + platform::encoding::LowerAscii(std::string(part)) + '"';
  }
  return out;
}

void RunInSavepoint(platform::db::Session& session, const std::function<void()>& body) {
  platform::db::Query(session, "SAVEPOINT tvx_guard").Execute();
  try {
    body();
  } catch (...) {
    platform::db::Query(session, "ROLLBACK TO SAVEPOINT tvx_guard").Execute();
    platform::db::Query(session, "RELEASE SAVEPOINT tvx_guard").Execute();
    throw;
  }
  platform::db::Query(session, "RELEASE SAVEPOINT tvx_guard").Execute();
}

}  // namespace tarvix
