#pragma once
// Read-only stand-in for the Windows registry: an INI file whose section names are key paths
// as the system names them (HKEY_LOCAL_MACHINE\SOFTWARE\Oltiva\InstalledComponents\SERVER)
// and whose key=value lines are the key's values. Its location is the environment variable
// TARVIX_REGISTRY, by default /etc/tarvix/registry.ini; a missing file holds no keys.
// Key paths compare without regard to case, ignoring trailing backslashes; the root may be
// abbreviated (HKLM, HKCU, HKCR, HKU). Value names compare without regard to case. The file is
// read again on every call, so a change is seen at once; a file that exists but cannot be read
// throws platform::fs::Error.

#include <optional>
#include <string>

namespace platform::registry {

inline constexpr const char* kLocationVariable = "TARVIX_REGISTRY";
inline constexpr const char* kDefaultLocation = "/etc/tarvix/registry.ini";

// The file currently standing in for the registry.
std::string Location();

// The value of a key, or nothing when the key or the value is missing. Values follow the INI
// rules (blanks around "=" ignored, one outer pair of quotes removed).
std::optional<std::string> ReadValue(const std::string& keyPath, const std::string& valueName);
bool KeyExists(const std::string& keyPath);

}  // namespace platform::registry
