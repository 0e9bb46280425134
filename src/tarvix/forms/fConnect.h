#pragma once
// The connect dialog, which asks for the logon values when the stored password is refused, and
// the interactive opening of the main session that shows it.

#include <string>

#include "shared/forms/TPOK.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace platform::db {
class Session;
}

namespace tarvix {

class TfrmConnect : public shared::TfrmTemplatePBOk {
  Q_OBJECT
 public:
  static constexpr int kModeNormal = 0;
  static constexpr int kModeFixedUser = 1;

  explicit TfrmConnect(QWidget* parent = nullptr);

  // Fixed-user: the user name cannot be edited and the remember choice is not offered.
  void SetMode(int mode);
  int Mode() const { return mode_; }
  // Why the logon values are asked and for which server and database, above the fields; empty
  // hides it.
  void SetReason(const std::string& text);

  // Owned by the window.
  QLabel* lblReason = nullptr;
  QLabel* lblUserName = nullptr;
  QLineEdit* etUserName = nullptr;
  QLabel* lblUserPassword = nullptr;
  QLineEdit* etUserPassword = nullptr;
  QLabel* lblServerName = nullptr;
  QLineEdit* etServer = nullptr;
  QCheckBox* cbPasswordSave = nullptr;

 protected:
  bool FormKeyDown(QWidget* target, QKeyEvent& event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateConnectButton();
  void ToggleConnectionRow();
  // The control after target in the tab order that can take the focus.
  void FocusNextAfter(QWidget* target);

  int mode_ = kModeNormal;
};

// Shows the dialog modally with the values given. Answers true when the user did not confirm;
// the arguments are then unchanged. On confirmation the user name comes back trimmed and in
// upper case, the password and the connection text trimmed.
bool ShowConnectDialog(std::string& userName, std::string& password, std::string& connection, int mode, bool& remember,
                       const std::string& reason = {});

// Connects the session on a thread of its own while this (the window) thread goes on painting:
// the wait window animates and repaints during a slow logon. User input waits meanwhile.
void ConnectWhilePainting(platform::db::Session& session);

// Connects the session with its logon values; while the password is refused, asks for it in
// the fixed-user dialog, telling the user about every wrong one. Any other database error ends
// the attempt without a message (the caller reports it); other exceptions propagate. Answers
// whether the session is connected; cancelled tells whether the user left the dialog.
bool OpenSessionInteractive(platform::db::Session& session, bool& cancelled);

}  // namespace tarvix
