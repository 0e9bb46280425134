#pragma once
// The backup around one update run: checks the backup target before anything changes, takes
// the cold backup of the local cluster when the run's backup mode is on, puts it back after a
// failed update, copies it when the operator saves the error file, and deletes it at the end.

#include <functional>
#include <memory>
#include <string>

#include "shared/backup/cDBBackup.h"
#include "shared/backup/cDBRestore.h"
#include "tarvix/cPatchExecutor.h"

namespace tarvix {

class TSilentBackupHelper final : public IPatchBackup {
 public:
  // Offers another backup file when the current one is not ready (initial path given); answers
  // the chosen path, empty when the operator gave up. Without one, not ready stops the run.
  using ChooseFile = std::function<std::string(const std::string& current)>;

  static constexpr const char* kBackupFileName = "UpdateBackup.bkp";

  // folder ends with a separator. progress, executor and params must outlive the helper.
  TSilentBackupHelper(platform::db::Session& session, const std::string& folder, shared::IShowProgress* progress,
                      IPatchExecutor* executor, shared::IApplicationParams* params, ChooseFile chooseFile = {});
  // Deletes the backup file (only a copy made with CopyBackupTo survives the run), unless a
  // restore from it is unfinished.
  ~TSilentBackupHelper() override;
  TSilentBackupHelper(const TSilentBackupHelper&) = delete;
  TSilentBackupHelper& operator=(const TSilentBackupHelper&) = delete;

  bool PrepareBackup() override;
  bool MakeBackup() override;
  bool RestoreBackup() override;
  bool CopyBackupTo(const std::string& path) override;
  std::string BackupFileName() const override { return FileName(); }
  // The restore replaced files and did not complete: the archive stays for the rerun.
  bool RestoreIncomplete() const override;
  void ReleaseCluster() override { backup_->ReleaseCluster(); }
  std::string FinishRun(bool succeeded) override;
  std::string NetDescription() const override { return "резервна копія кластера"; }

  const std::string& FileName() const { return backup_->FileName(); }
  shared::TcDBBackup& BackupObject() { return *backup_; }
  shared::TcDBRestore& RestoreObject() { return *restore_; }

  // The exact-case rule for a chosen file: its extension is ".bkp".
  static bool HasBackupExtension(const std::string& path);

 private:
  IPatchExecutor* executor_;
  shared::IApplicationParams* params_;
  std::shared_ptr<shared::TManageBaseConnect> connect_;
  std::unique_ptr<shared::TcDBBackup> backup_;
  std::unique_ptr<shared::TcDBRestore> restore_;
  ChooseFile chooseFile_;
};

}  // namespace tarvix
