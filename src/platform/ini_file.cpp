/*
 * Parses INI text into an ordered list of sections, each an ordered list of raw key and value
 * entries, and answers typed reads from that list. A small writer edits the same list and prints
 * it back. FromText, or FromFile through it, builds the list once. Every read goes through
 * FindSection and FindEntry, which scan in file order and stop at the first case-insensitive
 * match, so an earlier duplicate hides a later one. Values stay as raw trimmed text until they are
 * read: Unquote removes one outer quote pair and caps the length, then ParseInteger or ParseFloat
 * turn the text into a number or report failure, so the caller's default is returned.
 */
#include "platform/ini_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "platform/encoding.h"
#include "platform/filesystem.h"

namespace platform::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks; any other control character stays part of the text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool NamesEqual(std::string_view a, std::string_view b) { return encoding::EqualsIgnoreCaseUtf8(a, b); }

// Quotes are removed only when there are at least two characters and the first and last are the
// same quote mark: 'a' gives a, while 'a" and a lone ' stay as written.
std::string Unquote(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  // The length cap is kMaxValueLength code points, taken through encoding::Utf8Prefix, which
  // follows the header's reading rule.
  return std::string(encoding::Utf8Prefix(raw, IniFile::kMaxValueLength));
}

// Accepts an optional sign, then a "$" or "0x" prefix for base 16, then digits that must fill the
// rest of the text; std::from_chars on an unsigned value takes no sign and no blanks, so "--5" and
// " 5" fail.
bool ParseInteger(std::string_view s, int& result) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  std::int64_t value;
  if (base == 16) {
    // Hexadecimal covers the 32-bit pattern: $FFFFFFFF is -1, as stored settings expect.
    if (magnitude > 0xFFFFFFFFull) return false;
    // Example: "$FFFFFFFF" gives a magnitude of 4294967295, whose 32-bit pattern read as signed is
    // -1; "$80000000" gives INT32_MIN.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  } else {
    // Decimal allows one past INT32_MAX so that "-2147483648" negates to INT32_MIN; "2147483648"
    // without a minus then fails the range check below.
    if (magnitude > 0x80000000ull) return false;
    value = static_cast<std::int64_t>(magnitude);
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  result = static_cast<int>(value);
  return true;
}

// Works on a copy because a comma separator is rewritten to a dot before std::from_chars, which
// only knows the dot.
bool ParseFloat(std::string_view s, double& result) {
  std::string text(s);
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  const std::size_t digitsAt = (!text.empty() && text.front() == '-') ? 1 : 0;
  if (digitsAt >= text.size()) return false;
  const char first = text[digitsAt];
  // The first character after the sign must be a digit or a separator, which keeps out words such
  // as inf and nan that std::from_chars would otherwise accept.
  if (!(first >= '0' && first <= '9') && first != '.' && first != ',') return false;
  // One comma becomes the decimal point, and text holding both a comma and a dot is refused, so
  // "1,5" reads 1.5 and "1,000.5" gives the default; with a second comma the parse stops early and
  // fails the end check.
  if (auto comma = text.find(','); comma != std::string::npos) {
    if (text.find('.') != std::string::npos) return false;
    text[comma] = '.';
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed and the result must be finite; an exponent out of range makes
  // std::from_chars report an error.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  result = value;
  return true;
}

}  // namespace

IniFile IniFile::FromFile(const std::string& fileName) {
  // Only a missing file falls back to an empty IniFile; errors from fs::ReadFile propagate.
  if (!fs::FileExists(fileName)) return IniFile();
  return FromText(fs::ReadFile(fileName));
}

IniFile IniFile::FromText(std::string_view text) {
  // The UTF-8 byte order mark is dropped before decoding, so it cannot become part of the first
  // line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string decoded = encoding::ToUtf8Lenient(text);

  IniFile ini;
  Section* current = nullptr;
  std::size_t pos = 0;
  // The text is split on LF only. pos steps past each LF, so a last line without one is still
  // read, and the loop ends once pos passes the end.
  while (pos < decoded.size()) {
    std::size_t eol = decoded.find('\n', pos);
    if (eol == std::string::npos) eol = decoded.size();
    std::string_view line(decoded.data() + pos, eol - pos);
    pos = eol + 1;
    // Cutting a CR before the LF makes CR LF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // The name ends at the last "]", so "[A] x" names section A; a header with no "]" takes the
      // rest of the line.
      if (auto close = name.rfind(']'); close != std::string_view::npos) name = name.substr(0, close);
      ini.sections_.push_back(Section{std::string(Trim(name)), {}});
      // current is taken after push_back because the push can move the earlier sections. A
      // repeated header still adds a new Section, but lookups only ever reach the first one.
      current = &ini.sections_.back();
      continue;
    }
    const auto eq = line.find('=');
    // Lines before any header and lines without "=" are skipped. The key may not be empty, but the
    // value may.
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // Only the first "=" splits the line, so "a=b=c" stores key a with value b=c.
    current->entries.push_back(Entry{std::string(key), std::string(Trim(line.substr(eq + 1)))});
  }
  return ini;
}

// The scan runs in file order and returns the first match, which makes the first of two duplicate
// sections the one that is read.
const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (const auto& section : sections_) {
    if (NamesEqual(section.name, name)) return &section;
  }
  return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  for (const auto& entry : s->entries) {
    if (NamesEqual(entry.key, key)) return &entry;
  }
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const {
  const Entry* entry = FindEntry(section, key);
  return entry ? Unquote(entry->rawValue) : defaultValue;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const Entry* entry = FindEntry(section, key);
  if (entry == nullptr) return defaultValue;
  int value = 0;
  return ParseInteger(Unquote(entry->rawValue), value) ? value : defaultValue;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue) const {
  const Entry* entry = FindEntry(section, key);
  if (entry == nullptr) return defaultValue;
  double value = 0;
  // The unquoted text is trimmed again, so blanks inside quotes, as in ' 2.5 ', do not spoil the
  // number.
  return ParseFloat(Trim(Unquote(entry->rawValue)), value) ? value : defaultValue;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const auto& section : sections_) {
    // A name is listed only where FindSection lands on that very section, which is its first
    // occurrence under case-insensitive matching.
    if (FindSection(section.name) == &section) names.push_back(section.name);
  }
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  // Keys come from Values, so they share its order and its handling of repeated keys.
  for (auto& [key, value] : Values(section)) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::Values(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  const Section* s = FindSection(section);
  if (s == nullptr) return values;
  // Folded once per key: a backup description holds thousands of keys.
  std::unordered_set<std::string> seen;
  // Keys are compared after LowerUtf8 folding, so of Key and KEY only the first spelling is kept.
  for (const auto& entry : s->entries)
    if (seen.insert(encoding::LowerUtf8(entry.key)).second) values.emplace_back(entry.key, Unquote(entry.rawValue));
  return values;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The checks run on the untrimmed text, so a line break anywhere is refused. A key made only of
  // blanks is refused too, because it would be skipped when the file is read.
  if (section.find_first_of("\r\n]") != std::string_view::npos ||
      key.find_first_of("\r\n=") != std::string_view::npos || value.find_first_of("\r\n") != std::string_view::npos ||
      Trim(key).empty()) {
    throw Error("INI name or value cannot be written on one line: [" + std::string(section) + "] " + std::string(key));
  }
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);
  // The cast allows the section to be edited in place. The lookup uses the trimmed name, so " A "
  // writes into [A].
  auto* s = const_cast<Section*>(FindSection(section));
  if (s == nullptr) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  // Only the first matching key is updated, which is the one that reads return; a later duplicate
  // keeps its text.
  for (auto& entry : s->entries) {
    if (NamesEqual(entry.key, key)) {
      entry.rawValue = std::string(value);
      return;
    }
  }
  s->entries.push_back(Entry{std::string(key), std::string(value)});
}

// Comments and blank lines were never stored, so they do not come back. Duplicate sections and
// keys are written out as they are held.
std::string IniFile::ToText() const {
  std::string text;
  for (const auto& section : sections_) {
    if (!text.empty()) text += "\r\n";
    text += "[" + section.name + "]\r\n";
    for (const auto& entry : section.entries) text += entry.key + "=" + entry.rawValue + "\r\n";
  }
  return text;
}

void IniFile::SaveToFile(const std::string& fileName) const { fs::WriteFile(fileName, ToText()); }

}  // namespace platform::ini
