#pragma once
// The patch window: shows one update run of TPatchWorkflow (which holds all of its logic) —
// readiness, progress on the embedded panel, the log — and handles closing and the saving of
// the error file. The update itself runs on a thread of its own; whatever it shows or asks is
// done on the window's thread, which goes on painting and answering meanwhile. A close request
// made during the run is handled after it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "shared/forms/TPOK.h"
#include "tarvix/cPatchExecutor.h"

namespace platform::process {
class SignalWatcher;
}

class QGroupBox;
class QRadioButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace shared {
class TfrmProgress;
}

namespace tarvix {

class TSpeedButtonEx;

class TfrmPatchExecutor : public shared::TfrmTemplatePBOk, public IPatchView {
  Q_OBJECT
 public:
  // Writes the carried payloads into the run's temporary folder and reads the patch parameters
  // (see TPatchWorkflow); loadResource defaults to the program's own payloads.
  explicit TfrmPatchExecutor(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource = {},
                             QWidget* parent = nullptr);
  ~TfrmPatchExecutor() override;

  TPatchWorkflow& Workflow() { return *workflow_; }
  // Whether windows made from now on back the local cluster up around their run (the program's
  // way). Tests of the window's other duties switch it off: their runs must not stop the server
  // every test uses.
  static void SetClusterBackup(bool on);
  // The click on "Виконати".
  void Execute();
  // The save dialog, the checks on the target and the copy; true when the error file was saved.
  // The error file only: the backup is kept by SaveBackupCopy, its own choice.
  bool SaveErrorFile();
  // Copies the run's backup where the operator chooses, readable by the owner only (0600).
  bool SaveBackupCopy();
  // The operator's cancel of the running update ("Скасувати" under the bars).
  void CancelRun();
  bool ErrorFileSaved() const { return errorFileSaved_; }
  bool Running() const { return running_; }
  bool Ran() const { return ran_; }
  // The program was told to end: boxes waiting for the operator are dismissed, and the window
  // closes without asking, at once or when the running update has ended.
  void Terminate();
  // Details shown exactly when "Детальніше" is down.
  void ApplyLayout();

  QWidget* pnlTop = nullptr;
  QLabel* lblCaption = nullptr;
  QWidget* pnlStatus = nullptr;
  QLabel* lblStatus = nullptr;
  QWidget* pnlClient = nullptr;
  QStackedWidget* pcDetail = nullptr;
  QWidget* tsInfo = nullptr;
  QWidget* pnlDetail = nullptr;
  QLabel* lblDetail = nullptr;
  QWidget* tsProgress = nullptr;
  // The safety net the run takes: the database's own snapshot or the whole cluster's backup.
  QGroupBox* gbSafetyNet = nullptr;
  QRadioButton* rbSnapshot = nullptr;
  QRadioButton* rbClusterBackup = nullptr;
  QLabel* lblSafetyNet = nullptr;
  // What stays of the snapshot's run: the snapshot after success, the failed database after a put-back.
  QCheckBox* cbKeepSnapshot = nullptr;
  QCheckBox* cbKeepFailed = nullptr;
  QGroupBox* gbProgress = nullptr;
  QWidget* tsLog = nullptr;
  QGroupBox* gbLog = nullptr;
  QPlainTextEdit* memLog = nullptr;
  QWidget* pnlLogTools = nullptr;
  QPushButton* btnSaveLog = nullptr;
  QPushButton* btnSaveBackup = nullptr;
  QPushButton* btnSendLogFile = nullptr;
  QPushButton* btnExit = nullptr;
  TSpeedButtonEx* btnExecute = nullptr;
  TSpeedButtonEx* btnDetail = nullptr;
  shared::TfrmProgress* progressPanel = nullptr;
  // The progress panel's own button, shown while a stage runs.
  QPushButton* btnCancelRun = nullptr;

  static constexpr int kTopHeight = 86;
  static constexpr int kStatusHeight = 21;
  static constexpr int kClientHeight = 280;
  static constexpr int kWidth = 473;

 protected:
  // The platform's save dialog; empty when cancelled.
  virtual std::string ChooseErrorFile();
  // The save dialog for another backup file, starting at current; empty when cancelled.
  virtual std::string ChooseBackupFile(const std::string& current);
  // The save dialog for the backup copy, in the home folder; empty when cancelled.
  virtual std::string ChooseBackupCopy(const std::string& suggested);
  // Bytes free for the error file in folder (which may not exist yet); 0 when unknown.
  virtual std::uintmax_t AvailableSpace(const std::string& folder);

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Escape and the close box go through the closing test as well.
  void reject() override;

  // IPatchView
  void ShowRange(int low, int high, int level, int position) override;
  void ShowStep(const std::string& caption, int value, int level) override;
  void ShowCaption(int level, const std::string& caption) override;
  void ShowPosition(int level, int position) override;
  void StatusChanged(const std::string& text) override;
  void LogLineAdded(const std::string& line) override;
  void ExecuteEnabled(bool enabled) override;
  bool ConfirmServerStop(const std::string& text) override;
  void StageStarted(TRunStage stage) override;
  void StageFinished() override;
  void SuccessEnd() override;
  void ErrorEnd() override;

 private:
  void BuildLayout();
  void BindProgress();
  // Places the children for the current size; the status strip is as high as its text.
  void Relayout();
  int StatusHeight(int width) const;
  // Moves the window back inside the available area of its screen.
  void KeepOnScreen();
  // Asked when the window is closed during a run; true when the run was told to stop.
  bool AskCancelOnClose();
  void UpdateBackupButton();
  std::string BackupFile();
  static std::string StageCaption(const std::string& caption);
  // The closing test: true when the window may close now.
  bool MayClose();
  void SendLogFile();

  // ChooseBackupFile asked for by the run, on the window's thread.
  std::string ChooseBackupFileOnGui(const std::string& current);

  // Declared before the workflow, which uses them until it goes.
  std::unique_ptr<IPatchView> guiView_;
  std::unique_ptr<IPatchVerifier> guiVerifier_;
  std::unique_ptr<TPatchWorkflow> workflow_;
  bool running_ = false;
  bool ran_ = false;
  bool closePending_ = false;
  bool successEnded_ = false;
  bool errorFileSaved_ = false;
  bool terminated_ = false;
};

// SIGTERM and SIGINT for the window start. Create it before the QApplication: the threads Qt
// starts must inherit the blocked signals, or one of them would take a signal and die of it.
// On a signal the statement running on the bound session is cancelled (the update then rolls
// back) and the bound window is told to terminate, on its own thread.
class TPatchWindowSignals {
 public:
  TPatchWindowSignals();
  ~TPatchWindowSignals();
  TPatchWindowSignals(const TPatchWindowSignals&) = delete;
  TPatchWindowSignals& operator=(const TPatchWindowSignals&) = delete;

  bool Received() const { return received_; }
  // Null unbinds; unbind before either goes.
  void Bind(platform::db::Session* session, TfrmPatchExecutor* window);

 private:
  std::mutex mutex_;
  platform::db::Session* session_ = nullptr;
  TfrmPatchExecutor* window_ = nullptr;
  std::atomic<bool> received_{false};
  // Last: its thread uses the members above.
  std::unique_ptr<platform::process::SignalWatcher> watcher_;
};

// The window start of the patch program: the server component check, the wait window, the
// preparation and the modal window. Answers the exit code: 0 when the update succeeded, 1 when
// it ran and failed, 2 when nothing was done (it could not start, an error raised while
// preparing included, which is shown in the error dialog; or the window was closed without it).
// With interrupts given, a signal ends the window without a box: 2 when no update
// ran, else as the update ended; the error archive of a run is kept beside the temporary folder
// ($TMPDIR/tarvix-errors-{GUID}.zip) and named on standard error, unless the operator saved it.
int RunPatchWindow(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource = {},
                   TPatchWindowSignals* interrupts = nullptr);

}  // namespace tarvix
