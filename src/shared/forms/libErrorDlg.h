#pragma once
// The error dialog: the message memo showing an error message, with the technical details in a
// second area the user can open (both wrap their lines), and a choice to end the program.

#include <string>

#include "shared/forms/libMessageMemo.h"

class QCheckBox;

namespace shared {

class TfrmErrorDlg : public TfrmMessageMemo {
  Q_OBJECT
 public:
  // btnDetail is enabled exactly when details is not empty.
  TfrmErrorDlg(const std::string& caption, const std::string& message, const std::string& details,
               QWidget* parent = nullptr);

  // Owned by the window.
  QPushButton* btnDetail = nullptr;
  QCheckBox* cbTerminate = nullptr;
  QPlainTextEdit* memErrorDetail = nullptr;

 protected:
  // Closes the window; with cbTerminate ticked it also requests the program's end. Escape and
  // the close box only close it: the program goes on.
  void btnOkClick() override;
  // Shows or hides memErrorDetail; memDetail gives up or takes back its space.
  void btnDetailClick();
};

// Asks the program to end once the current event handling has returned (the application's event
// loop quits); the request is remembered for the rest of the process. User-interface thread.
void RequestTermination();
bool TerminationRequested();
void ResetTerminationForTests();

// Shows the error dialog modally and returns when it is closed.
void ShowErrorDialogWindow(const std::string& caption, const std::string& message, const std::string& details);

}  // namespace shared
