/*
 * Updates a list of target databases by running this program once per target as a child process,
 * several at a time, and collects the outcomes into console lines and a fleet.json summary. Run
 * starts targets in order up to the parallel limit and polls every 20 ms. Each child that has
 * ended goes to Collect, which reads that child's JSON report and classifies the result; a stop
 * request forwards SIGTERM to the running children. With a canary count, only the first targets
 * run until every one of them succeeds. results_ and started_ are indexed like targets_, and
 * WriteSummary rewrites fleet.json after each target ends, so an unfinished run still leaves a
 * current summary.
 */
#include "tarvix/cFleetRun.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/filesystem.h"
#include "shared/backup/cBaseBackupRestore.h"
#include "shared/cCMDCommands.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cRunReport.h"

namespace tarvix {

using Json = nlohmann::ordered_json;

// One live child process: index points into targets_ and results_, startedAt gives the duration,
// and signalled records that this run sent SIGTERM, which Collect reads as an interruption.
struct TFleetRun::Running {
  std::size_t index = 0;
  std::unique_ptr<platform::process::Child> child;
  std::chrono::steady_clock::time_point startedAt;
  bool signalled = false;
};

namespace {

// Steady-clock milliseconds are used only for differences, such as the summary's duration_ms; they
// are not wall time.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// For example, 12345 ms becomes "12.3 с".
std::string Seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f с", static_cast<double>(ms) / 1000.0);
  return text;
}

// The text is cut at the first CR or LF and then to 200 bytes plus an ellipsis, so
// "boom\r\ndetails" becomes "boom".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  if (line.size() > 200) line = line.substr(0, 200) + "…";
  return line;
}

}  // namespace

TFleetRun::TFleetRun(std::string program, std::string errorsFolder, TFleetOptions options,
                     std::vector<TFleetTarget> targets, Output output)
    : program_(std::move(program)),
      folder_(std::move(errorsFolder)),
      options_(options),
      targets_(std::move(targets)),
      output_(std::move(output)),
      results_(targets_.size()),
      started_(targets_.size(), false) {
  // A parallel value below 1 is raised to 1. Trailing slashes are trimmed (so "out//" becomes
  // "out"), but a lone "/" is kept, so each path built as folder_ + "/" + label has one separator.
  if (options_.parallel < 1) options_.parallel = 1;
  while (!folder_.empty() && folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

// ResultWord gives the console wording and ResultCode gives the JSON code for the same result; a
// value outside the enum gets an empty string.
const char* TFleetRun::ResultWord(TFleetResult result) {
  switch (result) {
    case TFleetResult::Done:
      return "оновлено";
    case TFleetResult::AlreadyDone:
      return "вже на версії патча";
    case TFleetResult::Failed:
      return "не вдалося";
    case TFleetResult::NotStarted:
      return "не розпочато";
    case TFleetResult::Interrupted:
      return "перервано";
    case TFleetResult::Skipped:
      return "не запускалось";
  }
  return "";
}

const char* TFleetRun::ResultCode(TFleetResult result) {
  switch (result) {
    case TFleetResult::Done:
      return "done";
    case TFleetResult::AlreadyDone:
      return "already_done";
    case TFleetResult::Failed:
      return "failed";
    case TFleetResult::NotStarted:
      return "not_started";
    case TFleetResult::Interrupted:
      return "interrupted";
    case TFleetResult::Skipped:
      return "skipped";
  }
  return "";
}

void TFleetRun::Start(std::size_t index, std::vector<Running>& running) {
  const TFleetTarget& target = targets_[index];
  const std::string base = folder_ + "/" + target.label;
  // The target is marked started before the spawn, so a process that cannot be launched still
  // shows as having ended in the table and in the summary.
  started_[index] = true;
  // What an earlier run of the same fleet left must not pass for this run's.
  for (const char* suffix : {".errors.zip", ".json"}) {
    std::error_code ec;
    std::filesystem::remove(base + suffix, ec);
  }
  Running run;
  run.index = index;
  run.startedAt = std::chrono::steady_clock::now();
  try {
    // Each child runs -execute with this target's archive path, plus -snapshot and -report with
    // this target's JSON path, in the target's environment; its output goes to the target's .log
    // file.
    run.child = std::make_unique<platform::process::Child>(
        program_, std::vector<std::string>{"-execute", base + ".errors.zip", "-snapshot", "-report", base + ".json"},
        target.environment, base + ".log");
  } catch (const std::system_error& e) {
    TFleetTargetResult& r = results_[index];
    r.result = TFleetResult::NotStarted;
    // what() is the program's or the log's path and the system's reason.
    r.message = "не вдалося запустити оновлення цієї бази даних: " + std::string(e.what());
    r.ended = true;
    ++ended_;
    output_(TableLine(index));
    WriteSummary(false);
    return;
  }
  output_("Почато " + target.label + " (" + target.text + ")");
  running.push_back(std::move(run));
}

void TFleetRun::Collect(Running& run, bool interrupted) {
  const std::size_t index = run.index;
  TFleetTargetResult& r = results_[index];
  r.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.startedAt).count();
  r.exitCode = run.child->ExitCode();
  const std::string base = folder_ + "/" + targets_[index].label;
  // A missing or unreadable report leaves haveReport false and puts the cause in the message.
  bool haveReport = false;
  try {
    const TRunReport report = TRunReport::FromJson(platform::fs::ReadFile(base + ".json"));
    r.versionBefore = report.versionBefore;
    r.versionAfter = report.versionAfter;
    r.patchVersion = report.patchVersion;
    r.safetyNetFate = report.safetyNetFate;
    r.message = FirstLine(report.message);
    haveReport = true;
  } catch (const std::exception& e) {
    r.message = "звіту немає (" + shared::DescribeFileFailure(e) + ")";
  }
  const bool atPatchVersion = haveReport && !r.patchVersion.empty() && !r.versionAfter.empty() &&
                              CompareVersions(r.versionAfter, r.patchVersion) >= 0;
  // Any exit other than 2, including a negative code from a signal, counts as having possibly
  // changed the database; ExitCode relies on this to choose between 1 and 2.
  r.changedAnything = r.exitCode != 2;
  // A negative code means the child did not exit normally. The result is Interrupted if this run
  // signalled it, and Failed otherwise; the report's message is replaced.
  if (r.exitCode < 0) {
    r.result = interrupted ? TFleetResult::Interrupted : TFleetResult::Failed;
    r.message = (run.child->TermSignal() != 0
                     ? "процес завершено сигналом " + std::to_string(run.child->TermSignal())
                     : "процес завершився невідомо як") +
                "; знімок бази даних, якщо його зроблено, покаже команда -snapshots, повернути його — "
                "-snapshot-restore";
  } else if (r.exitCode == 0) {
    // Success counts as AlreadyDone only when the version did not change and is at or beyond the
    // patch. For example, before 5.2, after 5.2, patch 5.2 gives AlreadyDone, while before 5.1,
    // after 5.2 gives Done.
    r.result = r.versionBefore == r.versionAfter && atPatchVersion ? TFleetResult::AlreadyDone : TFleetResult::Done;
    r.message.clear();
  } else if (r.exitCode == 2 && !interrupted && haveReport && !r.versionBefore.empty() && !r.patchVersion.empty() &&
             CompareVersions(r.versionBefore, r.patchVersion) >= 0) {
    r.result = TFleetResult::AlreadyDone;
  } else if (interrupted) {
    r.result = TFleetResult::Interrupted;
  } else {
    r.result = r.exitCode == 2 ? TFleetResult::NotStarted : TFleetResult::Failed;
  }
  r.ended = true;
  ++ended_;
  output_(TableLine(index));
  WriteSummary(false);
}

std::string TFleetRun::TableLine(std::size_t index) const {
  const TFleetTargetResult& r = results_[index];
  char counter[32];
  // The counter shows ended_ at the moment of the call, so "[3/10]" means the third target to end,
  // not the target's position in the list.
  std::snprintf(counter, sizeof counter, "[%zu/%zu] ", ended_, targets_.size());
  std::string line = counter + targets_[index].label + "  ";
  if (!r.versionBefore.empty() || !r.versionAfter.empty())
    line += (r.versionBefore.empty() ? "?" : r.versionBefore) + " → " + (r.versionAfter.empty() ? "?" : r.versionAfter) +
            "  ";
  line += ResultWord(r.result);
  if (r.result == TFleetResult::Failed || r.result == TFleetResult::Interrupted) {
    // The fate of the snapshot is mentioned only for failed or interrupted targets.
    if (r.safetyNetFate == "restored") line += ", базу даних повернуто до знімка";
    if (r.safetyNetFate == "restore_incomplete") line += ", повернення до знімка не завершено";
  }
  if (r.durationMs > 0) line += "  " + Seconds(r.durationMs);
  if (!r.message.empty()) line += "  — " + r.message;
  if (r.result != TFleetResult::Done && r.result != TFleetResult::AlreadyDone && r.result != TFleetResult::Skipped)
    line += " (подробиці: " + targets_[index].label + ".log)";
  return line;
}

// Returns 0 only when every result is Done or AlreadyDone, which includes an empty list. Otherwise
// it returns 1 if any target may have changed its database, and 2 if none did.
int TFleetRun::ExitCode() const {
  bool allDone = true;
  bool anyStarted = false;
  for (const auto& r : results_) {
    allDone = allDone && (r.result == TFleetResult::Done || r.result == TFleetResult::AlreadyDone);
    anyStarted = anyStarted || r.changedAnything;
  }
  if (allDone) return 0;
  return anyStarted ? 1 : 2;
}

void TFleetRun::WriteSummary(bool finished) {
  Json targets = Json::array();
  Json counts = Json::object();
  // Every code starts at 0 so the counts object always lists all six.
  for (const TFleetResult kind : {TFleetResult::Done, TFleetResult::AlreadyDone, TFleetResult::Failed,
                                  TFleetResult::NotStarted, TFleetResult::Interrupted, TFleetResult::Skipped})
    counts[ResultCode(kind)] = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const TFleetTargetResult& r = results_[i];
    // A target that has started but not ended is "running" and is not counted under any code.
    const bool running = started_[i] && !r.ended;
    const std::string result = running ? "running" : ResultCode(r.result);
    if (!running) counts[result] = counts[result].get<int>() + 1;
    const std::string base = targets_[i].label;
    const bool ran = started_[i] && !running;
    targets.push_back({{"target", targets_[i].text},
                       {"label", targets_[i].label},
                       {"result", result},
                       {"exit_code", ran && r.exitCode >= 0 ? Json(r.exitCode) : Json(nullptr)},
                       {"version_before", r.versionBefore},
                       {"version_after", r.versionAfter},
                       {"duration_ms", r.durationMs},
                       {"safety_net_fate", r.safetyNetFate},
                       {"message", r.message},
                       {"report", ran ? Json(base + ".json") : Json(nullptr)},
                       {"log", started_[i] ? Json(base + ".log") : Json(nullptr)},
                       {"error_archive", ran && platform::fs::FileExists(folder_ + "/" + base + ".errors.zip")
                                             ? Json(base + ".errors.zip")
                                             : Json(nullptr)}});
  }
  Json j;
  j["format"] = "tarvix-fleet-report";
  j["format_version"] = 1;
  const auto& block = shared::GetVersionBlock();
  j["program"] = {{"name", "tarvix"}, {"version", block ? block->FileVersion : std::string()}};
  j["started_at"] = startedAt_;
  // Summaries written mid-run have a null finished_at and exit_code.
  j["finished_at"] = finished ? Json(ReportTime(std::chrono::system_clock::now())) : Json(nullptr);
  j["duration_ms"] = NowMs() - startedMs_;
  j["options"] = {{"parallel", options_.parallel}, {"canary", options_.canary}, {"keep_going", options_.keepGoing}};
  j["counts"] = counts;
  j["targets"] = targets;
  j["exit_code"] = finished ? Json(ExitCode()) : Json(nullptr);
  try {
    // The replace handler keeps invalid UTF-8 in a child's message from making dump throw. A write
    // failure is reported and the run carries on.
    platform::fs::WriteFile(folder_ + "/fleet.json", j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  } catch (const std::exception& e) {
    output_("Підсумок не збережено: " + shared::DescribeFileFailure(e));
  }
}

int TFleetRun::Run(const std::atomic<bool>& stop) {
  startedAt_ = ReportTime(std::chrono::system_clock::now());
  startedMs_ = NowMs();
  std::vector<Running> running;
  std::size_t next = 0;
  // The canary's targets first; the rest only once every one of them is at the patch's version.
  std::size_t limit = options_.canary > 0 ? std::min<std::size_t>(options_.canary, targets_.size()) : targets_.size();
  bool canaryPhase = limit < targets_.size();
  bool stopStarting = false;
  bool passedOn = false;
  WriteSummary(false);
  for (;;) {
    while (!stop && !stopStarting && next < limit && running.size() < static_cast<std::size_t>(options_.parallel))
      Start(next++, running);
    // passedOn makes the stop handling run once, so each running child gets SIGTERM a single time;
    // no new child starts once stop is set.
    if (stop && !passedOn) {
      passedOn = true;
      if (!running.empty())
        output_("Отримано сигнал завершення: нові бази даних не починаються, запущені оновлення скасовуються "
                "й повертаються до знімків.");
      for (Running& run : running) {
        run.signalled = true;
        run.child->Signal(SIGTERM);
      }
    }
    // i advances only when the current child is still running, because erase shifts the next one
    // into place.
    for (std::size_t i = 0; i < running.size();) {
      if (!running[i].child->Ended()) {
        ++i;
        continue;
      }
      Collect(running[i], running[i].signalled);
      const TFleetResult result = results_[running[i].index].result;
      // A canary that fails stops the rest whatever -keep-going says.
      if (result != TFleetResult::Done && result != TFleetResult::AlreadyDone && (!options_.keepGoing || canaryPhase) &&
          !stopStarting) {
        stopStarting = true;
        if (!canaryPhase) output_("Після невдачі нові бази даних не починаються (-keep-going продовжує з рештою).");
      }
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The loop ends when nothing is running and nothing more may start. A canary phase that ends
    // without a stop and without a failure raises the limit to every target and carries on.
    if (running.empty() && (stop || stopStarting || next >= limit)) {
      if (canaryPhase && !stop) {
        canaryPhase = false;
        if (stopStarting) {
          output_("Перші бази даних (-canary " + std::to_string(options_.canary) +
                  ") оновлено не всі: решта не починається.");
          break;
        }
        output_("Перші бази даних (-canary " + std::to_string(options_.canary) + ") оновлено: далі решта.");
        limit = targets_.size();
        continue;
      }
      break;
    }
    // Children are polled every 20 ms rather than waited on, so the stop flag is checked between
    // polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The final summary records the finish time and the exit code that Run returns.
  WriteSummary(true);
  return ExitCode();
}

}  // namespace tarvix
