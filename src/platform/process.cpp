#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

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

  pid_t pid = -1;
  const int spawnError = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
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

}  // namespace platform::process
