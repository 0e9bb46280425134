#pragma once
// The base of every window of the programs: keyboard help (F1, Ctrl+F1), the pop-up menu key
// (Ctrl+Space), the Escape button, the modal-show and close rules, and modal results carried by
// buttons.

#include <QDialog>
#include <string>

class QMenu;
class QPushButton;

namespace shared {

class TfrmAnyForm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAnyForm(QWidget* parent = nullptr);
  ~TfrmAnyForm() override;

  // Name of the application's help file, looked up in the program's folder; empty by default.
  static void SetHelpFile(const std::string& fileName);
  static const std::string& HelpFile();

  // 0 = none. With a context, F1 opens the help file even when the program's folder lacks it
  // (there is no context command on this platform: the file opens at its start).
  void SetHelpContext(int context) { helpContext_ = context; }
  int HelpContext() const { return helpContext_; }

  // Shown by Ctrl+Space at the mouse position. Not owned.
  void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
  QMenu* PopupMenu() const { return popupMenu_; }

  // Pressed by Escape while it is visible and enabled; without one Escape closes nothing. Not owned.
  void SetCancelButton(QPushButton* button) { cancelButton_ = button; }
  QPushButton* CancelButton() const { return cancelButton_; }

  // A click on a button with a result other than 0 ends the window with done(result); 0 closes
  // nothing. The result is kept on the button itself.
  void SetModalResult(QPushButton* button, int result);
  int ModalResult(QPushButton* button) const;

  // A modal show first restores the normal window state and drops the minimise and maximise
  // buttons, whatever the window asked for before.
  void setVisible(bool visible) override;

 protected:
  // A caption left empty or at the object's name becomes the application's title.
  void FormCreate();

  // Sees every key pressed in the window before the control it goes to (and again for each
  // parent the control passes it on to); true consumes it. The template's own keys: F1,
  // Ctrl+F1 and Ctrl+Space. Derived windows add theirs and call this one for the rest.
  virtual bool FormKeyDown(QWidget* target, QKeyEvent& event);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A close request from the window system on a non-modal window takes effect only when the
  // window is the active one or minimised. Closing by the program is never refused.
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowHelp();
  void ShowHelpByName();
  void CenterOnScreen();

  int helpContext_ = 0;
  QMenu* popupMenu_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  bool centered_ = false;
};

}  // namespace shared
