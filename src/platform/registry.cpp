/*
 * Answers key and value lookups from an INI file whose location comes from an environment
 * variable. Every call reloads the file, looks for the section whose normalised name equals the
 * normalised key path, and reads the value from that section. NormalizeKeyPath makes both sides
 * comparable by trimming, upper-casing and expanding an abbreviated root.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <string_view>

#include "platform/encoding.h"
#include "platform/ini_file.h"

namespace platform::registry {

namespace {

// Upper-case key path with the root spelled out and no trailing backslashes.
std::string NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
  // Trailing backslashes go as well, so "HKLM\Software\" and "hklm\SOFTWARE" normalise the same.
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\\')) {
    path.remove_suffix(1);
  }
  std::string upper = encoding::UpperUtf8(path);
  static const struct {
    std::string_view shortName;
    std::string_view longName;
  } roots[] = {{"HKLM", "HKEY_LOCAL_MACHINE"},
               {"HKCU", "HKEY_CURRENT_USER"},
               {"HKCR", "HKEY_CLASSES_ROOT"},
               {"HKU", "HKEY_USERS"}};
  for (const auto& root : roots) {
    // A root matches only as a whole segment: "HKU\S" becomes "HKEY_USERS\S", while "HKUX" is left
    // alone.
    if (upper == root.shortName || (upper.size() > root.shortName.size() && upper.starts_with(root.shortName) &&
                                    upper[root.shortName.size()] == '\\')) {
      upper = std::string(root.longName) + upper.substr(root.shortName.size());
      break;
    }
  }
  return upper;
}

// The section name under which the file holds the key, or nothing.
std::optional<std::string> FindKey(const ini::IniFile& file, const std::string& keyPath) {
  const std::string wanted = NormalizeKeyPath(keyPath);
  for (const auto& section : file.Sections()) {
    // Returns the section's own spelling, which the INI reads below need.
    if (NormalizeKeyPath(section) == wanted) return section;
  }
  return std::nullopt;
}

}  // namespace

std::string Location() {
  const char* location = std::getenv(kLocationVariable);
  // An unset or empty variable falls back to the default location.
  return (location != nullptr && *location != '\0') ? location : kDefaultLocation;
}

std::optional<std::string> ReadValue(const std::string& keyPath, const std::string& valueName) {
  const ini::IniFile file = ini::IniFile::FromFile(Location());
  const auto section = FindKey(file, keyPath);
  // ValueExists tells a missing value from an empty one, so the "" default is returned only for a
  // value that exists.
  if (!section || !file.ValueExists(*section, valueName)) return std::nullopt;
  return file.ReadString(*section, valueName, "");
}

bool KeyExists(const std::string& keyPath) { return FindKey(ini::IniFile::FromFile(Location()), keyPath).has_value(); }

}  // namespace platform::registry
