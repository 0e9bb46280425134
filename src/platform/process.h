#pragma once
// Runs a program without a shell and without a window, the way the system starts its
// helper processes: arguments travel as an argv vector (never through a shell), standard
// input is /dev/null (a child can never wait for the console), and standard output and
// standard error are captured together, in the order the child writes them.

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// A program started and left running: the way a coordinator runs several at once. Its
// standard input is /dev/null; standard output and standard error go to a file of its own
// (created 0600, replaced when present). It runs in a process group of its own, so that a
// Ctrl+C on the terminal reaches the coordinator alone, which decides what to pass on.
class Child {
 public:
  struct Environment {
    std::vector<std::pair<std::string, std::string>> set;  // NAME, value
    std::vector<std::string> unset;
  };
  // Throws std::system_error (the system's error number; what() names the program or the
  // output file) when it cannot start.
  Child(const std::string& program, const std::vector<std::string>& args, const Environment& environment,
        const std::string& outputFile);
  ~Child();  // a child still running is killed (SIGKILL) and waited for
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int Pid() const { return pid_; }
  // Without waiting: true once it ended; exitCode then holds its code, or -1 when a signal
  // ended it (TermSignal says which; failure says so in words).
  bool Ended();
  int ExitCode() const { return exitCode_; }
  const std::string& Failure() const { return failure_; }
  int TermSignal() const { return termSignal_; }
  void Signal(int signal);

 private:
  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string failure_;
  int termSignal_ = 0;
};

// A closed output pipe (a console piped into `head`) must not end the program: writes to it
// fail instead. Programs started by Run get the default back.
void IgnoreBrokenPipe();

// Turns SIGTERM, SIGINT and SIGHUP (a closed terminal or SSH session) into calls of onSignal
// (with the signal's number) on a thread of its own while it lives, so that the reaction may lock, allocate and talk to
// the server, which a signal handler may not. The signals are blocked in the creating thread; threads started later
// inherit that, so create it before them. Programs started by Run get the default signals back.
// The destructor stops the thread, takes signals that arrived meanwhile without calling
// onSignal (Received() still tells), and restores the mask.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void(int)> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  bool Received() const { return received_; }
  // Readable, and staying so, from the first signal on (before onSignal is called): a wait that
  // polls it ends at once, also for a signal that came before the wait began.
  int WakeFd() const { return wakeFd_; }
  static constexpr int kWatched[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  std::function<void(int)> onSignal_;
  sigset_t watched_;
  sigset_t previous_;
  void CloseFds();

  int signalFd_ = -1;
  int stopFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> received_{false};
  std::thread thread_;
};

}  // namespace platform::process
