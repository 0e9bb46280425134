/*
 * Serializes the account of one run to JSON and back, turns error-list entries into structured
 * failures, keeps the timeline of version directories and files while the workflow steps through
 * them, and composes the final report from the workflow's state. The workflow feeds TRunTimeline
 * through Step and AddFailure as the run goes on. Close then ends the open directory and file so
 * their durations are set. ComposeRunReport copies those directories and marks each one committed,
 * rolled back or put back by comparing its version with the version the bookkeeping recorded.
 * ToJson and FromJson mirror each other field for field, so a field added to one needs the other
 * and a new format version.
 */
#include "tarvix/cRunReport.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/filesystem.h"
#include "shared/cCMDCommands.h"
#include "tarvix/cAlgorithmPatch.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cPatchExecutor.h"

namespace tarvix {

using Json = nlohmann::ordered_json;

namespace {

// ordered_json keeps keys in insertion order, so the key order written in these builders is the
// key order of the file.
Json FailureJson(const TReportFailure& f) {
  Json j = {{"line", f.line}, {"sqlstate", f.sqlState}, {"message", f.message}};
  return j;
}

// A file the timeline never closed keeps durationMs 0, and that zero is written as it is.
Json FileJson(const TReportFile& f) {
  Json failures = Json::array();
  for (const auto& failure : f.failures) failures.push_back(FailureJson(failure));
  return {{"name", f.name}, {"started_at", f.startedAt}, {"duration_ms", f.durationMs}, {"failures", failures}};
}

Json DirectoryJson(const TReportDirectory& d) {
  Json files = Json::array();
  for (const auto& file : d.files) files.push_back(FileJson(file));
  return {{"name", d.name},          {"version", d.version},         {"started_at", d.startedAt},
          {"duration_ms", d.durationMs}, {"outcome", d.outcome}, {"files", files}};
}

// A report is read back by the fleet and by support: a missing field is a damaged report, not
// an empty value.
template <typename T>
T Get(const Json& j, const char* key) {
  // A present key of the wrong type passes this check, and get then throws a Json exception, which
  // FromJson turns into its damaged-report message.
  if (!j.contains(key)) throw std::runtime_error(std::string("немає поля \"") + key + "\"");
  return j.at(key).get<T>();
}

}  // namespace

// Directories are converted first and attached at the end, so the "directories" key comes after
// the safety net in the output.
std::string TRunReport::ToJson() const {
  Json directoriesJson = Json::array();
  for (const auto& d : directories) directoriesJson.push_back(DirectoryJson(d));
  Json j;
  j["format"] = kFormat;
  j["format_version"] = kFormatVersion;
  j["kind"] = kind;
  j["program"] = {{"name", "tarvix"}, {"version", programVersion}};
  j["patch"] = {{"name", patchName}, {"version", patchVersion}, {"range_begin", rangeBegin}, {"range_end", rangeEnd}};
  j["target"] = {{"server", server}, {"port", port}, {"database", database}, {"user", user}};
  j["started_at"] = startedAt;
  j["finished_at"] = finishedAt;
  j["duration_ms"] = durationMs;
  j["version_before"] = versionBefore;
  j["version_after"] = versionAfter;
  j["safety_net"] = {{"kind", safetyNet}, {"fate", safetyNetFate}, {"text", safetyNetText}};
  j["directories"] = directoriesJson;
  j["outcome"] = outcome;
  j["message"] = message;
  j["exit_code"] = exitCode;
  // Invalid UTF-8 from a server message must not lose the whole report.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Reading has two stages: a parse error becomes the "not JSON" message, and a structural error
// caught below becomes the "damaged" message.
TRunReport TRunReport::FromJson(const std::string& text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("звіт не є JSON: ") + e.what());
  }
  try {
    // The is_object test runs first, so an array or a number is refused as "not a run report"
    // before any field is looked up.
    if (!j.is_object() || Get<std::string>(j, "format") != kFormat)
      throw std::runtime_error("це не звіт про запуск програми оновлення");
    // A mismatch shows the raw value, so format_version 2 is reported as 2. A string "1" fails
    // inside Get<int> and is reported as damaged instead.
    if (Get<int>(j, "format_version") != kFormatVersion)
      throw std::runtime_error("невідома версія формату звіту " + j.at("format_version").dump());
    TRunReport r;
    r.kind = Get<std::string>(j, "kind");
    // Only the program version is read back; ToJson always writes the name "tarvix".
    r.programVersion = Get<std::string>(Get<Json>(j, "program"), "version");
    const Json patch = Get<Json>(j, "patch");
    r.patchName = Get<std::string>(patch, "name");
    r.patchVersion = Get<std::string>(patch, "version");
    r.rangeBegin = Get<std::string>(patch, "range_begin");
    r.rangeEnd = Get<std::string>(patch, "range_end");
    const Json target = Get<Json>(j, "target");
    r.server = Get<std::string>(target, "server");
    r.port = Get<std::string>(target, "port");
    r.database = Get<std::string>(target, "database");
    r.user = Get<std::string>(target, "user");
    r.startedAt = Get<std::string>(j, "started_at");
    r.finishedAt = Get<std::string>(j, "finished_at");
    r.durationMs = Get<std::int64_t>(j, "duration_ms");
    r.versionBefore = Get<std::string>(j, "version_before");
    r.versionAfter = Get<std::string>(j, "version_after");
    const Json net = Get<Json>(j, "safety_net");
    r.safetyNet = Get<std::string>(net, "kind");
    r.safetyNetFate = Get<std::string>(net, "fate");
    r.safetyNetText = Get<std::string>(net, "text");
    // A missing "directories", "files" or "failures" key refuses the report, while an empty array
    // yields no entries.
    for (const Json& d : Get<Json>(j, "directories")) {
      TReportDirectory directory;
      directory.name = Get<std::string>(d, "name");
      directory.version = Get<std::string>(d, "version");
      directory.startedAt = Get<std::string>(d, "started_at");
      directory.durationMs = Get<std::int64_t>(d, "duration_ms");
      directory.outcome = Get<std::string>(d, "outcome");
      for (const Json& f : Get<Json>(d, "files")) {
        TReportFile file;
        file.name = Get<std::string>(f, "name");
        file.startedAt = Get<std::string>(f, "started_at");
        file.durationMs = Get<std::int64_t>(f, "duration_ms");
        for (const Json& x : Get<Json>(f, "failures"))
          file.failures.push_back({Get<int>(x, "line"), Get<std::string>(x, "sqlstate"), Get<std::string>(x, "message")});
        directory.files.push_back(std::move(file));
      }
      r.directories.push_back(std::move(directory));
    }
    r.outcome = Get<std::string>(j, "outcome");
    r.message = Get<std::string>(j, "message");
    r.exitCode = Get<int>(j, "exit_code");
    return r;
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("звіт пошкоджено: ") + e.what());
  }
}

// The loop runs while from <= size so that a last line without '\n' is still taken. For
// "a\r\n\r\nb" the pieces are "a\r", "\r" and "b", which give "a" and "b" once the CRs and the
// empty line are dropped.
std::vector<std::string> EntryLines(const std::string& entry) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from <= entry.size();) {
    std::size_t to = entry.find('\n', from);
    if (to == std::string::npos) to = entry.size();
    std::string line = entry.substr(from, to - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    from = to + 1;
  }
  return lines;
}

TReportFailure ReportFailureOf(const std::string& entry) {
  const std::vector<std::string> lines = EntryLines(entry);
  static const std::string kLead = "Error at line ";
  TReportFailure failure;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(kLead, 0) != 0) continue;
    std::string rest = lines[i].substr(kLead.size());
    const std::size_t colon = rest.find(": ");
    if (colon == std::string::npos) break;
    try {
      failure.line = std::stoi(rest.substr(0, colon));
    } catch (const std::exception&) {
      break;
    }
    rest.erase(0, colon + 2);
    // A SQLSTATE is five characters of digits and capitals.
    if (rest.size() > 7 && rest.compare(5, 2, ": ") == 0 &&
        rest.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") >= 5) {
      failure.sqlState = rest.substr(0, 5);
      rest.erase(0, 7);
    }
    failure.message = rest;
    // Only DETAIL and HINT lines that follow directly are joined with "\n"; the first line of any
    // other kind ends the message.
    for (std::size_t k = i + 1; k < lines.size() && (lines[k].rfind("DETAIL: ", 0) == 0 || lines[k].rfind("HINT: ", 0) == 0);
         ++k)
      failure.message += "\n" + lines[k];
    return failure;
  }
  // This is the fallback: line stays 0, sqlState stays empty, and the non-empty lines are joined
  // with "\n".
  failure = {};
  for (const std::string& line : lines) failure.message += (failure.message.empty() ? "" : "\n") + line;
  return failure;
}

// Splits milliseconds since the epoch into whole seconds for strftime and a remainder for the
// fraction. A remainder of 456 gives ".456Z", and 7 gives ".007Z".
std::string ReportTime(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  // The format yields 19 characters, and n is used so that only what strftime wrote is taken.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
  return std::string(text, n) + millis;
}

// The time points are left as they are; the two open flags keep them from being read until Step
// sets them again.
void TRunTimeline::Clear() {
  directories_.clear();
  fileOpen_ = directoryOpen_ = false;
}

// fileOpen_ is only set after Step has pushed a file, so back() of both vectors exists here.
// Durations use the steady clock, so a wall-clock change during the run does not skew them.
void TRunTimeline::CloseFile(std::chrono::steady_clock::time_point now) {
  if (!fileOpen_) return;
  directories_.back().files.back().durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - fileStart_).count();
  fileOpen_ = false;
}

// The steady clock measures durations, and the system clock gives the start time written in the
// report.
void TRunTimeline::Step(int level, const std::string& name) {
  const auto now = std::chrono::steady_clock::now();
  const std::string at = ReportTime(std::chrono::system_clock::now());
  if (level == 0) {
    // A new directory first closes the previous one and its open file, so each directory's
    // duration ends where the next begins.
    Close();
    TReportDirectory directory;
    directory.name = name;
    // The version taken from the directory name is what ComposeRunReport later compares with the
    // committed version.
    directory.version = VersionOfDirectory(name);
    directory.startedAt = at;
    directories_.push_back(std::move(directory));
    directoryStart_ = now;
    directoryOpen_ = true;
    return;
  }
  // Any other level, a file before any directory, or an empty name is ignored; the empty name is
  // kept for AddFailure's entry between files.
  if (level != 1 || !directoryOpen_ || name.empty()) return;
  // The previous file is closed with the same instant the new one starts, so consecutive file
  // durations meet exactly.
  CloseFile(now);
  directories_.back().files.push_back({name, at, 0, {}});
  fileStart_ = now;
  fileOpen_ = true;
}

void TRunTimeline::AddFailure(const std::string& entry) {
  // Before the first directory the report's message tells what went wrong.
  if (directories_.empty()) return;
  auto& files = directories_.back().files;
  // A failure between files (the bookkeeping, the service scripts) gets an entry without a name.
  if (!fileOpen_ && (files.empty() || !files.back().name.empty()))
    files.push_back({"", ReportTime(std::chrono::system_clock::now()), 0, {}});
  files.back().failures.push_back(ReportFailureOf(entry));
}

// The file is closed before the directory with the same instant. A second call changes nothing
// because both flags are already false.
void TRunTimeline::Close() {
  const auto now = std::chrono::steady_clock::now();
  CloseFile(now);
  if (!directoryOpen_) return;
  directories_.back().durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - directoryStart_).count();
  directoryOpen_ = false;
}

namespace {

// The safety net's fate in a word a program can act on; the sentence stays beside it.
std::string NetFate(TPatchWorkflow& workflow, const std::string& kind) {
  // The order decides the word: kind "none" wins over everything, and a full restore is checked
  // before an incomplete one. Only then does the made-or-not question decide between "released"
  // and "not_made".
  if (kind == "none") return "none";
  if (workflow.Restored()) return "restored";
  if (workflow.Backup().RestoreIncomplete()) return "restore_incomplete";
  return workflow.BackupMade() ? "released" : "not_made";
}

}  // namespace

// Fills every field the workflow can answer. Without a runner path it returns early, so the patch
// version, range, versions and directories stay empty.
TRunReport ComposeRunReport(TPatchWorkflow& workflow, const TRunFacts& facts) {
  TRunReport r;
  r.kind = facts.kind;
  // programVersion stays empty when no version block is available.
  if (const auto& block = shared::GetVersionBlock()) r.programVersion = block->FileVersion;
  r.patchName = workflow.Params().ProgName();
  const auto finished = std::chrono::system_clock::now();
  r.startedAt = ReportTime(facts.startedAt);
  r.finishedAt = ReportTime(finished);
  r.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(finished - facts.startedAt).count();
  const platform::db::Session::Target& target = workflow.GetSession().LogonTarget();
  r.server = target.host;
  r.port = target.port;
  r.database = target.database;
  r.user = target.user;
  r.safetyNet = facts.safetyNet;
  r.exitCode = facts.exitCode;
  r.message = facts.message;
  // Any other outcome becomes "planned" only for a plan that ended with exit code 0; everything
  // else is "not_started".
  switch (workflow.Outcome()) {
    case TRunOutcome::Succeeded:
      r.outcome = "succeeded";
      break;
    case TRunOutcome::Failed:
      r.outcome = "failed";
      break;
    default:
      r.outcome = facts.kind == "plan" && facts.exitCode == 0 ? "planned" : "not_started";
  }
  // An interruption overrides every outcome except success, including "planned" and "failed".
  if (facts.interrupted && r.outcome != "succeeded") r.outcome = "interrupted";
  TcRunnerPath* runner = workflow.RunnerPath();
  if (runner == nullptr) {
    r.safetyNetFate = NetFate(workflow, r.safetyNet);
    return r;
  }
  r.patchVersion = runner->TargetVersion();
  r.rangeBegin = runner->RangeBegin();
  r.rangeEnd = runner->RangeEnd();
  r.versionBefore = workflow.VersionBefore();
  // The version is read again only if the workflow recorded none and the session is still
  // connected. A failed read leaves it empty, and the message explains why.
  if (r.versionBefore.empty()) {
    try {
      if (workflow.GetSession().IsConnected()) r.versionBefore = runner->CurrentVersion();
    } catch (const std::exception&) {
      // Unreadable: the message says why.
    }
  }
  // When nothing ran, the version after is the version before.
  r.versionAfter = workflow.Outcome() == TRunOutcome::NotRun || workflow.Outcome() == TRunOutcome::NotStarted
                       ? r.versionBefore
                       : workflow.VersionAfterRun();
  r.safetyNetFate = NetFate(workflow, r.safetyNet);
  r.safetyNetText = workflow.BackupFate();
  // Committed is what the bookkeeping recorded before the end; the safety net may have put it back.
  std::string committed;
  // The committed version is looked up only after a run that reached failure or success, and only
  // from a TcAlgorithmPatch. Otherwise committed stays empty and no directory of a failed run
  // counts as done.
  if (workflow.Outcome() == TRunOutcome::Failed || workflow.Outcome() == TRunOutcome::Succeeded) {
    if (const auto* algorithm = dynamic_cast<const TcAlgorithmPatch*>(&runner->Algorithm()))
      committed = algorithm->InstalledVersion();
  }
  r.directories = workflow.Timeline().Directories();
  for (TReportDirectory& d : r.directories) {
    const bool done = workflow.Outcome() == TRunOutcome::Succeeded ||
                      (!committed.empty() && !d.version.empty() && CompareVersions(d.version, committed) <= 0);
    d.outcome = !done ? "rolled_back" : workflow.Restored() ? "put_back" : "committed";
  }
  return r;
}

// The file holds exactly ToJson's text, written through platform::fs::WriteFile.
void WriteReportFile(const std::string& path, const TRunReport& report) {
  platform::fs::WriteFile(path, report.ToJson());
}

}  // namespace tarvix
