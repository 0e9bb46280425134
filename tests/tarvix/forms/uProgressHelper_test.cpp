/*
 * Tests TProgressHelper's single wait window. ShowWait creates it, or replaces the one already
 * open. SetWaitCaption rewrites both its title and its lbMessage label. HideWait removes it, and
 * the window ignores requests to close. A second test installs the Qt message-box backend and uses
 * ModalDriver to check that the wait window is unmapped while a box is open and mapped again
 * afterwards. FitsEveryOperatorScreen runs the disabled Fits test again in a child process on each
 * operator screen, with the longest caption the program uses.
 */
#include "tarvix/forms/uProgressHelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>

#include "shared/forms/libMessageDlg.h"
#include "shared/libDialogs.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"

namespace tarvix {
namespace {

TEST(ProgressHelper, WaitWindowIsReplacedRetitledAndDeafToClosing) {
  // Before the first ShowWait there is no window, and SetWaitCaption and HideWait must do nothing
  // in that state rather than fail.
  EXPECT_EQ(TProgressHelper::WaitWindow(), nullptr);
  TProgressHelper::SetWaitCaption("nobody listens");  // no wait window: nothing happens
  TProgressHelper::HideWait();

  TProgressHelper::ShowWait("Підготовка до запуску...");
  // A QPointer turns null when its widget is deleted; the check after the second ShowWait depends
  // on that to tell a destroyed window from a merely hidden one.
  QPointer<QWidget> first = TProgressHelper::WaitWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle().toStdString(), "Підготовка до запуску...");
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);

  // close() delivers a close event; the window must still be visible after it.
  first->close();
  EXPECT_TRUE(first->isVisible()) << "the operator cannot close it";

  TProgressHelper::SetWaitCaption("Збереження файлу помилки...");
  EXPECT_EQ(first->windowTitle().toStdString(), "Збереження файлу помилки...");
  // The title bar belongs to the window manager: the text is in the window's body as well.
  auto* text = first->findChild<QLabel*>("lbMessage");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().toStdString(), "Збереження файлу помилки...");
  EXPECT_TRUE(text->isVisible());
  // Containment inside the window's rect, plus a height no smaller than sizeHint, catches a label
  // clipped by a window too small for the caption.
  EXPECT_TRUE(first->rect().contains(text->geometry())) << "the text is cut off";
  EXPECT_GE(text->height(), text->sizeHint().height());

  TProgressHelper::ShowWait("Збереження архівної копії...");
  // first is null only if the old widget was destroyed, not just hidden behind the new one.
  EXPECT_TRUE(first.isNull()) << "a second wait window replaces the first";
  ASSERT_NE(TProgressHelper::WaitWindow(), nullptr);
  EXPECT_EQ(TProgressHelper::WaitWindow()->windowTitle().toStdString(), "Збереження архівної копії...");

  TProgressHelper::HideWait();
  // The accessor returns null again, so the next test starts with no wait window.
  EXPECT_EQ(TProgressHelper::WaitWindow(), nullptr);
}

// The widget and its native window: an unmapped window covers nothing, whatever its stay-on-top
// state tells the window manager.
bool Shown(QWidget* window) {
  // Both the widget and its native handle must report visible; a hidden handle means the window is
  // unmapped even if the widget still says visible.
  return window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isVisible();
}

TEST(ProgressHelper, AMessageBoxOpensAboveTheWaitWindow) {
  // The returned backend is restored at the end so later tests keep whatever backend was installed
  // before.
  auto previous = shared::SetMessageDlgBackend(std::make_unique<shared::TQtMessageDlgBackend>());
  TProgressHelper::ShowWait("Підготовка до запуску...");
  QPointer<QWidget> wait = TProgressHelper::WaitWindow();
  ASSERT_NE(wait, nullptr);
  testsupport::qt::SnapshotScreen("wait_window");
  // The callback receives the box while ShowMessageDlg is blocked in it; pressing Return on the
  // focused button closes the box, and only then does ShowMessageDlg return.
  testsupport::qt::ModalDriver driver;
  driver.Expect([&](QWidget* box) {
    EXPECT_TRUE(Shown(box));
    // Being lower in stacking order is not enough: the stay-on-top window must be unmapped while
    // the box is open.
    EXPECT_FALSE(Shown(wait)) << "the stay-on-top wait window would cover the box";
    testsupport::qt::SnapshotScreen("wait_window_with_message_box");
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  });
  shared::ShowMessageDlg("Введено невірний пароль. Будь ласка, спробуйте ще раз.", shared::TMsgDlgKind::Error,
                         shared::Buttons({shared::TMsgDlgButtonKind::OK}));
  // The same wait window object must survive the box and be mapped again.
  ASSERT_FALSE(wait.isNull());
  EXPECT_TRUE(Shown(wait)) << "the wait goes on after the box";
  TProgressHelper::HideWait();
  shared::SetMessageDlgBackend(std::move(previous));
}

// Runs in a child on each operator screen (PassesOnScreen): the longest caption the program
// gives a wait window.
TEST(WaitWindowOnScreen, DISABLED_Fits) {
  // The DISABLED_ prefix keeps this out of a normal run; FitsEveryOperatorScreen starts it by its
  // full name in a child.
  TProgressHelper::ShowWait("Перевірка цілісності резервної копії та підготовка до відновлення бази даних...");
  QWidget* window = TProgressHelper::WaitWindow();
  ASSERT_NE(window, nullptr);
  // Geometry is read only after the window is exposed, so it reflects the screen it actually
  // landed on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* text = window->findChild<QLabel*>("lbMessage");
  ASSERT_NE(text, nullptr);
  // The label is passed along with the window, so the caption text is checked as well as the
  // frame.
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(*window, {text}));
  TProgressHelper::HideWait();
}

TEST(WaitWindowOnScreen, FitsEveryOperatorScreen) {
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    // Each screen gets its own child run; one failing screen fails this test without stopping the
    // loop.
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "WaitWindowOnScreen.DISABLED_Fits"));
  }
}

}  // namespace
}  // namespace tarvix
