#include "tarvix/cCMDPatchExecute.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "shared/backup/cBaseBackupRestore.h"
#include "shared/dataMain.h"
#include "tarvix/cCMDSnapshot.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/cPatchExecutor.h"
#include "tarvix/cRunReport.h"
#include "tarvix/cUpdatePatchHelpers.h"
#include "tarvix/cVerifierBinding.h"

namespace tarvix {

using shared::WriteConsoleLine;

namespace {

// Progress of an unattended run: each version directory and file as it starts, and the log.
class TConsolePatchView final : public IPatchView {
 public:
  void ShowStep(const std::string& caption, int /*value*/, int level) override {
    if (caption.empty()) return;
    if (level == 0) WriteConsoleLine("Каталог версії " + caption);
    if (level == 1) WriteConsoleLine("  " + caption);
  }
  // The backup's and the restore's steps.
  void ShowCaption(int level, const std::string& caption) override {
    if (caption.empty()) return;
    if (level == 0) WriteConsoleLine(caption);
    if (level == 1) WriteConsoleLine("  " + caption);
  }
  // Lines logged while preparing are shown together after the verdict, as the log text.
  void LogLineAdded(const std::string& line) override {
    if (live) shared::WriteConsoleText(line);
  }
  bool live = false;
};

// The program's session module, or one of the command's own when none exists (tests).
shared::TdmMain& SessionModule(std::unique_ptr<shared::TdmMain>& own) {
  if (shared::TdmMain* current = shared::TdmMain::Current()) return *current;
  own = std::make_unique<shared::TdmMain>();
  return *own;
}

struct ConsoleRun {
  ConsoleRun() { shared::ConsoleRunFlag = true; }
  ~ConsoleRun() { shared::ConsoleRunFlag = false; }
};

// SIGTERM, SIGINT and SIGHUP while the command runs: a logon under way gives up at once, a
// running statement is cancelled, and interrupted tells the command. Break() rather than the
// watcher's lasting wake descriptor: the session logs on again after a backup stopped by the
// signal, to put things back.
class TWatchedSession {
 public:
  explicit TWatchedSession(platform::db::Session& session)
      : session_(session), watcher_([this](int) {
          interrupted_ = true;
          session_.Break();
          // The checks run on the library's own connection.
          TVerifierBinding::CancelRunning();
        }) {}
  ~TWatchedSession() = default;
  TWatchedSession(const TWatchedSession&) = delete;
  TWatchedSession& operator=(const TWatchedSession&) = delete;

  bool Interrupted() const { return interrupted_; }
  const std::atomic<bool>& Flag() const { return interrupted_; }

 private:
  platform::db::Session& session_;
  std::atomic<bool> interrupted_{false};
  platform::process::SignalWatcher watcher_;
};

// Which server and database the run reaches, once a logon was tried.
void WriteTarget(platform::db::Session& session) {
  const std::string target = shared::DatabaseTargetText(session);
  if (!target.empty()) WriteConsoleLine(target);
}

}  // namespace

void TCMDPatchExecute::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Команда виконання оновлення.");
  WriteConsoleLine();
  WriteConsoleLine("Обов'язковий параметр \"ім'я файлу помилок\"!");
  WriteConsoleLine();
  WriteConsoleLine("Необов'язкові параметри після імені файлу помилок:");
  WriteConsoleLine(" -snapshot       перед оновленням буде зроблено знімок бази даних на тому ж сервері;");
  WriteConsoleLine("                 до кінця оновлення інші сеанси до неї не під'єднаються, а якщо оновлення");
  WriteConsoleLine("                 не вдасться, базу даних буде повернуто до знімка. Інші бази даних сервера");
  WriteConsoleLine("                 працюють як завжди. Роль має бути власником бази даних і мати CREATEDB.");
  WriteConsoleLine(" -keep-snapshot  знімок залишається і після успішного оновлення;");
  WriteConsoleLine(" -keep-failed    база даних після невдалого оновлення залишається під іншим іменем;");
  WriteConsoleLine(" -backup         перед оновленням буде створено резервну копію всього кластера (сервер");
  WriteConsoleLine("                 зупиняється), а якщо оновлення не вдасться, кластер буде відновлено з неї;");
  WriteConsoleLine("                 до кінця оновлення сервер працює лише для цієї програми (без TCP, на");
  WriteConsoleLine("                 окремому сокеті), інші програми до нього не під'єднаються.");
  WriteConsoleLine(" -report ФАЙЛ    звіт про запуск у форматі JSON (база даних, версії до і після, кожен каталог");
  WriteConsoleLine("                 версії й файл з часом і помилками, страховка, результат і код виходу).");
}

namespace {

const char* const kInterruptedBeforeRun =
    "Виконання оновлення перервано до початку змін: програма отримала сигнал завершення.";

// Leaves the run's error archive at target. Should that fail after all, the archive goes beside
// the temporary folder instead of with it, and the console names where it is.
void DeliverErrorArchive(TPatchWorkflow& workflow, const std::string& target, const std::string& shown) {
  try {
    workflow.WriteErrorArchiveTo(target, true);
    WriteConsoleLine("Файл помилок збережено в " + shown);
    return;
  } catch (const std::exception& e) {
    WriteConsoleLine("Файл помилок не збережено в " + shown + ": " + shared::DescribeFileFailure(e));
  }
  const std::string kept = platform::fs::TempRoot() + "/tarvix-errors-" + TUpdateUtils::NewGuidString() + ".zip";
  try {
    workflow.WriteErrorArchiveTo(kept, false);
    WriteConsoleLine("Файл помилок збережено в " + kept);
  } catch (const std::exception& e) {
    WriteConsoleLine("Файл помилок втрачено: " + shared::DescribeFileFailure(e));
  }
}

// The run from preparation to the error archive. SIGTERM and SIGINT cancel the running
// statement and stop the algorithm, which rolls back; the workflow (and with it the temporary
// folder) is gone when this returns. waitForEnter asks the caller to keep the console open.
struct TSafetyNet {
  bool clusterBackup = false;
  bool snapshot = false;
  bool keepSnapshot = false;
  bool keepFailed = false;
  std::string reportFile;
};

// The run's report, when asked for; its own failure is said and changes no exit code. A plan
// gives the directories and files a run would start, in order.
void DeliverReport(const std::string& path, TPatchWorkflow* workflow, const TRunFacts& facts,
                   std::vector<TReportDirectory>* planned = nullptr) {
  if (path.empty()) return;
  const std::string shown = PrintableName(path);
  try {
    TRunReport report;
    if (workflow != nullptr) {
      report = ComposeRunReport(*workflow, facts);
      if (planned != nullptr) {
        report.directories = std::move(*planned);
        if (!report.directories.empty()) report.versionAfter = report.directories.back().version;
      }
    } else {
      report.kind = facts.kind;
      report.outcome = facts.interrupted ? "interrupted" : "not_started";
      report.exitCode = facts.exitCode;
      report.message = facts.message;
      report.startedAt = report.finishedAt = ReportTime(std::chrono::system_clock::now());
    }
    WriteReportFile(path, report);
    WriteConsoleLine("Звіт про запуск збережено в " + shown);
  } catch (const std::exception& e) {
    WriteConsoleLine("Звіт про запуск не збережено в " + shown + ": " + shared::DescribeFileFailure(e));
  }
}

int RunWatched(shared::TdmMain& dmMain, const std::string& target, const TSafetyNet& net, bool& waitForEnter) {
  TRunFacts facts;
  facts.safetyNet = net.snapshot ? "snapshot" : net.clusterBackup ? "cluster_backup" : "none";
  std::string shown = target;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(target, ec);
  if (!ec) shown = absolute.lexically_normal().string();
  // A newline or a control character in the path must not start a line of its own.
  shown = PrintableName(shown);

  TWatchedSession watch(dmMain.Session());
  const std::atomic<bool>& interrupted = watch.Flag();

  TConsolePatchView view;
  std::unique_ptr<TPatchWorkflow> workflow;
  bool prepared = false;
  std::string failure;
  try {
    workflow = std::make_unique<TPatchWorkflow>(dmMain, &view);
    workflow->SetCancelQuery([&interrupted] { return interrupted.load(); });
    workflow->SetReportedErrorFile(shown);
    prepared = workflow->Prepare(true);
  } catch (const std::exception& e) {
    // Payloads or a settings file that cannot be read stop the run before anything changes.
    failure = e.what();
  }
  WriteTarget(dmMain.Session());
  if (interrupted) {
    WriteConsoleLine(kInterruptedBeforeRun);
    facts.interrupted = true;
    facts.exitCode = kExitNotStarted;
    facts.message = kInterruptedBeforeRun;
    DeliverReport(net.reportFile, workflow.get(), facts);
    if (workflow) {
      try {
        // Support learns why the run stopped; a logon cut short has said so in its Error.txt already.
        if (!workflow->HasErrorArchive())
          workflow->SaveLog("Error.txt", std::string(kInterruptedBeforeRun) + "\r\n" + workflow->GetLogText());
      } catch (const std::exception& e) {
        WriteConsoleLine("Файл помилок не створено: " + shared::DescribeFileFailure(e));
      }
      if (workflow->HasErrorArchive()) DeliverErrorArchive(*workflow, target, shown);
    }
    return kExitNotStarted;
  }
  if (!prepared) {
    WriteConsoleLine("Виконання оновлення неможливе.");
    if (workflow) shared::WriteConsoleText(workflow->GetLogText());
    if (!failure.empty()) shared::WriteConsoleText(failure);
    facts.exitCode = kExitNotStarted;
    facts.message = "Виконання оновлення неможливе.\n" + (workflow ? workflow->GetLogText() : std::string()) + failure;
    DeliverReport(net.reportFile, workflow.get(), facts);
    // A refused logon keeps its reason for support.
    if (workflow && workflow->HasErrorArchive())
      DeliverErrorArchive(*workflow, target, shown);
    waitForEnter = true;
    return kExitNotStarted;
  }

  shared::WriteConsoleText(workflow->GetLogText());
  view.live = true;
  if (net.snapshot) {
    workflow->UseSnapshot(net.keepSnapshot, net.keepFailed);
    workflow->SetBackupMode(true);
  } else if (net.clusterBackup) {
    // Nobody picks another file here: a backup that is not ready stops the run.
    workflow->UseSilentBackup();
    workflow->SetBackupMode(true);
  } else {
    workflow->SetBackupMode(false);
    WriteConsoleLine("Резервну копію бази даних не створено: консольний запуск працює без резервного копіювання.");
  }
  // The exit code tells how far the run got; an error that ends it is shown, not passed on, so
  // that it cannot turn "could not start" into "failed".
  try {
    workflow->Execute();
  } catch (const std::exception& e) {
    if (workflow->Outcome() != TRunOutcome::Failed) shared::WriteConsoleText(e.what());
  }

  int exitCode = kExitNotStarted;
  switch (workflow->Outcome()) {
    case TRunOutcome::Succeeded:
      exitCode = kExitSucceeded;
      break;
    case TRunOutcome::Failed:
      if (workflow->Restored() && workflow->Backup().IsSnapshot()) {
        std::string version;
        try {
          version = " База даних на версії " + workflow->RunnerPath()->CurrentVersion() + ".";
        } catch (const std::exception&) {
        }
        WriteConsoleLine(
            "Модифікація пройшла з помилками: базу даних повернуто до знімка, зробленого перед оновленням." + version);
      } else if (workflow->Restored()) {
        std::string version;
        try {
          // Read anew: the restored database says which version it holds.
          version = " База даних на версії " + workflow->RunnerPath()->CurrentVersion() + ".";
        } catch (const std::exception&) {
        }
        WriteConsoleLine(
            "Модифікація пройшла з помилками: базу даних відновлено з резервної копії, зробленої перед "
            "оновленням." +
            version);
      } else if (workflow->Backup().RestoreIncomplete()) {
        WriteConsoleLine(
            "Модифікація пройшла з помилками, а відновлення бази даних з резервної копії не завершено: сервер БД "
            "не запущено, резервну копію збережено (як завершити відновлення, сказано вище).");
      } else {
        if (workflow->NothingToRestore()) {
          WriteConsoleLine("Відновлення не знадобилося: жоден каталог версії не завершився.");
        } else if (workflow->BackupMade()) {
          WriteConsoleLine(workflow->Backup().IsSnapshot() ? "Базу даних до знімка не повернуто."
                                                           : "Базу даних з резервної копії не відновлено.");
        }
        // Version directories commit one by one; the failed one left nothing behind.
        WriteConsoleLine(
            "Модифікація пройшла з помилками: каталог версії, що не завершився, відкочено повністю. "
            "База даних залишилась на версії " +
            workflow->VersionAfterRun() + ".");
      }
      exitCode = kExitFailed;
      break;
    default:
      if (interrupted) WriteConsoleLine(kInterruptedBeforeRun);
  }
  facts.exitCode = exitCode;
  facts.interrupted = interrupted.load();
  switch (workflow->Outcome()) {
    case TRunOutcome::Succeeded:
      facts.message = "Модифікація успішно виконана.\r\n" + workflow->RunSummary();
      break;
    case TRunOutcome::Failed:
      facts.message = workflow->StatusText() + "\r\n" + workflow->RunSummary();
      break;
    default:
      facts.message = workflow->GetLogText();
  }
  DeliverReport(net.reportFile, workflow.get(), facts);
  try {
    // A run stopped before its first log (other sessions, the checks) still tells support why.
    if (!workflow->HasErrorArchive()) {
      workflow->SaveLog("Error.txt", workflow->GetLogText());
    }
  } catch (const std::exception& e) {
    WriteConsoleLine("Файл помилок не створено: " + shared::DescribeFileFailure(e));
  }
  if (workflow->HasErrorArchive()) DeliverErrorArchive(*workflow, target, shown);
  return exitCode;
}

}  // namespace

void TCMDPatchExecute::Execute() {
  ConsoleRun consoleRun;
  const std::string target = shared::ParamStr(2);
  if (target.empty()) {
    WriteConsoleLine("Не вказано обов'язковий параметр \"ім'я файлу помилок\"!");
    shared::PromptForEnter();
    SetExitCode(kExitNotStarted);
    return;
  }
  // Found out before the logon, not after an update whose error list would have nowhere to go.
  const std::string refusal = TUpdateUtils::OutputFileRefusal(target);
  if (!refusal.empty()) {
    WriteConsoleLine("Неможливо записати файл помилок " + PrintableName(target) + ": " + refusal + ".");
    WriteConsoleLine("Виконання оновлення неможливе.");
    shared::PromptForEnter();
    SetExitCode(kExitNotStarted);
    return;
  }

  TSafetyNet net;
  for (int i = 3; !shared::ParamStr(i).empty(); ++i) {
    if (IsCommand(i, "backup")) {
      net.clusterBackup = true;
    } else if (IsCommand(i, "snapshot")) {
      net.snapshot = true;
    } else if (IsCommand(i, "keep-snapshot")) {
      net.keepSnapshot = true;
    } else if (IsCommand(i, "keep-failed")) {
      net.keepFailed = true;
    } else if (IsCommand(i, "report")) {
      if (shared::ParamStr(i + 1).empty()) {
        WriteConsoleLine("Після -report вкажіть ім'я файлу звіту.");
        SetExitCode(kExitNotStarted);
        return;
      }
      net.reportFile = shared::ParamStr(++i);
      if (const std::string problem = TUpdateUtils::OutputFileRefusal(net.reportFile); !problem.empty()) {
        WriteConsoleLine("Неможливо записати звіт " + PrintableName(net.reportFile) + ": " + problem + ".");
        WriteConsoleLine("Виконання оновлення неможливе.");
        SetExitCode(kExitNotStarted);
        return;
      }
    } else {
      WriteConsoleLine("Невідомий параметр " + shared::ParamStr(i) + ". Перелік параметрів: -help execute.");
      SetExitCode(kExitNotStarted);
      return;
    }
  }
  if (net.clusterBackup && net.snapshot) {
    WriteConsoleLine("Параметри -backup і -snapshot разом не вживаються: оберіть одну страховку.");
    SetExitCode(kExitNotStarted);
    return;
  }
  if ((net.keepSnapshot || net.keepFailed) && !net.snapshot) {
    WriteConsoleLine("Параметри -keep-snapshot і -keep-failed діють лише разом з -snapshot.");
    SetExitCode(kExitNotStarted);
    return;
  }

  std::unique_ptr<shared::TdmMain> ownModule;
  bool waitForEnter = false;
  SetExitCode(RunWatched(SessionModule(ownModule), target, net, waitForEnter));
  if (waitForEnter) {
    shared::PromptForEnter();
  }
}

void TCMDPatchPlan::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Перелік каталогів версій, груп і файлів у порядку виконання; база даних не змінюється.");
  WriteConsoleLine();
  WriteConsoleLine("Необов'язковий параметр:");
  WriteConsoleLine(" -report ФАЙЛ    той самий перелік у форматі звіту про запуск (JSON).");
}

void TCMDPatchPlan::Execute() {
  ConsoleRun consoleRun;
  std::string reportFile;
  for (int i = 2; !shared::ParamStr(i).empty(); ++i) {
    if (IsCommand(i, "report") && !shared::ParamStr(i + 1).empty()) {
      reportFile = shared::ParamStr(++i);
      if (const std::string problem = TUpdateUtils::OutputFileRefusal(reportFile); !problem.empty()) {
        WriteConsoleLine("Неможливо записати звіт " + PrintableName(reportFile) + ": " + problem + ".");
        SetExitCode(kExitNotStarted);
        return;
      }
    } else {
      WriteConsoleLine("Невідомий параметр " + shared::ParamStr(i) + ". Перелік параметрів: -help plan.");
      SetExitCode(kExitNotStarted);
      return;
    }
  }
  TRunFacts facts;
  facts.kind = "plan";
  std::unique_ptr<shared::TdmMain> ownModule;
  shared::TdmMain& dmMain = SessionModule(ownModule);
  TWatchedSession watch(dmMain.Session());
  TConsolePatchView view;
  std::unique_ptr<TPatchWorkflow> workflow;
  try {
    workflow = std::make_unique<TPatchWorkflow>(dmMain, &view);
    const bool prepared = workflow->Prepare(true);
    WriteTarget(dmMain.Session());
    if (watch.Interrupted()) {
      WriteConsoleLine("Перелік дій оновлення перервано: програма отримала сигнал завершення.");
      facts.exitCode = kExitNotStarted;
      facts.interrupted = true;
      DeliverReport(reportFile, workflow.get(), facts);
      SetExitCode(kExitNotStarted);
      return;
    }
    if (!prepared) {
      WriteConsoleLine("Виконання оновлення неможливе.");
      shared::WriteConsoleText(workflow->GetLogText());
      facts.exitCode = kExitNotStarted;
      facts.message = workflow->GetLogText();
      DeliverReport(reportFile, workflow.get(), facts);
      SetExitCode(kExitNotStarted);
      return;
    }
    shared::WriteConsoleText(workflow->GetLogText());
    TcRunnerPath& runner = *workflow->RunnerPath();
    WriteConsoleLine("Встановлена версія: " + runner.CurrentVersion());
    WriteConsoleLine("Цільова версія: " + runner.TargetVersion());
    // The listing is still useful while another session blocks the update itself.
    const bool onlySession = runner.IsOnlySession();
    if (!onlySession) WriteConsoleLine("До сервера існує з'єднання з іншої програми.");

    auto& algorithm = dynamic_cast<TcAlgorithmPatch&>(runner.Algorithm());
    algorithm.ReadAlgorithm();
    const TVersionDirList& dirs = algorithm.ParseVersionDirs();
    if (dirs.empty()) WriteConsoleLine("Немає каталогів версій, новіших за встановлену версію.");
    std::vector<TReportDirectory> planned;
    for (const auto& [dirName, container] : dirs) {
      WriteConsoleLine("Каталог версії " + dirName + " -> " + VersionOfDirectory(dirName));
      planned.push_back({dirName, VersionOfDirectory(dirName), "", 0, "planned", {}});
      IPriorIterator& iterator = container->GetIterator();
      std::string groupName;
      const TFileList* files = nullptr;
      std::string key = iterator.First(groupName, files);
      const auto order = container->GroupOrder();
      for (std::size_t group = 0; !key.empty(); ++group) {
        const int priority = group < order.size() ? order[group].second : 0;
        WriteConsoleLine("  Група " + groupName + " (пріоритет " + std::to_string(priority) + ")");
        for (const auto& file : *files) {
          WriteConsoleLine("    " + algorithm.EntryName(file.second));
          std::string name = algorithm.EntryName(file.second);
          std::replace(name.begin(), name.end(), '\\', '/');  // as a run's report names it
          planned.back().files.push_back({name, "", 0, {}});
        }
        std::string nextKey;
        if (!iterator.Next(key, groupName, files, nextKey)) break;
        key = nextKey;
      }
    }
    for (const std::string& warning : algorithm.ParseWarnings()) shared::WriteConsoleText(warning);
    SetExitCode(onlySession ? kExitSucceeded : kExitNotStarted);
    if (!reportFile.empty()) {
      facts.exitCode = onlySession ? kExitSucceeded : kExitNotStarted;
      facts.message = onlySession ? "" : "До сервера існує з'єднання з іншої програми.";
      DeliverReport(reportFile, workflow.get(), facts, &planned);
    }
  } catch (const std::exception& e) {
    facts.exitCode = kExitNotStarted;
    facts.interrupted = watch.Interrupted();
    if (watch.Interrupted()) {
      WriteConsoleLine("Перелік дій оновлення перервано: програма отримала сигнал завершення.");
      DeliverReport(reportFile, workflow.get(), facts);
      SetExitCode(kExitNotStarted);
      return;
    }
    WriteConsoleLine("Виконання оновлення неможливе.");
    shared::WriteConsoleText(e.what());
    facts.message = e.what();
    DeliverReport(reportFile, workflow.get(), facts);
    SetExitCode(kExitNotStarted);
  }
}

}  // namespace tarvix
