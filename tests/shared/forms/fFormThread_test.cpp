/*
 * Tests the wait window: StartWait shows a TfrmThread reachable through CurrentWaitWindow,
 * UpdateWaitText changes only its message, and EndWait hides it and queues its deletion. The
 * fixture shows a clickable main button before each test, so tests can check that a wait disables
 * other visible windows and re-enables them afterwards. TearDown always ends any wait and flushes
 * deferred deletes before the main window is destroyed, so no wait carries over into the next
 * test. A derived fixture installs the Qt message box backend to check how a modal box behaves
 * while a wait is running.
 */
#include "shared/forms/fFormThread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "support/qt/modal_driver.h"

namespace shared {
namespace {

// The default text and caption differ only in their trailing dots, three against two, so each is
// compared against its own constant.
const char* const kDefaultText = "Зачекайте, задача виконується...";
const char* const kDefaultCaption = "Зачекайте, задача виконується..";

// The window frees itself after closing; run the deferred deletion to see it go.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class WaitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = std::make_unique<QPushButton>(QStringLiteral("main"));
    main_->resize(300, 200);
    main_->show();
    // Asserting exposure here stops the test early, because simulated clicks on a window that was
    // never mapped would not reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    // Counting clicks shows whether a mouse click got through to the main window while the wait
    // had it disabled.
    connect_ = QObject::connect(main_.get(), &QPushButton::clicked, [this] { ++clicks_; });
  }
  void TearDown() override {
    // EndWait is expected to do nothing when no wait is active, so calling it unconditionally is
    // harmless, and the posted deletion runs before main_ goes.
    EndWait();
    RunDeferredDeletes();
    main_.reset();
  }

  std::unique_ptr<QPushButton> main_;
  QMetaObject::Connection connect_;
  int clicks_ = 0;
};

TEST_F(WaitWindowTest, EmptyMessageKeepsTheDefaults) {
  EXPECT_FALSE(IsWaitActive());
  EXPECT_EQ(CurrentWaitWindow(), nullptr);
  StartWait();
  EXPECT_TRUE(IsWaitActive());
  // A QPointer turns null once the window is destroyed, which lets the test see the deferred
  // deletion that EndWait schedules.
  QPointer<TfrmThread> window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(StdStr(window->lbMessage->text()), kDefaultText);
  EXPECT_EQ(StdStr(window->windowTitle()), kDefaultCaption);
  EXPECT_EQ(window->size(), QSize(332, 91));
  EXPECT_TRUE(window->aniWait->IsPlaying());

  EndWait();
  EXPECT_FALSE(IsWaitActive());
  EXPECT_EQ(CurrentWaitWindow(), nullptr);
  // After EndWait the window still exists until deferred deletes run; the assert guards the
  // dereferences that follow.
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->aniWait->IsPlaying());
  RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
}

TEST_F(WaitWindowTest, MessageBecomesCaptionAndText) {
  StartWait("Оновлення бази даних");
  TfrmThread* window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(StdStr(window->lbMessage->text()), "Оновлення бази даних");
  EXPECT_EQ(StdStr(window->windowTitle()), "Оновлення бази даних");
}

TEST_F(WaitWindowTest, UpdateWaitTextReplacesTheMessageOnly) {
  // Updating before any wait has started must be a no-op that neither crashes nor creates a
  // window.
  UpdateWaitText("before the wait");  // nothing to update, must not fail
  StartWait("Початок");
  QPointer<TfrmThread> window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  UpdateWaitText("Крок 2 з 5");
  EXPECT_EQ(StdStr(window->lbMessage->text()), "Крок 2 з 5");
  // The caption keeps the message given to StartWait; only the label follows UpdateWaitText.
  EXPECT_EQ(StdStr(window->windowTitle()), "Початок");
  UpdateWaitText("");
  EXPECT_EQ(StdStr(window->lbMessage->text()), "");
  EndWait();
  // Once the wait has ended, the update reaches no window, so the hidden window keeps the empty
  // text set just before.
  UpdateWaitText("after the wait");
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(StdStr(window->lbMessage->text()), "");
}

// Every line of a message is shown whole, whether given at the start or later.
TEST_F(WaitWindowTest, AMessageOfManyLinesIsShownWhole) {
  // Long enough to wrap onto several lines at the window's fixed width.
  const std::string longer =
      "Зачекайте, виконується оновлення звітного модуля до версії 2.0.9.0; не вимикайте комп'ютер і не закривайте "
      "програму, доки оновлення не завершиться.";
  static const struct {
    const char* name;
    bool atStart;
  } cases[] = {{"given to StartWait", true}, {"given to UpdateWaitText", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWait(c.atStart ? longer : "Початок");
    TfrmThread* window = CurrentWaitWindow();
    ASSERT_NE(window, nullptr);
    if (!c.atStart) UpdateWaitText(longer);
    const QLabel* label = window->lbMessage;
    // A precondition rather than a check: if the font let the text fit within 32 pixels, the case
    // would not test wrapping, so it fails here instead of passing vacuously.
    ASSERT_GT(label->heightForWidth(label->width()), 32) << "the case needs more than two lines";
    // Label at least as tall as its wrapped text means no line is cut off at the bottom.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_TRUE(window->rect().contains(label->geometry()));
    EXPECT_GE(window->aniWait->y(), label->geometry().bottom()) << "the indicator below the text";
    // geometry().bottom() is y + height - 1, so equality with height() - 1 puts the indicator
    // flush against the window's lower edge.
    EXPECT_EQ(window->aniWait->geometry().bottom(), window->height() - 1);
    // Only the height grows with the text; the width stays at the default 332.
    EXPECT_EQ(window->width(), 332);
    EndWait();
    // Flushing deletes between cases keeps the first case's window from lingering into the second.
    RunDeferredDeletes();
  }
}

TEST_F(WaitWindowTest, OtherWindowsAreDisabledOnlyWhileWaiting) {
  // Three bystanders: one disabled before the wait, one never shown, and one shown but destroyed
  // during the wait.
  auto alreadyDisabled = std::make_unique<QWidget>();
  alreadyDisabled->setEnabled(false);
  alreadyDisabled->show();
  auto hidden = std::make_unique<QWidget>();
  auto goesAway = std::make_unique<QWidget>();
  goesAway->show();

  StartWait("Зачекайте");
  TfrmThread* window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(main_->isEnabled());
  EXPECT_FALSE(goesAway->isEnabled());
  EXPECT_TRUE(hidden->isEnabled()) << "a hidden window is left alone";
  EXPECT_TRUE(window->isEnabled());
  // A disabled widget receives no mouse press, so the counter must stay at zero.
  QTest::mouseClick(main_.get(), Qt::LeftButton);
  EXPECT_EQ(clicks_, 0) << "a click on the main window went through";

  // Destroying a window the wait had disabled checks that EndWait copes with a window that no
  // longer exists.
  goesAway.reset();  // a window closed during the wait
  EndWait();
  EXPECT_TRUE(main_->isEnabled());
  // Only windows the wait itself disabled are re-enabled; one disabled beforehand stays disabled.
  EXPECT_FALSE(alreadyDisabled->isEnabled()) << "a window disabled before the wait was enabled";
  EXPECT_TRUE(hidden->isEnabled());
  QTest::mouseClick(main_.get(), Qt::LeftButton);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(WaitWindowTest, TheUserCannotCloseIt) {
  static const struct {
    const char* name;
    // std::function lets each case hold a different closing attempt in one static table.
    std::function<void(TfrmThread*)> attempt;
  } cases[] = {
      {"close()", [](TfrmThread* w) { EXPECT_FALSE(w->close()); }},
      // What the window system sends on Alt+F4 or the close box.
      {"window system close request", [](TfrmThread* w) { w->windowHandle()->close(); }},
      {"Alt+F4 key", [](TfrmThread* w) { QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier); }},
      {"Escape key", [](TfrmThread* w) { QTest::keyClick(w, Qt::Key_Escape); }},
  };
  StartWait();
  QPointer<TfrmThread> window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->windowHandle(), nullptr);
  for (const auto& c : cases) {
    c.attempt(window);
    // Flushing deletes after each attempt makes a close that had scheduled deletion show up as a
    // null pointer on the next line.
    RunDeferredDeletes();
    ASSERT_FALSE(window.isNull()) << c.name;
    EXPECT_TRUE(window->isVisible()) << c.name;
    EXPECT_TRUE(IsWaitActive()) << c.name;
    EXPECT_TRUE(window->aniWait->IsPlaying()) << c.name;
  }
  EndWait();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WaitWindowTest, EndWaitWithoutStartDoesNothing) {
  auto disabled = std::make_unique<QWidget>();
  disabled->setEnabled(false);
  disabled->show();
  // Two EndWait calls with no wait active must change nothing, including the widget disabled
  // beforehand.
  EndWait();
  EndWait();
  EXPECT_FALSE(IsWaitActive());
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_FALSE(disabled->isEnabled());

  StartWait();
  // A second EndWait after a real wait must not disturb the state the first one restored.
  EndWait();
  EndWait();
  EXPECT_FALSE(IsWaitActive());
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_FALSE(disabled->isEnabled());
}

TEST_F(WaitWindowTest, StartingAgainEndsThePreviousWait) {
  StartWait("перша");
  QPointer<TfrmThread> first = CurrentWaitWindow();
  StartWait("друга");
  TfrmThread* second = CurrentWaitWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  // Either outcome passes: the first window may already be deleted or only hidden.
  EXPECT_TRUE(first.isNull() || !first->isVisible());
  EXPECT_EQ(StdStr(second->lbMessage->text()), "друга");
  EXPECT_FALSE(main_->isEnabled());
  EndWait();
  // main_ was disabled by the first wait; if the second wait took it as already disabled by
  // someone else, this single EndWait would leave it disabled.
  EXPECT_TRUE(main_->isEnabled()) << "the first wait's windows were lost";
}

TEST_F(WaitWindowTest, DraggedByAnyPoint) {
  StartWait();
  TfrmThread* window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  const QPoint before = window->pos();
  // Pressed on the message, the window follows the mouse.
  const QPoint press = window->lbMessage->geometry().center();
  // The press is on the message label, not a title bar, so the window must move by the mouse's
  // offset: a move of (50, 30) from the press point shifts pos() by the same amount.
  QTest::mousePress(window, Qt::LeftButton, {}, press);
  QTest::mouseMove(window, press + QPoint(50, 30));
  QTest::mouseRelease(window, Qt::LeftButton, {}, press + QPoint(50, 30));
  EXPECT_EQ(window->pos(), before + QPoint(50, 30));
}

// The wait window stays on top; a box asked during the wait must not open beneath it.
class WaitAndMessageBoxTest : public WaitWindowTest {
 protected:
  // Saves the previous backend and installs the Qt one so ShowMessageDlg opens a real box;
  // TearDown restores it before the base teardown ends the wait.
  void SetUp() override {
    WaitWindowTest::SetUp();
    previous_ = SetMessageDlgBackend(std::make_unique<TQtMessageDlgBackend>());
  }
  void TearDown() override {
    SetMessageDlgBackend(std::move(previous_));
    WaitWindowTest::TearDown();
  }

  // The widget and its native window: an unmapped window covers nothing, whatever its
  // stay-on-top state tells the window manager.
  static bool Shown(QWidget* window) {
    return window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isVisible();
  }

  std::unique_ptr<IMessageDlgBackend> previous_;
};

TEST_F(WaitAndMessageBoxTest, TheBoxIsUsableWhileTheWaitStepsAside) {
  StartWait("Оновлення бази даних");
  QPointer<TfrmThread> window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  // The scenario only matters for a stay-on-top wait window, so the test stops if the flag is not
  // set.
  ASSERT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  testsupport::qt::ModalDriver driver;
  // The callback gets the box while ShowMessageDlg is still blocking, so it can inspect both
  // windows mid-dialog.
  driver.Expect([&](QWidget* box) {
    EXPECT_TRUE(Shown(box));
    EXPECT_TRUE(box->isEnabled()) << "the wait disabled the box";
    EXPECT_FALSE(Shown(window)) << "the stay-on-top wait window would cover the box";
    EXPECT_TRUE(IsWaitActive());
    // Return on the box's focused widget answers OK, which ShowMessageDlg must return as mrOk.
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(ShowMessageDlg("Оновлення виконано", TMsgDlgKind::Information, Buttons({TMsgDlgButtonKind::OK})), mrOk);
  ASSERT_FALSE(window.isNull());
  // After the box closes, the wait window must be mapped again, still animating, with the main
  // window still disabled.
  EXPECT_TRUE(Shown(window)) << "the wait goes on after the box";
  EXPECT_TRUE(window->aniWait->IsPlaying());
  EXPECT_FALSE(main_->isEnabled());
  EndWait();
  EXPECT_TRUE(main_->isEnabled());
}

TEST_F(WaitAndMessageBoxTest, AWaitEndedUnderTheBoxDoesNotComeBack) {
  StartWait();
  QPointer<TfrmThread> window = CurrentWaitWindow();
  ASSERT_NE(window, nullptr);
  testsupport::qt::ModalDriver driver;
  driver.Expect([&](QWidget* box) {
    // Ending the wait while the box is open checks that closing the box does not bring back a
    // window whose wait is over.
    EndWait();
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  });
  ShowMessageDlg("Помилка", TMsgDlgKind::Error, Buttons({TMsgDlgButtonKind::OK}));
  EXPECT_TRUE(window.isNull() || !window->isVisible());
}

}  // namespace
}  // namespace shared
