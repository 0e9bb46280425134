/*
 * Starts child processes through posix_spawn in two ways. Run spawns a program, reads its merged
 * standard output and standard error from a close-on-exec pipe until end of file, then reaps it.
 * Child spawns into a process group of its own with output sent to a file, and is polled with
 * Ended. SpawnActions and SpawnAttributes are RAII wrappers that both use; the attributes reset
 * the signals SignalWatcher blocks, and SIGPIPE, to their defaults in every child. SignalWatcher
 * blocks its watched signals and reads them from a signalfd on its own thread. It raises received_
 * and wakeFd_ before calling onSignal, and its destructor stops it through a second eventfd.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

// The process environment: Run passes it to its children unchanged, and ChildEnvironment edits a
// copy of it for Child.
extern char** environ;

namespace platform::process {

namespace {

// Owns a posix_spawn_file_actions_t. ok_ records whether init succeeded, so the destructor
// destroys only an initialised object, and callers must check ok() before adding actions.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Closes whichever ends are still open when it leaves scope. A member set to -1 has been closed
// already, as Run does with write after spawning.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// A child must not inherit signals a SignalWatcher holds blocked for this process, nor the
// ignored SIGPIPE; ownGroup puts it in a process group of its own.
class SpawnAttributes {
 public:
  // SETSIGMASK with an empty set unblocks every signal in the child, and SETSIGDEF resets the
  // watched signals and SIGPIPE to their default action. setpgroup with 0 makes the child's pid
  // its group id.
  explicit SpawnAttributes(bool ownGroup) {
    // When init fails, initialised_ and ok_ both stay false, so the destructor skips destroy and
    // callers see !ok().
    if (::posix_spawnattr_init(&attributes_) != 0) return;
    initialised_ = true;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int watched : SignalWatcher::kWatched) sigaddset(&defaults, watched);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
    // ok_ is true only when every setter succeeds; the short-circuit skips setpgroup when ownGroup
    // is false.
    ok_ = ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
          (!ownGroup || ::posix_spawnattr_setpgroup(&attributes_, 0) == 0) &&
          ::posix_spawnattr_setflags(&attributes_, flags) == 0;
  }
  ~SpawnAttributes() {
    if (initialised_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool initialised_ = false;
  bool ok_ = false;
};

// Builds a Result with exitCode left at -1 and the reason in failure: the shape each early return
// from Run uses.
Result Failure(const std::string& reason) {
  Result result;
  result.failure = reason;
  return result;
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::optional<std::string>& workingFolder) {
  // Checks the folder before spawning, so a missing one gives a readable message rather than a
  // bare error number from the spawn.
  if (workingFolder) {
    struct stat st;
    if (::stat(workingFolder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Failure("cannot start " + program + ": working folder " + *workingFolder + " does not exist");
    }
  }

  // argv points into program and args, which outlive the spawn. The reserve of size + 2 holds
  // argv[0] and the terminating null.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Pipe pipe;
  int fds[2];
  // O_CLOEXEC keeps both ends out of other children. The dup2 actions copy the write end onto
  // descriptors 1 and 2, and those copies do not carry close-on-exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return Failure("cannot start " + program + ": " + std::strerror(errno));
  }
  pipe.read = fds[0];
  pipe.write = fds[1];

  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), pipe.write, STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), pipe.write, STDERR_FILENO) != 0 ||
      (workingFolder && ::posix_spawn_file_actions_addchdir_np(actions.get(), workingFolder->c_str()) != 0)) {
    return Failure("cannot start " + program + ": cannot prepare the process");
  }

  // false: the child stays in this process's group, so a terminal Ctrl+C reaches it too.
  const SpawnAttributes attributes(false);
  if (!attributes.ok()) return Failure("cannot start " + program + ": cannot prepare the process");

  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH when its name holds no slash, and passes environ
  // unchanged.
  const int spawnError = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawnError != 0) return Failure("cannot start " + program + ": " + std::strerror(spawnError));
  ::close(pipe.write);
  pipe.write = -1;

  Result result;
  char buffer[1 << 15];
  // Reads until end of file, that is, until every holder of the write end has closed it. EINTR
  // retries; any other error ends the loop with what was read so far. Draining before waitpid
  // keeps a child that fills the pipe buffer from blocking forever.
  for (;;) {
    const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }

  int status = 0;
  // Retries only on EINTR. Any other error returns with exitCode still -1 and failure set, and the
  // captured output is kept.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.failure = "cannot wait for " + program + ": " + std::strerror(errno);
      return result;
    }
  }
  // For example, exit(3) gives exitCode 3 and an empty failure, while SIGKILL leaves exitCode -1
  // and failure "<program> ended by signal 9 (...)".
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.failure =
        program + " ended by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
  } else {
    result.failure = program + " ended abnormally";
  }
  return result;
}

namespace {

// What a child keeps of this process's environment, with the changes asked for.
std::vector<std::string> ChildEnvironment(const Child::Environment& change) {
  // Drops every inherited entry whose name is in unset or set, then appends the set pairs, so a
  // set name appears once with its new value. For example, PATH=/bin and LANG=C, with LANG set to
  // en and PATH unset, give just LANG=en. An entry without '=' is matched by its whole text.
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& unset : change.unset) dropped = dropped || unset == name;
    for (const auto& [set, value] : change.set) dropped = dropped || set == name;
    if (!dropped) entries.push_back(entry);
  }
  for (const auto& [name, value] : change.set) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const Environment& environment,
             const std::string& outputFile) {
  // Throws with the given error number. ENOMEM is used below when preparing actions or attributes
  // fails, since those paths report no single number.
  const auto fail = [](int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
  };
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> entries = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (const auto& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // O_TRUNC replaces an earlier file, and O_NOFOLLOW makes open fail on a symbolic link. 0600
  // applies only on creation, before the umask. O_CLOEXEC keeps the descriptor out of other
  // children.
  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) fail(errno, outputFile);
  // Closes the parent's descriptor on every way out of the constructor, throws included; the child
  // keeps its own duplicates on 1 and 2.
  struct CloseOut {
    int fd;
    ~CloseOut() { ::close(fd); }
  } closeOut{out};

  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), out, STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), out, STDERR_FILENO) != 0)
    fail(ENOMEM, program);
  // true puts the child in a new process group whose id is its pid.
  const SpawnAttributes attributes(true);
  if (!attributes.ok()) fail(ENOMEM, program);
  pid_t pid = -1;
  // Unlike Run's posix_spawnp, posix_spawn does no PATH lookup, so program must be a path. The
  // environment is the edited copy, not environ.
  const int spawnError = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (spawnError != 0) fail(spawnError, program);
  // pid_ is set only once the spawn succeeded; a throw means no object exists, so the destructor
  // never sees a half-made child.
  pid_ = pid;
}

Child::~Child() {
  // ended_ means Ended has already reaped the child. Otherwise it is killed and waited for, so it
  // is not left as a zombie.
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Child::Ended() {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  // WNOHANG makes waitpid return 0 while the child runs. Only EINTR is retried.
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return false;
  // Latches: later calls return true without calling waitpid, since the reaped pid is no longer
  // this process's to wait for. A waitpid error also counts as an end, with failure_ set and
  // exitCode_ still -1.
  ended_ = true;
  if (r < 0) {
    failure_ = std::string("cannot wait for the process: ") + std::strerror(errno);
  } else if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    termSignal_ = WTERMSIG(status);
    failure_ = "ended by signal " + std::to_string(termSignal_) + " (" + ::strsignal(termSignal_) + ")";
  } else {
    failure_ = "ended abnormally";
  }
  return true;
}

void Child::Signal(int signal) {
  // Nothing is sent after Ended has reaped the child, because the pid may then belong to another
  // process.
  if (pid_ > 0 && !ended_) ::kill(pid_, signal);
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the process.
// SpawnAttributes gives children the default back, because an ignored disposition survives exec.
void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  sigemptyset(&watched_);
  for (const int watched : kWatched) sigaddset(&watched_, watched);
  ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  signalFd_ = ::signalfd(-1, &watched_, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  // errno is saved before CloseFds can change it. CloseFds skips descriptors still at -1, so a
  // partial success is undone too, and the mask is restored before throwing.
  if (signalFd_ < 0 || stopFd_ < 0 || wakeFd_ < 0) {
    const std::string why = std::strerror(errno);
    CloseFds();
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::runtime_error("cannot watch for signals: " + why);
  }
  // Waits on both descriptors without a timeout: the destructor's wake-up ends the wait at once,
  // so a run does not linger at its end.
  thread_ = std::thread([this] {
    // Index 0 is the signalfd and index 1 the stop eventfd.
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // A stop request wins over a pending signal; such signals stay pending and the destructor
      // takes them.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      signalfd_siginfo info{};
      // A short or failed read is skipped, and the poll is tried again.
      if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      // received_ and wakeFd_ are set before onSignal runs, so waiters on WakeFd wake even while
      // the callback blocks. The eventfd counter is never read here, so it stays readable.
      received_ = true;
      const std::uint64_t one = 1;
      while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      if (onSignal_) onSignal_(static_cast<int>(info.ssi_signo));
    }
  });
}

SignalWatcher::~SignalWatcher() {
  const std::uint64_t one = 1;
  // The write ends the thread's poll, and join must finish before the descriptors it polls are
  // closed.
  while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  const timespec now{0, 0};
  while (::sigtimedwait(&watched_, nullptr, &now) > 0) received_ = true;
  CloseFds();
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalWatcher::CloseFds() {
  if (signalFd_ >= 0) ::close(signalFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  // Setting -1 makes a later call close nothing twice.
  signalFd_ = stopFd_ = wakeFd_ = -1;
}

}  // namespace platform::process
