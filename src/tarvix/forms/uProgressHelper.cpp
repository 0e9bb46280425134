/*
 * Keeps at most one wait window, held in a function-local QPointer. ShowWait closes any window
 * that is open, centres the new one on the primary screen's free area, starts its animation and
 * pumps events so it paints before the caller's work goes on. SetWaitCaption changes the text and
 * size of the open window, if there is one. HideWait is the only way to close it: it lifts the
 * guard in closeEvent, then closes and deletes the window.
 */
#include "tarvix/forms/uProgressHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "shared/forms/uAnimate.h"
#include "shared/forms/uQtTools.h"

namespace tarvix {

namespace {

class TWaitWindow : public QWidget {
 public:
  TWaitWindow()
      : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // Kept off because HideWait deletes the window itself after close(); deleting on close as well
    // would free it twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Shown again after a dialog: the dialog's owner gets the focus back, not the wait window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    animation_ = new shared::TAnimate(this);
    animation_->move(0, 0);
    animation_->resize(animation_->sizeHint());
    // The title bar is the window manager's and may be cut or missing: the text is in the body.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lbMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setGeometry(0, animation_->height(), animation_->width(), kMessageHeight);
    setFixedSize(animation_->width(), animation_->height() + kMessageHeight);
    shared::HideWhileModalWindows(this);
  }
  void Release() { closable_ = true; }
  shared::TAnimate* Animation() { return animation_; }
  void SetText(const QString& text) {
    setWindowTitle(text);
    message_->setText(text);
    // Wide enough for the title bar to hold the text beside its buttons as well.
    const int width = std::max(animation_->width(), fontMetrics().horizontalAdvance(text) + kTitleReserve);
    animation_->move((width - animation_->width()) / 2, 0);
    message_->setGeometry(0, animation_->height(), width, kMessageHeight);
    setFixedSize(width, animation_->height() + kMessageHeight);
  }

 protected:
  // Close requests from the operator or the window manager are ignored until Release has been
  // called, so only HideWait can close the window.
  void closeEvent(QCloseEvent* event) override {
    if (closable_) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  static constexpr int kMessageHeight = 30;
  static constexpr int kTitleReserve = 120;
  shared::TAnimate* animation_;
  QLabel* message_;
  bool closable_ = false;
};

// A QPointer becomes null by itself if the window is destroyed some other way, so the checks in
// SetWaitCaption and HideWait never reach a freed window.
QPointer<TWaitWindow>& Current() {
  static QPointer<TWaitWindow> window;
  return window;
}

}  // namespace

void TProgressHelper::ShowWait(const std::string& caption) {
  HideWait();
  auto* window = new TWaitWindow();
  window->SetText(shared::QStr(caption));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  window->show();
  window->Animation()->Play();
  Current() = window;
  QApplication::processEvents();
}

void TProgressHelper::SetWaitCaption(const std::string& text) {
  if (Current()) {
    Current()->SetText(shared::QStr(text));
    QApplication::processEvents();
  }
}

void TProgressHelper::HideWait() {
  if (TWaitWindow* window = Current()) {
    // Cleared before the window is closed and deleted, so nothing that runs during the close finds
    // a window that is being torn down.
    Current() = nullptr;
    window->Release();
    window->close();
    delete window;
  }
}

QWidget* TProgressHelper::WaitWindow() { return Current(); }

}  // namespace tarvix
