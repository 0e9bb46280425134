/*
 * Tests two read-only text windows: TfrmMessageMemo, which shows titled text above a bottom panel
 * with Ok, and TfrmErrorDlg, which adds a details button that opens a second text area and a check
 * box asking to end the program. Layout tests pin exact pixel geometry after showing a window and
 * letting pending layout requests run; key tests drive Enter, Escape and Ctrl+A through QTest.
 * Termination is observed as the exit code of the real application event loop, run with a guard
 * timer, and the termination flag is reset around each such test. Screen-fit checks run a disabled
 * test by name once for each operator screen.
 */
#include "shared/forms/libErrorDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

#include "shared/forms/libMessageMemo.h"
#include "shared/forms/uButtonRow.h"
#include "support/qt/screen_fit.h"
#include "support/qt/tab_order.h"

namespace shared {
namespace {

// A template so the same helper serves both dialog types; ASSERT is usable here because the
// function returns void.
template <typename Window>
void ShowAndWait(Window& window) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Pending layout requests place the widgets.
  QCoreApplication::processEvents();
}

// characterCount() counts the final paragraph separator, so a full selection ends one short of it;
// for "ab" the count is 3 and the selection ends at 2.
bool AllSelected(const QPlainTextEdit& area) {
  const QTextCursor cursor = area.textCursor();
  return cursor.selectionStart() == 0 && cursor.selectionEnd() == area.document()->characterCount() - 1;
}

TEST(MessageMemo, LaysOutTheTextAboveTheButtonPanel) {
  // Mixed \r\n and \n endings must both split lines, giving three blocks and no empty line from
  // the \r.
  TfrmMessageMemo memo("qryMain", "select *\r\n  from dict_setting\n where 1 = 1");
  ShowAndWait(memo);
  EXPECT_EQ(memo.windowTitle(), QStringLiteral("qryMain"));
  // Default 483 x 398 with a 41-pixel panel; Ok is 75 x 25, 8 pixels down and 10 from the right,
  // so its x is 483 - 10 - 75 = 398.
  EXPECT_EQ(memo.size(), QSize(483, 398));
  EXPECT_EQ(memo.memDetail->document()->blockCount(), 3);
  EXPECT_TRUE(memo.memDetail->isReadOnly());
  // ClickFocus keeps the text out of the Tab chain, so Ok holds the initial focus.
  EXPECT_EQ(memo.memDetail->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(memo.memDetail->geometry(), QRect(0, 0, 483, 398 - 41));
  EXPECT_EQ(memo.pnlBottom->geometry(), QRect(0, 398 - 41, 483, 41));
  EXPECT_EQ(memo.btnOk->geometry(), QRect(483 - 10 - 75, 8, 75, 25));
  EXPECT_EQ(memo.btnOk->text(), QString::fromUtf8("О&К"));

  // Resizable: the text area grows with the window and Ok keeps to the bottom right.
  memo.resize(600, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(memo.memDetail->geometry(), QRect(0, 0, 600, 500 - 41));
  EXPECT_EQ(memo.btnOk->geometry(), QRect(600 - 10 - 75, 8, 75, 25));
}

TEST(MessageMemo, EnterAndEscapeClose) {
  static const struct {
    const char* name;
    bool clickTextFirst;
    Qt::Key key;
  } cases[] = {
      {"Enter on Ok", false, Qt::Key_Return},
      {"Escape on Ok", false, Qt::Key_Escape},
      {"Enter in the text", true, Qt::Key_Return},
      {"Escape in the text", true, Qt::Key_Escape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmMessageMemo memo("qryMain", "select 1");
    ShowAndWait(memo);
    // Clicking the viewport moves focus into the text area; the next check confirms focus landed
    // where the case expects before the key is sent.
    if (c.clickTextFirst) QTest::mouseClick(memo.memDetail->viewport(), Qt::LeftButton);
    QWidget* focused = memo.focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused == memo.memDetail, c.clickTextFirst);
    QTest::keyClick(focused, c.key);
    EXPECT_FALSE(memo.isVisible());
  }
}

TEST(MessageMemo, CtrlASelectsTheWholeText) {
  static const struct {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool selects;
  } cases[] = {
      {"Ctrl+A", Qt::ControlModifier, true},
      {"Ctrl+Shift+A", Qt::ControlModifier | Qt::ShiftModifier, true},
      {"A alone", Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmMessageMemo memo("qryMain", "select 1\n:a = 2\n:b = 3");
    ShowAndWait(memo);
    QTest::mouseClick(memo.memDetail->viewport(), Qt::LeftButton);
    // With Ctrl, with or without Shift, the whole text is selected; plain A in a read-only area
    // selects nothing, and no case closes the window.
    QTest::keyClick(memo.memDetail, Qt::Key_A, c.modifiers);
    EXPECT_EQ(AllSelected(*memo.memDetail), c.selects);
    EXPECT_TRUE(memo.isVisible());
  }
}

class ErrorDlgTest : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown keeps a termination request made by one test from showing
  // up in another.
  void SetUp() override { ResetTerminationForTests(); }
  void TearDown() override { ResetTerminationForTests(); }
};

TEST_F(ErrorDlgTest, PanelHoldsTheChoiceAndBothButtons) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося з'єднатися", "FATAL: password authentication failed");
  ShowAndWait(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lumbra"));
  EXPECT_EQ(dialog.size(), QSize(483, 398));
  // Unequal minimum and maximum sizes mean the user can resize the window.
  EXPECT_NE(dialog.minimumSize(), dialog.maximumSize()) << "resizable";
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(dialog.memDetail->toPlainText(), QString::fromUtf8("Не вдалося з'єднатися"));
  EXPECT_EQ(dialog.memDetail->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(dialog.memDetail->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(dialog.btnDetail->text(), QString::fromUtf8("Де&тальніше"));
  // The details button is at least the standard 75 wide, as tall as Ok, and ends 8 pixels left of
  // it.
  EXPECT_GE(dialog.btnDetail->width(), 75);
  EXPECT_EQ(dialog.btnDetail->height(), dialog.btnOk->height());
  EXPECT_EQ(dialog.btnDetail->x() + dialog.btnDetail->width() + 8, dialog.btnOk->x());
  EXPECT_EQ(dialog.btnOk->geometry(), QRect(dialog.pnlBottom->width() - 10 - 75, 8, 75, 25));
  EXPECT_EQ(dialog.cbTerminate->text(), QString::fromUtf8("Припинити роботу"));
  EXPECT_FALSE(dialog.cbTerminate->isChecked());
  // The check box must end before the details button starts so the two never overlap.
  EXPECT_LT(dialog.cbTerminate->geometry().right(), dialog.btnDetail->x());
  EXPECT_TRUE(dialog.memErrorDetail->isReadOnly());
}

// Tab walks the panel from left to right, then the opened details below it; the message takes
// the focus by a click only, so that Enter stays with Ok.
TEST_F(ErrorDlgTest, TabWalksThePanelThenTheDetails) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося з'єднатися", "FATAL: password authentication failed");
  ShowAndWait(dialog);
  // TabChain starting at the check box lists the object names in focus order; the message area is
  // absent and the details area joins only once opened.
  EXPECT_EQ(testsupport::qt::TabChain(dialog.cbTerminate),
            (std::vector<std::string>{"cbTerminate", "btnDetail", "btnOk"}));
  QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
  EXPECT_EQ(testsupport::qt::TabChain(dialog.cbTerminate),
            (std::vector<std::string>{"cbTerminate", "btnDetail", "btnOk", "memErrorDetail"}));
}

// A long line with a path, as the patch window's hint, and a server's reason longer than the
// window is wide: both read whole, without scrolling sideways.
TEST_F(ErrorDlgTest, LongLinesWrapInBothAreas) {
  const std::string line =
      "Для подолання проблеми передайте файл /tmp/tarvix-5f0c7e2a-9b1d-4c61-8a3e-2d7b9c4e1f00/patch.pdt.out до "
      "технічної підтримки.";
  const std::string reason =
      "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
      "\"lndr\"";
  TfrmErrorDlg dialog("Помилка", line, reason);
  ShowAndWait(dialog);
  QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.memErrorDetail->isVisible());

  for (QPlainTextEdit* area : {dialog.memDetail, dialog.memErrorDetail}) {
    SCOPED_TRACE(area->objectName().toStdString());
    // A horizontal scroll range of zero means the wrapped text leaves nothing hidden to the right.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "nothing to the right";
    const QTextBlock text = area->document()->firstBlock();
    // More than one layout line in the first block proves the long line wrapped, and every line
    // must fit the viewport width.
    EXPECT_GT(text.layout()->lineCount(), 1);
    for (int i = 0; i < text.layout()->lineCount(); ++i)
      EXPECT_LE(text.layout()->lineAt(i).naturalTextWidth(), area->viewport()->width());
  }

  // Each caption whole in its button, in the platform's font.
  for (QPushButton* button : {dialog.btnDetail, dialog.btnOk}) {
    // Each button keeps the font the application gives its class.
    EXPECT_EQ(button->font(), QApplication::font(button));
    // The caption, with the & marker removed, plus 2 pixels on each side must fit within the
    // rectangle ButtonContentRect returns, so no letter is clipped.
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text().remove('&')) + 2 * 2,
              ButtonContentRect(button).width())
        << button->text().toStdString();
  }
}

TEST_F(ErrorDlgTest, DetailsButtonFollowsTheDetails) {
  static const struct {
    const char* name;
    const char* details;
    bool enabled;
  } cases[] = {{"no details", "", false}, {"details", "ERROR: relation \"t\" does not exist", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmErrorDlg dialog("Імпорт звітів", "Помилка бази даних", c.details);
    ShowAndWait(dialog);
    // Measured before opening so the shrink and the restore can be compared against it.
    const int fullHeight = dialog.memDetail->height();
    EXPECT_EQ(dialog.btnDetail->isEnabled(), c.enabled);
    EXPECT_FALSE(dialog.memErrorDetail->isVisible());

    QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.memErrorDetail->isVisible(), c.enabled);
    if (!c.enabled) continue;
    EXPECT_EQ(dialog.memErrorDetail->toPlainText(), QString::fromUtf8(c.details));
    // The details area goes under the bottom panel at the full 483 width and 124 high, taking
    // exactly those 124 pixels from the message area; closing it gives them back.
    EXPECT_EQ(dialog.memErrorDetail->geometry(), QRect(0, dialog.pnlBottom->geometry().bottom() + 1, 483, 124));
    EXPECT_EQ(dialog.memDetail->height(), fullHeight - 124);

    QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.memErrorDetail->isVisible());
    EXPECT_EQ(dialog.memDetail->height(), fullHeight);
  }
}

TEST_F(ErrorDlgTest, EscapeClosesWithoutEndingTheProgramAndOnlyAFocusedOkTakesEnter) {
  for (const bool inText : {false, true}) {
    SCOPED_TRACE(inText ? "Escape in the text" : "Escape on OK");
    TfrmErrorDlg dialog("Lumbra", "Не вдалося", "деталі");
    ShowAndWait(dialog);
    ASSERT_EQ(dialog.focusWidget(), dialog.btnOk);
    // Ticking the box first shows that Escape, from either focus, closes without requesting
    // termination.
    dialog.cbTerminate->setChecked(true);
    if (inText) {
      QTest::mouseClick(dialog.memDetail->viewport(), Qt::LeftButton);
      ASSERT_EQ(dialog.focusWidget(), dialog.memDetail);
      // Enter in the message area is expected to leave the dialog open.
      QTest::keyClick(dialog.memDetail, Qt::Key_Return);
      EXPECT_TRUE(dialog.isVisible()) << "Enter in the text closes nothing";
    }
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(TerminationRequested()) << "only OK ends the program";
  }

  TfrmErrorDlg dialog("Lumbra", "Не вдалося", "деталі");
  ShowAndWait(dialog);
  // Enter on a focused Ok closes the dialog; with the box unticked no termination is requested.
  QTest::keyClick(dialog.btnOk, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(TerminationRequested());
}

TEST_F(ErrorDlgTest, CtrlASelectsTheAreaThatGotTheKey) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося", "рядок 1\nрядок 2");
  ShowAndWait(dialog);
  QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
  QCoreApplication::processEvents();
  // Ctrl+Shift+A sent to the details area selects only that area and leaves the message area
  // unselected.
  QTest::keyClick(dialog.memErrorDetail, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(AllSelected(*dialog.memErrorDetail));
  EXPECT_FALSE(dialog.memDetail->textCursor().hasSelection());
}

// Runs the application's main loop with step queued at its start; the loop ends on quit or,
// failing that, with fallbackCode once the guard fires.
int RunMainLoop(const std::function<void()>& step, int guardMs, int fallbackCode) {
  // If nothing quits the loop, the guard ends it with fallbackCode, so a test tells an explicit
  // quit, exit code 0, from a timeout: a ticked Ok returns 0, while an unticked one returns 7
  // after 500 ms.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [fallbackCode] { QCoreApplication::exit(fallbackCode); });
  guard.start(guardMs);
  // Queued with a zero delay so the step runs inside exec, where a quit request can end the loop.
  QTimer::singleShot(0, step);
  return QCoreApplication::exec();
}

class TerminationTest : public ErrorDlgTest {
 protected:
  void SetUp() override {
    ErrorDlgTest::SetUp();
    // Only a requested end may end the loop, not the dialog closing as the last window.
    quitOnLastWindowClosed_ = QGuiApplication::quitOnLastWindowClosed();
    // Saved here and restored in TearDown so the global setting does not leak into later tests.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed_);
    ErrorDlgTest::TearDown();
  }

 private:
  bool quitOnLastWindowClosed_ = true;
};

TEST_F(TerminationTest, TickedOkClosesTheDialogAndThenEndsTheProgram) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося", "");
  bool closedBeforeTheEnd = false;
  const int code = RunMainLoop(
      [&] {
        dialog.show();
        QTest::mouseClick(dialog.cbTerminate, Qt::LeftButton);
        // ASSERT in the lambda only returns from the step; the loop then runs until the guard
        // fires, so the exit code check fails instead.
        ASSERT_TRUE(dialog.cbTerminate->isChecked());
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        // Captured inside the step, this shows the dialog was already hidden when Ok's click
        // returned, before the loop ended.
        closedBeforeTheEnd = !dialog.isVisible();
      },
      10000, 99);
  // Zero rather than the guard's 99 means the program's end was requested, not timed out.
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(closedBeforeTheEnd);
  EXPECT_TRUE(TerminationRequested());
}

TEST_F(TerminationTest, CloseBoxNeverEndsTheProgram) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося", "");
  const int code = RunMainLoop(
      [&] {
        dialog.show();
        QTest::mouseClick(dialog.cbTerminate, Qt::LeftButton);
        dialog.close();
      },
      500, 7);
  // The guard's 7 shows nothing requested an end, even with the box ticked.
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(TerminationRequested());
}

TEST_F(TerminationTest, UntickedOkOnlyCloses) {
  TfrmErrorDlg dialog("Lumbra", "Не вдалося", "");
  const int code = RunMainLoop(
      [&] {
        dialog.show();
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
      },
      500, 7);
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(TerminationRequested());
}

// Runs in a child on each operator screen (PassesOnScreen).
TEST(ErrorDlgOnScreen, DISABLED_FitsWithItsDetailsOpen) {
  std::string reason;
  // Twelve copies of the reason make the opened details area tall enough to test the fit.
  for (int i = 0; i < 12; ++i) reason += "FATAL:  password authentication failed for user \"lndr\"\n";
  TfrmErrorDlg dialog("Помилка", "Виникла помилка при підключенні до бази даних! Патч не встановлено.", reason);
  ShowAndWait(dialog);
  QTest::mouseClick(dialog.btnDetail, Qt::LeftButton);
  QCoreApplication::processEvents();
  // The dialog and each listed widget are checked against the dialog's screen with the details
  // open.
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(
      dialog, {dialog.memDetail, dialog.memErrorDetail, dialog.cbTerminate, dialog.btnDetail, dialog.btnOk}));

  TfrmMessageMemo memo("qryMain", reason);
  ShowAndWait(memo);
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(memo, {memo.memDetail, memo.btnOk}));
}

TEST(ErrorDlgOnScreen, FitsEveryOperatorScreen) {
  // Runs the disabled test by name once for each screen OperatorScreens lists; each must pass.
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "ErrorDlgOnScreen.DISABLED_FitsWithItsDetailsOpen"));
  }
}

}  // namespace
}  // namespace shared
