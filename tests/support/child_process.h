#pragma once
// A program started in the background for tests that signal it: standard input is /dev/null,
// standard output and standard error go together to a file. A child still running when the
// object goes is killed and reaped, so a failed assertion never leaves one behind.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  // args[0] is the program; env as "NAME=value" entries, or the test's own environment when
  // empty. Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::vector<std::string>& args, const std::string& outputFile,
               const std::vector<std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to limit for the program to end; answers whether it did. A program still running
  // then is killed (SIGKILL) and reaped, and the answer is false.
  bool WaitForExit(std::chrono::milliseconds limit);
  // The wait status of the ended program (see waitpid).
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace testsupport
