#pragma once
// The one window of the report-module patch program: the operator names the database server
// and presses the button; the run logs on as the schema owner, checks the installed versions,
// runs the embedded update script and reports the outcome. One run per program start; a refused
// logon runs nothing, and the operator may correct a field and press again.

#include <QDialog>
#include <atomic>
#include <string>
#include <vector>

#include "platform/db_script.h"
#include "platform/db_session.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumbra {

enum class TRunOutcome {
  NotRun,     // the button was never pressed
  Succeeded,  // the script ran without an error line and was committed
  Failed      // refused by the version check, logon failed, or the script failed
};

class TfrmMain : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Owned by the window; objectName = member name.
  QLabel* lblComputerName = nullptr;
  QLineEdit* edtComputerName = nullptr;
  QLabel* lblPort = nullptr;
  QLineEdit* edtPORT = nullptr;
  QLabel* lblService = nullptr;
  QLineEdit* edtServiceName = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* mmResult = nullptr;
  QPushButton* btnExecute = nullptr;

  // Not connected at start; disconnected again at the end of every run.
  platform::db::Session ossMain;
  // Runs the embedded update script on ossMain (on the run's worker thread).
  platform::db::Script osUpdRM2090{ossMain};

  // Logs on and runs the version check; true when the patch may go on. Reports a failure itself.
  bool ConnectToDatabase();
  // Runs the version check on the open session; a refusal is reported here and answers false.
  bool ValidBaseVersion();
  // The whole run. Disables btnExecute for good, unless the logon was refused; a second call
  // does nothing.
  void btnExecuteClick();

  TRunOutcome Outcome() const { return outcome_; }

  // The operator's cancel while the update runs: the statement running is cancelled, the
  // update rolled back, and the outcome says so.
  void CancelRun();

  // Stops the program from any thread (a signal): cancels the statement running, shows
  // nothing more and ends the event loops; an unfinished update is rolled back.
  void Interrupt();
  bool Interrupted() const { return interrupted_; }

 protected:
  // The window does not close while a run is in progress: closing it cancels the run.
  void closeEvent(QCloseEvent* event) override;
  // Escape does not close the program's main window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TScriptRun {
    bool committed = false;  // ran without an error line and was committed
    bool raised = false;     // running the script raised `error`
    std::string error;
  };

  void BuildLayout();
  // Runs the script and commits or rolls back on a worker thread while this thread keeps
  // processing events; returns once the worker has finished.
  TScriptRun RunUpdateScript();
  // The outcome into mmResult and its dialog.
  void ReportOutcome(const TScriptRun& run);

  std::vector<std::string> errorLines_;
  TRunOutcome outcome_ = TRunOutcome::NotRun;
  bool started_ = false;
  bool logonFailed_ = false;  // the last ConnectToDatabase failed at the logon
  bool running_ = false;
  std::atomic<bool> interrupted_{false};
  bool cancelled_ = false;
};

// The program's names on screen; call once the application object exists.
void SetUpApplication();

}  // namespace lumbra
