/*
 * Checks the TUpdateUtils helpers one at a time: turning the #13#10 marker into CRLF, making a
 * braced GUID string, creating and removing the per-run temp folder, saving an embedded payload to
 * a file, and checking whether a path can take an output file. The temp-folder tests point TMPDIR
 * at a private TempDir through ScopedEnv, so every created folder lands under a known root and
 * goes away with that TempDir. The removal tests build a tree with TempDir::write, then check
 * level by level what RemoveTempFolder deletes, what it leaves, and what it returns.
 */
#include "tarvix/cUpdatePatchHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/filesystem.h"
#include "platform/resources.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tarvix::TUpdateUtils;

namespace {

TEST(TUpdateUtils, ConvertLineBreaks) {
  // Each case pairs an input with its expected conversion, and its name is streamed into the
  // failure message. Only the full sequence #13#10 is replaced, so the fragments "#13#1" and a
  // trailing "#13" stay as written, and multibyte Cyrillic text around a marker is left intact.
  static const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"two markers make an empty line", "a#13#10#13#10b", "a\r\n\r\nb"},
      {"no marker", "plain", "plain"},
      {"empty", "", ""},
      {"marker only", "#13#10", "\r\n"},
      {"at both ends", "#13#10x#13#10", "\r\nx\r\n"},
      {"partial marker stays", "a#13#1b#13", "a#13#1b#13"},
      {"cyrillic", "Оновлення#13#10До версії", "Оновлення\r\nДо версії"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TUpdateUtils::ConvertLineBreaks(c.text), c.expected) << c.name;
  }
}

TEST(TUpdateUtils, NewGuidString) {
  // Uppercase hex in 8-4-4-4-12 groups inside braces. The first digit of the third group is fixed
  // at 4 and the first digit of the fourth group is 8, 9, A or B, which is the layout of a random
  // (version 4) UUID.
  static const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  const std::string a = TUpdateUtils::NewGuidString();
  const std::string b = TUpdateUtils::NewGuidString();
  // 38 = 32 hex digits + 4 hyphens + 2 braces.
  EXPECT_EQ(a.size(), 38u);
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  // Two successive calls must differ, so a fixed or cached value would fail here.
  EXPECT_NE(a, b);
}

TEST(TUpdateUtils, CreateTempFolderHonoursTmpdir) {
  testsupport::TempDir dir;
  // The root does not exist yet, so CreateTempFolder must also create the missing parent levels,
  // or the FolderExists check below fails.
  const std::string root = dir.str() + "/nested/root";
  testsupport::ScopedEnv env("TMPDIR", root.c_str());
  const std::string folder = TUpdateUtils::CreateTempFolder();
  // rfind from position 0 tests only for a prefix: the folder must start with the root, a slash
  // and the opening brace of the GUID.
  EXPECT_EQ(folder.rfind(root + "/{", 0), 0u) << folder;
  EXPECT_EQ(folder.back(), '/');
  // The expected length is the root, then '/', then the 38-character braced GUID, then a trailing
  // '/'. For example, a 20-character root gives 60.
  EXPECT_EQ(folder.size(), root.size() + 1 + 38 + 1);
  EXPECT_TRUE(platform::fs::FolderExists(folder));
  // Other users cannot look inside while the parameters pass through it.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A second call makes a new GUID folder rather than returning the first one.
  EXPECT_NE(TUpdateUtils::CreateTempFolder(), folder);
}

TEST(TUpdateUtils, RemoveTempFolderWithFilledSubfolderKeepsFolders) {
  testsupport::TempDir dir;
  // The path is given with a trailing slash here, and without one in the next test; both forms are
  // accepted.
  const std::string folder = dir.str() + "/tmp/";
  dir.write("tmp/a.txt", "a");
  dir.write("tmp/.hidden", "h");
  dir.write("tmp/sub/b.txt", "b");
  dir.write("tmp/sub/deeper/c.txt", "c");

  // The result is false because the folder cannot be removed. Files directly inside it are
  // deleted, including dot-files, and so are files in its first-level subfolders, but the
  // subfolders themselves are kept.
  EXPECT_FALSE(TUpdateUtils::RemoveTempFolder(folder));
  EXPECT_TRUE(platform::fs::FolderExists(folder));
  EXPECT_FALSE(platform::fs::FileExists(folder + "a.txt"));
  EXPECT_FALSE(platform::fs::FileExists(folder + ".hidden"));
  EXPECT_TRUE(platform::fs::FolderExists(folder + "sub"));
  EXPECT_FALSE(platform::fs::FileExists(folder + "sub/b.txt"));
  // Deeper levels are not touched.
  EXPECT_TRUE(platform::fs::FileExists(folder + "sub/deeper/c.txt"));
}

TEST(TUpdateUtils, RemoveTempFolderEmptySubfolderStillStays) {
  testsupport::TempDir dir;
  dir.write("tmp/sub/b.txt", "b");
  // sub is empty once b.txt is deleted, yet it is still kept, so the top folder stays and the call
  // reports false.
  EXPECT_FALSE(TUpdateUtils::RemoveTempFolder(dir.str() + "/tmp"));
  EXPECT_TRUE(platform::fs::FolderExists(dir.str() + "/tmp/sub"));
}

TEST(TUpdateUtils, RemoveTempFolderOnFlatFolder) {
  testsupport::TempDir dir;
  dir.write("tmp/PatchParams.ini", "[Form]");
  dir.write("tmp/Patch.zip", "zip");
  // With only plain files at the top level, everything is deleted, the folder itself goes, and the
  // call reports true.
  EXPECT_TRUE(TUpdateUtils::RemoveTempFolder(dir.str() + "/tmp/"));
  EXPECT_FALSE(platform::fs::FolderExists(dir.str() + "/tmp"));
}

TEST(TUpdateUtils, RemoveTempFolderDoesNotFollowLinks) {
  testsupport::TempDir dir;
  const std::string outside = dir.write("outside/keep.txt", "keep");
  dir.write("tmp/a.txt", "a");
  // A directory symlink inside the folder points at a sibling tree outside it.
  std::filesystem::create_directory_symlink(dir.path() / "outside", dir.path() / "tmp" / "link");
  // The link is removed as an entry rather than descended into: the call succeeds and the linked
  // tree keeps its file.
  EXPECT_TRUE(TUpdateUtils::RemoveTempFolder(dir.str() + "/tmp"));
  EXPECT_TRUE(platform::fs::FileExists(outside));
}

TEST(TUpdateUtils, RemoveTempFolderOfAMissingFolder) {
  testsupport::TempDir dir;
  EXPECT_FALSE(TUpdateUtils::RemoveTempFolder(dir.str() + "/missing"));
  // An empty path also gives false.
  EXPECT_FALSE(TUpdateUtils::RemoveTempFolder(""));
}

TEST(TUpdateUtils, SaveResourceToFileOfAMissingPayloadRaises) {
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/out.bin";
  // An unknown payload name throws, and the target file must not exist afterwards.
  EXPECT_THROW(TUpdateUtils::SaveResourceToFile("TVX_NO_SUCH_PAYLOAD", file), std::exception);
  EXPECT_FALSE(platform::fs::FileExists(file));
}

TEST(TUpdateUtils, OutputFileRefusalNamesWhatCannotBeWritten) {
  testsupport::TempDir dir;
  const std::string fifo = dir.str() + "/fifo";
  // A named pipe with mode 0600, one of the non-regular targets the check must refuse.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  static const struct {
    const char* name;
    std::string path;
    const char* refusal;  // empty: may be written
  } cases[] = {
      {"new file", dir.str() + "/errors.zip", ""},
      {"existing file", dir.write("old.zip", "old"), ""},
      {"folder", dir.str() + "/folder", "за цим шляхом каталог, а не файл"},
      {"folder with a slash", dir.str() + "/folder/", "за цим шляхом каталог, а не файл"},
      {"FIFO", fifo, "за цим шляхом канал (FIFO), а не звичайний файл"},
      {"device", "/dev/null", "за цим шляхом пристрій, а не звичайний файл"},
      {"running program", "/proc/self/exe", "це файл самої програми оновлення"},
      {"missing folder", dir.str() + "/missing/errors.zip", "не існує"},
      {"folder that takes no files", "/proc/errors.zip", "немає права запису в каталог /proc"},
  };
  for (const auto& c : cases) {
    const std::string refusal = TUpdateUtils::OutputFileRefusal(c.path);
    // An empty expected refusal means the path may be written and the answer must be empty.
    // Otherwise the expected text only has to appear somewhere in the refusal.
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "") << c.name;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
    }
  }
}

TEST(TUpdateUtils, TempFolderIsOwnerOnlyWhateverTheUmask) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env("TMPDIR", dir.str().c_str());
  // The three masks range from none to 0277, which would strip even the owner's write bit. The
  // folder must still come out as 0700 each time, so its mode cannot be left to the umask. The old
  // umask is restored right after each call so it does not leak into the rest of the process.
  for (const mode_t mask : {0000, 0022, 0277}) {
    const mode_t previous = ::umask(mask);
    const std::string folder = TUpdateUtils::CreateTempFolder();
    ::umask(previous);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so those must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << mask;
  }
}

}  // namespace
