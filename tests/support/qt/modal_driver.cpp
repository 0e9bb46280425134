/*
 * A 10 ms timer polls for the active modal widget. Each newly seen visible one has its title
 * recorded and goes to the next handler queued by Expect, in order. When no handler is queued, the
 * test fails and the window is dismissed. A window that stays active for kStuckPolls polls in a
 * row is failed and closed. WaitUntil spins the event loop so these polls run while a test waits,
 * and SnapshotScreen saves the whole screen only when a folder is configured.
 */
#include "support/qt/modal_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <cstdlib>

namespace testsupport::qt {

ModalDriver::ModalDriver() {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
  timer_.start();
}

ModalDriver::~ModalDriver() {
  timer_.stop();
  if (!handlers_.empty()) ADD_FAILURE() << handlers_.size() << " expected modal window(s) never opened";
}

void ModalDriver::Expect(Handler handler) { handlers_.push_back(std::move(handler)); }

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  // last_ is a QPointer that turns null when its window is deleted, so each window goes to a
  // handler once, however many polls still see it.
  if (modal == last_) {
    // A handler that left its window open would hang the test.
    if (++stuckPolls_ == kStuckPolls) {
      ADD_FAILURE() << "modal window \"" << modal->windowTitle().toStdString() << "\" was left open";
      modal->close();
    }
    return;
  }
  last_ = modal;
  stuckPolls_ = 0;
  titles_.push_back(modal->windowTitle().toStdString());
  if (handlers_.empty()) {
    ADD_FAILURE() << "unexpected modal window \"" << modal->windowTitle().toStdString() << "\"";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    return;
  }
  Handler handler = std::move(handlers_.front());
  handlers_.pop_front();
  handler(modal);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void SnapshotScreen(const std::string& name) {
  const char* folder = std::getenv("TVX_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  QTest::qWait(200);
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

}  // namespace testsupport::qt
