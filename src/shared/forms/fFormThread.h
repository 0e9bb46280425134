#pragma once
// The wait window for long work done on the user-interface thread: the caller opens it with a
// message, works, and closes it; meanwhile every other window of the program is disabled and
// the wait window cannot be closed by the user. It steps aside while a dialog or message box
// opened during the wait is up, so that the dialog can be answered. The indicator moves only when the work lets the
// user-interface thread process events.

#include <QLabel>
#include <QPushButton>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "shared/forms/uAnimate.h"

namespace shared {

class TfrmThread : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmThread(QWidget* parent = nullptr);

  QLabel* lbMessage;
  TAnimate* aniWait;

  // Shows the message in lbMessage; the window grows downwards where it needs more lines than
  // the design's two, so that no line is cut.
  void SetMessage(const QString& message);

  // Offers a way out of the wait: a button under the indicator, and Escape, call onCancel. The
  // window stays until the caller ends the wait.
  void SetCancel(const QString& caption, std::function<void()> onCancel);
  QPushButton* btnCancel = nullptr;  // null until SetCancel

  // The user can never close the window; EndWait allows it just before closing.
  void SetCloseAllowed(bool allowed) { closeAllowed_ = allowed; }
  bool CloseAllowed() const { return closeAllowed_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  bool FormCloseQuery() const { return closeAllowed_; }
  void FormClose();

  // Message, indicator and the cancel button, from the top down.
  void Arrange();
  bool closeAllowed_ = false;
  std::function<void()> onCancel_;
  QPoint dragOffset_;
  QPointer<QObject> modalWatch_;
};

// Marks a wait as active for as long as it exists and has not been told to terminate. It does no
// work: it sleeps in steps of kSleepStepMs, and Terminate wakes it at once.
class TAdvansedThread {
 public:
  static constexpr int kSleepStepMs = 1000;

  TAdvansedThread() = default;
  // Terminates and joins.
  ~TAdvansedThread();
  TAdvansedThread(const TAdvansedThread&) = delete;
  TAdvansedThread& operator=(const TAdvansedThread&) = delete;

  void Start();
  void Terminate();
  bool Terminated() const;
  // Returns once the thread has finished; at once when it never ran.
  void WaitFor();

 private:
  void Execute();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;
  std::thread thread_;
};

// User-interface thread only. A failure while opening ends the wait again and returns normally,
// so the caller's work goes on without a wait window. An empty message keeps the default texts.
// Calling it while a wait is active ends that wait first.
void StartWait(const std::string& message = {});
// Does nothing when no wait is active.
void UpdateWaitText(const std::string& message);
// Gives the active wait a cancel button ("Скасувати") calling onCancel; nothing when no wait is active.
void SetWaitCancel(std::function<void()> onCancel);
// Re-enables exactly the windows StartWait disabled; does nothing when no wait is active.
void EndWait();
bool IsWaitActive();
// The window of the active wait, or null.
TfrmThread* CurrentWaitWindow();

}  // namespace shared
