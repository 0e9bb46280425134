#include "platform/db_script.h"

#include <algorithm>
#include <optional>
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\n' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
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

// End of the quoted run or comment starting at pos; pos itself when none starts there. One that
// the text ends before closing answers kUnterminated and, when `open` is given, names itself
// there as the server would.
size_t ScanQuoteOrComment(std::string_view s, size_t pos, const char** open = nullptr) {
  const char c = s[pos];
  const char* what = nullptr;
  size_t end = pos;
  if (c == '\'') {
    const bool escapes = pos > 0 && (s[pos - 1] == 'E' || s[pos - 1] == 'e') && !(pos > 1 && IsIdentChar(s[pos - 2]));
    end = SkipQuoted(s, pos, '\'', escapes);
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
  } else if (c == '$' && !(pos > 0 && IsIdentChar(s[pos - 1]))) {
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
  const size_t end = ScanQuoteOrComment(s, pos);
  return end == kUnterminated ? s.size() : end;
}

// Whether s holds a ';' outside quotes and comments.
bool HasTerminator(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ';') return true;
    const size_t end = SkipQuoteOrComment(s, i);
    i = end > i ? end : i + 1;
  }
  return false;
}

// The words of s in upper case when s holds nothing but words, blanks and comments.
std::optional<std::vector<std::string>> PlainWords(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    if (IsSpace(s[i])) {
      ++i;
    } else if (StartsComment(s, i)) {
      i = SkipQuoteOrComment(s, i);
    } else if (IsLetter(s[i])) {
      const size_t start = i;
      while (i < s.size() && IsLetter(s[i])) ++i;
      if (i < s.size() && IsIdentChar(s[i])) return std::nullopt;
      words.push_back(encoding::UpperAscii(s.substr(start, i - start)));
    } else {
      return std::nullopt;
    }
  }
  return words;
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

// word equals upper (an upper-case ASCII word) ignoring case; no copy, for the per-statement scans.
bool IsWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// COMMIT | END | ROLLBACK | ABORT [WORK | TRANSACTION] [AND [NO] CHAIN]. The session opens
// the next transaction on its own, so AND CHAIN changes nothing here.
Kind ClassifyStatement(std::string_view text) {
  const std::string_view head = FirstLetters(text);
  if (!IsWord(head, "COMMIT") && !IsWord(head, "END") && !IsWord(head, "ROLLBACK") && !IsWord(head, "ABORT")) {
    return Kind::Statement;
  }
  const auto words = PlainWords(text);
  if (!words || words->empty()) return Kind::Statement;
  const std::string& first = words->front();
  const bool commit = first == "COMMIT" || first == "END";
  const bool rollback = first == "ROLLBACK" || first == "ABORT";
  if (!commit && !rollback) return Kind::Statement;
  size_t k = 1;
  const size_t n = words->size();
  if (k < n && ((*words)[k] == "WORK" || (*words)[k] == "TRANSACTION")) ++k;
  if (k < n && (*words)[k] == "AND") {
    ++k;
    if (k < n && (*words)[k] == "NO") ++k;
    if (k >= n || (*words)[k] != "CHAIN") return Kind::Statement;
    ++k;
  }
  if (k != n) return Kind::Statement;
  return commit ? Kind::Commit : Kind::Rollback;
}

// A tool command taking the whole (trimmed) line, or nothing when the line starts SQL.
std::optional<ScriptCommand> ToolCommand(std::string_view line, int lineNumber) {
  size_t n = 0;
  while (n < line.size() && IsLetter(line[n])) ++n;
  if (n == 0) return std::nullopt;
  const std::string_view word = line.substr(0, n);
  const std::string_view rest = line.substr(n);
  const bool wordEnds = rest.empty() || IsBlank(rest.front());
  auto ignored = [&] { return ScriptCommand{Kind::Ignored, std::string(line), lineNumber, {}}; };
  if ((IsWord(word, "EXIT") || IsWord(word, "QUIT")) && (wordEnds || rest.front() == ';')) return ignored();
  if (!wordEnds) return std::nullopt;
  if (IsWord(word, "PROMPT")) return ScriptCommand{Kind::Prompt, std::string(TrimBlanks(rest)), lineNumber, {}};
  if (IsWord(word, "REM") || IsWord(word, "REMARK") || IsWord(word, "SPOOL") || IsWord(word, "WHENEVER")) {
    return ignored();
  }
  if ((IsWord(word, "SET") || IsWord(word, "SHOW")) && !HasTerminator(line)) return ignored();
  return std::nullopt;
}

}  // namespace

std::string FirstWord(std::string_view s) { return encoding::UpperAscii(FirstLetters(s)); }

std::vector<ScriptCommand> SplitScript(std::string_view input) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);  // left by Windows editors
  const std::string s = NormalizeLineEnds(input);
  std::vector<ScriptCommand> commands;
  commands.reserve(static_cast<size_t>(std::count(s.begin(), s.end(), ';')) + 1);  // large scripts grow no copies
  bool pending = false;
  size_t start = 0;
  int startLine = 0;
  int line = 1;
  bool atLineStart = true;
  auto finish = [&](size_t end) {
    std::string_view text = TrimBlanks(std::string_view(s).substr(start, end - start));
    commands.push_back(ScriptCommand{ClassifyStatement(text), std::string(text), startLine, {}});
    pending = false;
  };
  // Ends the list: nothing after an open quote or comment can be told apart from its content.
  auto unterminated = [&](size_t at, const char* what) {
    const size_t from = pending ? start : at;
    const size_t eol = std::min(s.find('\n', at), s.size());
    ScriptCommand command{Kind::Unterminated, std::string(TrimBlanks(std::string_view(s).substr(from, eol - from))),
                          line, what};
    commands.push_back(std::move(command));
    pending = false;
  };
  auto countLines = [&](size_t from, size_t to) {
    line += static_cast<int>(
        std::count(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  };

  size_t i = 0;
  while (i < s.size()) {
    if (atLineStart) {
      atLineStart = false;
      size_t eol = s.find('\n', i);
      if (eol == std::string::npos) eol = s.size();
      const std::string_view lineText = TrimBlanks(std::string_view(s).substr(i, eol - i));
      if (!pending) {
        if (auto tool = ToolCommand(lineText, line)) {
          commands.push_back(std::move(*tool));
          i = eol;
          continue;
        }
      }
      if (lineText == "/") {
        if (pending) finish(i);
        i = eol;
        continue;
      }
    }
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      atLineStart = true;
      continue;
    }
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    const char* open = nullptr;
    if (StartsComment(s, i)) {  // outside a statement it is dropped, inside it stays
      const size_t end = ScanQuoteOrComment(s, i, &open);
      if (end == kUnterminated) {
        unterminated(i, open);
        return commands;
      }
      countLines(i, end);
      i = end;
      continue;
    }
    if (c == ';') {
      if (pending) finish(i);
      ++i;
      continue;
    }
    if (!pending) {
      pending = true;
      start = i;
      startLine = line;
    }
    const size_t end = ScanQuoteOrComment(s, i, &open);
    if (end == kUnterminated) {
      unterminated(i, open);
      return commands;
    }
    if (end > i) {
      countLines(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  if (pending) finish(s.size());
  return commands;
}

}  // namespace platform::db
