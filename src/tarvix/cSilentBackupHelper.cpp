#include "tarvix/cSilentBackupHelper.h"

#include <filesystem>

#include "platform/filesystem.h"
#include "shared/cCMDCommands.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"

namespace tarvix {

TSilentBackupHelper::TSilentBackupHelper(platform::db::Session& session, const std::string& folder,
                                         shared::IShowProgress* progress, IPatchExecutor* executor,
                                         shared::IApplicationParams* params, ChooseFile chooseFile)
    : executor_(executor), params_(params), chooseFile_(std::move(chooseFile)) {
  shared::Assert(executor_ != nullptr && params_ != nullptr, "TSilentBackupHelper: no executor or parameters\r\n");
  connect_ = shared::TManageBaseConnect::Create(&session);
  backup_ = std::make_unique<shared::TcDBBackup>(progress, connect_, params_, nullptr);
  restore_ = std::make_unique<shared::TcDBRestore>(progress, connect_, params_, nullptr);
  backup_->SetFileName(folder + kBackupFileName);
  restore_->SetFileName(folder + kBackupFileName);
  const auto serving = std::make_shared<shared::TPrivateServing>();
  backup_->SetPrivateServing(serving);
  restore_->SetPrivateServing(serving);
}

TSilentBackupHelper::~TSilentBackupHelper() {
  // A run that ended without FinishRun still gives the cluster back to everyone.
  try {
    backup_->EndPrivateServing();
  } catch (const std::exception& e) {
    params_->AddLogLine(e.what());
  }
  const std::string file = backup_->FileName();
  // An unfinished restore needs its archive to be completed: it stays.
  const bool keep = restore_->Incomplete();
  // The restore may still hold the archive open.
  restore_.reset();
  backup_.reset();
  if (!file.empty() && !keep) platform::fs::RemoveFile(file);
}

bool TSilentBackupHelper::RestoreIncomplete() const { return restore_->Incomplete(); }

bool TSilentBackupHelper::HasBackupExtension(const std::string& path) {
  return std::filesystem::path(path).extension().string() == ".bkp";
}

bool TSilentBackupHelper::PrepareBackup() {
  // The cluster could not be kept for this program alone until the update ends: the service
  // manager starts it as it is configured, for everyone.
  if (backup_->ManagedByCommands()) {
    params_->ShowError(
        "Резервну копію кластера перед оновленням не створено, оновлення не розпочато: сервером БД керують "
        "налаштовані команди (StartCommand, StopCommand, StatusCommand у ключі сервера), тож програма не може "
        "запустити його після копіювання лише для себе. Інші програми могли б тоді записувати зміни в будь-яку "
        "базу даних кластера, а відновлення після невдалого оновлення їх знищило б. Оновіть із знімком бази "
        "даних (-snapshot) або без резервної копії, чи приберіть ці команди з ключа сервера.");
    return false;
  }
  for (;;) {
    if (backup_->IsPrepare(backup_->FileName(), "")) return true;
    if (!chooseFile_) return false;
    const std::string chosen = chooseFile_(backup_->FileName());
    if (chosen.empty()) return false;
    if (!HasBackupExtension(chosen)) {
      const std::string text = "Операцію перервано. Розширення файла має бути .bkp";
      shared::ShowMessageDlg(text, shared::TMsgDlgKind::Error, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
      params_->AddLogLine(text);
      return false;
    }
    backup_->SetFileName(chosen);
  }
}

bool TSilentBackupHelper::MakeBackup() {
  if (!executor_->GetBackupMode()) return false;
  const bool made = backup_->IsExecute();
  // The backup leaves the main session as it found it only when all went well.
  if (!connect_->IsConnected()) connect_->Connect();
  return made;
}

bool TSilentBackupHelper::RestoreBackup() {
  if (!executor_->GetBackupMode()) return false;
  bool restored = false;
  try {
    restored = restore_->IsPrepare(backup_->FileName()) && restore_->IsExecute();
  } catch (const shared::EBadBackupStructure& e) {
    params_->ShowError(e.what());
  } catch (const shared::EBadArchivIniFile& e) {
    params_->ShowError(e.what());
  }
  // The database is not as it was, nor as the update left it: the archive is its way back.
  if (restore_->Incomplete())
    params_->AddLogLine("Відновлення бази даних з резервної копії не завершено; резервну копію збережено: " +
                        backup_->FileName());
  return restored;
}

std::string TSilentBackupHelper::FinishRun(bool succeeded) {
  // The update has ended: the cluster serves everyone again, as configured.
  backup_->EndPrivateServing();
  const std::string file = backup_->FileName();
  if (file.empty() || !platform::fs::FileExists(file) || restore_->Incomplete()) return {};
  // The archive lives in the run's temporary folder and goes with it.
  std::string text = "Резервну копію кластера (" + file + ") буде видалено, коли програма завершить роботу";
  if (!succeeded && !shared::ConsoleRunFlag) text += "; зберегти її: «Зберегти резервну копію…»";
  return text + ".";
}

bool TSilentBackupHelper::CopyBackupTo(const std::string& path) {
  if (!platform::fs::FileExists(backup_->FileName())) return false;
  try {
    platform::fs::CopyFile(backup_->FileName(), path, true);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace tarvix
