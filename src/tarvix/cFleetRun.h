#pragma once
// A fleet run: the same patch for many databases, each by a single run of this program of its
// own (its own process, logon, checks, snapshot, error archive and report), several at a time.
// What each run leaves goes to the errors folder under the target's label; the summary of all
// of them goes there as fleet.json, rewritten as each target ends, so that even a coordinator
// killed half way leaves an account of what finished.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarvix/cFleetTargets.h"

namespace tarvix {

struct TFleetOptions {
  int parallel = 1;
  int canary = 0;  // 0: no canary
  bool keepGoing = false;
};

enum class TFleetResult { Done, AlreadyDone, Failed, NotStarted, Interrupted, Skipped };

struct TFleetTargetResult {
  TFleetResult result = TFleetResult::Skipped;
  bool ended = false;
  int exitCode = -1;        // the single run's; -1 when it never ran or a signal ended it
  bool changedAnything = false;  // the single run got past its start (exit 0 or 1, or a crash)
  std::string versionBefore, versionAfter, patchVersion;
  std::int64_t durationMs = 0;
  std::string message;  // one line for the table
  std::string safetyNetFate;
};

class TFleetRun {
 public:
  using Output = std::function<void(const std::string& line)>;
  // program: this program's file, run once per target as "-execute … -snapshot -report …".
  TFleetRun(std::string program, std::string errorsFolder, TFleetOptions options, std::vector<TFleetTarget> targets,
            Output output);

  // Runs the fleet until every target ended or was left out; stop (set from a signal) starts no
  // new target and passes SIGTERM to the running ones, which put their databases back. Answers
  // the exit code: 0 every target at the patch's version, 2 none started, 1 otherwise.
  int Run(const std::atomic<bool>& stop);

  const std::vector<TFleetTargetResult>& Results() const { return results_; }
  static const char* ResultWord(TFleetResult result);
  static const char* ResultCode(TFleetResult result);

 private:
  struct Running;
  void Start(std::size_t index, std::vector<Running>& running);
  void Collect(Running& run, bool interrupted);
  void WriteSummary(bool finished);
  std::string TableLine(std::size_t index) const;
  int ExitCode() const;

  std::string program_;
  std::string folder_;
  TFleetOptions options_;
  std::vector<TFleetTarget> targets_;
  Output output_;
  std::vector<TFleetTargetResult> results_;
  std::vector<bool> started_;
  std::size_t ended_ = 0;
  std::string startedAt_;
  std::int64_t startedMs_ = 0;
};

}  // namespace tarvix
