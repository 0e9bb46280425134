#pragma once
// Runs a program without a shell and without a window, the way the system starts its
// helper processes: arguments travel as an argv vector (never through a shell), standard
// input is /dev/null (a child can never wait for the console), and standard output and
// standard error are captured together, in the order the child writes them.

#include <optional>
#include <string>
#include <vector>

namespace platform::process {

struct Result {
  // The exit code, or -1 when the program could not be started or was ended by a signal.
  int exitCode = -1;
  // Standard output and standard error, merged.
  std::string output;
  // Why exitCode is -1 (empty otherwise).
  std::string failure;
};

// Starts program (looked up in PATH when it holds no slash) with args as argv[1..], in
// workingFolder when given, and waits for it to end. Blocks the calling thread.
Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::optional<std::string>& workingFolder = std::nullopt);

}  // namespace platform::process
