/*
 * Tests TfrmMessageDlg, the general message box, and the backend routing behind ShowMessageDlg,
 * ShowMessageDlgEx, ShowMessageMemo and ShowErrorDialog. Helpers build button lists either from
 * standard kinds or from explicit caption, hot key and result triples, open a shown dialog, and
 * send keys to whatever holds focus. Key tests are tables mapping kind, buttons and key to a
 * result code or to kOpen; layout tests pin pixel geometry such as 75-pixel buttons at an 83-pixel
 * pitch. Backend tests swap the installed backend and restore it afterwards, answering each modal
 * window through ModalDriver callbacks in the order registered.
 */
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uButtonRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <memory>

#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libMessageMemo.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"

namespace shared {
namespace {

using K = TMsgDlgButtonKind;

// Expands standard kinds into button records through Buttons and ButtonsOf, the same path the
// production call takes.
TMsgBtnInfoArray Std(std::initializer_list<K> kinds) { return ButtonsOf(Buttons(kinds)); }

// An explicit button with its caption, hot key and result code; the leading field stays 0.
TMsgButtonInfo Button(const char* caption, std::uint16_t hotKey, std::int32_t result) {
  return TMsgButtonInfo{0, caption, hotKey, result};
}

std::unique_ptr<TfrmMessageDlg> Open(const TMsgBtnInfoArray& buttons, TMsgDlgKind kind = TMsgDlgKind::Confirmation,
                                     const std::string& text = "Зберегти зміни?", const std::string& caption = {}) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
  // returns a value.
  auto dialog = std::make_unique<TfrmMessageDlg>(text, kind, buttons, caption);
  dialog->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  return dialog;
}

// Where a user's key goes: the focused button, or the dialog when it has no buttons.
QWidget* Focused(TfrmMessageDlg& dialog) { return dialog.focusWidget() ? dialog.focusWidget() : &dialog; }

// A key typed in another keyboard layout: the key code of that layout's letter and its text.
void TypeLetter(QWidget* widget, const QString& letter) {
  // The key code is the Unicode value of the upper-case letter and the text is the letter as
  // typed; typing Cyrillic а sends key 0x410 with text "а".
  QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(letter.toUpper()[0].unicode()), letter,
                      Qt::NoModifier);
}

// No result code in the tables is negative, so -1 cannot collide with a real answer.
constexpr int kOpen = -1;

TEST(MessageDlgKeys, EachKeyAnswersOrLeavesTheDialogOpen) {
  static const struct {
    const char* name;
    TMsgDlgKind kind;
    TMsgBtnInfoArray buttons;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int result;  // kOpen: the dialog is still open
  } cases[] = {
      {"error OK: Escape", TMsgDlgKind::Error, Std({K::OK}), Qt::Key_Escape, {}, 1},
      {"error OK: Enter", TMsgDlgKind::Error, Std({K::OK}), Qt::Key_Return, {}, 1},
      {"error OK: R", TMsgDlgKind::Error, Std({K::OK}), Qt::Key_R, {}, 1},
      {"yes no: Escape", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_Escape, {}, 7},
      {"yes no: Enter on the first", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_Enter, {}, 6},
      {"yes no: F", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_F, {}, 6},
      {"yes no: S", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_S, {}, 7},
      {"yes no: Shift+F", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_F, Qt::ShiftModifier, 6},
      {"yes no: Ctrl+F", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_F, Qt::ControlModifier, kOpen},
      {"yes no: other key", TMsgDlgKind::Confirmation, Std({K::Yes, K::No}), Qt::Key_Q, {}, kOpen},
      {"yes no cancel: Escape", TMsgDlgKind::Confirmation, Std({K::Yes, K::No, K::Cancel}), Qt::Key_Escape, {}, 2},
      {"abort retry ignore: Escape",
       TMsgDlgKind::Error,
       Std({K::Abort, K::Retry, K::Ignore}),
       Qt::Key_Escape,
       {},
       kOpen},
      {"custom abort retry ignore: Escape",
       TMsgDlgKind::Custom,
       Std({K::Abort, K::Retry, K::Ignore}),
       Qt::Key_Escape,
       {},
       2},
      {"custom yes no: Escape presses No", TMsgDlgKind::Custom, Std({K::Yes, K::No}), Qt::Key_Escape, {}, 7},
      {"a lone Help: Escape", TMsgDlgKind::Information, Std({K::Help}), Qt::Key_Escape, {}, 2},
      {"OK and Help: Escape", TMsgDlgKind::Information, Std({K::OK, K::Help}), Qt::Key_Escape, {}, kOpen},
      {"no buttons: Escape", TMsgDlgKind::Warning, {}, Qt::Key_Escape, {}, kOpen},
      {"custom, no buttons: Escape", TMsgDlgKind::Custom, {}, Qt::Key_Escape, {}, 2},
      {"OK and Close share R: the leftmost", TMsgDlgKind::Confirmation, Std({K::OK, K::Close}), Qt::Key_R, {}, 1},
      {"Close left of OK: the leftmost",
       TMsgDlgKind::Confirmation,
       {StandardButton(K::Close), StandardButton(K::OK)},
       Qt::Key_R,
       {},
       7},
      {"shared key, Help leftmost: stays open",
       TMsgDlgKind::Confirmation,
       {Button("&A", 'R', 0), StandardButton(K::OK)},
       Qt::Key_R,
       {},
       kOpen},
      {"explicit 91 92: P",
       TMsgDlgKind::Confirmation,
       {Button("&Застосувати", 'P', 91), Button("П&ропустити", 'G', 92)},
       Qt::Key_P,
       {},
       91},
      {"explicit 91 92: Escape",
       TMsgDlgKind::Confirmation,
       {Button("&Застосувати", 'P', 91), Button("П&ропустити", 'G', 92)},
       Qt::Key_Escape,
       {},
       kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Open(c.buttons, c.kind);
    // The key goes to the focused button, or to the dialog itself, just as a user's keystroke
    // would.
    QTest::keyClick(Focused(*dialog), c.key, c.modifiers);
    if (c.result == kOpen) {
      EXPECT_TRUE(dialog->isVisible());
    } else {
      EXPECT_FALSE(dialog->isVisible());
      // result() holds the code the dialog finished with, read after it hides.
      EXPECT_EQ(dialog->result(), c.result);
    }
  }
}

TEST(MessageDlgKeys, EveryStandardHotKey) {
  // All thirteen buttons at once: each key presses its own button; R is both OK's and Close's.
  static const struct {
    Qt::Key key;
    int result;
  } cases[] = {{Qt::Key_F, 6}, {Qt::Key_S, 7}, {Qt::Key_R, 1}, {Qt::Key_E, 2},  {Qt::Key_H, 3}, {Qt::Key_J, 4},
               {Qt::Key_G, 5}, {Qt::Key_C, 8}, {Qt::Key_L, 9}, {Qt::Key_D, 10}, {Qt::Key_N, 1}, {Qt::Key_U, kOpen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QTest::toString(QKeySequence(c.key)));
    // A fresh dialog per key, because each press that answers closes it.
    auto dialog = Open(ButtonsOf(0x1FFF));
    QTest::keyClick(Focused(*dialog), c.key);
    if (c.result == kOpen) {
      EXPECT_TRUE(dialog->isVisible());
    } else {
      EXPECT_FALSE(dialog->isVisible());
      EXPECT_EQ(dialog->result(), c.result);
    }
  }
}

TEST(MessageDlgKeys, UnderlinedLetterInTheCurrentLayout) {
  static const struct {
    const char* name;
    TMsgBtnInfoArray buttons;
    const char* typed;
    int result;
  } cases[] = {
      {"а of Т&ак", Std({K::Yes, K::No}), "а", 6},
      {"і of Н&і", Std({K::Yes, K::No}), "і", 7},
      {"upper-case К of О&К", Std({K::OK}), "К", 1},
      {"з of &Застосувати", {Button("&Застосувати", 'P', 91), Button("П&ропустити", 'G', 92)}, "з", 91},
      {"р of П&ропустити", {Button("&Застосувати", 'P', 91), Button("П&ропустити", 'G', 92)}, "р", 92},
      {"a letter no button marks", Std({K::Yes, K::No}), "ж", kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Open(c.buttons);
    // A Cyrillic letter marked in a caption must press its button even though its key code differs
    // from the Latin hot key.
    TypeLetter(Focused(*dialog), QString::fromUtf8(c.typed));
    if (c.result == kOpen) {
      EXPECT_TRUE(dialog->isVisible());
    } else {
      EXPECT_FALSE(dialog->isVisible());
      EXPECT_EQ(dialog->result(), c.result);
    }
  }
}

TEST(MessageDlgKeys, FirstButtonHasFocusAndEnterPressesTheFocusedOne) {
  auto dialog = Open(Std({K::Yes, K::No, K::Cancel}));
  // The first button starts with focus; after Tab moves it to No, Return presses No rather than
  // the first button.
  ASSERT_EQ(dialog->focusWidget(), dialog->Buttons()[0]);
  QTest::keyClick(dialog->Buttons()[0], Qt::Key_Tab);
  ASSERT_EQ(dialog->focusWidget(), dialog->Buttons()[1]);
  QTest::keyClick(dialog->Buttons()[1], Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 7);
}

TEST(MessageDlgKeys, HelpButtonDoesNotClose) {
  auto dialog = Open(Std({K::OK, K::Help}));
  // Neither a Help click nor U closes the dialog; a click on OK then closes it with 1.
  QTest::mouseClick(dialog->Buttons()[1], Qt::LeftButton);
  QTest::keyClick(Focused(*dialog), Qt::Key_U);
  EXPECT_TRUE(dialog->isVisible());
  QTest::mouseClick(dialog->Buttons()[0], Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 1);
}

TEST(MessageDlgKeys, CloseBoxAnswersCancel) {
  // The close box answers 2 even with no buttons, or with no Cancel among them.
  for (const auto& buttons : {Std({K::Abort, K::Retry, K::Ignore}), TMsgBtnInfoArray{}, Std({K::Yes, K::No})}) {
    auto dialog = Open(buttons);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 2) << buttons.size() << " buttons";
  }
}

TEST(MessageDlgKeys, EscapeButtonAccessor) {
  // Yes/No/Cancel has Cancel as its Escape button; Abort/Retry/Ignore has none, which matches
  // Escape leaving such a dialog open in the key table.
  EXPECT_EQ(Open(Std({K::Yes, K::No, K::Cancel}))->EscapeButton()->text(), QString::fromUtf8("Скас&увати"));
  EXPECT_EQ(Open(Std({K::Abort, K::Retry, K::Ignore}))->EscapeButton(), nullptr);
}

TEST(MessageDlgCopy, CtrlCAndCtrlInsertCopyTheShownText) {
  static const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool copies;
  } cases[] = {
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true},
      {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, true},
      {"Ctrl+Insert on the keypad", Qt::Key_Insert, Qt::ControlModifier | Qt::KeypadModifier, true},
      {"Ctrl+Shift+C", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false},
      {"Ctrl+Alt+C", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false},
      {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Presetting the clipboard lets a key that copies nothing leave "before" in place.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // C is also the hot key of All, which Ctrl must not press.
    auto dialog = Open(Std({K::Yes, K::No, K::All}), TMsgDlgKind::Confirmation, "Замінити всі файли?! ");
    QTest::keyClick(Focused(*dialog), c.key, c.modifiers);
    // No Ctrl combination answers the dialog, even Ctrl+C while C is also All's hot key.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              c.copies ? QString::fromUtf8("Замінити всі файли?") : QStringLiteral("before"));
  }
}

TEST(MessageDlgLayout, MessageEndingIsNormalised) {
  static const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"Зачекайте...", "Зачекайте."}, {"Продовжити? ", "Продовжити?"}, {"Увага!", "Увага."}};
  for (const auto& c : cases) {
    auto dialog = Open(Std({K::OK}), TMsgDlgKind::Warning, c.text);
    EXPECT_EQ(dialog->MessageLabel()->text(), QString::fromUtf8(c.shown)) << c.text;
  }
}

// A snapshot of the dialog's size and its buttons' rectangles for the row checks.
struct Geometry {
  int width;
  int height;
  std::vector<QRect> buttons;
};

Geometry Measure(const TfrmMessageDlg& dialog) {
  Geometry g{dialog.width(), dialog.height(), {}};
  for (const auto* button : dialog.Buttons()) g.buttons.push_back(button->geometry());
  return g;
}

void ExpectRow(const Geometry& g, int firstX) {
  for (std::size_t i = 0; i < g.buttons.size(); ++i) {
    // Buttons are 75 wide with an 8-pixel gap, so each starts 83 after the previous one; from x 12
    // the row is 12, 95, 178.
    EXPECT_EQ(g.buttons[i].x(), firstX + 83 * static_cast<int>(i)) << "button " << i;
    // Every button's top sits 36 pixels above the dialog's bottom edge.
    EXPECT_EQ(g.buttons[i].y(), g.height - 36) << "button " << i;
    EXPECT_EQ(g.buttons[i].width(), 75) << "button " << i;
    EXPECT_LE(g.buttons[i].bottom(), g.height) << "button " << i;
  }
}

TEST(MessageDlgLayout, LongMessageWidensTheDialogAndCentresTheButtons) {
  const std::string text(60, 'W');
  auto dialog = Open(Std({K::Yes, K::No}), TMsgDlgKind::Confirmation, text);
  const QLabel* label = dialog->MessageLabel();
  const Geometry g = Measure(*dialog);
  // Two 75-pixel buttons plus one 8-pixel gap make 158, plus 24 for the margins gives 182.
  const int rowWidth = 2 * 75 + 8 + 24;
  EXPECT_EQ(label->pos(), QPoint(56, 16));
  EXPECT_FALSE(label->wordWrap()) << "a line that fits stays one line";
  EXPECT_GT(label->width(), rowWidth);
  // Width is the label plus 38 plus 32 beside the picture; height is the label plus 78.
  EXPECT_EQ(g.width, label->width() + 38 + 32);
  EXPECT_EQ(g.height, label->height() + 78);
  // The row is centred: (width - 182 + 24) / 2 centres its 158-pixel content, so a 400-wide dialog
  // puts the first button at 121.
  ExpectRow(g, (g.width - rowWidth + 24) / 2);
  // Equal minimum and maximum sizes mean the message box cannot be resized.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
}

// Wider or higher than the screen: the words wrap, and a text that still does not fit scrolls;
// the dialog and its buttons stay on the screen.
TEST(MessageDlgLayout, TextLargerThanTheScreenWrapsOrScrolls) {
  std::string words;
  // Forty copies of a sentence make a line wider than the screen that can still break at spaces.
  for (int i = 0; i < 40; ++i) words += "Сервер буде зупинено на час створення резервної копії ";
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "Сеанс " + std::to_string(i) + "\n";
  static const struct {
    const char* name;
    std::string text;
    bool wraps;
    bool scrolls;
  } cases[] = {
      {"a long line of words wraps", words, true, false},
      {"one word wider than the screen scrolls", std::string(400, 'W'), true, true},
      {"more lines than the screen holds scroll", lines, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Open(Std({K::Yes, K::No}), TMsgDlgKind::Confirmation, c.text);
    const QRect screen = dialog->screen()->availableGeometry();
    // frameGeometry includes the window frame, so the whole window must lie within the screen's
    // available area.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
    EXPECT_EQ(dialog->MessageLabel()->wordWrap(), c.wraps);
    // A QScrollArea child exists only when the text does not fit even after wrapping.
    auto* scroll = dialog->findChild<QScrollArea*>();
    EXPECT_EQ(scroll != nullptr, c.scrolls);
    const QWidget* textArea = scroll != nullptr ? static_cast<QWidget*>(scroll) : dialog->MessageLabel();
    EXPECT_TRUE(dialog->rect().contains(textArea->geometry()));
    for (const auto* button : dialog->Buttons()) {
      EXPECT_TRUE(button->isVisible());
      EXPECT_TRUE(dialog->rect().contains(button->geometry()));
      // Every button sits below the text, whether the text is the label or its scroll area.
      EXPECT_GT(button->y(), textArea->geometry().bottom());
    }
  }
}

TEST(MessageDlgLayout, ShortMessageWithFiveButtonsIsAsWideAsTheRow) {
  auto dialog = Open(Std({K::Yes, K::No, K::OK, K::Cancel, K::Abort}), TMsgDlgKind::Confirmation, "Так");
  const Geometry g = Measure(*dialog);
  // Five buttons at 75 plus four 8-pixel gaps plus 24 of margin make 431, with the first button at
  // the 12-pixel margin.
  EXPECT_EQ(g.width, 5 * 75 + 4 * 8 + 24);
  EXPECT_EQ(g.height, dialog->MessageLabel()->height() + 78);
  ExpectRow(g, 12);
}

// A caption longer than the design's button widens its button (and the row), never cut.
TEST(MessageDlgLayout, LongCaptionsWidenTheirButtons) {
  const TMsgBtnInfoArray buttons = {Button("&Скасувати оновлення", 'C', 91), Button("&Продовжити", 'G', 92)};
  auto dialog = Open(buttons, TMsgDlgKind::Confirmation, "Так");
  ASSERT_EQ(dialog->Buttons().size(), 2u);
  int previousRight = -1;
  for (const QPushButton* button : dialog->Buttons()) {
    QString caption = button->text();
    caption.remove(QLatin1Char('&'));
    SCOPED_TRACE(caption.toStdString());
    EXPECT_GE(button->width(), 75);
    // The caption's width plus 6 pixels must fit within the button's content rectangle.
    EXPECT_GE(shared::ButtonContentRect(button).width(), button->fontMetrics().horizontalAdvance(caption) + 6)
        << "the caption is cut";
    // previousRight starts at -1 so the first button, at any x from 0, passes.
    EXPECT_GT(button->x(), previousRight) << "buttons overlap";
    EXPECT_TRUE(dialog->rect().contains(button->geometry()));
    previousRight = button->geometry().right();
  }
}

TEST(MessageDlgLayout, LineBreaksAddLinesAndHeight) {
  auto one = Open(Std({K::OK}), TMsgDlgKind::Information, "Рядок");
  auto three = Open(Std({K::OK}), TMsgDlgKind::Information, "Рядок\r\nРядок\nРядок");
  // Both line endings become \n, and a final "." is added to a text without ending punctuation.
  EXPECT_EQ(three->MessageLabel()->text(), QString::fromUtf8("Рядок\nРядок\nРядок."));
  EXPECT_GT(three->MessageLabel()->height(), 2 * one->MessageLabel()->height());
  EXPECT_EQ(three->height(), three->MessageLabel()->height() + 78);
  // Equal widths show that line breaks add height only.
  EXPECT_EQ(three->MessageLabel()->width(), one->MessageLabel()->width());
}

TEST(MessageDlgLayout, CustomKindHasNoPictureAndTheLabelAtTheMargin) {
  const std::string text(40, 'W');
  auto dialog = Open(Std({K::OK}), TMsgDlgKind::Custom, text);
  // With no picture the label moves to the 12-pixel margin, and the width drops the 32 allowed for
  // the picture.
  EXPECT_EQ(dialog->MessageLabel()->pos(), QPoint(12, 16));
  EXPECT_FALSE(dialog->Picture()->isVisible());
  EXPECT_TRUE(dialog->Picture()->pixmap().isNull());
  EXPECT_EQ(dialog->width(), dialog->MessageLabel()->width() + 38);
}

TEST(MessageDlgLayout, ButtonsInListOrderWithSmallCaptions) {
  const TMsgBtnInfoArray buttons = {Button("&Застосувати", 'P', 91), StandardButton(K::Cancel)};
  auto dialog = Open(buttons);
  ASSERT_EQ(dialog->Buttons().size(), 2u);
  EXPECT_EQ(dialog->Buttons()[0]->text(), QString::fromUtf8("&Застосувати"));
  EXPECT_EQ(dialog->Buttons()[1]->text(), QString::fromUtf8("Скас&увати"));
  // Every button's caption uses a 6-point font.
  for (const auto* button : dialog->Buttons()) EXPECT_EQ(button->font().pointSize(), 6);
}

TEST(MessageDlgLayout, CaptionAndPicturePerKind) {
  // The Custom kind takes the application title as its caption, so the title is set for the table
  // and restored after it; no ASSERT in the loop can skip the restore.
  const std::string previous = ApplicationTitle();
  SetApplicationTitle("Тарвікс");
  static const struct {
    TMsgDlgKind kind;
    const char* caption;
    const char* expected;
    QStyle::StandardPixmap picture;
  } cases[] = {
      {TMsgDlgKind::Warning, "", "Увага", QStyle::SP_MessageBoxWarning},
      {TMsgDlgKind::Error, "", "Помилка", QStyle::SP_MessageBoxCritical},
      {TMsgDlgKind::Information, "", "Інформація", QStyle::SP_MessageBoxInformation},
      {TMsgDlgKind::Confirmation, "", "Підтвердження", QStyle::SP_MessageBoxQuestion},
      {TMsgDlgKind::Custom, "", "Тарвікс", QStyle::SP_CustomBase},
      {TMsgDlgKind::Error, "Оновлення", "Оновлення", QStyle::SP_MessageBoxCritical},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto dialog = Open(Std({K::OK}), c.kind, "Текст", c.caption);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.expected));
    EXPECT_EQ(dialog->Kind(), c.kind);
    // SP_CustomBase marks the kind with no picture, so the picture checks are skipped.
    if (c.picture == QStyle::SP_CustomBase) continue;
    EXPECT_EQ(dialog->Picture()->geometry(), QRect(16, 16, 32, 32));
    // The expected image comes from the same style's standard icon at 32 x 32, so the comparison
    // holds under any platform style.
    const QImage expected = dialog->style()->standardIcon(c.picture, nullptr, dialog.get()).pixmap(32, 32).toImage();
    EXPECT_FALSE(expected.isNull());
    EXPECT_EQ(dialog->Picture()->pixmap().toImage(), expected);
  }
  SetApplicationTitle(previous);
}

// One name per action in every shared window: the standard button's, with its underlined letter.
TEST(ActionNames, EveryWindowNamesAnActionAsTheStandardButtons) {
  auto okCancel = Open(Std({K::OK, K::Cancel}));
  auto yesNo = Open(Std({K::Yes, K::No}));
  TfrmMessageMemo memo("qryMain", "select 1");
  TfrmErrorDlg error("Помилка", "Не вдалося", "деталі");
  const struct {
    const char* name;
    const QPushButton* button;
    K action;
  } cases[] = {
      {"message dialog OK", okCancel->Buttons()[0], K::OK},
      {"message dialog Cancel", okCancel->Buttons()[1], K::Cancel},
      {"question Yes", yesNo->Buttons()[0], K::Yes},
      {"question No", yesNo->Buttons()[1], K::No},
      {"message memo OK", memo.btnOk, K::OK},
      {"error dialog OK", error.btnOk, K::OK},
      {"error dialog details", error.btnDetail, K::Details},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The caption must match the standard button's exactly, & marker included.
    EXPECT_EQ(c.button->text().toStdString(), StandardButton(c.action).caption);
  }
}

class QtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the installed backend, keeping it to restore in TearDown, then installs the Qt one.
    previous_ = SetMessageDlgBackend(nullptr);
    InstallQtMessageDlgBackend();
  }
  void TearDown() override { SetMessageDlgBackend(std::move(previous_)); }

  std::unique_ptr<IMessageDlgBackend> previous_;
};

TEST_F(QtBackendTest, ShowMessageDlgAnswersTheKeyPressed) {
  testsupport::qt::ModalDriver driver;
  driver.Expect([](QWidget* window) {
    auto* dialog = qobject_cast<TfrmMessageDlg*>(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->MessageLabel()->text(), QString::fromUtf8("Зберегти зміни?"));
    // S answers No, 7; the label shows "?" although the call passes "?!".
    QTest::keyClick(dialog->focusWidget(), Qt::Key_S);
  });
  // Callbacks answer windows in registration order; Escape on the second presses Cancel, so
  // ShowMessageDlgEx returns 2.
  driver.Expect([](QWidget* window) { QTest::keyClick(window->focusWidget(), Qt::Key_Escape); });
  EXPECT_EQ(ShowMessageDlg("Зберегти зміни?!", TMsgDlgKind::Confirmation, Buttons({K::Yes, K::No})), 7);
  EXPECT_EQ(ShowMessageDlgEx("Застосувати патч", TMsgDlgKind::Warning,
                             {Button("&Застосувати", 'P', 91), StandardButton(K::Cancel)}, "Патч"),
            2);
  // An empty caption gives the Confirmation kind's default title, while the explicit one is used
  // as passed.
  EXPECT_EQ(driver.Titles(), (std::vector<std::string>{"Підтвердження", "Патч"}));
}

TEST_F(QtBackendTest, MemoAndErrorDialogGoThroughTheBackend) {
  testsupport::qt::ModalDriver driver;
  driver.Expect([](QWidget* window) {
    auto* memo = qobject_cast<TfrmMessageMemo*>(window);
    ASSERT_NE(memo, nullptr);
    // The memo must not be an error dialog.
    EXPECT_EQ(qobject_cast<TfrmErrorDlg*>(window), nullptr);
    // The memo shows \r\n from the call as a plain \n.
    EXPECT_EQ(memo->memDetail->toPlainText(), QStringLiteral("select 1\n:a = 2"));
    memo->btnOk->click();
  });
  driver.Expect([](QWidget* window) {
    auto* dialog = qobject_cast<TfrmErrorDlg*>(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->memDetail->toPlainText(), QString::fromUtf8("Не вдалося"));
    EXPECT_EQ(dialog->memErrorDetail->toPlainText(), QStringLiteral("ERROR: 42P01"));
    // The error dialog is answered through its close box rather than Ok.
    dialog->close();
  });
  ShowMessageMemo("qryMain", "select 1\r\n:a = 2");
  ShowErrorDialog("Lumbra", "Не вдалося", "ERROR: 42P01");
  EXPECT_EQ(driver.Titles(), (std::vector<std::string>{"qryMain", "Lumbra"}));
}

// Runs in a child on each operator screen (PassesOnScreen).
TEST(MessageDlgOnScreen, DISABLED_LongQuestionFits) {
  std::string text = "Під час резервного копіювання кластер і всі його бази даних будуть недоступні.\n";
  // Thirty session lines make the question taller than many screens.
  for (int i = 0; i < 30; ++i) text += "Сеанс " + std::to_string(1000 + i) + ": lndr, psql, 127.0.0.1\n";
  text += "Продовжити?";
  auto dialog = Open(Std({K::Yes, K::No}), TMsgDlgKind::Confirmation, text);
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(*dialog, {dialog->Buttons()[0], dialog->Buttons()[1]}));
}

TEST(MessageDlgOnScreen, LongQuestionFitsEveryOperatorScreen) {
  // Runs the disabled test by name once for each screen OperatorScreens lists.
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "MessageDlgOnScreen.DISABLED_LongQuestionFits"));
  }
}

}  // namespace
}  // namespace shared
