#include "platform/db_script.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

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

using Kind = ScriptCommand::Kind;

constexpr const char* kNulByte = "invalid byte sequence for encoding \"UTF8\": 0x00";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\n' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How often c occurs in text: memchr passes over the bytes between far faster than a loop.
size_t CountOf(std::string_view text, char c) {
  size_t n = 0;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++n, ++p) {
    p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
    if (p == nullptr) break;
  }
  return n;
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the text had a CR: at a '\n' of the normalised text, a CR LF, or a lone CR when
// kLoneCr is set. Kept so that the text sent holds the bytes written (a CR inside a literal is
// data), while splitting and line numbers see LF only.
constexpr size_t kLoneCr = size_t{1} << (sizeof(size_t) * 8 - 1);

// Empty when the text has no CR: it is then read as it stands, not copied.
std::string NormalizeLineEnds(std::string_view text, std::vector<size_t>& crs) {
  if (text.find('\r') == std::string_view::npos) return {};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      const bool pair = i + 1 < text.size() && text[i + 1] == '\n';
      crs.push_back(out.size() | (pair ? 0 : kLoneCr));
      out += '\n';
      if (pair) ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsComment(std::string_view s, size_t pos) {
  return pos + 1 < s.size() && ((s[pos] == '-' && s[pos + 1] == '-') || (s[pos] == '/' && s[pos + 1] == '*'));
}

// word equals upper (an upper-case ASCII word) ignoring case; no copy, for the per-statement scans.
bool IsWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// How a quote opening at pos reads: an E'...' string takes backslash escapes; B'', X'' and
// U&'' never do; a plain '...' does when standard_conforming_strings is off. psql and the
// server lex the prefix only as a token of its own ("typE'a'" is an identifier and a string).
bool QuoteTakesEscapes(std::string_view s, size_t pos, bool standardStrings) {
  const bool prefixAlone = pos > 0 && !(pos > 1 && IsIdentChar(s[pos - 2]));
  if (prefixAlone) {
    const char p = Lower(s[pos - 1]);
    if (p == 'e') return true;
    if (p == 'b' || p == 'x') return false;
  }
  if (pos > 1 && s[pos - 1] == '&' && Lower(s[pos - 2]) == 'u' && !(pos > 2 && IsIdentChar(s[pos - 3]))) return false;
  return !standardStrings;
}

// End of the quoted run or comment starting at pos; pos itself when none starts there. One that
// the text ends before closing answers kUnterminated and, when `open` is given, names itself
// there as the server would.
size_t ScanQuoteOrComment(std::string_view s, size_t pos, bool standardStrings, const char** open = nullptr) {
  const char c = s[pos];
  const char* what = nullptr;
  size_t end = pos;
  if (c == '\'') {
    end = SkipQuoted(s, pos, '\'', QuoteTakesEscapes(s, pos, standardStrings));
    what = "unterminated quoted string";
  } else if (c == '"') {
    end = SkipQuoted(s, pos, '"', false);
    what = "unterminated quoted identifier";
  } else if (c == '-' && StartsComment(s, pos)) {
    const size_t eol = s.find('\n', pos);
    return eol == std::string_view::npos ? s.size() : eol;
  } else if (c == '/' && StartsComment(s, pos)) {
    end = SkipBlockComment(s, pos);
    what = "unterminated /* comment";
  } else if (c == '$' && !(pos > 0 && IsIdentChar(s[pos - 1]) && !IsDigit(s[pos - 1]))) {
    if (const size_t length = DollarTagLength(s, pos); length > 0) {
      end = SkipDollarQuoted(s, pos, length);
      what = "unterminated dollar-quoted string";
    }
  }
  if (end == kUnterminated && open) *open = what;
  return end;
}

// As ScanQuoteOrComment, an unterminated run taking the rest of s.
size_t SkipQuoteOrComment(std::string_view s, size_t pos) {
  const size_t end = ScanQuoteOrComment(s, pos, true);
  return end == kUnterminated ? s.size() : end;
}

// The tokens of a statement outside parentheses: words in upper case, quoted strings as
// written, and every other character alone; comments and blanks dropped, a parenthesised
// run kept as "(" and ")". Enough to read the few statements the splitter must understand.
std::vector<std::string> TopLevelTokens(std::string_view s, bool standardStrings) {
  std::vector<std::string> tokens;
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (IsIdentStart(c) || IsDigit(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      if (depth == 0) tokens.push_back(encoding::UpperAscii(s.substr(i, j - i)));
      i = j;
      continue;
    }
    const size_t end = ScanQuoteOrComment(s, i, standardStrings);
    if (end != i) {
      const size_t stop = end == kUnterminated ? s.size() : end;
      if (depth == 0 && !StartsComment(s, i)) tokens.emplace_back(s.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c == '(' && depth++ == 0) tokens.emplace_back("(");
    if (c == ')' && depth > 0 && --depth == 0) tokens.emplace_back(")");
    if (depth == 0 && c != ')') tokens.emplace_back(1, c);
    ++i;
  }
  return tokens;
}

// The letters a statement starts with, after blanks and comments, as written.
std::string_view FirstLetters(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (IsSpace(s[i]) || StartsComment(s, i))) {
    i = IsSpace(s[i]) ? i + 1 : SkipQuoteOrComment(s, i);
  }
  const size_t start = i;
  while (i < s.size() && IsLetter(s[i])) ++i;
  return s.substr(start, i - start);
}

// Reads the tokens of a transaction statement one by one.
class TokenReader {
 public:
  explicit TokenReader(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}
  bool Take(std::string_view token) {
    if (k_ >= tokens_.size() || tokens_[k_] != token) return false;
    ++k_;
    return true;
  }
  bool AtEnd() const { return k_ == tokens_.size(); }
  std::string Next() { return k_ < tokens_.size() ? tokens_[k_++] : std::string(); }

 private:
  std::vector<std::string> tokens_;
  size_t k_ = 0;
};

// [transaction_mode [[,] transaction_mode] ...] up to the end, as BEGIN and START TRANSACTION
// take them; anything else is not a transaction start (the server says what is wrong).
bool TransactionModes(TokenReader& r) {
  bool first = true;
  while (!r.AtEnd()) {
    if (!first) r.Take(",");
    first = false;
    if (r.Take("ISOLATION")) {
      if (!r.Take("LEVEL")) return false;
      if (r.Take("SERIALIZABLE")) continue;
      if (r.Take("REPEATABLE") && r.Take("READ")) continue;
      if (r.Take("READ") && (r.Take("COMMITTED") || r.Take("UNCOMMITTED"))) continue;
      return false;
    }
    if (r.Take("READ") && (r.Take("ONLY") || r.Take("WRITE"))) continue;
    if (r.Take("NOT") && r.Take("DEFERRABLE")) continue;
    if (r.Take("DEFERRABLE")) continue;
    return false;
  }
  return true;
}

// BEGIN [WORK | TRANSACTION] [modes] | START TRANSACTION [modes]
// COMMIT | END | ROLLBACK | ABORT [WORK | TRANSACTION] [AND [NO] CHAIN]
// The session opens the next transaction on its own, so AND CHAIN changes nothing here.
// BEGIN followed by anything else (a PL block, BEGIN ATOMIC) is an ordinary statement.
Kind ClassifyStatement(std::string_view text) {
  const std::string_view head = FirstLetters(text);
  const bool begin = IsWord(head, "BEGIN"), start = IsWord(head, "START");
  const bool commit = IsWord(head, "COMMIT") || IsWord(head, "END");
  const bool rollback = IsWord(head, "ROLLBACK") || IsWord(head, "ABORT");
  if (!begin && !start && !commit && !rollback) return Kind::Statement;
  TokenReader r(TopLevelTokens(text, true));
  r.Take(encoding::UpperAscii(head));
  if (begin || start) {
    if (start && !r.Take("TRANSACTION")) return Kind::Statement;
    if (begin && !r.Take("WORK")) r.Take("TRANSACTION");
    return TransactionModes(r) ? Kind::Begin : Kind::Statement;
  }
  if (!r.Take("WORK")) r.Take("TRANSACTION");
  if (r.Take("AND")) {
    r.Take("NO");
    if (!r.Take("CHAIN")) return Kind::Statement;
  }
  if (!r.AtEnd()) return Kind::Statement;
  return commit ? Kind::Commit : Kind::Rollback;
}

// COPY table [(columns)] FROM STDIN [...]: the data follows in the script. The server takes
// FROM STDOUT for the same.
bool IsCopyFromStdin(std::string_view text) {
  if (!IsWord(FirstLetters(text), "COPY")) return false;
  const std::vector<std::string> tokens = TopLevelTokens(text, true);
  for (size_t k = 1; k + 1 < tokens.size(); ++k) {
    if (tokens[k] == "FROM" && (tokens[k + 1] == "STDIN" || tokens[k + 1] == "STDOUT")) return true;
  }
  return false;
}

// A setting value read as the server reads a Boolean ("of", "f", "0", 'off'); none when not one.
std::optional<bool> BooleanValue(std::string value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  value = encoding::UpperAscii(value);
  auto prefixOf = [&](std::string_view word, size_t least) {
    return value.size() >= least && value.size() <= word.size() && word.compare(0, value.size(), value) == 0;
  };
  if (value == "1" || prefixOf("TRUE", 1) || prefixOf("YES", 1) || prefixOf("ON", 2)) return true;
  if (value == "0" || prefixOf("FALSE", 1) || prefixOf("NO", 1) || prefixOf("OFF", 2)) return false;
  return std::nullopt;
}

// SQL*Plus settings (SET name value, SHOW name) with the shortest abbreviation SQL*Plus takes.
struct ToolSetting {
  const char* name;
  size_t least;
};
constexpr ToolSetting kToolSettings[] = {
    {"APPINFO", 4},
    {"ARRAYSIZE", 5},
    {"AUTOCOMMIT", 4},
    {"AUTOPRINT", 5},
    {"AUTORECOVERY", 12},
    {"AUTOTRACE", 5},
    {"BLOCKTERMINATOR", 3},
    {"CMDSEP", 4},
    {"COLINVISIBLE", 7},
    {"COLSEP", 6},
    {"CONCAT", 3},
    {"COPYCOMMIT", 5},
    {"COPYTYPECHECK", 13},
    {"DEFINE", 3},
    {"DESCRIBE", 8},
    {"ECHO", 4},
    {"EDITFILE", 5},
    {"EMBEDDED", 3},
    {"ERRORLOGGING", 6},
    {"ESCAPE", 3},
    {"ESCCHAR", 7},
    {"EXITCOMMIT", 5},
    {"FEEDBACK", 4},
    {"FLAGGER", 7},
    {"FLUSH", 3},
    {"HEADING", 3},
    {"HEADSEP", 5},
    {"INSTANCE", 8},
    {"LINESIZE", 3},
    {"LOBOFFSET", 5},
    {"LOBPREFETCH", 11},
    {"LOGSOURCE", 9},
    {"LONG", 4},
    {"LONGCHUNKSIZE", 5},
    {"MARKUP", 4},
    {"NEWPAGE", 4},
    {"NULL", 4},
    {"NUMFORMAT", 4},
    {"NUMWIDTH", 3},
    {"PAGESIZE", 5},
    {"PAUSE", 3},
    {"RECSEP", 6},
    {"RECSEPCHAR", 10},
    {"ROWPREFETCH", 11},
    {"SECUREDCOL", 10},
    {"SERVEROUTPUT", 9},
    {"SHIFTINOUT", 5},
    {"SHOWMODE", 4},
    {"SQLBLANKLINES", 5},
    {"SQLCASE", 4},
    {"SQLCONTINUE", 5},
    {"SQLNUMBER", 4},
    {"SQLPLUSCOMPATIBILITY", 13},
    {"SQLPREFIX", 6},
    {"SQLPROMPT", 4},
    {"SQLTERMINATOR", 4},
    {"STATEMENTCACHE", 10},
    {"SUFFIX", 3},
    {"TAB", 3},
    {"TERMOUT", 4},
    {"TIME", 2},
    {"TIMING", 4},
    {"TRIMOUT", 4},
    {"TRIMSPOOL", 5},
    {"UNDERLINE", 3},
    {"VERIFY", 3},
    {"WRAP", 3},
};
// What SHOW shows besides the settings.
constexpr ToolSetting kToolShows[] = {{"ERRORS", 3},  {"USER", 4},   {"SGA", 3},           {"PARAMETERS", 9},
                                      {"RELEASE", 3}, {"SPOOL", 4},  {"PNO", 3},           {"LNO", 3},
                                      {"TTITLE", 3},  {"BTITLE", 3}, {"SPPARAMETERS", 12}, {"CON_NAME", 8}};

template <size_t N>
bool Names(const ToolSetting (&table)[N], std::string_view word) {
  const std::string upper = encoding::UpperAscii(word);
  return std::any_of(std::begin(table), std::end(table), [&](const ToolSetting& s) {
    const std::string_view name = s.name;
    return upper.size() >= s.least && upper.size() <= name.size() && name.compare(0, upper.size(), upper) == 0;
  });
}

// The next word of line from pos (letters and '_'), as written.
std::string_view WordAt(std::string_view line, size_t& pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  const size_t start = pos;
  while (pos < line.size() && (IsLetter(line[pos]) || line[pos] == '_')) ++pos;
  return line.substr(start, pos - start);
}

// SET / SHOW of SQL*Plus: "SET DEFINE OFF", "SET SERVEROUTPUT ON SIZE 1000000", "SHOW ERRORS";
// decided by the name after the word, so that PostgreSQL's SET x = ..., SET x TO ...,
// SET LOCAL ..., SET TIME ZONE ..., SHOW ALL and SHOW work_mem, on one line or spread over
// several, are SQL.
bool IsToolSetOrShow(std::string_view word, std::string_view rest) {
  size_t pos = 0;
  const std::string_view name = WordAt(rest, pos);
  if (name.empty() || (pos < rest.size() && !IsBlank(rest[pos]) && rest[pos] != ';')) return false;
  if (IsWord(word, "SHOW") && Names(kToolShows, name)) return true;
  if (!Names(kToolSettings, name)) return false;
  size_t after = pos;
  const std::string_view next = WordAt(rest, after);
  if (after < rest.size() && rest[after] == '=' && next.empty()) return false;
  const std::string upper = encoding::UpperAscii(name);
  const bool time = upper.size() >= 2 && std::string_view("TIME").substr(0, upper.size()) == upper;
  if (IsWord(next, "TO") || (time && IsWord(next, "ZONE"))) return false;
  return true;
}

// A tool command taking the whole (trimmed) line, or nothing when the line starts SQL.
std::optional<ScriptCommand> ToolCommand(std::string_view line, int lineNumber) {
  size_t n = 0;
  while (n < line.size() && IsLetter(line[n])) ++n;
  if (n == 0) return std::nullopt;
  const std::string_view word = line.substr(0, n);
  const std::string_view rest = line.substr(n);
  const bool wordEnds = rest.empty() || IsBlank(rest.front());
  auto command = [&](Kind kind, std::string_view text) {
    ScriptCommand c;
    c.kind = kind;
    c.text = std::string(text);
    c.line = c.endLine = lineNumber;
    return c;
  };
  if ((IsWord(word, "EXIT") || IsWord(word, "QUIT")) && (wordEnds || rest.front() == ';')) {
    return command(Kind::Ignored, line);
  }
  if (!wordEnds) return std::nullopt;
  if (IsWord(word, "PROMPT")) return command(Kind::Prompt, TrimBlanks(rest));
  if (IsWord(word, "REM") || IsWord(word, "REMARK") || IsWord(word, "SPOOL") || IsWord(word, "WHENEVER") ||
      ((IsWord(word, "SET") || IsWord(word, "SHOW")) && IsToolSetOrShow(word, rest))) {
    return command(Kind::Ignored, line);
  }
  return std::nullopt;
}

// standard_conforming_strings as the script leaves it for the statements after it: SET, SET
// LOCAL inside the script's own block, RESET, and a block's ROLLBACK undoing what it set.
class StandardStrings {
 public:
  bool On() const { return local_.value_or(session_); }

  void After(Kind kind, std::string_view text) {
    if (kind == Kind::Begin) {
      block_ = true;
      atBegin_ = session_;
    } else if (kind == Kind::Commit || kind == Kind::Rollback) {
      if (kind == Kind::Rollback && block_) session_ = atBegin_;
      block_ = false;
      local_.reset();
    } else if (kind == Kind::Statement) {
      const std::string_view head = FirstLetters(text);
      if (IsWord(head, "SET") || IsWord(head, "RESET")) {
        Setting(text);
      } else if (encoding::UpperAscii(text).find("SET_CONFIG") != std::string::npos) {
        SetConfig(text);
      }
    }
  }

 private:
  // set_config('standard_conforming_strings', value, is_local) with constants, as SET is read.
  void SetConfig(std::string_view text) {
    static const std::regex call(
        R"(set_config\s*\(\s*'standard_conforming_strings'\s*,\s*'([^']*)'\s*,\s*([a-z]+)\s*\))",
        std::regex::icase);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(text.begin(), text.end(), match, call)) return;
    const std::optional<bool> value = BooleanValue(match[1].str());
    const std::optional<bool> local = BooleanValue(match[2].str());
    if (!value || !local) return;
    if (!*local) {
      session_ = *value;
      local_.reset();
    } else if (block_) {
      local_ = *value;
    }
  }

  void Setting(std::string_view text) {
    TokenReader r(TopLevelTokens(text, On()));
    if (r.Take("RESET")) {
      if ((r.Take("STANDARD_CONFORMING_STRINGS") || r.Take("ALL")) && r.AtEnd()) {
        session_ = true;
        local_.reset();
      }
      return;
    }
    r.Take("SET");
    const bool local = r.Take("LOCAL");
    if (!local) r.Take("SESSION");
    if (!r.Take("STANDARD_CONFORMING_STRINGS") || !(r.Take("=") || r.Take("TO"))) return;
    const std::optional<bool> value = r.Take("DEFAULT") ? std::optional<bool>(true) : BooleanValue(r.Next());
    if (!value || !r.AtEnd()) return;
    if (!local) {
      session_ = *value;
      local_.reset();
    } else if (block_) {
      local_ = *value;
    }
  }

  bool session_ = true;
  std::optional<bool> local_;
  bool block_ = false;
  bool atBegin_ = true;
};

// psql's rule for the body of a function or procedure written in SQL: after CREATE [OR
// REPLACE] FUNCTION / PROCEDURE, a BEGIN outside parentheses opens a block (BEGIN ATOMIC) whose
// ';' do not end the statement; CASE inside it nests, END closes.
class AtomicBody {
 public:
  bool Open() const { return depth_ > 0; }
  void Reset() {
    count_ = 0;
    depth_ = 0;
    std::fill(std::begin(head_), std::end(head_), '\0');
  }
  void Word(std::string_view word, int parenDepth) {
    if (count_ < sizeof(head_) && (IsWord(word, "CREATE") || IsWord(word, "FUNCTION") || IsWord(word, "PROCEDURE") ||
                                   IsWord(word, "OR") || IsWord(word, "REPLACE"))) {
      head_[count_] = Lower(word.front());
    }
    ++count_;
    const bool routine =
        head_[0] == 'c' && (head_[1] == 'f' || head_[1] == 'p' ||
                            (head_[1] == 'o' && head_[2] == 'r' && (head_[3] == 'f' || head_[3] == 'p')));
    if (!routine || parenDepth != 0) return;
    if (IsWord(word, "BEGIN")) {
      ++depth_;
    } else if (IsWord(word, "CASE")) {
      if (depth_ >= 1) ++depth_;
    } else if (IsWord(word, "END")) {
      if (depth_ > 0) --depth_;
    }
  }

 private:
  char head_[4] = {};
  size_t count_ = 0;
  int depth_ = 0;
};

class Splitter {
 public:
  explicit Splitter(std::string_view input, bool psqlCommandsOnly = false, bool inPlace = false)
      : psqlCommandsOnly_(psqlCommandsOnly),
        inPlace_(inPlace),
        normalized_(NormalizeLineEnds(input, crs_)),
        s_(crs_.empty() ? input : std::string_view(normalized_)) {
    // Nothing from the line of a NUL byte on can be sent: the server takes no NUL in a text.
    const size_t nul = s_.find('\0');
    if (nul != std::string::npos) {
      nul_ = nul;
      const size_t lineStart = s_.rfind('\n', nul);
      limit_ = lineStart == std::string::npos ? 0 : lineStart + 1;
    } else {
      limit_ = s_.size();
    }
    view_ = std::string_view(s_).substr(0, limit_);
  }

  std::vector<ScriptCommand> Run();

 private:
  void Finish(size_t end, char terminator);
  void Backslash(size_t at, size_t eol);
  void Open(size_t at, const char* what);
  void Invalid();
  size_t CopyData(size_t i);
  void CountLines(size_t from, size_t to) {
    line_ += static_cast<int>(std::count(view_.begin() + static_cast<std::ptrdiff_t>(from),
                                         view_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  }
  void StartPending(size_t at) {
    if (pending_) return;
    pending_ = true;
    start_ = at;
    startLine_ = line_;
  }

  // The text as written for the part of the normalised text starting at from.
  std::string Written(std::string_view part) const;

  const bool psqlCommandsOnly_;  // statements and COPY data are not kept
  const bool inPlace_;           // COPY data is viewed in the caller's text when it can be
  std::vector<size_t> crs_;      // filled before s_
  const std::string normalized_;  // the text with LF line ends, when it had a CR
  const std::string_view s_;      // the text as split: the caller's, or normalized_
  std::string_view view_;  // s_ up to the line of a NUL byte
  size_t limit_ = 0;
  size_t nul_ = std::string::npos;
  std::vector<ScriptCommand> commands_;
  bool pending_ = false;
  size_t start_ = 0;
  int startLine_ = 0;
  int line_ = 1;
  int parenDepth_ = 0;
  AtomicBody atomic_;
  StandardStrings standardStrings_;
  bool copyData_ = false;  // the last command is a COPY FROM STDIN whose data starts at the next line
};

std::string Splitter::Written(std::string_view part) const {
  if (crs_.empty()) return std::string(part);
  const size_t from = static_cast<size_t>(part.data() - s_.data()), to = from + part.size();
  auto cr = std::lower_bound(crs_.begin(), crs_.end(), from, [](size_t a, size_t b) { return (a & ~kLoneCr) < b; });
  std::string out;
  out.reserve(part.size() + 16);
  size_t at = from;
  for (; cr != crs_.end() && (*cr & ~kLoneCr) < to; ++cr) {
    const size_t pos = *cr & ~kLoneCr;
    out.append(s_, at, pos - at);
    out += (*cr & kLoneCr) ? "\r" : "\r\n";
    at = pos + 1;
  }
  out.append(s_, at, to - at);
  return out;
}

void Splitter::Finish(size_t end, char terminator) {
  const std::string_view text = TrimBlanks(view_.substr(start_, end - start_));
  ScriptCommand command;
  command.kind = ClassifyStatement(text);
  if (!psqlCommandsOnly_) command.text = Written(text);
  command.line = startLine_;
  // At the end of the text psql names the last line it read.
  command.endLine = terminator != 0 || view_.empty() || view_.back() != '\n' ? line_ : line_ - 1;
  command.terminator = terminator;
  if (command.kind == Kind::Statement && IsCopyFromStdin(text)) {
    command.kind = Kind::CopyIn;
    copyData_ = true;
  }
  standardStrings_.After(command.kind, text);
  commands_.push_back(std::move(command));
  pending_ = false;
  parenDepth_ = 0;
  atomic_.Reset();
}

// A psql command from at to the end of its line. pg_dump's \restrict / \unrestrict lines stand
// alone and act on psql's commands only; any other takes the statement it stands in with it:
// glued to it, it would reach the server as a syntax error, or as another statement.
void Splitter::Backslash(size_t at, size_t eol) {
  const std::string_view line = TrimBlanks(view_.substr(at, eol - at));
  const std::string name = PsqlCommandName(line);
  ScriptCommand command;
  command.line = command.endLine = line_;
  if (!pending_ && (name == "restrict" || name == "unrestrict")) {
    command.kind = Kind::Ignored;
    command.text = std::string(line);
  } else {
    command.kind = Kind::PsqlCommand;
    command.text = std::string(TrimBlanks(view_.substr(pending_ ? start_ : at, eol - (pending_ ? start_ : at))));
    if (pending_) command.line = startLine_;
    command.data = std::string(line);
    command.error = "psql command \\" + name + " is not supported: the program sends SQL only";
  }
  commands_.push_back(std::move(command));
  pending_ = false;
  parenDepth_ = 0;
  atomic_.Reset();
}

// Ends the list: nothing after an open quote or comment can be told apart from its content.
void Splitter::Open(size_t at, const char* what) {
  const size_t from = pending_ ? start_ : at;
  const size_t eol = std::min(view_.find('\n', at), view_.size());
  ScriptCommand command;
  command.kind = Kind::Unterminated;
  command.text = std::string(TrimBlanks(view_.substr(from, eol - from)));
  command.line = command.endLine = line_;
  command.error = what;
  commands_.push_back(std::move(command));
  pending_ = false;
}

// Ends the list at the line of the NUL byte, with the statement pending there.
void Splitter::Invalid() {
  const size_t from = pending_ ? start_ : limit_;
  ScriptCommand command;
  command.kind = Kind::Invalid;
  command.text = std::string(TrimBlanks(std::string_view(s_).substr(from, nul_ - from)));
  command.line = command.endLine =
      1 + static_cast<int>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(nul_), '\n'));
  command.error = kNulByte;
  commands_.push_back(std::move(command));
  pending_ = false;
}

// The data lines of the last COPY FROM STDIN, from i (a line start) up to a line holding exactly
// "\." or the end of the text, as psql reads them; answers where the script goes on (the line
// end after "\.").
size_t Splitter::CopyData(size_t i) {
  copyData_ = false;
  const size_t first = i;
  // Only a backslash may start the "\." line: the rows between are passed over whole.
  size_t end = view_.size();
  for (size_t at = view_.find('\\', first); at != std::string_view::npos; at = view_.find('\\', at + 1)) {
    if ((at == first || view_[at - 1] == '\n') && view_.substr(at, 2) == "\\." &&
        (at + 2 == view_.size() || view_[at + 2] == '\n')) {
      end = at;
      break;
    }
  }
  const std::string_view rows = view_.substr(first, end - first);
  line_ += static_cast<int>(CountOf(rows, '\n'));
  if (end < view_.size()) {
    if (inPlace_ && crs_.empty()) {
      commands_.back().dataInText = rows;
    } else if (!psqlCommandsOnly_) {
      commands_.back().data = Written(rows);
    }
    return end + 2;
  }
  std::string& data = commands_.back().data;
  if (!psqlCommandsOnly_) data = Written(rows);
  if (!data.empty() && data.back() != '\n') data += '\n';
  return view_.size();
}

std::vector<ScriptCommand> Splitter::Run() {
  commands_.reserve(CountOf(view_, ';') + 1);  // no regrowth copies
  bool atLineStart = true;
  size_t i = 0;
  const std::string_view s = view_;
  const char* open = nullptr;
  while (i < s.size()) {
    if (atLineStart) {
      atLineStart = false;
      if (copyData_) {
        i = CopyData(i);
        continue;
      }
      size_t eol = s.find('\n', i);
      if (eol == std::string::npos) eol = s.size();
      const std::string_view lineText = TrimBlanks(s.substr(i, eol - i));
      if (!pending_) {
        if (auto tool = ToolCommand(lineText, line_)) {
          commands_.push_back(std::move(*tool));
          i = eol;
          continue;
        }
      }
      if (lineText == "/") {
        if (pending_) Finish(i, '/');
        i = eol;
        continue;
      }
    }
    const char c = s[i];
    if (c == '\n') {
      ++line_;
      ++i;
      atLineStart = true;
      continue;
    }
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (StartsComment(s, i)) {  // outside a statement it is dropped, inside it stays
      const size_t end = ScanQuoteOrComment(s, i, true, &open);
      if (end == kUnterminated) break;
      CountLines(i, end);
      i = end;
      continue;
    }
    if (c == '\\') {
      const size_t eol = std::min(s.find('\n', i), s.size());
      Backslash(i, eol);
      i = eol;
      continue;
    }
    if (c == ';' && parenDepth_ == 0 && !atomic_.Open()) {
      if (pending_) {
        Finish(i, ';');
      } else {
        atomic_.Reset();
      }
      ++i;
      continue;
    }
    StartPending(i);
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      // A one-letter prefix of a string (E'', B'', X'', N'') or U& is no word of its own.
      const bool prefix = (j == i + 1 && j < s.size() && s[j] == '\'') ||
                          (j == i + 1 && Lower(c) == 'u' && j < s.size() && s[j] == '&');
      if (!prefix) atomic_.Word(s.substr(i, j - i), parenDepth_);
      i = prefix ? i + 1 : j;
      continue;
    }
    if (IsDigit(c)) {
      while (i < s.size() && IsDigit(s[i])) ++i;
      continue;
    }
    if (c == '(') ++parenDepth_;
    if (c == ')' && parenDepth_ > 0) --parenDepth_;
    const size_t end = ScanQuoteOrComment(s, i, standardStrings_.On(), &open);
    if (end == kUnterminated) break;
    if (end > i) {
      CountLines(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  if (open != nullptr && i < s.size()) {
    if (limit_ < s_.size()) {
      Invalid();  // the construct runs into the line of the NUL byte
    } else {
      Open(i, open);
    }
    return std::move(commands_);
  }
  if (limit_ < s_.size()) {
    Invalid();
  } else if (pending_) {
    Finish(s.size(), 0);
  }
  return std::move(commands_);
}

}  // namespace

std::string FirstWord(std::string_view s) { return encoding::UpperAscii(FirstLetters(s)); }

std::string PsqlCommandName(std::string_view text) {
  const size_t at = text.find('\\');
  if (at == std::string_view::npos) return {};
  size_t end = at + 1;
  while (end < text.size() && !IsSpace(text[end]) && text[end] != '\\') ++end;
  if (end == at + 1 && end < text.size() && text[end] == '\\') ++end;  // "\\" separates commands
  return std::string(text.substr(at + 1, end - at - 1));
}

std::vector<ScriptCommand> FindPsqlCommands(std::string_view input) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  std::vector<ScriptCommand> commands = Splitter(input, true).Run();
  std::erase_if(commands, [](const ScriptCommand& c) { return c.kind != Kind::PsqlCommand; });
  return commands;
}

std::vector<ScriptCommand> SplitScript(std::string_view input) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);  // left by Windows editors
  return Splitter(input).Run();
}

std::vector<ScriptCommand> SplitScriptInPlace(std::string_view input) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  return Splitter(input, false, true).Run();
}

std::vector<ScriptCommand> SplitRefusedCopy(const ScriptCommand& copy) {
  std::vector<ScriptCommand> commands = Splitter(copy.Data()).Run();
  for (ScriptCommand& command : commands) {
    command.line += copy.endLine;
    command.endLine += copy.endLine;
  }
  return commands;
}

}  // namespace platform::db
