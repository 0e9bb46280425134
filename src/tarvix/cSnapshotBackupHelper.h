#pragma once
// The database snapshot around one update run: the served database is copied inside its server
// before the first version directory and stays closed to every other session until the run
// ends; after a failed update the copy takes its place (the failed database is dropped or kept
// by the operator's choice); after success, or when nothing was changed, it opens again and
// the copy is dropped or kept.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared/backup/cDBSnapshot.h"
#include "shared/cAppParams.h"
#include "shared/cExternalLogon.h"
#include "tarvix/cPatchExecutor.h"

namespace platform::db {
class Session;
}

namespace tarvix {

struct TSnapshotChoice {
  bool keepSnapshot = false;  // after success, or when nothing needed putting back
  bool keepFailed = false;    // the failed database after a put-back
};

// The command line that puts a snapshot back, for the operator to run after an interruption.
std::string SnapshotRestoreCommand(const std::string& snapshot);

class TSnapshotBackupHelper final : public IPatchBackup, public shared::IExternalLogonHook {
 public:
  using VersionQuery = std::function<std::string()>;

  // main: the run's session on the served database; params and version must outlive the helper.
  TSnapshotBackupHelper(platform::db::Session& main, shared::IApplicationParams* params, TSnapshotChoice choice,
                        VersionQuery version = {});
  ~TSnapshotBackupHelper() override;
  TSnapshotBackupHelper(const TSnapshotBackupHelper&) = delete;
  TSnapshotBackupHelper& operator=(const TSnapshotBackupHelper&) = delete;

  bool PrepareBackup() override;
  bool MakeBackup() override;
  bool RestoreBackup() override;
  bool CopyBackupTo(const std::string&) override { return false; }
  std::string BackupFileName() const override { return record_.snapshot; }
  bool RestoreIncomplete() const override { return restoreFailed_; }
  std::string FinishRun(bool succeeded) override;
  bool IsSnapshot() const override { return true; }
  std::string NetDescription() const override;

  void OpenForLogon() override;
  void CloseAfterLogon() noexcept override;

  const std::string& SnapshotName() const { return record_.snapshot; }
  const std::string& DatabaseName() const { return database_; }

 private:
  enum class State { None, Locked, Copied, PutBack };
  // The administrative session on another database of the same server, logged on as the
  // main session is.
  void ConnectAdmin();
  // Opens the database for a moment to log the main session on again; false when another
  // session slipped in meanwhile (it is named).
  bool ReconnectMain();
  // Undoes the lock (and drops the copy) of a run that stops before the update.
  void Abandon();

  platform::db::Session& main_;
  shared::IApplicationParams* params_;
  TSnapshotChoice choice_;
  VersionQuery version_;
  std::unique_ptr<platform::db::Session> admin_;
  std::unique_ptr<shared::TcDBSnapshot> snapshot_;
  std::string database_;
  shared::TSnapshotRecord record_;
  State state_ = State::None;
  bool restoreFailed_ = false;
};

}  // namespace tarvix
