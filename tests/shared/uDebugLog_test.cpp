/*
 * Tests the debug log writer. Each WriteDebugLog call appends one line ending in CRLF, optionally
 * followed by the time, and answers false instead of throwing when the path cannot be written.
 * DefaultDebugLogPath picks TARVIX_DEBUG_LOG when it is non-empty, else debug.log in the folder
 * given to SetDebugLogFolder, else nothing. That folder stays set after a test, so tests that set
 * it clear it again with an empty value.
 */
#include "shared/uDebugLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace shared {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(DebugLog, AppendsOneCrLfLinePerCall) {
  // A missing file is created, and an existing one keeps its content with the new lines after it.
  static const struct {
    const char* name;
    const char* existing;  // nullptr: the file does not exist yet
  } cases[] = {{"created when missing", nullptr}, {"appended to an existing file", "earlier\r\n"}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.str() + "/trace.log";
    if (c.existing) dir.write("trace.log", c.existing);

    EXPECT_TRUE(WriteDebugLog("Група 1", path)) << c.name;
    EXPECT_TRUE(WriteDebugLog("backup/extra.dat", path)) << c.name;
    // Cyrillic text and slashes pass through unchanged, and each call adds exactly its text plus
    // CRLF.
    EXPECT_EQ(ReadFile(path), std::string(c.existing ? c.existing : "") + "Група 1\r\nbackup/extra.dat\r\n") << c.name;
  }
}

TEST(DebugLog, APlantedSymbolicLinkIsNotFollowed) {
  TempDir dir;
  const std::string victim = dir.write("victim.txt", "keep\n");
  const std::string path = dir.str() + "/debug.log";
  // The log path is a symbolic link to another file, so the write must fail and leave the target
  // as it was.
  std::filesystem::create_symlink(victim, path);
  EXPECT_FALSE(WriteDebugLog("Група 1", path));
  EXPECT_EQ(ReadFile(victim), "keep\n");
}

TEST(DebugLog, TimeFollowsTheTextWithoutSeparator) {
  TempDir dir;
  const std::string path = dir.str() + "/trace.log";
  // The third argument appends the time as HH:MM:SS with no separator, so empty text gives a line
  // holding the time alone.
  ASSERT_TRUE(WriteDebugLog("start", path, true));
  ASSERT_TRUE(WriteDebugLog("", path, true));
  const std::string written = ReadFile(path);
  static const std::regex shape(
      "start([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\r\n([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\r\n");
  EXPECT_TRUE(std::regex_match(written, shape)) << written;
}

// The default follows the run's private folder; the shared temporary folder never gets the file.
TEST(DebugLog, DefaultPath) {
  TempDir dir;
  const std::string root = dir.str();
  const std::string configured = root + "/configured.log";
  // Not static: the rows point into this run's folder.
  const struct {
    const char* name;
    const char* setting;  // TARVIX_DEBUG_LOG
    std::string runFolder;
    std::string expected;
  } cases[] = {
      {"setting wins", configured.c_str(), root + "/run/", configured},
      {"empty setting ignored", "", root + "/run/", root + "/run/debug.log"},
      {"the run's folder", nullptr, root + "/run", root + "/run/debug.log"},
      {"no run, no setting: nowhere", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv setting("TARVIX_DEBUG_LOG", c.setting);
    // TMPDIR points into this test's folder, so any fallback to the temporary folder would show in
    // the result.
    ScopedEnv tmp("TMPDIR", root.c_str());
    SetDebugLogFolder(c.runFolder);
    EXPECT_EQ(DefaultDebugLogPath(), c.expected) << c.name;
  }
  SetDebugLogFolder({});
}

TEST(DebugLog, EmptyNameWritesToTheDefaultPath) {
  TempDir dir;
  const std::string configured = dir.str() + "/configured.log";
  ScopedEnv setting("TARVIX_DEBUG_LOG", configured.c_str());
  ASSERT_TRUE(WriteDebugLog("group A"));
  EXPECT_EQ(ReadFile(configured), "group A\r\n");
  // A file that the call creates is readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(configured).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ScopedEnv unset("TARVIX_DEBUG_LOG", nullptr);
  ScopedEnv tmp("TMPDIR", dir.str().c_str());
  EXPECT_FALSE(WriteDebugLog("group B")) << "no run folder: nothing is written";
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/debug.log"));
  std::filesystem::create_directory(dir.path() / "run");
  // Once a run folder is set, the default path moves into it.
  SetDebugLogFolder(dir.str() + "/run/");
  ASSERT_TRUE(WriteDebugLog("group C"));
  SetDebugLogFolder({});
  EXPECT_EQ(ReadFile(dir.str() + "/run/debug.log"), "group C\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/debug.log"));
}

TEST(DebugLog, UnwritablePathAnswersFalse) {
  TempDir dir;
  const std::string file = dir.write("plain.txt", "content");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"below a regular file", file + "/x.log"},
      {"a folder", dir.str()},
      {"missing folder", dir.str() + "/missing/x.log"},
      {"disk full", "/dev/full"},
  };
  for (const auto& c : cases) {
    if (c.path == "/dev/full" && !std::filesystem::exists(c.path)) continue;
    bool written = true;
    // Each case must answer false without letting an exception escape.
    EXPECT_NO_THROW(written = WriteDebugLog("text", c.path)) << c.name;
    EXPECT_FALSE(written) << c.name;
  }
  // The failed writes leave the regular file intact and create no missing folder.
  EXPECT_EQ(ReadFile(file), "content");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(DebugLog, UnwritableDefaultPathAnswersFalse) {
  TempDir dir;
  const std::string file = dir.write("plain.txt", "content");
  const std::string below = file + "/debug.log";
  // A configured path below a regular file makes the default-path write answer false.
  ScopedEnv setting("TARVIX_DEBUG_LOG", below.c_str());
  EXPECT_FALSE(WriteDebugLog("text"));
}

}  // namespace
}  // namespace shared
