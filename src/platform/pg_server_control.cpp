#include "platform/pg_server_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/pg_cluster.h"
#include "platform/process.h"

namespace platform::pg {

namespace {

constexpr const char* kLogFolderPrefix = "tarvix-pg-";

// Starts and the clearing of ended log folders exclude each other (a lock on the temporary
// root itself): a start makes its folder and holds it open before anyone may look for ended
// ones, so another program's clearing never takes a folder whose server is still starting.
class TempRootLock {
 public:
  explicit TempRootLock(const std::string& root) : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TempRootLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TempRootLock(const TempRootLock&) = delete;
  TempRootLock& operator=(const TempRootLock&) = delete;

 private:
  int fd_;
};

// The log folders of earlier starts whose server has ended (no process holds a file of theirs,
// or the folder itself, open) go; keep, the running server's, stays.
void ClearEndedLogFolders(const std::string& root, const std::string& keep) {
  namespace stdfs = std::filesystem;
  const TempRootLock lock(root);
  const std::string prefix = root + (root == "/" ? "" : "/") + kLogFolderPrefix;
  std::set<std::string> held;
  // Processes come and go while they are read: every step answers, none throws.
  std::error_code ec;
  for (stdfs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    std::error_code fdError;
    for (stdfs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      std::error_code linkError;
      const std::string target = stdfs::read_symlink(fd->path(), linkError).string();
      if (!linkError && target.rfind(prefix, 0) == 0) held.insert(target.substr(0, target.find('/', prefix.size())));
    }
  }
  std::vector<std::string> ended;
  for (stdfs::directory_iterator entry(root, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string path = entry->path().string();
    std::error_code typeError;
    if (path.rfind(prefix, 0) == 0 && path != keep && held.count(path) == 0 && entry->is_directory(typeError) &&
        !entry->is_symlink(typeError))
      ended.push_back(path);
  }
  for (const auto& path : ended) stdfs::remove_all(path, ec);
}

// Exit code of a configured command; -1 when it could not run.
int RunConfigured(const std::string& line) {
  auto words = SplitCommand(encoding::TrimBlanks(line));
  if (words.empty()) return -1;
  const std::string program = words.front();
  words.erase(words.begin());
  return process::Run(program, words).exitCode;
}

bool Configured(const std::string& line) { return !encoding::TrimBlanks(line).empty(); }

// pg_ctl status's own answer without starting it (each start as the owner costs tens of
// milliseconds): the pid on postmaster.pid's first line names a live process. Nothing when the
// file cannot be read here; pg_ctl then decides.
std::optional<ServerStatus> StatusFromPidFile(const std::string& dataDirectory) {
  std::ifstream in(dataDirectory + "/postmaster.pid");
  if (!in) {
    if (errno == ENOENT) return ServerStatus::Stopped;
    return std::nullopt;
  }
  std::string first;
  std::getline(in, first);
  long pid = 0;
  try {
    std::size_t used = 0;
    pid = std::stol(first, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (pid == 0) return std::nullopt;
  // A single-user backend writes its pid negated.
  if (pid < 0) pid = -pid;
  if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return ServerStatus::Running;
  return ServerStatus::Stopped;
}

}  // namespace

std::vector<std::string> SplitCommand(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

ServerControl::ServerControl(std::string dataDirectory, ServerCommands commands)
    : dataDirectory_(std::move(dataDirectory)), commands_(std::move(commands)) {}

std::string ServerControl::pgCtl() const {
  const std::string bin = BinFolder(MajorVersionOf(dataDirectory_));
  return bin.empty() ? "pg_ctl" : bin + "/pg_ctl";
}

ServerStatus ServerControl::Status() const {
  int code = 0;
  if (Configured(commands_.status)) {
    code = RunConfigured(commands_.status);
  } else {
    if (!IsDataDirectory(dataDirectory_)) return ServerStatus::NoCluster;
    if (const auto known = StatusFromPidFile(dataDirectory_)) return *known;
    code = RunAsOwner(OwnerOf(dataDirectory_), pgCtl(), {"status", "-D", dataDirectory_}).exitCode;
  }
  // pg_ctl's (and the LSB's) codes: 0 running, 3 not running, 4 no cluster.
  switch (code) {
    case 0:
      return ServerStatus::Running;
    case 3:
      return ServerStatus::Stopped;
    case 4:
      return ServerStatus::NoCluster;
    default:
      return ServerStatus::Unknown;
  }
}

bool ServerControl::Stop() {
  if (const ServerStatus now = Status(); now != ServerStatus::Running) return now == ServerStatus::Stopped;
  // Read now: the files go away with the server.
  startOptions_ = ReadPostmasterOpts(dataDirectory_);
  if (const auto pid = ReadPostmasterPid(dataDirectory_); pid && !pid->dataDirectory.empty())
    startDirectory_ = pid->dataDirectory;
  if (Configured(commands_.stop))
    RunConfigured(commands_.stop);
  else
    RunAsOwner(OwnerOf(dataDirectory_), pgCtl(), {"stop", "-D", dataDirectory_, "-m", "fast", "-w"});
  return Status() == ServerStatus::Stopped;
}

bool ServerControl::CommandsConfigured() const {
  return Configured(commands_.status) || Configured(commands_.stop) || Configured(commands_.start);
}

bool ServerControl::Start() {
  const ServerStatus before = Status();
  if (before != ServerStatus::Stopped) return before == ServerStatus::Running;
  if (Configured(commands_.start)) return RunConfigured(commands_.start) == 0 && Status() == ServerStatus::Running;
  return StartWithPgCtl({});
}

bool ServerControl::StartPrivate(const std::string& socketFolder) {
  if (CommandsConfigured() || Status() != ServerStatus::Stopped) return false;
  const bool started = StartWithPgCtl(PrivateStartOptions(socketFolder));
  // Written back even when the start failed: a later start must not be a private one.
  StripPrivateOptionsFile(dataDirectory_);
  return started;
}

bool ServerControl::StartWithPgCtl(const std::vector<std::string>& extraOptions) {
  bool started = false;
  // Until the server holds its log, this descriptor marks the folder as in use.
  int holdLogFolder = -1;
  struct Release {
    int& fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{holdLogFolder};
  {
    const Owner owner = OwnerOf(dataDirectory_);
    std::string folder = fs::TempRoot() + "/" + kLogFolderPrefix + "XXXXXX";
    {
      const TempRootLock lock(fs::TempRoot());
      if (::mkdtemp(folder.data()) == nullptr) throw fs::Error("не вдалося створити каталог", folder, errno);
      holdLogFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (::geteuid() == 0 && owner.uid != 0 && ::chown(folder.c_str(), owner.uid, owner.gid) != 0)
      throw fs::Error("не вдалося передати обліковому запису кластера каталог", folder, errno);
    startLog_ = folder + "/postgresql.log";
    // Started under the name it had: data_directory stays what it was.
    std::vector<std::string> args{"start", "-D", startDirectory_.empty() ? dataDirectory_ : startDirectory_,
                                  "-w",    "-l", startLog_};
    std::vector<std::string> all = startOptions_;
    all.insert(all.end(), extraOptions.begin(), extraOptions.end());
    if (!all.empty()) {
      std::string options;
      for (const std::string& option : all) options += (options.empty() ? "\"" : " \"") + option + "\"";
      args.insert(args.end(), {"-o", options});
    }
    started = RunAsOwner(owner, pgCtl(), args).exitCode == 0;
  }
  const bool running = started && Status() == ServerStatus::Running;
  // A failed start's log says why: it stays until a start succeeds.
  if (running) ClearEndedLogFolders(fs::TempRoot(), std::filesystem::path(startLog_).parent_path().string());
  return running;
}

PrivateSocketFolder::PrivateSocketFolder(const Owner& owner) {
  std::string folder = fs::TempRoot() + "/" + kPrivateSocketPrefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) throw fs::Error("не вдалося створити каталог", folder, errno);
  path_ = folder;
  try {
    if (::geteuid() == 0 && owner.uid != 0 && ::chown(path_.c_str(), owner.uid, owner.gid) != 0)
      throw fs::Error("не вдалося передати обліковому запису кластера каталог", path_, errno);
    lock_ = fs::FolderLock::TryAcquire(path_);
    if (!lock_) throw fs::Error("не вдалося заблокувати каталог", path_, EWOULDBLOCK);
  } catch (...) {
    ::rmdir(path_.c_str());
    throw;
  }
}

PrivateSocketFolder::~PrivateSocketFolder() {
  lock_.reset();
  // The server removes its socket and lock file when it stops; a server still running keeps them.
  ::rmdir(path_.c_str());
}

bool PrivateSocketFolder::Abandoned(const std::string& folder) {
  try {
    return fs::FolderLock::TryAcquire(folder) != nullptr;
  } catch (const fs::Error&) {
    return true;
  }
}

std::string PrivateSocketOf(const std::string& dataDirectory) {
  const auto pid = ReadPostmasterPid(dataDirectory);
  if (!pid || !IsPrivateSocketFolder(pid->socketFolder)) return {};
  return pid->socketFolder;
}

}  // namespace platform::pg
