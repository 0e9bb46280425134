#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = platform::fs;

namespace {

using testsupport::ScopedEnv;

TEST(FileSystem, TempRootFollowsTmpdir) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp/");
    EXPECT_EQ(fs::TempRoot(), "/var/tmp");
  }
  {
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(fs::TempRoot(), "/tmp");
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(fs::TempRoot(), "/tmp");
  }
}

TEST(FileSystem, CreateFolderWithParents) {
  testsupport::TempDir dir;
  const std::string folder = dir.str() + "/a/b/c/";
  fs::CreateFolder(folder);
  EXPECT_TRUE(fs::FolderExists(folder));
  fs::CreateFolder(folder);  // existing is fine
  const std::string file = dir.write("f", "x");
  EXPECT_THROW(fs::CreateFolder(file + "/sub"), fs::Error);
}

TEST(FileSystem, CopyFile) {
  testsupport::TempDir dir;
  const std::string source = dir.write("src.bin", std::string("a\0b\xFF", 4));
  ::chmod(source.c_str(), 0750);
  const std::string target = dir.str() + "/dst.bin";
  fs::CopyFile(source, target, false);
  EXPECT_EQ(testsupport::ReadFile(target), std::string("a\0b\xFF", 4));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  dir.write("src.bin", "new");
  try {
    fs::CopyFile(source, target, false);
    FAIL() << "copied over an existing file";
  } catch (const fs::Error& e) {
    EXPECT_EQ(e.errorNumber(), EEXIST);
    EXPECT_EQ(e.path(), target);
  }
  EXPECT_EQ(testsupport::ReadFile(target), std::string("a\0b\xFF", 4));
  fs::CopyFile(source, target, true);
  EXPECT_EQ(testsupport::ReadFile(target), "new");
  EXPECT_THROW(fs::CopyFile(dir.str() + "/missing", target, true), fs::Error);
}

TEST(FileSystem, WriteFileReplacesAndLeavesNothingOnFailure) {
  testsupport::TempDir dir;
  const std::string path = dir.str() + "/out.txt";
  fs::WriteFile(path, "first");
  fs::WriteFile(path, "second");
  EXPECT_EQ(fs::ReadFile(path), "second");

  const std::string missingFolder = dir.str() + "/missing/out.txt";
  try {
    fs::WriteFile(missingFolder, "data");
    FAIL() << "wrote into a missing folder";
  } catch (const fs::Error& e) {
    EXPECT_EQ(e.errorNumber(), ENOENT);
    EXPECT_NE(std::string(e.what()).find(missingFolder), std::string::npos);
  }
  EXPECT_FALSE(fs::FileExists(missingFolder));
  // Only the file written above remains: no temporary file is left behind.
  auto entries = fs::ListFolder(dir.str());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "out.txt");
}

TEST(FileSystem, WriteFileIntoReadOnlyFolderLeavesNoTarget) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  testsupport::TempDir dir;
  fs::CreateFolder(dir.str() + "/ro");
  ::chmod((dir.str() + "/ro").c_str(), 0555);
  EXPECT_THROW(fs::WriteFile(dir.str() + "/ro/out.txt", "data"), fs::Error);
  EXPECT_FALSE(fs::FileExists(dir.str() + "/ro/out.txt"));
  ::chmod((dir.str() + "/ro").c_str(), 0755);
}

TEST(FileSystem, FreeSpace) {
  testsupport::TempDir dir;
  EXPECT_GT(fs::FreeSpace(dir.str()), 0u);
  // A path that does not exist yet is measured on its nearest existing ancestor.
  EXPECT_EQ(fs::FreeSpace(dir.str() + "/not/yet") > 0, true);
}

TEST(FileSystem, PredicatesAndRemoval) {
  testsupport::TempDir dir;
  const std::string file = dir.write("sub/f.txt", "x");
  EXPECT_TRUE(fs::FileExists(file));
  EXPECT_FALSE(fs::FolderExists(file));
  EXPECT_TRUE(fs::FolderExists(dir.str() + "/sub"));
  EXPECT_FALSE(fs::FileExists(dir.str() + "/sub"));
  EXPECT_FALSE(fs::RemoveFolder(dir.str() + "/sub"));  // not empty
  EXPECT_TRUE(fs::RemoveFile(file));
  EXPECT_FALSE(fs::RemoveFile(file));
  EXPECT_TRUE(fs::RemoveFolder(dir.str() + "/sub"));
  EXPECT_THROW(fs::ReadFile(file), fs::Error);
  EXPECT_THROW(fs::ListFolder(dir.str() + "/sub"), fs::Error);
}

TEST(FileSystem, ListFolderTellsFoldersFromFiles) {
  testsupport::TempDir dir;
  dir.write("a.txt", "1");
  dir.write("sub/b.txt", "2");
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
  auto entries = fs::ListFolder(dir.str());
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_FALSE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, "link");
  EXPECT_FALSE(entries[1].isFolder);  // a link is never descended into
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_TRUE(entries[2].isFolder);
}

TEST(FileSystem, ProgramFolderHoldsTheTestProgram) {
  const std::string folder = fs::ProgramFolder();
  EXPECT_TRUE(fs::FolderExists(folder));
  EXPECT_NE(folder.back(), '/');
}

}  // namespace
