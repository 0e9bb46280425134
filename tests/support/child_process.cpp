/*
 * Starts a program with posix_spawn, with standard input from /dev/null and standard output plus
 * standard error in one file, then reaps it. WaitForExit polls until a deadline and kills the
 * program on timeout. The destructor kills and reaps any child not yet reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outputFile,
                           const std::vector<std::string>& env) {
  if (args.empty()) throw std::runtime_error("ChildProcess: no program");
  // posix_spawn takes non-const char pointers, so the strings are copied and kept alive until the
  // call returns.
  std::vector<std::string> argStore = args, envStore = env;
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The dup2 runs after the open, so standard error shares the output file's descriptor; the file
  // is truncated and created with mode 0600.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // posix_spawn does no PATH search, and it returns an error number instead of setting errno.
  const int rc =
      ::posix_spawn(&pid_, argStore[0].c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (reaped_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The do-while checks at least once, even for a zero limit, then again every 25 ms.
  do {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) return reaped_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (std::chrono::steady_clock::now() < deadline);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return false;
}

}  // namespace testsupport
