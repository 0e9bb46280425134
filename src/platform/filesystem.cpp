/*
 * Implements the file-system layer on POSIX calls: whole-file replacement, durable flush, rename
 * and removal, copies, reads, listings, free-space and target probes, and an advisory folder lock.
 * ReplaceFile is the hub: CopyFile and WriteFile hand it a fill callback, it checks the target
 * with KindOfTarget, writes into a fresh descriptor, and DurableRename flushes the data, renames
 * and flushes the folder. Every flush, rename and removal reports to one trace hook guarded by a
 * mutex, which SetDurabilityTrace replaces. Descriptors are held in UniqueFd so that every early
 * throw closes them.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace platform::fs {

namespace {

// Deleter for a heap-held int, so the owner can set the value to -1 to take over closing itself;
// only non-negative values are closed.
struct FdCloser {
  void operator()(int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

UniqueFd MakeFd(int fd) { return UniqueFd(new int(fd)); }

// Loops because write may take fewer bytes than asked; an interrupted call is retried, and any
// other failure throws naming path.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot write", path, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A file without a name in folder (O_TMPFILE): a process killed before it is linked leaves
// nothing behind. -1 where the file system cannot make one.
int OpenUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
  (void)folder;
  (void)mode;
  // Set so that ReplaceFile's fallback check treats this like a file system without O_TMPFILE.
  errno = EOPNOTSUPP;
  return -1;
#endif
}

}  // namespace

void ReplaceFile(const std::string& target, mode_t mode, const std::function<void(int fd)>& fill) {
  // Shared by all calls in the process; together with the pid it keeps temporary names apart, e.g.
  // target "a/b.txt" in process 42 first gets "a/.b.txt.tmp.42.0".
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path targetPath(target);
  // A path ending in a slash, such as "dir/", has no file name and is refused before anything is
  // created.
  if (targetPath.filename().empty()) throw Error("cannot write", target, EISDIR);
  switch (KindOfTarget(target)) {
    case TargetKind::Missing:
    case TargetKind::RegularFile:
      break;
    case TargetKind::Folder:
      throw Error("will not replace a folder", target, EISDIR);
    case TargetKind::RunningProgram:
      throw Error("will not replace the running program", target, ETXTBSY);
    default:
      throw Error("will not replace what is not a regular file", target, EINVAL);
  }
  // "." when the target has no folder part, since the unnamed open needs a folder to open.
  const std::string folder = targetPath.parent_path().empty() ? "." : targetPath.parent_path().string();
  const auto tempName = [&] {
    return (targetPath.parent_path() / ("." + targetPath.filename().string() + ".tmp." + std::to_string(::getpid()) +
                                        "." + std::to_string(counter++)))
        .string();
  };
  std::string tempPath;  // named only from the link on (or from the start without O_TMPFILE)
  UniqueFd fd = MakeFd(OpenUnnamed(folder, mode));
  const bool unnamed = *fd >= 0;
  if (!unnamed) {
    // These errors mean the kernel or file system makes no unnamed files, so a named temporary
    // file is used instead; any other error is a real failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw Error("cannot create", target, errno);
    for (int attempt = 0;; ++attempt) {
      tempPath = tempName();
      fd = MakeFd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (*fd >= 0) break;
      // EEXIST means the name is taken (for example left by a killed process) and the next counter
      // value is tried; 102 attempts in all before giving up.
      if (errno != EEXIST || attempt > 100) throw Error("cannot create", target, errno);
    }
  }
  try {
    // Any exception from fill reaches the catch below, which closes the descriptor and removes a
    // named temporary file.
    fill(*fd);
    if (unnamed) {
      // A name beside the target for the rename (rename replaces; a link cannot).
      const std::string self = "/proc/self/fd/" + std::to_string(*fd);
      for (int attempt = 0;; ++attempt) {
        tempPath = tempName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempPath.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        const int err = errno;
        // Cleared so the catch does not unlink a name this link never made, which on EEXIST
        // belongs to another file.
        tempPath.clear();
        if (err != EEXIST || attempt > 100) throw Error("cannot create", target, err);
      }
    }
    // Flushed before the rename and the folder after it: a crash leaves the old file or the new
    // one whole, never a renamed empty one.
    DurableRename(tempPath, target, *fd);
    // From the rename on, the temporary name is the target itself; clearing it keeps a later
    // failure from unlinking the new target.
    tempPath.clear();
    // The descriptor is taken out of fd first, so whether close succeeds or throws, neither the
    // deleter nor the catch closes the same number again.
    const int closing = *fd;
    *fd = -1;
    if (::close(closing) != 0) throw Error("cannot write", target, errno);
  } catch (...) {
    // Closed before the unlink so no descriptor stays open on the removed file.
    fd.reset();
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    throw;
  }
}

namespace {

// Shared by Trace and SetDurabilityTrace; the hook runs with this lock held, so a hook must not
// call SetDurabilityTrace.
std::mutex traceLock;
std::function<void(const std::string&)> traceHook;

void Trace(const std::string& step) {
  std::lock_guard<std::mutex> hold(traceLock);
  if (traceHook) traceHook(step);
}

// "." for a bare file name, so its folder flush opens the current folder.
std::string FolderOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// A read-only open works for folders too, which FlushPath needs for folder flushes. errno is saved
// before close, which may change it; the step is traced only after it succeeded.
void Sync(const std::string& path, bool wholeFileSystem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("не вдалося відкрити", path, errno);
  const int rc = wholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) throw Error("не вдалося записати на диск", path, error);
  Trace((wholeFileSystem ? "syncfs " : "flush ") + path);
}

}  // namespace

void SetDurabilityTrace(std::function<void(const std::string& step)> trace) {
  std::lock_guard<std::mutex> hold(traceLock);
  traceHook = std::move(trace);
}

void FlushFd(int fd, const std::string& path) {
  if (::fsync(fd) != 0) throw Error("не вдалося записати на диск", path, errno);
  Trace("flush " + path);
}

void FlushPath(const std::string& path) { Sync(path, false); }

void FlushFileSystem(const std::string& path) { Sync(path, true); }

// Data is flushed before the rename so the new name never points at data not yet on disk, and the
// folder after it so the rename itself survives a crash.
void DurableRename(const std::string& from, const std::string& to, int fd) {
  if (fd >= 0)
    FlushFd(fd, from);
  else
    FlushPath(from);
  if (::rename(from.c_str(), to.c_str()) != 0) throw Error("не вдалося перейменувати на " + to, from, errno);
  Trace("rename " + from + " -> " + to);
  FlushPath(FolderOf(to));
}

void RemoveDurably(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    // A missing path returns without flushing the folder and without a trace step.
    if (errno == ENOENT) return;
    throw Error("не вдалося видалити", path, errno);
  }
  Trace("remove " + path);
  FlushPath(FolderOf(path));
}

Error::Error(const std::string& what, const std::string& path, int errorNumber)
    : std::runtime_error(what + ": " + path + ": " + std::strerror(errorNumber)),
      path_(path),
      errorNumber_(errorNumber) {}

// E.g. TMPDIR "/var/tmp//" gives "/var/tmp"; "/" stays as it is, and an empty TMPDIR counts as
// unset.
std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void CreateFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw Error("cannot create folder", path, ec.value());
  // Catches a path that exists as something other than a folder when create_directories reports no
  // error for it.
  if (!FolderExists(path)) throw Error("cannot create folder", path, ENOTDIR);
}

// Climbs to the nearest existing ancestor: for a missing "/data/new/sub" it stats "/data/new",
// then "/data". At the root, which has no relative part, the stat error is thrown. The result is
// blocks available to unprivileged users times the fragment size.
std::uint64_t FreeSpace(const std::string& path) {
  std::error_code ec;
  std::filesystem::path probe = std::filesystem::absolute(path, ec);
  if (ec) throw Error("cannot query free space", path, ec.value());
  struct stat st;
  while (::stat(probe.c_str(), &st) != 0) {
    if (!probe.has_relative_path()) throw Error("cannot query free space", path, errno);
    probe = probe.parent_path();
  }
  struct statvfs vfs;
  if (::statvfs(probe.c_str(), &vfs) != 0) throw Error("cannot query free space", path, errno);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

void CopyFile(const std::string& source, const std::string& target, bool overwrite) {
  UniqueFd in = MakeFd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (*in < 0) throw Error("cannot open", source, errno);
  struct stat st;
  // The type is checked on the opened descriptor, so the check and the read concern the same file.
  if (::fstat(*in, &st) != 0) throw Error("cannot open", source, errno);
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file", source, EINVAL);
  if (!overwrite && ::access(target.c_str(), F_OK) == 0) throw Error("cannot copy to", target, EEXIST);
  // Made with 0600 and given the source's permission bits inside fill, so the bits are set before
  // the rename puts the file in place.
  ReplaceFile(target, 0600, [&](int out) {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(*in, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error("cannot read", source, errno);
      }
      if (n == 0) break;
      WriteAll(out, buffer, static_cast<std::size_t>(n), target);
    }
    if (::fchmod(out, st.st_mode & 07777) != 0) throw Error("cannot set permissions", target, errno);
  });
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Both answer false on any failure and leave errno as the system set it.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::vector<FolderEntry> ListFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) throw Error("cannot list folder", path, errno);
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only a reset errno tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw Error("cannot list folder", path, errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string full = path + (path.empty() || path.back() == '/' ? "" : "/") + name;
    // lstat, so a link to a folder counts as no folder; an entry whose lstat fails is also
    // reported as no folder.
    const bool isFolder = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back(FolderEntry{name, isFolder});
  }
  return entries;
}

std::string ReadFile(const std::string& path) {
  UniqueFd fd = MakeFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (*fd < 0) throw Error("cannot open", path, errno);
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read", path, errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

TargetKind KindOfTarget(const std::string& path) {
  struct stat st;
  // stat follows links; a failure other than ENOENT gives Other, which ReplaceFile refuses.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? TargetKind::Missing : TargetKind::Other;
  struct stat self;
  // Compared before the type checks, so the program is recognised under any name or link pointing
  // to it.
  if (::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino)
    return TargetKind::RunningProgram;
  if (S_ISREG(st.st_mode)) return TargetKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return TargetKind::Folder;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return TargetKind::Device;
  if (S_ISFIFO(st.st_mode)) return TargetKind::Fifo;
  if (S_ISSOCK(st.st_mode)) return TargetKind::Socket;
  return TargetKind::Other;
}

bool CanCreateIn(const std::string& folder) { return CreateErrorIn(folder) == 0; }

// The probe name carries pid and counter so concurrent probes do not collide; O_EXCL keeps an
// existing file from counting as created. The answer is the open's error, e.g. EROFS on a
// read-only mount; the unlink's result is ignored.
int CreateErrorIn(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const std::string probe = (std::filesystem::path(folder.empty() ? "." : folder) /
                             (".probe." + std::to_string(::getpid()) + "." + std::to_string(counter++)))
                                .string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

void WriteFile(const std::string& path, const std::string& content, bool executable) {
  // Created with 0666/0777 so that the process umask decides, as for a file created directly.
  ReplaceFile(path, executable ? 0777 : 0666, [&](int fd) { WriteAll(fd, content.data(), content.size(), path); });
}

std::string ProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot locate the program", "/proc/self/exe", ec.value());
  return exe.parent_path().string();
}

// Interrupted calls are retried. Errors meaning the file system takes no such lock give an object
// that keeps the descriptor and is not held; EWOULDBLOCK gives null after closing the descriptor;
// any other error throws.
std::unique_ptr<FolderLock> FolderLock::TryAcquire(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot open", folder, errno);
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int err = errno;
    if (err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)
      return std::unique_ptr<FolderLock>(new FolderLock(fd, err));
    ::close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    throw Error("cannot lock", folder, err);
  }
  return std::unique_ptr<FolderLock>(new FolderLock(fd, 0));
}

// Closing the descriptor releases the flock taken through it.
FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace platform::fs
