/*
 * Checks platform::fs against a real temporary folder in each test. It covers the temporary root,
 * folder creation, copying and writing files, free space, listing, the kind of a write target, the
 * modes of new files, the creation probe and the folder lock. A write must replace its target in
 * one step: a failed or killed write leaves the old file, or nothing, and no temporary file. Only
 * a missing target or a regular file may be replaced, and failures throw fs::Error carrying the
 * errno value and the path. Two tests fork: one kills a writer mid-write, and one holds a lock in
 * another process.
 */
#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = platform::fs;

namespace {

using testsupport::ScopedEnv;

TEST(FileSystem, TempRootFollowsTmpdir) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp/");
    // A trailing slash is dropped from TMPDIR, and an empty or unset TMPDIR falls back to /tmp.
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
  // Creating a folder below a regular file must throw.
  EXPECT_THROW(fs::CreateFolder(file + "/sub"), fs::Error);
}

TEST(FileSystem, CopyFile) {
  testsupport::TempDir dir;
  const std::string source = dir.write("src.bin", std::string("a\0b\xFF", 4));
  ::chmod(source.c_str(), 0750);
  const std::string target = dir.str() + "/dst.bin";
  // The false third argument refuses to overwrite an existing target; the copy keeps the source's
  // bytes, including the zero and 0xFF, and its permission bits, 0750 here.
  fs::CopyFile(source, target, false);
  EXPECT_EQ(testsupport::ReadFile(target), std::string("a\0b\xFF", 4));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  // The source now differs from the target, so an unchanged target afterwards proves that the
  // refused copy wrote nothing.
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
  // A missing source throws even when overwriting is allowed.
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
  // The folder has no write permission, so no file can be created in it; the throw must leave no
  // target behind.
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
  // Removal reports false instead of throwing, both for a folder that still holds a file and for a
  // file that is already gone.
  EXPECT_FALSE(fs::RemoveFolder(dir.str() + "/sub"));  // not empty
  EXPECT_TRUE(fs::RemoveFile(file));
  EXPECT_FALSE(fs::RemoveFile(file));
  EXPECT_TRUE(fs::RemoveFolder(dir.str() + "/sub"));
  // Reading or listing something that was removed throws instead.
  EXPECT_THROW(fs::ReadFile(file), fs::Error);
  EXPECT_THROW(fs::ListFolder(dir.str() + "/sub"), fs::Error);
}

TEST(FileSystem, ListFolderTellsFoldersFromFiles) {
  testsupport::TempDir dir;
  dir.write("a.txt", "1");
  dir.write("sub/b.txt", "2");
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
  auto entries = fs::ListFolder(dir.str());
  // The listing order is not relied on, so the entries are sorted by name first.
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

// A rename puts a regular file in place of whatever sits at the target: only nothing or a
// regular file may be replaced, and what is refused keeps its kind.
TEST(FileSystem, WriteFileReplacesOnlyARegularFileOrNothing) {
  testsupport::TempDir dir;
  const std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir.str() + "/socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A device of our own (the null device's numbers), so that a fault cannot break the system's.
  const std::string device = dir.str() + "/device";
  // Creating a device node needs privilege, so when mknod fails the device case is skipped below.
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  std::filesystem::create_directory(dir.path() / "folder");
  // /proc/self/exe links to this test program's own file.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();

  static const struct {
    const char* name;
    std::string path;
    fs::TargetKind kind;
    bool written;
  } cases[] = {
      {"nothing yet", dir.str() + "/new.txt", fs::TargetKind::Missing, true},
      {"regular file", dir.write("old.txt", "old"), fs::TargetKind::RegularFile, true},
      {"folder", dir.str() + "/folder", fs::TargetKind::Folder, false},
      {"FIFO", fifo, fs::TargetKind::Fifo, false},
      {"socket", socketPath, fs::TargetKind::Socket, false},
      {"device", device, fs::TargetKind::Device, false},
  };
  for (const auto& c : cases) {
    if (c.kind == fs::TargetKind::Device && !haveDevice) continue;
    EXPECT_EQ(fs::KindOfTarget(c.path), c.kind) << c.name;
    // Missing and regular targets are written and read back. Every other kind must make both
    // WriteFile and an overwriting CopyFile throw, and must keep its kind. The copy's source is
    // new.txt, which the first case creates, so the order of the cases matters.
    if (c.written) {
      fs::WriteFile(c.path, "new");
      EXPECT_EQ(testsupport::ReadFile(c.path), "new") << c.name;
    } else {
      EXPECT_THROW(fs::WriteFile(c.path, "new"), fs::Error) << c.name;
      EXPECT_THROW(fs::CopyFile(dir.str() + "/new.txt", c.path, true), fs::Error) << c.name;
      EXPECT_EQ(fs::KindOfTarget(c.path), c.kind) << c.name << " was replaced";
    }
  }
  ::close(sock);
  // The running program under its own name and through a link; it is never written here.
  EXPECT_EQ(fs::KindOfTarget(program), fs::TargetKind::RunningProgram);
  std::filesystem::create_symlink(program, dir.path() / "link-to-program");
  EXPECT_EQ(fs::KindOfTarget(dir.str() + "/link-to-program"), fs::TargetKind::RunningProgram);
  // Names containing .tmp. are taken as the writer's temporary files, and none may remain after
  // the refusals.
  EXPECT_EQ(
      std::count_if(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator(),
                    [](const auto& e) { return e.path().filename().string().find(".tmp.") != std::string::npos; }),
      0)
      << "a refused write leaves no temporary file";
}

TEST(FileSystem, WrittenFilesTakeTheUmasksMode) {
  testsupport::TempDir dir;
  // umask returns the previous mask, so it can be restored once the files are written.
  const mode_t previous = ::umask(077);
  fs::WriteFile(dir.str() + "/plain", "x");
  fs::WriteFile(dir.str() + "/program", "x", true);
  ::umask(022);
  fs::WriteFile(dir.str() + "/shared", "x", true);
  ::umask(previous);
  const auto mode = [&](const char* name) {
    struct stat st;
    return ::stat((dir.str() + "/" + name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // The results are 0666 for a plain file and 0777 for an executable, less the umask: 0666 & ~077
  // = 0600, 0777 & ~077 = 0700, and 0777 & ~022 = 0755.
  EXPECT_EQ(mode("plain"), 0600u);
  EXPECT_EQ(mode("program"), 0700u);
  EXPECT_EQ(mode("shared"), 0755u);
}

TEST(FileSystem, CanCreateInProvesItByCreating) {
  testsupport::TempDir dir;
  // A true result must come from actually creating a file, and that file is removed again, so the
  // folder stays empty.
  EXPECT_TRUE(fs::CanCreateIn(dir.str()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the probe is removed";
  EXPECT_FALSE(fs::CanCreateIn(dir.str() + "/missing"));
  // No file can be created in /proc, not even by root.
  EXPECT_FALSE(fs::CanCreateIn("/proc"));
}

}  // namespace

namespace {

// A writer killed halfway leaves the old file as it was and nothing else in its folder.
TEST(FileSystem, AWriterKilledWhileWritingLeavesNoFileBehind) {
  // Runs once with nothing at the target and once over an existing file.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    testsupport::TempDir dir;
    const std::string target = dir.str() + "/out.bin";
    if (existing) dir.write("out.bin", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The callback writes 1 MiB to the descriptor it is given and then kills its own process, so
    // ReplaceFile never reaches its end. A failed write exits with 3 instead, which the parent's
    // check for SIGKILL rejects.
    if (child == 0) {
      fs::ReplaceFile(target, 0600, [](int fd) {
        const std::string half(1 << 20, 'n');
        if (::write(fd, half.data(), half.size()) < 0) ::_exit(3);
        ::raise(SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a death by SIGKILL shows that the write was cut off inside the callback.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.str()))
      names.push_back(entry.path().filename().string());
    // The listing is compared whole, so any partial or temporary file left behind fails the test.
    EXPECT_EQ(names, existing ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(testsupport::ReadFile(target), "old");
    }
  }
}

TEST(FileSystem, AFolderLockIsHeldAgainstEveryOtherOpenUntilItEnds) {
  testsupport::TempDir dir;
  auto held = platform::fs::FolderLock::TryAcquire(dir.str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->Held());
  // A second attempt from the same process is refused as well while the first lock is held.
  EXPECT_EQ(platform::fs::FolderLock::TryAcquire(dir.str()), nullptr);
  // Another process sees it held as well.
  const pid_t child = fork();
  // The child's exit code carries its result, and 0 means it found the lock held.
  if (child == 0) _exit(platform::fs::FolderLock::TryAcquire(dir.str()) == nullptr ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Releasing the lock frees the folder for the child that takes it next.
  held.reset();
  // A holder killed outright (SIGKILL) lets it go.
  int ready[2];
  // The pipe makes the parent wait until the child has tried the lock; the child reports through
  // one byte, y if it got the lock.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto mine = platform::fs::FolderLock::TryAcquire(dir.str());
    const char word = mine != nullptr ? 'y' : 'n';
    (void)!::write(ready[1], &word, 1);
    ::pause();
    _exit(0);
  }
  char word = 0;
  ASSERT_EQ(::read(ready[0], &word, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(word, 'y');
  EXPECT_EQ(platform::fs::FolderLock::TryAcquire(dir.str()), nullptr) << "the child holds it";
  ::kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  // The lock comes free once the killed holder has been reaped, even though the holder never
  // released it.
  EXPECT_NE(platform::fs::FolderLock::TryAcquire(dir.str()), nullptr);
  try {
    // Locking a missing folder throws rather than returning null, and the error carries ENOENT and
    // that path.
    platform::fs::FolderLock::TryAcquire(dir.str() + "/missing");
    ADD_FAILURE() << "a missing folder was locked";
  } catch (const platform::fs::Error& e) {
    EXPECT_EQ(e.path(), dir.str() + "/missing");
    EXPECT_EQ(e.errorNumber(), ENOENT);
  }
}

}  // namespace
