#include "tarvix/cPatchExecutor.h"

#include <algorithm>
#include <ctime>

#include "platform/filesystem.h"
#include "platform/registry.h"
#include "platform/zip_archive.h"
#include "shared/cCMDCommands.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "tarvix/cSilentBackupHelper.h"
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
const char* const kInterrupted = "Виконання апдейту перервано: програма отримала сигнал завершення.";

}  // namespace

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
  if (!path.empty()) TUpdateUtils::RemoveTempFolder(path);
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
  ownBackup_ = std::make_unique<TSilentBackupHelper>(dmMain_.Session(), tempFolder_.path, this, this, this,
                                                     std::move(chooseFile));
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
  if (connected) {
    if (!runnerPath_) {
      runnerPath_ = std::make_unique<TcRunnerPath>(extract_.get(), tempFolder_.path + "patch.pdt",
                                                   params_.PackagePassword(), this, this);
    }
    return CheckReady();
  }
  std::string text =
      "Неможливо встановити з'єднання з БД зверніться до адміністратора.\r\n\r\nМожливі причини проблеми: \r\n"
      "  - cервіс БД призупинено або від працює некоректно\r\n"
      "  - cервер БД не використовується для обслуговування %PROG_NAME%.";
  ReplaceAll(text, "%PROG_NAME%", params_.ProgName());
  if (!silent && !cancelled) ErrorBox(text);
  // Support needs the server's own words (wrong password, no server), never the password.
  std::string reason = connectFailure_;
  if (!params_.SchemePassword().empty()) ReplaceAll(reason, params_.SchemePassword(), "***");
  if (!reason.empty()) text += "\r\n\r\nВідповідь сервера: " + reason;
  // Nobody sees a box in a silent start: the log carries the reason to the console.
  if (silent) AddLogLine(text);
  SaveLog("Error.txt", text);
  return false;
}

bool TPatchWorkflow::CheckReady() {
  shared::Assert(runnerPath_ != nullptr, "TPatchWorkflow.CheckReady: no runner path\r\n");
  const bool ready = runnerPath_->CheckConditions();
  view_->ExecuteEnabled(ready);
  if (ready) {
    ShowStatus(ReplacePlaceholders("Все готово для оновлення %PROG_NAME% до версії %NEXT_VERSION%"));
  } else {
    ShowStatus(ReplacePlaceholders(runnerPath_->LastMessage()));
  }
  return ready;
}

void TPatchWorkflow::RunStage(const std::function<void()>& step) {
  view_->ExecuteEnabled(false);
  view_->StageStarted();
  struct Finished {
    IPatchView* view;
    ~Finished() { view->StageFinished(); }
  } finished{view_};
  step();
}

void TPatchWorkflow::Execute() {
  outcome_ = TRunOutcome::NotStarted;
  backupMade_ = false;
  restored_ = false;
  shared::Assert(runnerPath_ != nullptr, "TPatchWorkflow.Execute: no runner path\r\n");
  if (!backup_->PrepareBackup()) return;
  if (!runnerPath_->IsOnlySession()) {
    const std::string text =
        "До сервера існує з'єднання з іншої програми.\r\nЗакрийте усі програми, що під'єднані доданого сервера";
    ErrorBox(text);
    AddLogLine(text);
    return;
  }
  if (!RecheckVersion()) return;
  if (IsCancelled()) {
    AddLogLine(kInterrupted);
    return;
  }

  // The end runs whatever the stages do; an error raised in them makes the run a failed one
  // (the algorithm may not even exist) and continues afterwards.
  std::exception_ptr raised;
  // A cancel while the backup packs leaves the database untouched: the update does not start.
  bool cancelledInBackup = false;
  try {
    RunStage([this] {
      backupMade_ = backupMode_ && backup_->MakeBackup();
      AddLogLine(backupMade_ ? "Підготовано резервну копію БД." : "Резервне копіювання не виконано.");
    });
    cancelledInBackup = IsCancelled();
    if (!cancelledInBackup) RunStage([this] { runnerPath_->Execute(); });
  } catch (const std::exception& e) {
    raised = std::current_exception();
    AddLogLine(e.what());
  } catch (...) {
    raised = std::current_exception();
  }
  if (cancelledInBackup && !raised) {
    AddLogLine(kInterrupted);
    return;
  }
  // An interrupted run rolled back what it had not committed, even when no statement failed.
  const bool interrupted = IsCancelled();
  if (interrupted) {
    AddLogLine(kInterrupted);
    SaveLog("Error.txt", kInterrupted);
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

void TPatchWorkflow::SuccessEnd() {
  // The window hides before the box and closes after it.
  view_->SuccessEnd();
  if (!shared::ConsoleRunFlag) {
    ShowMessageDlg("Модифікація успішно виконана", TMsgDlgKind::Information, Buttons({TMsgDlgButtonKind::OK}));
  }
}

void TPatchWorkflow::ErrorEnd() {
  std::string text;
  RunStage([&] {
    restored_ = backup_->RestoreBackup();
    text = restored_ ? "При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."
                     : "При модифікації виникли помилки.";
  });
  if (!shared::ConsoleRunFlag) ErrorBox(text);
  ShowStatus(text);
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
    failure = "Невдалось завантажити бібліотеку.";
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
  ErrorBox("Операцію перервано. \r\n" + text);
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
  view_->ShowStep(p.Caption, p.Value, p.Level);
  StatusTick();
}

void TPatchWorkflow::ShowStatus(const std::string& text) {
  statusText_ = text;
  view_->StatusChanged(text);
  AddLogLine(text);
}

void TPatchWorkflow::Finish(std::int32_t index) {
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

  platform::zip::Writer writer(archive, platform::zip::Writer::Mode::Extend);
  writer.SetCompressionLevel(9);
  writer.AddMemory(entryName, text);
  writer.Commit();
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
