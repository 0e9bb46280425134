#include "tarvix/cPatchExecutor.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "platform/zip_archive.h"
#include "shared/backup/cBaseBackupRestore.h"
#include "shared/backup/cDBInformation.h"
#include "shared/cCMDCommands.h"
#include "shared/cExternalLogon.h"
#include "shared/dataMain.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "shared/uByteSize.h"
#include "tarvix/cAlgorithmPatch.h"
#include "tarvix/cCMDSnapshot.h"
#include "tarvix/cSilentBackupHelper.h"
#include "tarvix/cSnapshotBackupHelper.h"
#include "tarvix/cTVXExecutor.h"
#include "tarvix/cUpdatePatchHelpers.h"
#include "tarvix/cVerifierBinding.h"

namespace tarvix {

using shared::Buttons;
using shared::ShowMessageDlg;
using shared::TMsgDlgButtonKind;
using shared::TMsgDlgKind;

namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

void ErrorBox(const std::string& text) { ShowMessageDlg(text, TMsgDlgKind::Error, Buttons({TMsgDlgButtonKind::OK})); }

const char* const kServerKey = "SOFTWARE\\Oltiva\\InstalledComponents\\SERVER";
const char* const kServerRaxKey = "SOFTWARE\\Oltiva\\InstalledComponents\\SERVER_RAX";
const char* const kInterrupted = "Виконання оновлення перервано: програма отримала сигнал завершення.";
const char* const kCancelTooLate =
    "Скасування надійшло, коли всі каталоги версій уже було зафіксовано: оновлення виконано повністю.";
const char* const kCancelledByOperator =
    "Виконання оновлення скасовано: каталог версії, що виконувався, відкочено повністю.";
const char* const kBackupCancelled =
    "Створення резервної копії скасовано: оновлення не розпочато, сервер запущено знову, база даних не змінилась.";

// The archive names its folders with "\"; an operator reads "/".
std::string Slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// What the server said about a failed entry of the run's error list: its "Error at line N:
// SQLSTATE: message" with the DETAIL and HINT after it as "рядок N: SQLSTATE: message ...",
// else the entry's last line (a failure of the engine's own).
std::string FailureReason(const std::string& entry) {
  const TReportFailure failure = ReportFailureOf(entry);
  if (failure.line == 0) {
    const std::vector<std::string> lines = EntryLines(entry);
    return lines.empty() ? std::string() : lines.back();
  }
  std::string reason = "рядок " + std::to_string(failure.line) + ": " +
                       (failure.sqlState.empty() ? std::string() : failure.sqlState + ": ") + failure.message;
  for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at + 2))
    reason.replace(at, 1, "\r\n");
  return reason;
}

std::size_t ErrorCount() {
  const TcOraScript* component = TcOraScript::Existing();
  return component != nullptr ? component->Errors().size() : 0;
}

}  // namespace

std::string DescribeSessions(const std::vector<TClusterSession>& sessions, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < sessions.size() && i < limit; ++i) {
    const TClusterSession& s = sessions[i];
    std::string details;
    for (const auto& [value, label] : {std::pair{&s.user, "користувач "}, std::pair{&s.program, "програма "},
                                       std::pair{&s.address, "адреса "}, std::pair{&s.database, "база "}}) {
      if (!value->empty()) details += (details.empty() ? "" : ", ") + std::string(label) + *value;
    }
    text += (i > 0 ? "; pid " : "pid ") + s.pid + (details.empty() ? "" : " (" + details + ")");
  }
  if (sessions.size() > limit) text += "; і ще " + std::to_string(sessions.size() - limit);
  return text;
}

std::string ErrorArchiveEntryName(const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &local);
  return stamp + name;
}

TPatchWorkflow::TPatchWorkflow(shared::TdmMain& dmMain, IPatchView* view, LoadResource loadResource)
    : dmMain_(dmMain), connection_(dmMain), view_(view != nullptr ? view : &noView_) {
  backupMode_ = !shared::TCustomCMDCommand::IsCommand(1, "fast") && !shared::TCustomCMDCommand::IsCommand(1, "execute");
  if (!loadResource) loadResource = &TUpdateUtils::LoadResource;

  tempFolder_.path = TUpdateUtils::CreateTempFolder();
  platform::fs::WriteFile(tempFolder_.path + "patch.pdt", loadResource("Patch"));
  params_.LoadFromText(loadResource("PatchParams"), "Form");
  shared::SetApplicationTitle(params_.FormCaption());
  dmMain_.Session().SetLogon(params_.SchemeLogin(), params_.SchemePassword(), "");
  TcOraScript::Instance().Bind(dmMain_.Session());
  extract_ = std::make_unique<platform::zip::Reader>();
  ownVerifier_ = std::make_unique<TVerifierBinding>(
      tempFolder_.path,
      [loadResource](const std::string& resource, const std::string& file) {
        platform::fs::WriteFile(file, loadResource(resource));
      },
      dmMain_.Session());
  verifier_ = ownVerifier_.get();
  // Last, so that a throwing constructor leaves no handler behind. Without it a statement
  // stuck behind another session's lock looks like a hung update.
  dmMain_.Session().SetWaitNotice([this](const std::string& text) { AddLogLine(text); });
}

TPatchWorkflow::TempFolderOwner::~TempFolderOwner() {
  if (path.empty()) return;
  if (keep.empty()) {
    TUpdateUtils::RemoveTempFolder(path);
    return;
  }
  // The kept file stays where the messages and the restore's marker name it; the rest goes.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    if (entry.path().string() != keep) std::filesystem::remove_all(entry.path(), ec);
}

TPatchWorkflow::~TPatchWorkflow() {
  dmMain_.Session().SetWaitNotice({});  // the session module outlives the window's log
  runnerPath_.reset();
  extract_.reset();
}

// --- IPatchExecutor ---

IPatchBackup& TPatchWorkflow::UseSilentBackup(std::function<std::string(const std::string& current)> chooseFile) {
  SetBackup(nullptr);
  ownBackup_.reset();
  if (chooseFile) {
    // The reasons come first, in one box, then the choice of another file.
    chooseFile = [this, choose = std::move(chooseFile)](const std::string& current) {
      FlushHeldErrors();
      std::string chosen = choose(current);
      backupFileDeclined_ = chosen.empty();
      return chosen;
    };
  }
  ownBackup_ = std::make_unique<TSilentBackupHelper>(dmMain_.Session(), tempFolder_.path, this, this, this,
                                                     std::move(chooseFile));
  SetBackup(ownBackup_.get());
  return *ownBackup_;
}

IPatchBackup& TPatchWorkflow::UseSnapshot(bool keepSnapshot, bool keepFailed) {
  SetBackup(nullptr);
  ownBackup_.reset();
  TSnapshotChoice choice;
  choice.keepSnapshot = keepSnapshot;
  choice.keepFailed = keepFailed;
  ownBackup_ = std::make_unique<TSnapshotBackupHelper>(
      dmMain_.Session(), this, choice, [this] { return runnerPath_ ? runnerPath_->CurrentVersion() : std::string(); });
  SetBackup(ownBackup_.get());
  return *ownBackup_;
}

bool TPatchWorkflow::SetBackupMode(bool mode) {
  backupMode_ = mode;
  return backupMode_;
}

std::string TPatchWorkflow::GetLogText() {
  std::string text;
  for (const std::string& line : logLines_) text += line + "\r\n";
  return text;
}

bool TPatchWorkflow::HasErrors() { return runnerPath_ != nullptr && runnerPath_->HasErrors(); }

std::string TPatchWorkflow::ReplacePlaceholders(std::string text) const {
  ReplaceAll(text, "%PROG_NAME%", params_.ProgName());
  if (runnerPath_) ReplaceAll(text, "%NEXT_VERSION%", runnerPath_->TargetVersion());
  return text;
}

bool TPatchWorkflow::Prepare(bool silent) {
  bool cancelled = false;
  const bool connected = (silent || !interactiveOpen_) ? Connect() : interactiveOpen_(cancelled);
  logonCancelled_ = cancelled;
  if (connected) {
    // The console names the target itself; the window's log must say it too.
    if (!silent) {
      if (const std::string target = shared::DatabaseTargetText(dmMain_.Session()); !target.empty()) AddLogLine(target);
    }
    if (!runnerPath_) {
      runnerPath_ = std::make_unique<TcRunnerPath>(extract_.get(), tempFolder_.path + "patch.pdt",
                                                   params_.PackagePassword(), this, this);
    }
    return CheckReady();
  }
  std::string text =
      "Неможливо встановити з'єднання з БД зверніться до адміністратора.\r\n\r\nМожливі причини проблеми: \r\n"
      "  - сервіс БД призупинено або він працює некоректно\r\n"
      "  - сервер БД не використовується для обслуговування %PROG_NAME%.";
  ReplaceAll(text, "%PROG_NAME%", params_.ProgName());
  // A database an interrupted snapshot run left closed takes no logon: say what puts it right.
  // Asked only then, so that an unreachable server is not waited for twice.
  if (connectFailure_.find("is not currently accepting connections") != std::string::npos) {
    if (const std::string hint = InterruptedSnapshotHint(dmMain_.Session()); !hint.empty()) text += "\r\n\r\n" + hint;
  }
  if (!silent && !cancelled) ErrorBox(text);
  // Support needs the server's own words (wrong password, no server), never the password.
  std::string reason = connectFailure_;
  if (!params_.SchemePassword().empty()) ReplaceAll(reason, params_.SchemePassword(), "***");
  // Only what a server said is its answer; libpq's own refusals (no such service, no route) are not.
  const bool fromServer = reason.find("FATAL:") != std::string::npos || reason.find("ERROR:") != std::string::npos;
  if (!reason.empty()) text += std::string("\r\n\r\n") + (fromServer ? "Відповідь сервера: " : "Причина: ") + reason;
  // Nobody sees a box in a silent start: the log carries the reason to the console.
  if (silent) AddLogLine(text);
  SaveLog("Error.txt", text);
  return false;
}

bool TPatchWorkflow::CheckReady() {
  shared::Assert(runnerPath_ != nullptr, "TPatchWorkflow.CheckReady: no runner path\r\n");
  bool ready = false;
  try {
    ready = runnerPath_->CheckConditions();
  } catch (const EVersionUnreadable& e) {
    // As a refused logon: said once, and kept for support with the server's own words.
    std::string text = std::string(e.what()) + "\r\nОновлення не починалося, базу даних не змінено.";
    if (!params_.SchemePassword().empty()) ReplaceAll(text, params_.SchemePassword(), "***");
    view_->ExecuteEnabled(false);
    ShowStatus(text);  // and into the log, which a console prints
    if (!shared::ConsoleRunFlag) ErrorBox(text);
    SaveLog("Error.txt", text);
    return false;
  }
  view_->ExecuteEnabled(ready);
  if (ready) {
    ShowStatus(ReplacePlaceholders("Все готово для оновлення %PROG_NAME% до версії %NEXT_VERSION%"));
  } else {
    ShowStatus(ReplacePlaceholders(runnerPath_->LastMessage()));
  }
  return ready;
}

void TPatchWorkflow::RunStage(TRunStage stage, const std::function<void()>& step) {
  view_->ExecuteEnabled(false);
  stage_ = stage;
  view_->StageStarted(stage);
  // The status line names the stage from its first moment; the update's ticks follow it.
  const bool snapshot = backup_->IsSnapshot();
  statusText_ = stage == TRunStage::Backup ? (snapshot ? "Створення знімка бази даних…" : "Створення резервної копії…")
                : stage == TRunStage::Restore
                    ? (snapshot ? "Повернення знімка бази даних…" : "Відновлення з резервної копії…")
                    : "Оновлення…";
  view_->StatusChanged(statusText_);
  struct Finished {
    TPatchWorkflow* workflow;
    ~Finished() {
      workflow->stage_ = TRunStage::None;
      workflow->view_->StageFinished();
    }
  } finished{this};
  step();
}

void TPatchWorkflow::FlushHeldErrors() {
  if (heldErrors_.empty()) return;
  std::string text;
  for (const std::string& error : heldErrors_) {
    if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    text += error;
    AddLogLine(error);
  }
  heldErrors_.clear();
  // On a console the log lines above are the report.
  if (!shared::ConsoleRunFlag) ErrorBox("Операцію перервано. \r\n" + text);
}

bool TPatchWorkflow::PrepareBackup() {
  backupFileDeclined_ = false;
  holdErrors_ = true;
  bool ready = false;
  try {
    ready = backup_->PrepareBackup();
  } catch (...) {
    holdErrors_ = false;
    FlushHeldErrors();
    throw;
  }
  holdErrors_ = false;
  FlushHeldErrors();
  if (ready) return true;
  if (!backupFileDeclined_) return false;
  if (AskQuestion("Резервну копію не буде створено, і після невдалого оновлення базу даних не буде відновлено.\r\n"
                  "Продовжити оновлення без резервної копії?") != shared::mrYes) {
    return false;
  }
  SetBackupMode(false);
  AddLogLine("Оновлення продовжено без резервної копії за рішенням оператора.");
  return true;
}

bool TPatchWorkflow::IsCancelled() {
  if (cancelQuery_ && cancelQuery_()) return true;
  return operatorCancel_ && stage_ != TRunStage::Restore;
}

bool TPatchWorkflow::RequestCancel() {
  if (stage_ == TRunStage::Restore) return false;
  operatorCancel_ = true;
  // The statement running now fails at once; the algorithm then rolls its directory back.
  if (stage_ == TRunStage::Update) dmMain_.Session().Break();
  if (verifier_ != nullptr) verifier_->Cancel();
  return true;
}

void TPatchWorkflow::NoteFailure() {
  const std::size_t errors = ErrorCount();
  if (errors > errorsAtStep_) {
    const auto& list = TcOraScript::Existing()->Errors();
    for (std::size_t i = errorsAtStep_; i < errors && i < list.size(); ++i) {
      // The rollback's own note is no failure of a file: the directory's outcome says it.
      if (list[i].rfind(TcAlgorithmPatch::kRollbackFailed, 0) == 0 ||
          list[i].rfind(TcAlgorithmPatch::kRollbackCancelled, 0) == 0)
        continue;
      timeline_.AddFailure(list[i]);
    }
  }
  if (errors > errorsAtStep_ && failedDirectory_.empty() && !currentDirectory_.empty()) {
    failedDirectory_ = currentDirectory_;
    failedFile_ = currentFile_;
    failedReason_ = FailureReason(TcOraScript::Existing()->Errors()[errorsAtStep_]);
  }
  errorsAtStep_ = errors;
}

std::string TPatchWorkflow::VersionAfterRun() {
  if (runnerPath_ == nullptr) return {};
  try {
    if (!restored_) {
      if (const auto* algorithm = dynamic_cast<const TcAlgorithmPatch*>(&runnerPath_->Algorithm())) {
        if (!algorithm->InstalledVersion().empty()) return algorithm->InstalledVersion();
      }
    }
    return runnerPath_->CurrentVersion();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<TClusterSession> TPatchWorkflow::OtherSessions(const std::string& user) {
  std::vector<TClusterSession> sessions;
  platform::db::Session& session = dmMain_.Session();
  if (!session.IsConnected()) return sessions;
  try {
    platform::db::Query(session, "select pg_stat_clear_snapshot()").Execute();
    for (const shared::TServerSession& s : shared::ReadSessionsToCut(session)) {
      if (!user.empty() && !platform::encoding::EqualsIgnoreCaseUtf8(s.user, user)) continue;
      sessions.push_back({std::to_string(s.pid), s.user, s.program, s.address, s.database});
    }
    session.Rollback();
  } catch (const std::exception&) {
    // Who is connected only informs the question; the stop itself does not depend on it.
    try {
      session.Rollback();
    } catch (const std::exception&) {
    }
  }
  return sessions;
}

std::string TPatchWorkflow::ServerStopQuestion() {
  if (backup_->IsSnapshot()) {
    const std::string database = dmMain_.Session().LogonTarget().database;
    std::string text = "Перед оновленням буде зроблено знімок бази даних \"" + database +
                       "\" на тому ж сервері. До кінця оновлення (разом із поверненням знімка після невдачі) до "
                       "цієї бази даних не зможе під'єднатися ніхто, крім програми оновлення; інші бази даних "
                       "сервера працюють як завжди, сервер не зупиняється.\r\n";
    std::vector<TClusterSession> here;
    for (TClusterSession& s : OtherSessions())
      if (s.database == database) here.push_back(std::move(s));
    if (!here.empty()) text += "До цієї бази даних під'єднані: " + DescribeSessions(here) + ".\r\n";
    return text + "\r\nПродовжити?";
  }
  std::string databases;
  try {
    platform::db::Query query(dmMain_.Session(),
                              "select coalesce(string_agg(datname, ', ' order by datname), '') as names "
                              "from pg_database where datallowconn");
    query.Execute();
    if (query.RowCount() == 1) databases = query.Field(0, "NAMES").AsString();
    dmMain_.Session().Rollback();
  } catch (const std::exception&) {
  }
  std::string text =
      "Перед оновленням буде створено резервну копію: сервер PostgreSQL буде зупинено, і всі його "
      "бази даних" +
      (databases.empty() ? std::string() : " (" + databases + ")") +
      " будуть недоступні всім іншим програмам до кінця оновлення: після копіювання сервер працює лише для "
      "програми оновлення, а якщо оновлення не вдасться, весь кластер (усі бази даних) буде повернуто до стану на "
      "момент копіювання, і тільки потім сервер знову стане доступним для всіх.\r\n";
  const std::vector<TClusterSession> sessions = OtherSessions();
  if (sessions.empty()) {
    text += "Інших з'єднань із сервером немає.\r\n";
  } else {
    text +=
        "Буде розірвано з'єднань: " + std::to_string(sessions.size()) + " — " + DescribeSessions(sessions) + ".\r\n";
  }
  if (auto* helper = dynamic_cast<TSilentBackupHelper*>(backup_)) {
    text += "Резервну копію буде записано у файл " + helper->FileName();
    const std::int64_t sizeMB = helper->BackupObject().SizeMB();
    if (sizeMB > 0) {
      text += "; дані кластера займають " + shared::FormatByteSize(static_cast<std::uint64_t>(sizeMB) << 20) +
              ", архів буде меншим";
    }
    text += ".\r\n";
  }
  return text + "\r\nЗупинити сервер і продовжити?";
}

void TPatchWorkflow::Execute() {
  outcome_ = TRunOutcome::NotStarted;
  backupMade_ = false;
  restored_ = false;
  operatorCancel_ = false;
  failedDirectory_.clear();
  failedFile_.clear();
  failedReason_.clear();
  currentDirectory_.clear();
  currentFile_.clear();
  timeline_.Clear();
  backupFate_.clear();
  shared::Assert(runnerPath_ != nullptr, "TPatchWorkflow.Execute: no runner path\r\n");
  if (!PrepareBackup()) return;
  struct ReleaseAtEnd {
    IPatchBackup* backup;
    ~ReleaseAtEnd() { backup->ReleaseCluster(); }
  } releaseAtEnd{backup_};
  if (!runnerPath_->IsOnlySession()) {
    std::string text =
        "До сервера існує з'єднання з іншої програми.\r\nЗакрийте усі програми, що під'єднані до даного сервера";
    const std::vector<TClusterSession> holders = OtherSessions(runnerPath_->PatchUser());
    if (!holders.empty()) text += ":\r\n" + DescribeSessions(holders);
    ErrorBox(text);
    AddLogLine(text);
    return;
  }
  if (!RecheckVersion()) {
    refusedByChecks_ = true;
    view_->ExecuteEnabled(false);
    ShowStatus(
        "Перевірки даних не пройдено: оновлення не виконано. Виправте дані й запустіть програму знову, щоб "
        "перевірити їх ще раз.");
    return;
  }
  if (IsCancelled()) {
    AddLogLine(kInterrupted);
    return;
  }
  startedAt_ = std::chrono::steady_clock::now();
  versionBefore_ = VersionAfterRun();
  librariesAtStart_ = shared::CommittingLibraryCalls();
  nothingToRestore_ = false;
  runSummary_.clear();
  // One stop of the whole cluster, known to the operator before it happens.
  if (backupMode_ && backup_ != &noBackup_ && !view_->ConfirmServerStop(ServerStopQuestion())) {
    AddLogLine("Оновлення не розпочато: оператор відмовився від зупинки сервера.");
    return;
  }

  // The end runs whatever the stages do; an error raised in them makes the run a failed one
  // (the algorithm may not even exist) and continues afterwards.
  std::exception_ptr raised;
  // A cancel while the backup packs leaves the database untouched: the update does not start.
  bool cancelledInBackup = false;
  try {
    RunStage(TRunStage::Backup, [this] {
      backupMade_ = backupMode_ && backup_->MakeBackup();
      AddLogLine(!backupMade_            ? "Резервне копіювання не виконано."
                 : backup_->IsSnapshot() ? "Підготовлено знімок бази даних."
                                         : "Підготовлено резервну копію БД.");
    });
    cancelledInBackup = IsCancelled();
    // The operator chose a safety net: without it the update does not start.
    if (!cancelledInBackup && !backupMade_ && backupMode_ && backup_ != &noBackup_) {
      const char* text = "Оновлення не розпочато: резервну копію не створено, база даних не змінилась.";
      AddLogLine(text);
      SaveLog("Error.txt", GetLogText());
      return;
    }
    if (!cancelledInBackup) {
      errorsAtStep_ = ErrorCount();
      RunStage(TRunStage::Update, [this] { runnerPath_->Execute(); });
    }
  } catch (const std::exception& e) {
    raised = std::current_exception();
    AddLogLine(e.what());
  } catch (...) {
    raised = std::current_exception();
  }
  if (cancelledInBackup && !raised) {
    // A snapshot taken before the cancel is dropped and its database opened again.
    backupFate_ = backup_->FinishRun(false);
    if (!backupFate_.empty()) AddLogLine(backupFate_);
    if (operatorCancel_) {
      ShowStatus(kBackupCancelled);
    } else {
      AddLogLine(kInterrupted);
    }
    return;
  }
  NoteFailure();
  timeline_.Close();
  // An interrupted run rolled back what it had not committed, even when no statement failed. A
  // cancel that came once every directory was committed stopped nothing: the update is done.
  const bool lateCancel = IsCancelled() && runnerPath_ != nullptr && runnerPath_->Completed();
  const bool interrupted = IsCancelled() && !lateCancel;
  if (lateCancel) AddLogLine(kCancelTooLate);
  if (interrupted) {
    const char* text = operatorCancel_ ? kCancelledByOperator : kInterrupted;
    AddLogLine(text);
    SaveLog("Error.txt", text);
  }
  if (raised || interrupted || HasErrors()) {
    outcome_ = TRunOutcome::Failed;
    ErrorEnd();
  } else {
    outcome_ = TRunOutcome::Succeeded;
    SuccessEnd();
  }
  if (raised) std::rethrow_exception(raised);
}

std::string TPatchWorkflow::ComposeSummary(const std::string& backupFate) {
  std::string text;
  if (const std::string target = shared::DatabaseTargetText(dmMain_.Session()); !target.empty()) text += target;
  const std::string after = VersionAfterRun();
  if (!versionBefore_.empty() || !after.empty()) {
    text += (text.empty() ? "" : "\r\n") + std::string("Версія до оновлення: ") +
            (versionBefore_.empty() ? "невідома" : versionBefore_) +
            ", після: " + (after.empty() ? "невідома" : after) + ".";
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startedAt_).count();
  text += (text.empty() ? "" : "\r\n") + std::string("Тривалість: ") + std::to_string(seconds / 60) + " хв " +
          std::to_string(seconds % 60) + " с.";
  if (!backupFate.empty()) text += "\r\n" + backupFate;
  return text;
}

void TPatchWorkflow::SuccessEnd() {
  backupFate_ = backup_->FinishRun(true);
  runSummary_ = ComposeSummary(backupFate_);
  AddLogLine(runSummary_);
  // The window hides before the box and closes after it.
  view_->SuccessEnd();
  if (!shared::ConsoleRunFlag) {
    ShowMessageDlg("Модифікація успішно виконана.\r\n" + runSummary_, TMsgDlgKind::Information,
                   Buttons({TMsgDlgButtonKind::OK}));
  }
}

void TPatchWorkflow::ErrorEnd() {
  // A failure noticed only after its directory was committed (the checks between directories)
  // is not that directory's.
  if (!failedDirectory_.empty() && VersionOfDirectory(failedDirectory_) == VersionAfterRun()) {
    failedDirectory_.clear();
    failedFile_.clear();
  }
  // The operator's cancel is no failure of the update: said as such, with where it stopped.
  const bool cancelled = operatorCancel_;
  std::string text = cancelled ? "Оновлення скасовано оператором." : "При модифікації виникли помилки.";
  // Before anything was committed the rollback alone left the database as it was; a library
  // that logs on by itself may have committed, so its directory counts as a change.
  const std::string installed = VersionAfterRun();
  nothingToRestore_ = backupMade_ && !installed.empty() && installed == versionBefore_ &&
                      shared::CommittingLibraryCalls() == librariesAtStart_;
  if (nothingToRestore_) {
    AddLogLine(
        "Жоден каталог версії не завершився, і база даних залишилась такою, як до оновлення: відновлювати нічого.");
  } else if (backupMade_) {
    // Without a backup (-fast) there is nothing to restore, and no stage says otherwise.
    RunStage(TRunStage::Restore, [&] {
      restored_ = backup_->RestoreBackup();
      if (restored_)
        text = (cancelled ? text : "При модифікації виникли помилки!") +
               (backup_->IsSnapshot() ? "\r\nБазу даних повернуто до знімка, зробленого перед оновленням."
                                      : "\r\nБазу даних успішно відновлено з резервної копії.");
    });
  }
  // What the console says too: where it failed (and what the server said), or where the cancel
  // came; and what the database holds now.
  std::string summary;
  const auto where = [](const std::string& directory, const std::string& file) {
    return directory + (file.empty() ? std::string() : ", файл " + file);
  };
  if (cancelled) {
    if (!currentDirectory_.empty())
      summary += "\r\nСкасовано під час виконання каталогу версії " + where(currentDirectory_, currentFile_) + ".";
  } else if (!failedDirectory_.empty()) {
    summary += "\r\nПомилка в каталозі версії " + where(failedDirectory_, failedFile_) +
               (failedReason_.empty() ? "." : ", " + failedReason_);
  }
  const bool restoreUnfinished = !restored_ && backup_->RestoreIncomplete();
  if (restoreUnfinished) {
    // Neither the update's state nor the backup's: the archive is the only way back.
    const std::string archive = backup_->BackupFileName();
    if (archive.rfind(tempFolder_.path, 0) == 0) tempFolder_.keep = archive;
    summary +=
        "\r\nВідновлення бази даних з резервної копії не завершено: сервер БД не запущено, резервну копію "
        "збережено: " +
        archive + " (як завершити відновлення, сказано вище).";
  } else if (nothingToRestore_) {
    summary += "\r\nВідновлення не знадобилося: база даних така, як до оновлення.";
  } else if (backupMade_ && !restored_) {
    summary += "\r\nБазу даних з резервної копії не відновлено.";
  }
  const std::string version = restoreUnfinished ? std::string() : VersionAfterRun();
  if (!version.empty()) {
    summary += restored_ ? "\r\nБаза даних на версії " + version + ", як до оновлення."
                         : "\r\nКаталог версії, що не завершився, відкочено повністю. База даних залишилась на "
                           "версії " +
                               version + ".";
  }
  text += summary;
  backupFate_ = backup_->FinishRun(false);
  runSummary_ = ComposeSummary(backupFate_);
  // The status line keeps to where it failed and what the database holds; the box adds the
  // rest. It is set first: the box must not stand over a stage's status.
  ShowStatus(text);
  AddLogLine(runSummary_);
  if (!shared::ConsoleRunFlag) {
    ShowMessageDlg(text + "\r\n" + runSummary_, cancelled ? TMsgDlgKind::Warning : TMsgDlgKind::Error,
                   Buttons({TMsgDlgButtonKind::OK}));
  }
  view_->ErrorEnd();
  std::string hint = "Для подолання проблеми передайте файл %LOG_FILE% до технічної підтримки.";
  ReplaceAll(hint, "%LOG_FILE%", reportedErrorFile_.empty() ? GetErrorFileName() : reportedErrorFile_);
  AddLogLine(hint);
}

// --- verification ---

bool TPatchWorkflow::RunVerification(std::string& failure) {
  failure.clear();
  if (!params_.IsNeedVerify()) return true;
  bool passed = false;
  if (verifier_ == nullptr) {
    failure = "Не вдалося завантажити бібліотеку.";
  } else {
    passed = verifier_->RunVerification(failure);
  }
  if (!failure.empty()) {
    failure = "\r\n\r\nПомилка зовнішньої бібліотеки валідації!\r\n" + failure;
    passed = false;
  }
  return passed;
}

bool TPatchWorkflow::RecheckVersion() {
  std::string failure;
  const bool passed = RunVerification(failure);
  if (!passed) {
    const std::string text = "Встановлена версія програми не задовольняє вимогам модифікації." + failure;
    ErrorBox(text);
    AddLogLine(text);
  }
  return passed;
}

bool TPatchWorkflow::ConfirmKeepVersion() {
  const int answer = AskQuestion("Залишити останню встановлену версію?");
  SetBackupMode(answer != shared::mrYes);
  return answer == shared::mrYes;
}

// --- messages and log ---

void TPatchWorkflow::ShowError(const std::string& text) {
  if (holdErrors_) {
    heldErrors_.push_back(text);
    return;
  }
  // On a console the log line is the report.
  if (!shared::ConsoleRunFlag) ErrorBox("Операцію перервано. \r\n" + text);
  AddLogLine(text);
}

int TPatchWorkflow::AddLogLine(const std::string& text) {
  logLines_.push_back(text);
  view_->LogLineAdded(text);
  return static_cast<int>(logLines_.size()) - 1;
}

int TPatchWorkflow::AskQuestion(const std::string& text) {
  return ShowMessageDlg(text, TMsgDlgKind::Confirmation, Buttons({TMsgDlgButtonKind::Yes, TMsgDlgButtonKind::No}));
}

std::string TPatchWorkflow::ServerRegistryKey() {
  return platform::registry::KeyExists(std::string("HKEY_LOCAL_MACHINE\\") + kServerKey) ? kServerKey : kServerRaxKey;
}

// --- progress ---

void TPatchWorkflow::StatusTick() {
  statusText_ = "Оновлення триває" + std::string(static_cast<std::size_t>(statusCounter_), '.');
  view_->StatusChanged(statusText_);
  statusCounter_ = statusCounter_ >= 4 ? 0 : statusCounter_ + 1;
}

void TPatchWorkflow::Start(const TProgressParam& p) {
  view_->ShowRange(p.Low, p.Value, p.Level, p.Position);
  StatusTick();
}

void TPatchWorkflow::Update(const TProgressParam& p) {
  if (stage_ == TRunStage::Update && (p.Level == 0 || p.Level == 1)) {
    NoteFailure();
    timeline_.Step(p.Level, Slashed(p.Caption));
    if (p.Level == 0) {
      currentDirectory_ = Slashed(p.Caption);
      currentFile_.clear();
    } else {
      currentFile_ = Slashed(p.Caption);
    }
  }
  view_->ShowStep(p.Caption, p.Value, p.Level);
  StatusTick();
}

void TPatchWorkflow::ShowStatus(const std::string& text) {
  statusText_ = text;
  view_->StatusChanged(text);
  AddLogLine(text);
}

void TPatchWorkflow::Finish(std::int32_t index) {
  NoteFailure();
  view_->ShowStep("", index, 1);
  StatusTick();
}

void TPatchWorkflow::SaveLog(const std::string& name, const std::string& text) {
  const std::string archive = GetErrorFileName();
  // Only the names are read: the logs already stored are copied as they are, so a run's
  // archive is packed once however many logs it collects.
  std::vector<std::string> names;
  if (platform::fs::FileExists(archive)) {
    platform::zip::Reader existing;
    existing.OpenFile(archive);
    for (const auto& entry : existing.Entries()) names.push_back(entry.storedName);
  }
  for (const auto& held : heldLogs_) names.push_back(held.first);
  // Two logs of one name within a second must not replace each other.
  std::string entryName = ErrorArchiveEntryName(name);
  const auto taken = [&](const std::string& candidate) {
    return std::find(names.begin(), names.end(), candidate) != names.end();
  };
  if (taken(entryName)) {
    const std::size_t dot = entryName.rfind('.');
    const std::string stem = dot == std::string::npos ? entryName : entryName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : entryName.substr(dot);
    for (int n = 2; taken(entryName); ++n) entryName = stem + "(" + std::to_string(n) + ")" + ext;
  }

  // Once the folder has failed, later logs are held too: the archive keeps their order.
  if (heldLogs_.empty()) {
    try {
      platform::zip::Writer writer(archive, platform::zip::Writer::Mode::Extend);
      writer.SetCompressionLevel(9);
      writer.AddMemory(entryName, text);
      writer.Commit();
      return;
    } catch (const std::exception& e) {
      AddLogLine("Не вдалося записати журнал у тимчасовий каталог " + platform::fs::TempRoot() + " (" +
                 shared::DescribeFileFailure(e) +
                 "). Оновлення це не зупиняє: журнали буде додано до файлу помилок, коли його буде збережено.");
    }
  }
  heldLogs_.emplace_back(entryName, text);
}

bool TPatchWorkflow::HasErrorArchive() { return !heldLogs_.empty() || platform::fs::FileExists(GetErrorFileName()); }

void TPatchWorkflow::WriteErrorArchiveTo(const std::string& target, bool overwrite) {
  const std::string archive = GetErrorFileName();
  if (heldLogs_.empty()) {
    platform::fs::CopyFile(archive, target, overwrite);
    return;
  }
  if (!overwrite && platform::fs::FileExists(target)) throw platform::fs::Error("cannot write", target, EEXIST);
  // Put together beside the target, then put in its place whole.
  const std::string staging = target + ".part-" + TUpdateUtils::NewGuidString();
  struct Staged {
    const std::string& path;
    ~Staged() { platform::fs::RemoveFile(path); }
  } staged{staging};
  if (platform::fs::FileExists(archive)) platform::fs::CopyFile(archive, staging, false);
  {
    platform::zip::Writer writer(staging, platform::zip::Writer::Mode::Extend);
    writer.SetCompressionLevel(9);
    for (const auto& [name, text] : heldLogs_) writer.AddMemory(name, text);
    writer.Commit();
  }
  platform::fs::CopyFile(staging, target, true);
}

// --- IShowProgress ---

void TPatchWorkflow::StartProgress(const std::string& totalCaption, const std::string& detailCaption) {
  view_->ShowCaption(0, totalCaption);
  view_->ShowCaption(1, detailCaption);
}
void TPatchWorkflow::SetTotalRange(int minimum, int maximum, int position) {
  view_->ShowRange(minimum, maximum, 0, position);
}
void TPatchWorkflow::SetDetailRange(int minimum, int maximum, int position) {
  view_->ShowRange(minimum, maximum, 1, position);
}
void TPatchWorkflow::SetTotalCaption(const std::string& text) { view_->ShowCaption(0, text); }
void TPatchWorkflow::SetDetailCaption(const std::string& text) { view_->ShowCaption(1, text); }
void TPatchWorkflow::SetTotalPosition(int position) { view_->ShowPosition(0, position); }
void TPatchWorkflow::SetDetailPosition(int position) { view_->ShowPosition(1, position); }

// --- IParamServerConnection ---

platform::db::Session& TPatchWorkflow::GetSession() { return connection_.GetSession(); }
bool TPatchWorkflow::Connect() {
  connectFailure_.clear();
  try {
    dmMain_.Session().Connect();
  } catch (const std::exception& e) {
    connectFailure_ = e.what();
  }
  return dmMain_.Session().IsConnected();
}
bool TPatchWorkflow::IsUser(const std::string& userName) { return connection_.IsUser(userName); }

}  // namespace tarvix
