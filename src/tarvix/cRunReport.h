#pragma once
// The machine-readable account of one run ("-report FILE.json"): which database, which patch,
// the versions before and after, every version directory and file with its start, duration and
// failures, the safety net and what became of it, the outcome and the exit code. A fleet run
// writes one per target and reads them back for its summary. docs/run-report.schema.json
// describes the format; kFormatVersion changes with any change a reader would notice.
//
// Never holds a password: the target is what libpq resolved (server, port, database, user).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

class TPatchWorkflow;

struct TReportFailure {
  int line = 0;  // 0: not a statement's failure (a library, a blob file, the engine)
  std::string sqlState;
  std::string message;  // with the server's DETAIL and HINT lines
};

struct TReportFile {
  std::string name;
  std::string startedAt;  // UTC, ISO 8601 with milliseconds
  std::int64_t durationMs = 0;
  std::vector<TReportFailure> failures;
};

struct TReportDirectory {
  std::string name;
  std::string version;
  std::string startedAt;
  std::int64_t durationMs = 0;
  // "committed", "rolled_back" (its transaction never committed) or "put_back" (committed, then
  // undone by the safety net)
  std::string outcome;
  std::vector<TReportFile> files;
};

struct TRunReport {
  static constexpr int kFormatVersion = 1;
  static constexpr const char* kFormat = "tarvix-run-report";

  std::string kind = "run";  // "run" or "plan"
  std::string programVersion;
  std::string patchName;
  std::string patchVersion;  // the version a completed run leaves
  std::string rangeBegin, rangeEnd;
  std::string server, port, database, user;
  std::string startedAt, finishedAt;
  std::int64_t durationMs = 0;
  std::string versionBefore, versionAfter;
  // "none", "snapshot" or "cluster_backup"
  std::string safetyNet = "none";
  // "none", "not_made", "released", "restored" or "restore_incomplete"
  std::string safetyNetFate = "none";
  std::string safetyNetText;
  std::vector<TReportDirectory> directories;
  // "succeeded", "failed", "not_started", "interrupted" or "planned"
  std::string outcome;
  std::string message;
  int exitCode = 0;

  std::string ToJson() const;
  // Throws with the reason when text is no report of this format version.
  static TRunReport FromJson(const std::string& text);
};

// An error-list entry's lines without their line ends, empty lines left out.
std::vector<std::string> EntryLines(const std::string& entry);

// One entry of the run's error list as a failure: "Error at line N: SQLSTATE: message" with
// the DETAIL and HINT lines after it; anything else is a message without a line.
TReportFailure ReportFailureOf(const std::string& entry);

// Wall clock as the reports write it: "2026-12-15T01:02:03.456Z".
std::string ReportTime(std::chrono::system_clock::time_point at);

// The directories and files of a run as they start, with their failures; fed by the workflow.
class TRunTimeline {
 public:
  void Clear();
  // level 0: a version directory starts; level 1: a file of the current one.
  void Step(int level, const std::string& name);
  void AddFailure(const std::string& entry);
  // Ends the running directory and file (their durations).
  void Close();
  const std::vector<TReportDirectory>& Directories() const { return directories_; }

 private:
  void CloseFile(std::chrono::steady_clock::time_point now);
  std::vector<TReportDirectory> directories_;
  std::chrono::steady_clock::time_point directoryStart_{}, fileStart_{};
  bool fileOpen_ = false;
  bool directoryOpen_ = false;
};

// What the command knows of a run beyond the workflow.
struct TRunFacts {
  std::string kind = "run";
  std::string safetyNet = "none";
  std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
  int exitCode = 0;
  bool interrupted = false;
  // The text the console ended with (Ukrainian), for whoever reads only the report.
  std::string message;
};

// The report of a run (or a plan) the workflow went through; what it never reached stays empty.
TRunReport ComposeRunReport(TPatchWorkflow& workflow, const TRunFacts& facts);

// Written whole or not at all (flushed before it is named); the path's problem is thrown in
// the operator's words.
void WriteReportFile(const std::string& path, const TRunReport& report);

}  // namespace tarvix
