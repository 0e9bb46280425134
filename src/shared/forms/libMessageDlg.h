#pragma once
// The window of the message dialog and the Qt backend of the dialog facade (shared/libDialogs.h):
// the facade keeps the button table, the Escape rule and the message ending; this unit only lays
// the window out and turns key presses into button presses.

#include <QDialog>
#include <string>
#include <vector>

#include "shared/libDialogs.h"

class QLabel;
class QPushButton;

namespace shared {

class TfrmMessageDlg : public QDialog {
  Q_OBJECT
 public:
  // An empty caption takes the kind's caption. The dialog sizes itself to the message and
  // centres itself on the screen; show it with exec().
  TfrmMessageDlg(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons, const std::string& caption,
                 QWidget* parent = nullptr);

  const std::vector<QPushButton*>& Buttons() const { return buttons_; }
  // The button that Escape presses, null when there is none.
  QPushButton* EscapeButton() const;
  QLabel* MessageLabel() const { return lblMessage_; }
  // Empty and hidden for the Custom kind.
  QLabel* Picture() const { return imgMain_; }
  TMsgDlgKind Kind() const { return kind_; }

  // The close box (and anything else that rejects the dialog) answers Cancel.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PressButton(std::size_t index);
  bool PressHotKey(const QKeyEvent& event);
  bool PressUnderlinedLetter(const QKeyEvent& event);

  TMsgDlgKind kind_;
  TMsgBtnInfoArray infos_;
  std::vector<QPushButton*> buttons_;
  int escapeIndex_ = -1;
  QLabel* imgMain_ = nullptr;
  QLabel* lblMessage_ = nullptr;
};

// Shows the message dialog, the message memo and the error dialog as modal windows.
class TQtMessageDlgBackend final : public IMessageDlgBackend {
 public:
  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                           const std::string& caption) override;
  void ShowMemo(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& message, const std::string& details) override;
};

// Makes the facade show windows; needs a QApplication for as long as dialogs are shown.
void InstallQtMessageDlgBackend();

}  // namespace shared
