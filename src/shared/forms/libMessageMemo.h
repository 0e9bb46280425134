#pragma once
// The message memo: a resizable modal window for a text too long for the message dialog, in a
// read-only scrollable area. It opens at its design size, or smaller where its screen is.

#include <QDialog>
#include <string>

class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace shared {

class TfrmMessageMemo : public QDialog {
  Q_OBJECT
 public:
  // text goes into memDetail, line breaks splitting lines; caption becomes the window caption.
  TfrmMessageMemo(const std::string& caption, const std::string& text, QWidget* parent = nullptr);

  // Owned by the window.
  QPlainTextEdit* memDetail = nullptr;
  QWidget* pnlBottom = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  // okIsDefault: whether Enter anywhere in the window presses btnOk (a focused btnOk always takes
  // it); Qt keeps a dialog's first default button for good, so this is decided at construction.
  TfrmMessageMemo(const std::string& caption, const std::string& text, bool okIsDefault, QWidget* parent);

  bool eventFilter(QObject* watched, QEvent* event) override;
  virtual void btnOkClick();
  // Ctrl+A selects the whole text of the area that got the key (of memDetail for any other
  // sender); answers whether the key was taken. The window routes the keys of every text area
  // that watches through it (installEventFilter(this)).
  bool memErrorKeyDown(QObject* sender, const QKeyEvent& event);
};

// Shows the memo modally and returns when it is closed.
void ShowMessageMemoWindow(const std::string& caption, const std::string& text);

}  // namespace shared
