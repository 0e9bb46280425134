/*
 * Tests platform::registry, which reads registry-style keys from an INI file. The file's path
 * comes from the variable named by kLocationVariable, and defaults to /etc/tarvix/registry.ini.
 * Keys are sections and values are entries, read by the INI rules: case-insensitive, trimmed and
 * unquoted. A missing file holds no keys, and a rewritten file is seen by the next lookup.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace registry = platform::registry;
using testsupport::ScopedEnv;

namespace {

const char* const kServerKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER";

TEST(Registry, LocationFromEnvironmentWithDefault) {
  {
    // A null value unsets the variable within this scope, so the default path applies.
    ScopedEnv env(registry::kLocationVariable, nullptr);
    EXPECT_EQ(registry::Location(), "/etc/tarvix/registry.ini");
  }
  {
    ScopedEnv env(registry::kLocationVariable, "/somewhere/reg.ini");
    EXPECT_EQ(registry::Location(), "/somewhere/reg.ini");
  }
}

TEST(Registry, ReadsValuesOfTheFileNamedByTheEnvironment) {
  testsupport::TempDir dir;
  const std::string file = dir.write("registry.ini",
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER]\r\n"
                                     "PATH = /opt/oracle/server \r\n"
                                     "Quoted = 'C:\\oraclexe'\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\EMPTY]\r\n");
  ScopedEnv env(registry::kLocationVariable, file.c_str());

  // The trailing blank and the CR are trimmed from the value, and the value name matches in any
  // case.
  EXPECT_EQ(registry::ReadValue(kServerKey, "PATH"), std::optional<std::string>("/opt/oracle/server"));
  EXPECT_EQ(registry::ReadValue(kServerKey, "path"), std::optional<std::string>("/opt/oracle/server"));
  EXPECT_EQ(registry::ReadValue(kServerKey, "Quoted"), std::optional<std::string>("C:\\oraclexe"));
  EXPECT_EQ(registry::ReadValue(kServerKey, "Missing"), std::nullopt);
  // A key whose name merely starts with the wanted one is a different section, so it gives
  // nullopt.
  EXPECT_EQ(registry::ReadValue(std::string(kServerKey) + "_RAX", "PATH"), std::nullopt);

  // KeyExists reads HKLM as HKEY_LOCAL_MACHINE and ignores case and one trailing backslash. It
  // needs the exact key: a parent or sibling does not count, but a key with no values does.
  static const struct {
    const char* name;
    const char* key;
    bool exists;
  } cases[] = {
      {"as written", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER", true},
      {"other case", "hkey_local_machine\\software\\oltiva\\installedcomponents\\server", true},
      {"abbreviated root", "HKLM\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER", true},
      {"trailing backslash", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER\\", true},
      {"key without values", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\EMPTY", true},
      {"other key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER_RAX", false},
      {"parent key", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva", false},
      {"other root", "HKEY_CURRENT_USER\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER", false},
  };
  for (const auto& c : cases) EXPECT_EQ(registry::KeyExists(c.key), c.exists) << c.name;
}

TEST(Registry, MissingFileHoldsNoKeys) {
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/none.ini";
  ScopedEnv env(registry::kLocationVariable, file.c_str());
  EXPECT_FALSE(registry::KeyExists(kServerKey));
  EXPECT_EQ(registry::ReadValue(kServerKey, "PATH"), std::nullopt);
}

TEST(Registry, ChangesAreSeenAtOnce) {
  testsupport::TempDir dir;
  // The file first exists but is empty. Rewriting it between the two calls must show in the very
  // next lookup.
  const std::string file = dir.write("r.ini", "");
  ScopedEnv env(registry::kLocationVariable, file.c_str());
  EXPECT_FALSE(registry::KeyExists(kServerKey));
  dir.write("r.ini", std::string("[") + kServerKey + "]\nPATH=/srv\n");
  EXPECT_EQ(registry::ReadValue(kServerKey, "PATH"), std::optional<std::string>("/srv"));
}

}  // namespace
