#include "tarvix/forms/uProgressHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "shared/forms/uAnimate.h"
#include "shared/forms/uQtTools.h"

namespace tarvix {

namespace {

class TWaitWindow : public QWidget {
 public:
  TWaitWindow()
      : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    animation_ = new shared::TAnimate(this);
    animation_->move(0, 0);
    animation_->resize(animation_->sizeHint());
    setFixedSize(animation_->width(), animation_->height() + 30);
  }
  void Release() { closable_ = true; }
  shared::TAnimate* Animation() { return animation_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (closable_) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  shared::TAnimate* animation_;
  bool closable_ = false;
};

QPointer<TWaitWindow>& Current() {
  static QPointer<TWaitWindow> window;
  return window;
}

}  // namespace

void TProgressHelper::ShowWait(const std::string& caption) {
  HideWait();
  auto* window = new TWaitWindow();
  window->setWindowTitle(shared::QStr(caption));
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
    Current()->setWindowTitle(shared::QStr(text));
    QApplication::processEvents();
  }
}

void TProgressHelper::HideWait() {
  if (TWaitWindow* window = Current()) {
    Current() = nullptr;
    window->Release();
    window->close();
    delete window;
  }
}

QWidget* TProgressHelper::WaitWindow() { return Current(); }

}  // namespace tarvix
