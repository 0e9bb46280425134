/*
 * OnGuiThread compares the current thread with the application's, and counts having no application
 * as being on it; RunOnGuiThread otherwise queues fn there and blocks until it finishes.
 */
#include "shared/forms/uGuiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace shared {

bool OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& fn) {
  if (OnGuiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

}  // namespace shared
