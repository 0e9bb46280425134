#pragma once
// File-system operations the system needs, in place of the TEMP folder, drive free space and
// the Windows file functions. Failures throw Error with the path and the system's reason,
// except the predicates and the Remove* operations, which answer.

#include <cstdint>
#include <stdexcept>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::fs {

class Error : public std::runtime_error {
 public:
  // what() is "<what>: <path>: <strerror(errorNumber)>".
  Error(const std::string& what, const std::string& path, int errorNumber);
  const std::string& path() const { return path_; }
  int errorNumber() const { return errorNumber_; }

 private:
  std::string path_;
  int errorNumber_;
};

// TMPDIR when set and not empty, otherwise /tmp; without a trailing slash (except "/").
std::string TempRoot();

// Creates the folder and its missing parents; an existing folder is fine.
void CreateFolder(const std::string& path);

// Bytes available to unprivileged users on the mount holding path, or, when path does not
// exist yet, its nearest existing ancestor.
std::uint64_t FreeSpace(const std::string& path);

// Copies a regular file's content and permission bits. Without overwrite an existing target
// throws (EEXIST). Written through a temporary file in the target's folder, so a failure leaves
// the target as it was.
void CopyFile(const std::string& source, const std::string& target, bool overwrite);
// target whole or not at all: fill writes a new file made with mode (umask applies) beside it,
// which is flushed, renamed over target, and the folder flushed. A process killed while fill
// runs leaves no file behind where the file system makes unnamed files (O_TMPFILE). Only a
// missing target or a regular file that is not the running program is replaced.
void ReplaceFile(const std::string& target, mode_t mode, const std::function<void(int fd)>& fill);

// Every flush and every durable rename or removal goes through these few routines, so that a
// crash leaves each file old or new and whole, and one place decides the order (file, rename,
// folder), as PostgreSQL keeps durable_rename and fsync_fname together.
// fsync of an open file (path names it in errors).
void FlushFd(int fd, const std::string& path);
// fsync of a file or folder by its path.
void FlushPath(const std::string& path);
// Writes out everything of the file system holding path (syncfs).
void FlushFileSystem(const std::string& path);
// from takes to's place for good: from's data flushed (through fd when it is open, else by its
// path), renamed over to, to's folder flushed.
void DurableRename(const std::string& from, const std::string& to, int fd = -1);
// Removes path (a file or link) and flushes its folder; a missing path is no error.
void RemoveDurably(const std::string& path);
// Each step of the routines above once it succeeded: "flush PATH", "syncfs PATH",
// "rename FROM -> TO", "remove PATH". Empty to stop; for tests that check the order.
void SetDurabilityTrace(std::function<void(const std::string& step)> trace);

// A regular file (or a link to one) / a folder (or a link to one).
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Removes a file (a symbolic link itself, never its target); answers whether it was removed.
bool RemoveFile(const std::string& path);
// Removes an empty folder; answers whether it was removed.
bool RemoveFolder(const std::string& path);

struct FolderEntry {
  std::string name;
  bool isFolder;  // a real folder, not a link to one
};
// Entries of a folder without "." and ".."; order unspecified.
std::vector<FolderEntry> ListFolder(const std::string& path);

std::string ReadFile(const std::string& path);
// Replaces the file's content. Written to a temporary file beside it and renamed into place,
// so a failure leaves no partial target (and no temporary file). The new file gets 0666 (0777
// when executable) less the umask.
void WriteFile(const std::string& path, const std::string& content, bool executable = false);

// What a write would replace. A rename puts a regular file in place of whatever sits there, so
// only Missing and RegularFile may be replaced: a device, FIFO or socket would silently become
// a plain file, and the running program would lose its own payloads. Links are followed; the
// running program is recognised by device and inode, under any name.
enum class TargetKind { Missing, RegularFile, Folder, Device, Fifo, Socket, RunningProgram, Other };
TargetKind KindOfTarget(const std::string& path);
// Whether a file can be created in folder: proved by creating and removing one (a read-only
// mount or /proc fail this even for root).
bool CanCreateIn(const std::string& folder);
// The same proof: 0, or the system's error number of the failed creation.
int CreateErrorIn(const std::string& folder);

// Folder of this process's program file (/proc/self/exe), without a trailing slash.
std::string ProgramFolder();

// An exclusive advisory lock (flock) on a folder: held until destroyed or until the process
// ends in any way, SIGKILL included; programs it starts do not inherit it.
class FolderLock {
 public:
  // Null when another open of the folder holds the lock (in this process too); throws Error
  // when the folder cannot be opened. Where the file system takes no such lock (an NFS
  // client locks folders not at all), the answer is not held and says why.
  static std::unique_ptr<FolderLock> TryAcquire(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return unsupported_ == 0; }
  // The system's error number of the refused lock; 0 when held.
  int Unsupported() const { return unsupported_; }

 private:
  FolderLock(int fd, int unsupported) : fd_(fd), unsupported_(unsupported) {}
  int fd_;
  int unsupported_;
};

}  // namespace platform::fs
