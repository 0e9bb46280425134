#pragma once
// The patch window: shows one update run of TPatchWorkflow (which holds all of its logic) —
// readiness, progress on the embedded panel, the log — and handles closing and the saving of
// the error file. Everything runs on the user-interface thread; the run processes window
// messages at every status tick, so a close request made meanwhile is handled after the run.

#include <memory>
#include <string>

#include "shared/forms/TPOK.h"
#include "tarvix/cPatchExecutor.h"

class QGroupBox;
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
  // The click on "Виконати".
  void Execute();
  // The save dialog, the checks on the target and the copy; true when the error file was saved.
  bool SaveErrorFile();
  bool ErrorFileSaved() const { return errorFileSaved_; }
  bool Running() const { return running_; }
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
  QGroupBox* gbProgress = nullptr;
  QWidget* tsLog = nullptr;
  QGroupBox* gbLog = nullptr;
  QPlainTextEdit* memLog = nullptr;
  QWidget* pnlLogTools = nullptr;
  QPushButton* btnSaveLog = nullptr;
  QPushButton* btnSendLogFile = nullptr;
  QPushButton* btnExit = nullptr;
  TSpeedButtonEx* btnExecute = nullptr;
  TSpeedButtonEx* btnDetail = nullptr;
  shared::TfrmProgress* progressPanel = nullptr;

  static constexpr int kTopHeight = 86;
  static constexpr int kStatusHeight = 21;
  static constexpr int kClientHeight = 280;
  static constexpr int kWidth = 473;

 protected:
  // The platform's save dialog; empty when cancelled.
  virtual std::string ChooseErrorFile();

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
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
  void StageStarted() override;
  void StageFinished() override;
  void SuccessEnd() override;
  void ErrorEnd() override;

 private:
  void BuildLayout();
  void BindProgress();
  // The closing test: true when the window may close now.
  bool MayClose();
  void SendLogFile();

  std::unique_ptr<TPatchWorkflow> workflow_;
  bool running_ = false;
  bool ran_ = false;
  bool closePending_ = false;
  bool successEnded_ = false;
  bool errorFileSaved_ = false;
};

// The window start of the patch program: the server component check, the wait window, the
// preparation and the modal window. Answers the exit code: 0 when nothing failed (also when
// the operator closed the window without running), 1 when the update ran and failed, 2 when
// it could not start.
int RunPatchWindow(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource = {});

}  // namespace tarvix
