#pragma once
// The run of one update as the patch window drives it: preparation (temporary folder, carried
// payloads, patch parameters, session, runner path), the readiness check, the update with its
// stages and its success or error end, the log and the error archive. The window shows this
// object through IPatchView; the console command runs it with a view of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/cAppParams.h"
#include "shared/dataMain.h"
#include "tarvix/cIniSectionContainer.h"
#include "tarvix/cPatchExecIntf.h"
#include "tarvix/cRunReport.h"
#include "tarvix/cRunnerPath.h"

namespace platform::zip {
class Reader;
}

namespace tarvix {

using shared::IApplicationParams;
using shared::ILogMessageManager;

class IPatchExecutor {
 public:
  static constexpr const char* kGuid = "{52B73E5F-B8EE-4DB1-A960-945B8D464B55}";
  virtual ~IPatchExecutor() = default;
  virtual bool SetBackupMode(bool mode) = 0;
  virtual bool GetBackupMode() = 0;
  virtual std::string GetErrorFileName() = 0;
  virtual std::string GetLogText() = 0;
  virtual bool HasErrors() = 0;
  virtual bool Prepare(bool silent) = 0;
  virtual void Execute() = 0;
};

// The backup around the update. Until a real backup is plugged in, TNoPatchBackup makes none.
class IPatchBackup {
 public:
  virtual ~IPatchBackup() = default;
  // Checks the backup target before anything changes; false stops the update (it has reported why).
  virtual bool PrepareBackup() = 0;
  // True when a backup was made.
  virtual bool MakeBackup() = 0;
  // True when a restore was carried out and succeeded.
  virtual bool RestoreBackup() = 0;
  // True when a copy of the backup was written to path.
  virtual bool CopyBackupTo(const std::string& path) = 0;
  // True when a restore replaced files and did not complete (the database is neither as it was
  // nor as the update left it; the restore has said how to complete it).
  virtual bool RestoreIncomplete() const { return false; }
  // The backup's file (empty when none is made).
  virtual std::string BackupFileName() const { return {}; }
  // A prepared backup holds its cluster against other runs of the program until made; a run
  // that ends before it lets them work again.
  virtual void ReleaseCluster() {}
  // Called once the run has ended (after the restore, if any): what becomes of the backup, in a
  // sentence for the operator; empty when there is nothing to say.
  virtual std::string FinishRun(bool /*succeeded*/) { return {}; }
  // The database's own snapshot rather than a copy of the whole cluster.
  virtual bool IsSnapshot() const { return false; }
  // What the safety net is, for the operator ("знімок бази даних …").
  virtual std::string NetDescription() const { return {}; }
};

class TNoPatchBackup final : public IPatchBackup {
 public:
  bool PrepareBackup() override { return true; }
  bool MakeBackup() override { return false; }
  bool RestoreBackup() override { return false; }
  bool CopyBackupTo(const std::string&) override { return false; }
};

// The verification library binding; only asked when the patch parameters request verification.
class IPatchVerifier {
 public:
  virtual ~IPatchVerifier() = default;
  // True when the checks passed; otherwise failure holds the detail (empty when the library
  // itself showed the problems).
  virtual bool RunVerification(std::string& failure) = 0;
  // From any thread: ends the checks of a RunVerification in progress at once (it then fails).
  virtual void Cancel() {}
};

// The stages of a run, for what the view shows while each lasts.
enum class TRunStage { None, Backup, Update, Restore };

// A session of the cluster: who a stop of the server cuts off, or who holds the patch user.
struct TClusterSession {
  std::string pid, user, program, address, database;
};

// "pid 123 (користувач x, програма y, адреса z)", the sessions joined by "; " as the lock
// notice names its blockers; at most limit of them, then how many more.
std::string DescribeSessions(const std::vector<TClusterSession>& sessions, std::size_t limit = 10);

// What the window shows; every operation has a do-nothing default.
class IPatchView {
 public:
  virtual ~IPatchView() = default;
  virtual void ShowRange(int /*low*/, int /*high*/, int /*level*/, int /*position*/) {}
  virtual void ShowStep(const std::string& /*caption*/, int /*value*/, int /*level*/) {}
  // The two-bar display of backup and restore: level 0 the total bar, 1 the detail bar.
  virtual void ShowCaption(int /*level*/, const std::string& /*caption*/) {}
  virtual void ShowPosition(int /*level*/, int /*position*/) {}
  virtual void StatusChanged(const std::string& /*text*/) {}
  virtual void LogLineAdded(const std::string& /*line*/) {}
  virtual void ExecuteEnabled(bool /*enabled*/) {}
  // The server is about to be stopped for the backup; false keeps everything as it is. An
  // unattended run asks nobody.
  virtual bool ConfirmServerStop(const std::string& /*text*/) { return true; }
  virtual void StageStarted(TRunStage /*stage*/) {}
  virtual void StageFinished() {}
  virtual void SuccessEnd() {}
  virtual void ErrorEnd() {}
};

enum class TRunOutcome {
  NotRun,      // Execute was not called
  NotStarted,  // stopped before anything changed (backup target, other sessions, verification)
  Succeeded,
  Failed  // ran and failed; the algorithm rolled back what it had not committed
};

class TPatchWorkflow : public IVersionRecheck,
                       public IApplicationParams,
                       public IProgressUpdater,
                       public shared::IParamServerConnection,
                       public IPatchExecutor,
                       public shared::IShowProgress {
 public:
  // A carried payload's bytes; the default reads the program's own payloads.
  using LoadResource = std::function<std::string(const std::string& resource)>;
  // Opens the session asking the operator; answers connected, sets cancelled when given up.
  using InteractiveOpen = std::function<bool(bool& cancelled)>;

  static constexpr const char* kErrorArchiveName = "patch.pdt.out";

  // Creates the temporary folder and writes the payload "Patch" there, reads the parameters
  // from "PatchParams" in memory (they hold the passwords: never a file of them on disk) and
  // sets the session's logon values. view may be null.
  TPatchWorkflow(shared::TdmMain& dmMain, IPatchView* view = nullptr, LoadResource loadResource = {});
  ~TPatchWorkflow() override;
  TPatchWorkflow(const TPatchWorkflow&) = delete;
  TPatchWorkflow& operator=(const TPatchWorkflow&) = delete;

  void SetBackup(IPatchBackup* backup) { backup_ = backup != nullptr ? backup : &noBackup_; }
  // The cold backup of the local cluster around the update (TSilentBackupHelper), owned by the
  // workflow; chooseFile offers another backup file when the first is not ready (none: the run
  // stops). Answers the helper.
  IPatchBackup& UseSilentBackup(std::function<std::string(const std::string& current)> chooseFile = {});
  // The database's own snapshot on its server around the update (TSnapshotBackupHelper), owned
  // by the workflow.
  IPatchBackup& UseSnapshot(bool keepSnapshot, bool keepFailed);
  IPatchBackup& Backup() { return *backup_; }
  // Replaces the carried verification library (the default binding); null means none.
  void SetVerifier(IPatchVerifier* verifier) { verifier_ = verifier; }
  IPatchVerifier* Verifier() const { return verifier_; }
  void SetInteractiveOpen(InteractiveOpen open) { interactiveOpen_ = std::move(open); }
  // Asked by IsCancelled, from the run's thread; a front end that can be interrupted answers
  // true once it was (the algorithm then stops and rolls back).
  void SetCancelQuery(std::function<bool()> query) { cancelQuery_ = std::move(query); }
  // The operator's cancel, from any thread: the backup ends before the update with the
  // server started again; the update has its running statement cancelled and its unfinished
  // directory rolled back. A restore cannot be interrupted: false, and nothing changes.
  bool RequestCancel();
  bool CancelledByOperator() const { return operatorCancel_; }
  TRunStage Stage() const { return stage_; }
  // The path the operator will find the error archive at, named by the error end's hint in
  // place of the temporary archive that goes with the workflow; empty names the temporary one.
  void SetReportedErrorFile(std::string path) { reportedErrorFile_ = std::move(path); }

  // IPatchExecutor
  bool SetBackupMode(bool mode) override;
  bool GetBackupMode() override { return backupMode_; }
  std::string GetErrorFileName() override { return tempFolder_.path + kErrorArchiveName; }
  std::string GetLogText() override;
  bool HasErrors() override;
  bool Prepare(bool silent) override;
  // The operator gave up the logon Prepare asked for.
  bool LogonCancelled() const { return logonCancelled_; }
  void Execute() override;

  bool CheckReady();
  TRunOutcome Outcome() const { return outcome_; }
  // What the last run did about its backup: one was made, and the error end restored it.
  bool BackupMade() const { return backupMade_; }
  bool Restored() const { return restored_; }
  // A failed run changed nothing that its rollback did not undo (no directory committed, no
  // update library ran): nothing was put back.
  bool NothingToRestore() const { return nothingToRestore_; }
  // The run's whole story in a few lines: the database, the versions before and after, the
  // time taken and what became of the backup. Set when a run ends.
  const std::string& RunSummary() const { return runSummary_; }
  // The version directories and files the last run started, with their times and failures.
  const TRunTimeline& Timeline() const { return timeline_; }
  // What the safety net said of itself when the last run ended (empty: nothing).
  const std::string& BackupFate() const { return backupFate_; }
  // The version installed when the last update began (empty before).
  const std::string& VersionBefore() const { return versionBefore_; }
  // The checks of the carried library refused the data: no run until they are fixed and checked
  // again (a new start of the program).
  bool RefusedByChecks() const { return refusedByChecks_; }
  // Where the last failed run stopped: the version directory and file of its first failure
  // (archive separators shown as "/"), empty when unknown.
  const std::string& FailedDirectory() const { return failedDirectory_; }
  const std::string& FailedFile() const { return failedFile_; }
  // What the server (or the engine) said of that failure: "рядок N: SQLSTATE: message", with
  // the server's DETAIL and HINT lines; empty when unknown.
  const std::string& FailedReason() const { return failedReason_; }
  // The version the database holds after the run: the last directory committed, else the one
  // installed before; read anew after a restore. Empty when unknown.
  std::string VersionAfterRun();
  // Every session of the cluster but this run's own; sessions of user only when given.
  std::vector<TClusterSession> OtherSessions(const std::string& user = {});
  // The question asked before the backup stops the server.
  std::string ServerStopQuestion();

  // IVersionRecheck and the verification behind it.
  bool RecheckVersion() override;
  bool ConfirmKeepVersion() override;
  bool RunVerification(std::string& failure);

  // ILogMessageManager / IApplicationParams
  void ShowError(const std::string& text) override;
  int AddLogLine(const std::string& text) override;
  int AskQuestion(const std::string& text) override;
  std::string GetServerRegistryKey() override { return ServerRegistryKey(); }
  // The server component's key, below HKEY_LOCAL_MACHINE.
  static std::string ServerRegistryKey();

  // IProgressUpdater
  void Start(const TProgressParam& p) override;
  void Update(const TProgressParam& p) override;
  void ShowStatus(const std::string& text) override;
  // The signal's query, and the operator's cancel except while a restore runs.
  bool IsCancelled() override;
  void Finish(std::int32_t index) override;
  // Adds text to the error archive as an entry named date + time + name. When the temporary
  // folder cannot take it (a full disk), the log is held and the log says so once: a run is not
  // failed for its support file, and the held logs join the archive where it is delivered.
  void SaveLog(const std::string& name, const std::string& text) override;
  // Whether the run has an error archive to deliver (written or held).
  bool HasErrorArchive();
  // The error archive with any held logs, at target (which stays as it was when this throws).
  // Without overwrite an existing target is refused.
  void WriteErrorArchiveTo(const std::string& target, bool overwrite);

  // IShowProgress, for backup and restore: straight to the view's two bars; IsCancelled (above)
  // is the run's cancel query, so that a signal also stops packing.
  void StartProgress(const std::string& totalCaption, const std::string& detailCaption) override;
  void SetTotalRange(int minimum, int maximum, int position) override;
  void SetDetailRange(int minimum, int maximum, int position) override;
  void SetTotalCaption(const std::string& text) override;
  void SetDetailCaption(const std::string& text) override;
  void SetTotalPosition(int position) override;
  void SetDetailPosition(int position) override;
  void FinishProgress() override {}

  // IParamServerConnection
  platform::db::Session& GetSession() override;
  // Also keeps the server's reason for a refused logon (ConnectFailure).
  bool Connect() override;
  bool IsUser(const std::string& userName) override;

  const std::string& TempFolder() const { return tempFolder_.path; }
  const TPatchExecutorParams& Params() const { return params_; }
  TcRunnerPath* RunnerPath() { return runnerPath_.get(); }
  const std::vector<std::string>& LogLines() const { return logLines_; }
  const std::string& StatusText() const { return statusText_; }
  // Why the last Connect failed, as the server or libpq put it (no password); empty otherwise.
  const std::string& ConnectFailure() const { return connectFailure_; }

 private:
  void RunStage(TRunStage stage, const std::function<void()>& step);
  // Checks the backup target; its refusals are one box. An operator who declined to choose
  // another file may go on without a backup. False stops the run.
  bool PrepareBackup();
  // Shows the refusals held back while the backup target was checked, as one box.
  void FlushHeldErrors();
  // Notes the first failure of the run against the directory and file that were running.
  void NoteFailure();
  void StatusTick();
  void SuccessEnd();
  void ErrorEnd();
  std::string ReplacePlaceholders(std::string text) const;

  shared::TdmMain& dmMain_;
  shared::TParamServerConnection connection_;
  IPatchView* view_;
  IPatchView noView_;
  // Removed with everything in it when the workflow goes, also when its construction fails;
  // declared before everything that keeps files open inside it.
  struct TempFolderOwner {
    std::string path;
    // A file inside that outlives the run (with its folder): the archive of an unfinished restore.
    std::string keep;
    ~TempFolderOwner();
  } tempFolder_;
  // Declared after the temporary folder: the library file inside it goes first.
  std::unique_ptr<IPatchVerifier> ownVerifier_;
  // Also inside the temporary folder: its backup file goes before the folder.
  std::unique_ptr<IPatchBackup> ownBackup_;
  TPatchExecutorParams params_;
  int statusCounter_ = 0;
  TNoPatchBackup noBackup_;
  IPatchBackup* backup_ = &noBackup_;
  IPatchVerifier* verifier_ = nullptr;
  bool backupMode_ = true;
  std::unique_ptr<platform::zip::Reader> extract_;
  std::unique_ptr<TcRunnerPath> runnerPath_;
  InteractiveOpen interactiveOpen_;
  std::function<bool()> cancelQuery_;
  std::string reportedErrorFile_;
  // Logs the temporary folder could not take: (entry name, text).
  std::vector<std::pair<std::string, std::string>> heldLogs_;
  std::string connectFailure_;
  std::vector<std::string> logLines_;
  std::string statusText_;
  TRunOutcome outcome_ = TRunOutcome::NotRun;
  // Read by the window's thread while the run goes on off it.
  std::atomic<TRunStage> stage_{TRunStage::None};
  std::atomic<bool> operatorCancel_{false};
  bool holdErrors_ = false;
  std::vector<std::string> heldErrors_;
  bool backupFileDeclined_ = false;
  bool refusedByChecks_ = false;
  bool logonCancelled_ = false;
  // The progress of the update: the directory and file running, the error count at its start.
  std::string currentDirectory_;
  std::string currentFile_;
  std::size_t errorsAtStep_ = 0;
  std::string failedDirectory_;
  std::string failedFile_;
  std::string failedReason_;
  bool backupMade_ = false;
  bool restored_ = false;
  bool nothingToRestore_ = false;
  std::string versionBefore_;
  std::size_t librariesAtStart_ = 0;
  std::string runSummary_;
  TRunTimeline timeline_;
  std::string backupFate_;
  std::chrono::steady_clock::time_point startedAt_{};
  // The run's end for the operator: the database, versions, time, the backup's fate.
  std::string ComposeSummary(const std::string& backupFate);
};

// The error-archive entry name for a log: ddMMyyyy + HHmmss + name, in local time.
std::string ErrorArchiveEntryName(const std::string& name);

}  // namespace tarvix
