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
#include <utility>

extern char** environ;

namespace platform::process {

namespace {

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

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Result Failure(const std::string& reason) {
  Result result;
  result.failure = reason;
  return result;
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::optional<std::string>& workingFolder) {
  if (workingFolder) {
    struct stat st;
    if (::stat(workingFolder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Failure("cannot start " + program + ": working folder " + *workingFolder + " does not exist");
    }
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Pipe pipe;
  int fds[2];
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

  // A child must not inherit signals a SignalWatcher holds blocked for this process.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0)
    return Failure("cannot start " + program + ": cannot prepare the process");
  struct AttributesGo {
    posix_spawnattr_t* attributes;
    ~AttributesGo() { ::posix_spawnattr_destroy(attributes); }
  } attributesGo{&attributes};
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int watched : SignalWatcher::kWatched) sigaddset(&defaults, watched);
  sigaddset(&defaults, SIGPIPE);
  if (::posix_spawnattr_setsigmask(&attributes, &none) != 0 ||
      ::posix_spawnattr_setsigdefault(&attributes, &defaults) != 0 ||
      ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return Failure("cannot start " + program + ": cannot prepare the process");
  }

  pid_t pid = -1;
  const int spawnError = ::posix_spawnp(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ);
  if (spawnError != 0) return Failure("cannot start " + program + ": " + std::strerror(spawnError));
  ::close(pipe.write);
  pipe.write = -1;

  Result result;
  char buffer[1 << 15];
  for (;;) {
    const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.failure = "cannot wait for " + program + ": " + std::strerror(errno);
      return result;
    }
  }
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

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  sigemptyset(&watched_);
  for (const int watched : kWatched) sigaddset(&watched_, watched);
  ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  signalFd_ = ::signalfd(-1, &watched_, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || stopFd_ < 0 || wakeFd_ < 0) {
    const std::string why = std::strerror(errno);
    CloseFds();
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::runtime_error("cannot watch for signals: " + why);
  }
  // Waits on both descriptors without a timeout: the destructor's wake-up ends the wait at once,
  // so a run does not linger at its end.
  thread_ = std::thread([this] {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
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
  signalFd_ = stopFd_ = wakeFd_ = -1;
}

}  // namespace platform::process
