#pragma once
// The project's own INI reader (with a small writer). The reading rules are the system's:
//  - "[Name]" opens a section; "key = value" lines follow; blanks around "=" are ignored;
//  - section and key names match without regard to case (ASCII and Cyrillic letters);
//  - a value enclosed in a matching pair of single or double quotes is read without them
//    (only the outer pair);
//  - a value longer than 2047 characters (code points) is cut to 2047;
//  - lines starting with ";" are comments; lines before the first section are ignored;
//  - when a section or key occurs twice, the first occurrence is the one that is read.
// Input is decoded with encoding::ToUtf8Lenient (UTF-8, or code page 1251 when not valid UTF-8);
// an optional UTF-8 byte order mark is skipped; lines end with CR LF or LF.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ini {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  IniFile() = default;
  // A missing file gives an empty reader (every read answers its default); a file that exists
  // but cannot be read throws platform::fs::Error.
  static IniFile FromFile(const std::string& fileName);
  static IniFile FromText(std::string_view text);

  std::string ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const;
  // Decimal, or hexadecimal with a leading "0x"/"0X" or "$" (optionally after a sign); a 32-bit
  // range. Anything else, including an empty value, gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // A decimal number with "." or "," as the decimal separator and an optional exponent;
  // anything else gives the default.
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

  // A section exists when its header line is present, even without keys.
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order, each name once (as first written).
  std::vector<std::string> Sections() const;
  // Key names of the section in file order (as written), each once; empty for a missing section.
  std::vector<std::string> Keys(std::string_view section) const;
  // Key names with their values (as ReadString reads them), in file order, each key once.
  std::vector<std::pair<std::string, std::string>> Values(std::string_view section) const;

  // Sets the stored text of a key, adding the section or key at the end when missing. The text
  // is stored as given but trimmed, so it reads back as the file would: a value that must keep
  // outer blanks or quotes has to be quoted by the caller. A name or value that cannot stand on
  // one line (line break; "=" in a key; "]" in a section) throws Error. ToText drops comments.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // "[Section]" and "key=value" lines separated by CR LF, a blank line between sections; UTF-8.
  std::string ToText() const;
  // Writes ToText() to the file through a temporary file (platform::fs::WriteFile).
  void SaveToFile(const std::string& fileName) const;

 private:
  struct Entry {
    std::string key;
    std::string rawValue;  // trimmed, quotes not yet removed
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  const Section* FindSection(std::string_view name) const;
  const Entry* FindEntry(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
};

}  // namespace platform::ini
