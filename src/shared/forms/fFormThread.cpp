/*
 * Implements the wait window and the process-wide wait state behind StartWait and EndWait.
 * StartWait disables every visible, enabled top-level window and records it, then shows and
 * centres a new TfrmThread, paints it at once and starts a TAdvansedThread whose only role is to
 * mark the wait as active. EndWait undoes this in order: it re-enables the recorded windows,
 * terminates and joins the thread, then allows the close and closes the window. IsWaitActive and
 * CurrentWaitWindow read the same state, so UpdateWaitText and SetWaitCancel do nothing outside a
 * wait.
 */
#include "shared/forms/fFormThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "shared/forms/uQtTools.h"

namespace shared {

namespace {

// The design's client size: the message strip (32) over the animation strip (59) makes the height
// 91; Arrange grows the height from these values.
constexpr int kClientWidth = 332;
constexpr int kClientHeight = 91;
constexpr int kMessageHeight = 32;
constexpr int kAnimationHeight = 59;
constexpr int kCancelWidth = 75;
constexpr int kCancelMargin = 6;

// worker being non-null is what marks a wait as started. disabled holds guarded pointers, so a
// window destroyed during the wait is skipped when it is re-enabled.
struct TWaitState {
  std::unique_ptr<TAdvansedThread> worker;
  QPointer<TfrmThread> window;
  std::vector<QPointer<QWidget>> disabled;
};

// A function-local static, created on first use and shared by every function below.
TWaitState& State() {
  static TWaitState state;
  return state;
}

// Centres over the owner's frame when the owner is a different, visible window, and otherwise over
// the primary screen; with neither, the window stays put. Example: an owner frame at (100,100) of
// size 800x600 has centre (499,399), so a 332x91 window moves to (333,354).
void CentreOver(QWidget* window, QWidget* owner) {
  QRect area;
  if (owner != nullptr && owner != window && owner->isVisible()) {
    area = owner->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace

// Frameless, on top and deleted on close, so EndWait's close destroys it and the state's guarded
// pointer becomes null.
TfrmThread::TfrmThread(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QStr("Зачекайте, задача виконується.."));

  // The children let the mouse through, so that the window can be dragged by any point.
  lbMessage = new QLabel(QStr("Зачекайте, задача виконується..."), this);
  lbMessage->setObjectName("lbMessage");
  lbMessage->setGeometry(0, 0, kClientWidth, kMessageHeight);
  lbMessage->setAlignment(Qt::AlignCenter);
  lbMessage->setWordWrap(true);
  lbMessage->setAttribute(Qt::WA_TransparentForMouseEvents);

  aniWait = new TAnimate(this);
  aniWait->setObjectName("aniWait");
  // Starts at y = 91 - 59 = 32, directly under the message.
  aniWait->setGeometry(0, kClientHeight - kAnimationHeight, kClientWidth, kAnimationHeight);
  aniWait->setAttribute(Qt::WA_TransparentForMouseEvents);

  // It stays on top, so a box asked during the wait would open beneath it.
  modalWatch_ = HideWhileModalWindows(this);
}

void TfrmThread::SetMessage(const QString& message) {
  lbMessage->setText(message);
  Arrange();
}

void TfrmThread::Arrange() {
  // Measured in the font the label is shown with.
  lbMessage->ensurePolished();
  // With word wrap, heightForWidth gives the height the text needs at the fixed width, but never
  // less than the design's 32. Example: a text needing 48 px makes the window 48 + 59 = 107 high.
  const int messageHeight = std::max(kMessageHeight, lbMessage->heightForWidth(kClientWidth));
  lbMessage->setGeometry(0, 0, kClientWidth, messageHeight);
  aniWait->setGeometry(0, messageHeight, kClientWidth, kAnimationHeight);
  int height = messageHeight + kAnimationHeight;
  if (btnCancel != nullptr) {
    // The button is at least 75 wide and centred. Example: a hint of 60x23 becomes 75x23 at x =
    // (332 - 75) / 2 = 128, and the window grows by 23 + 6.
    const QSize button = btnCancel->sizeHint().expandedTo(QSize(kCancelWidth, 0));
    btnCancel->setGeometry((kClientWidth - button.width()) / 2, height, button.width(), button.height());
    height += button.height() + kCancelMargin;
  }
  setFixedSize(kClientWidth, height);
}

// May be called again: the button and its click connection are made only once, and later calls
// replace only onCancel_ and the caption.
void TfrmThread::SetCancel(const QString& caption, std::function<void()> onCancel) {
  onCancel_ = std::move(onCancel);
  if (btnCancel == nullptr) {
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, [this] {
      if (onCancel_) onCancel_();
    });
  }
  btnCancel->setText(caption);
  btnCancel->show();
  Arrange();
}

// Escape is consumed only while a cancel action is set; otherwise the key goes on to QWidget.
void TfrmThread::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && onCancel_) {
    onCancel_();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmThread::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmThread::FormShow() {
  raise();
  aniWait->Play();
}

// Refused while closeAllowed_ is false, which EndWait sets just before it closes the window; only
// an accepted close stops the animation and drops the watch.
void TfrmThread::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TfrmThread::FormClose() {
  // Closed for good: a dialog that closes later must not bring it back.
  delete modalWatch_;
  aniWait->Stop();
}

// Frameless, so the window draws its own one-pixel border; the -1 adjustment keeps the right and
// bottom edges inside the widget.
void TfrmThread::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmThread::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // mouseMoveEvent keeps this cursor-to-corner offset, so the window follows the cursor from any
  // point where the drag started.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  event->accept();
}

void TfrmThread::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  move(event->globalPosition().toPoint() - dragOffset_);
  event->accept();
}

// The thread is joined before thread_ is destroyed; destroying a joinable std::thread would call
// std::terminate.
TAdvansedThread::~TAdvansedThread() {
  Terminate();
  WaitFor();
}

// A second call does nothing while the thread is still joinable.
void TAdvansedThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread(&TAdvansedThread::Execute, this);
}

// The flag is set under the lock and the wait is woken afterwards, so Execute cannot miss the
// wake-up between checking the flag and waiting.
void TAdvansedThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
}

bool TAdvansedThread::Terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

void TAdvansedThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

// wait_for also returns after each kSleepStepMs, and the loop then checks the flag again.
void TAdvansedThread::Execute() {
  std::unique_lock lock(mutex_);
  while (!terminated_) wake_.wait_for(lock, std::chrono::milliseconds(kSleepStepMs));
}

void StartWait(const std::string& message) {
  if (State().worker) EndWait();
  TWaitState& state = State();
  try {
    state.worker = std::make_unique<TAdvansedThread>();

    // The window active before anything is disabled is the one the wait window centres over.
    QWidget* owner = QApplication::activeWindow();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Windows already hidden or disabled are left out, so EndWait re-enables only the ones this
      // call changed.
      if (!widget->isVisible() || !widget->isEnabled()) continue;
      widget->setEnabled(false);
      state.disabled.emplace_back(widget);
    }

    // Created after the loop, so it is not among the disabled windows.
    auto* window = new TfrmThread;
    state.window = window;
    if (!message.empty()) {
      window->setWindowTitle(QStr(message));
      window->SetMessage(QStr(message));
    }
    CentreOver(window, owner);
    window->show();
    window->lbMessage->repaint();
    // Paint the window at once: the caller blocks this thread right after.
    QCoreApplication::processEvents();
    state.worker->Start();
  } catch (const std::exception&) {
    EndWait();
  }
}

void UpdateWaitText(const std::string& message) {
  TfrmThread* window = CurrentWaitWindow();
  if (window == nullptr) return;
  window->SetMessage(QStr(message));
  // Repainted at once, so the new text shows even while the caller keeps the thread busy.
  window->lbMessage->repaint();
}

void SetWaitCancel(std::function<void()> onCancel) {
  TfrmThread* window = CurrentWaitWindow();
  if (window == nullptr) return;
  window->SetCancel(QStr("Скасувати"), std::move(onCancel));
  // The disabled windows leave no other way to reach it.
  window->setAttribute(Qt::WA_ShowWithoutActivating, false);
  window->activateWindow();
}

void EndWait() {
  TWaitState& state = State();
  if (!state.worker) return;
  // Taken out first, so that a call from inside the event processing below finds no wait.
  std::unique_ptr<TAdvansedThread> worker = std::move(state.worker);
  QPointer<TfrmThread> window = state.window;
  std::vector<QPointer<QWidget>> disabled = std::move(state.disabled);
  state.window = nullptr;
  state.disabled.clear();

  // Pending events are handled while the other windows are still disabled.
  QCoreApplication::processEvents();
  for (const QPointer<QWidget>& widget : disabled) {
    if (widget) widget->setEnabled(true);
  }
  // Terminate wakes the thread at once, so the join that follows returns promptly.
  worker->Terminate();
  worker->WaitFor();
  // The window may already be gone; while it exists, close deletes it through WA_DeleteOnClose.
  if (window) {
    window->SetCloseAllowed(true);
    window->close();
  }
}

bool IsWaitActive() {
  const TWaitState& state = State();
  // A worker that has been told to terminate counts as no wait.
  return state.worker && !state.worker->Terminated();
}

TfrmThread* CurrentWaitWindow() { return IsWaitActive() ? State().window.data() : nullptr; }

}  // namespace shared
