/*
 * Tests the form templates TfrmAnyForm and TfrmTemplatePBOk in a real Qt application. SetUp
 * installs a backend that records every message dialog and answers it at once; TearDown restores
 * the previous backend and clears the help file, which is set once for all forms. Tests drive the
 * forms with QTest clicks and keys, and with ModalDriver callbacks that run while exec() holds a
 * window modal. A URL handler stands in for the desktop's file opener, and a KeyEater control
 * shows whether a key reached a child before the form took it.
 */
#include "shared/forms/TPOK.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "shared/libDialogs.h"
#include "support/qt/modal_driver.h"
#include "support/temp_dir.h"

namespace shared {
namespace {

using testsupport::qt::ModalDriver;

// One recorded dialog: its text, its kind and the buttons it offered.
struct Message {
  std::string text;
  TMsgDlgKind kind;
  TMsgBtnInfoArray buttons;
};

class RecordingBackend final : public IMessageDlgBackend {
 public:
  explicit RecordingBackend(std::vector<Message>& log) : log_(log) {}
  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                           const std::string&) override {
    // Each dialog is recorded, then answered at once through UnattendedAnswer, so no form waits on
    // a person.
    log_.push_back({text, kind, buttons});
    return UnattendedAnswer(buttons);
  }
  void ShowMemo(const std::string&, const std::string&) override {}
  void ShowError(const std::string&, const std::string&, const std::string&) override {}

 private:
  // Refers to the fixture's vector. TearDown swaps this backend out before that vector is
  // destroyed.
  std::vector<Message>& log_;
};

// Stands in for the desktop's file handler.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  // Routes every file URL opened through QDesktopServices to the Open slot instead of a real
  // viewer. The destructor removes the handler so later cases never call a destroyed object. The
  // slot is found by name, which is why the class needs Q_OBJECT and the moc include at the end of
  // the file.
  OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<std::string> paths;

 public slots:
  void Open(const QUrl& url) { paths.push_back(url.toLocalFile().toStdString()); }
};

// A control that takes every key for itself: the window must see its keys first.
class KeyEater final : public QWidget {
 public:
  using QWidget::QWidget;
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // QTest presses the modifier keys on their own first.
    const int key = event->key();
    // Only the main key counts, so keys stays 0 when the form consumed F1 or Ctrl+Space.
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) ++keys;
    event->accept();
  }
};

class TemplateTest : public ::testing::Test {
 protected:
  // SetMessageDlgBackend hands back the backend it replaces, which is kept so TearDown can put it
  // back.
  void SetUp() override { previous_ = SetMessageDlgBackend(std::make_unique<RecordingBackend>(messages_)); }
  void TearDown() override {
    SetMessageDlgBackend(std::move(previous_));
    // The help file is shared by every form, so a test's setting must not carry over into the next
    // test.
    TfrmAnyForm::SetHelpFile({});
  }

  std::vector<Message> messages_;

 private:
  std::unique_ptr<IMessageDlgBackend> previous_;
};

// Expected state of one footer button: its caption, whether it is shown, whether it is enabled
// apart from the footer, and the modal result it closes with.
struct ButtonState {
  const char* caption;
  bool shown;
  bool enabled;
  int result;
};

TEST_F(TemplateTest, FooterModesSetTheButtons) {
  // Expected buttons right after creation. SelectZero is hidden and disabled but already returns
  // 1.
  static const ButtonState kCreatedSave{"Зберегти", true, true, 1};
  static const ButtonState kCreatedSelectZero{"Пусте", false, false, 1};
  // In mode 8 Save becomes a refresh button with result 0, so it leaves the window open, and
  // SelectZero becomes a visible select button.
  static const ButtonState kModeEightSave{"Поновити", true, true, 0};
  static const ButtonState kModeEightSelectZero{"Вибрати", true, true, 1};
  static const struct {
    const char* name;
    std::vector<std::uint8_t> modes;  // applied in turn after creation
    bool footer;
    ButtonState save;
    const char* cancelCaption;
    ButtonState selectZero;
  } cases[] = {
      {"created", {}, true, kCreatedSave, "Скас&увати", kCreatedSelectZero},
      {"mode 8", {8}, true, kModeEightSave, "Повернутися", kModeEightSelectZero},
      {"mode 11 keeps the buttons", {11}, false, kCreatedSave, "Скас&увати", kCreatedSelectZero},
      {"mode 8 then 11", {8, 11}, false, kModeEightSave, "Повернутися", kModeEightSelectZero},
      {"mode 8 then 2", {8, 2}, true, kCreatedSave, "Скас&увати", {"Вибрати", false, false, 1}},
      {"mode 11 then 2", {11, 2}, true, kCreatedSave, "Скас&увати", kCreatedSelectZero},
      {"another mode only shows the footer", {11, 5}, true, kCreatedSave, "Скас&увати", kCreatedSelectZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmTemplatePBOk form;
    for (std::uint8_t mode : c.modes) form.SetFooterMode(mode);
    // The form reports the last mode set, or 2 when none was set, so a new form starts in mode 2.
    EXPECT_EQ(form.FooterMode(), c.modes.empty() ? 2 : c.modes.back());
    EXPECT_EQ(!form.pnlFooter->isHidden(), c.footer);
    // The footer is enabled exactly when it is shown. Mode 11 hides it, and any later mode shows
    // it again.
    EXPECT_EQ(form.pnlFooter->isEnabled(), c.footer);
    EXPECT_EQ(form.bbtnCancel->text().toStdString(), c.cancelCaption);
    // Cancel closes with mrCancel in every mode, whatever its caption.
    EXPECT_EQ(form.ModalResult(form.bbtnCancel), mrCancel);
    const struct {
      QPushButton* button;
      const ButtonState& state;
    } buttons[] = {{form.bbtnSave, c.save}, {form.bbtnSelectZero, c.selectZero}};
    for (const auto& b : buttons) {
      SCOPED_TRACE(b.button->objectName().toStdString());
      EXPECT_EQ(b.button->text().toStdString(), b.state.caption);
      EXPECT_EQ(!b.button->isHidden(), b.state.shown);
      // isEnabledTo(pnlFooter) ignores the footer's own state, so it tests the button's setting
      // even while mode 11 disables the footer.
      EXPECT_EQ(b.button->isEnabledTo(form.pnlFooter), b.state.enabled);
      EXPECT_EQ(form.ModalResult(b.button), b.state.result);
    }
  }
}

TEST_F(TemplateTest, AButtonClosesTheWindowWithItsResultAndZeroClosesNothing) {
  static const struct {
    const char* name;
    std::uint8_t mode;
    const char* button;
    int result;  // 0: stays open
  } cases[] = {
      {"save in mode 2", 2, "bbtnSave", mrOk},         {"cancel in mode 2", 2, "bbtnCancel", mrCancel},
      {"refresh in mode 8", 8, "bbtnSave", mrNone},    {"select in mode 8", 8, "bbtnSelectZero", mrOk},
      {"return in mode 8", 8, "bbtnCancel", mrCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmTemplatePBOk form;
    form.SetFooterMode(c.mode);
    form.show();
    // -1 marks the result as untouched, so a button that closes nothing leaves -1 while the window
    // stays visible.
    form.setResult(-1);
    QTest::mouseClick(form.findChild<QPushButton*>(c.button), Qt::LeftButton);
    EXPECT_EQ(form.isVisible(), c.result == mrNone);
    EXPECT_EQ(form.result(), c.result == mrNone ? -1 : c.result);
  }
}

TEST_F(TemplateTest, FooterLinesTheBottomEdgeWithButtonsAnchoredRight) {
  // Set before the form is built; the form has no caption of its own.
  SetApplicationTitle("Tarvix test");
  TfrmTemplatePBOk form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Tarvix test") << "an empty caption takes the application's title";
  form.SetFooterMode(8);
  form.show();
  // Two widths show the footer follows the window and the buttons stay anchored to its right edge.
  for (int width : {632, 800}) {
    SCOPED_TRACE(width);
    form.resize(width, 472);
    // The geometry updates through the event loop after resize, so the test waits for the footer
    // to reach the new width.
    ASSERT_TRUE(testsupport::qt::WaitUntil([&] { return form.pnlFooter->width() == width; }));
    // The footer is 41 pixels high along the bottom edge. The client area fills the rest: 472 - 41
    // = 431.
    EXPECT_EQ(form.pnlFooter->geometry(), QRect(0, 472 - 41, width, 41));
    EXPECT_EQ(form.ClientArea()->geometry(), QRect(0, 0, width, 472 - 41));
    // Buttons are 75 wide with 8 pixel gaps, counted from the right. At width 800, Cancel starts
    // at 717, Save at 634 and SelectZero at 551.
    EXPECT_EQ(form.bbtnCancel->geometry(), QRect(width - 8 - 75, 8, 75, 25));
    EXPECT_EQ(form.bbtnSave->geometry(), QRect(width - 2 * (8 + 75), 8, 75, 25));
    EXPECT_EQ(form.bbtnSelectZero->geometry(), QRect(width - 3 * (8 + 75), 8, 75, 25));
  }
  // Mode 11 hides the footer, so the client area grows back to the full 472 pixels.
  form.SetFooterMode(11);
  ASSERT_TRUE(testsupport::qt::WaitUntil([&] { return form.ClientArea()->height() == 472; }));
  EXPECT_EQ(form.ClientArea()->geometry(), QRect(0, 0, 800, 472));
}

TEST_F(TemplateTest, OpensAtDesignSizeCentredOnTheScreen) {
  TfrmAnyForm form;
  form.show();
  // The form opens at its design size, 632 by 472.
  EXPECT_EQ(form.size(), QSize(632, 472));
  const QPoint offset = form.frameGeometry().center() - form.screen()->availableGeometry().center();
  // One pixel of slack allows for halving an odd difference in size when centring.
  EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
}

TEST_F(TemplateTest, AModalWindowLosesItsMinimiseAndMaximiseButtons) {
  TfrmTemplatePBOk form;
  // Both buttons and the maximised state are added, so the test can show exec() removes them.
  form.setWindowFlags(form.windowFlags() | Qt::WindowMinMaxButtonsHint);
  form.setWindowState(Qt::WindowMaximized);
  form.show();
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint) << "a window shown without modality keeps them";
  form.hide();

  ModalDriver driver;
  Qt::WindowFlags shownFlags;
  Qt::WindowStates shownState;
  // The callback receives the modal window while it is shown, records its flags and state, then
  // ends it with mrOk.
  driver.Expect([&](QWidget* w) {
    shownFlags = w->windowFlags();
    shownState = w->windowState();
    static_cast<QDialog*>(w)->done(mrOk);
  });
  EXPECT_EQ(form.exec(), mrOk);
  EXPECT_FALSE(shownFlags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(shownFlags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(shownFlags & Qt::WindowCloseButtonHint);
  // A window that was set maximised opens neither maximised nor minimised under exec().
  EXPECT_FALSE(shownState & (Qt::WindowMaximized | Qt::WindowMinimized));
}

// Sends a close request as the window system would (spontaneous) or as the program does.
bool RequestClose(QWidget& window, bool fromWindowSystem) {
  // The form tells a window-system close from the program's own close only by the event's
  // spontaneous flag.
  QCloseEvent event;
  if (fromWindowSystem) QSpontaneKeyEvent::setSpontaneous(&event);
  QCoreApplication::instance()->notify(&window, &event);  // sendEvent would clear the flag
  return event.isAccepted();
}

TEST_F(TemplateTest, WindowSystemCloseNeedsTheActiveOrAMinimisedWindow) {
  static const struct {
    const char* name;
    bool active;
    bool minimised;
    bool fromWindowSystem;
    bool closes;
  } cases[] = {
      {"inactive", false, false, true, false},
      {"active", true, false, true, true},
      {"minimised", false, true, true, true},
      {"closed by the program", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmAnyForm form;
    // A second shown window can hold the activation in the cases where the form must be inactive.
    QWidget other;
    other.show();
    if (c.minimised) {
      form.showMinimized();
    } else {
      form.show();
    }
    // Lets the show or the minimise take effect before the activation is forced.
    QApplication::processEvents();
    QApplication::setActiveWindow(c.active ? static_cast<QWidget*>(&form) : &other);
    // Preconditions: if the window system did not honour the activation or the minimise, the case
    // would not test what it names.
    ASSERT_EQ(form.isActiveWindow(), c.active);
    ASSERT_EQ(form.isMinimized(), c.minimised);
    EXPECT_EQ(RequestClose(form, c.fromWindowSystem), c.closes);
    // A refused close leaves the window visible; an accepted one hides it.
    EXPECT_EQ(form.isVisible(), !c.closes);
  }

  // A modal window closes whether active or not.
  TfrmAnyForm form;
  ModalDriver driver;
  bool accepted = false;
  driver.Expect([&](QWidget* w) {
    // Activation is cleared inside the modal loop, so the close request reaches an inactive modal
    // window.
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(w->isActiveWindow());
    accepted = RequestClose(*w, true);
  });
  // exec() returns because the accepted close ended the modal loop.
  form.exec();
  EXPECT_TRUE(accepted);
}

TEST_F(TemplateTest, EscapePressesTheCancelButtonOnly) {
  TfrmTemplatePBOk form;
  // The edit is a child control in the client area, so Escape is pressed while focus is inside the
  // form's content.
  auto* edit = new QLineEdit(form.ClientArea());
  ModalDriver driver;
  driver.Expect([&](QWidget*) { QTest::keyClick(edit, Qt::Key_Escape); });
  // Escape acts as the Cancel button, so exec() returns Cancel's result.
  EXPECT_EQ(form.exec(), mrCancel);

  // Without a usable cancel button the window stays.
  form.SetFooterMode(11);
  form.show();
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(TemplateTest, F1WithoutHelpFileTellsWhereItWasLookedFor) {
  TfrmTemplatePBOk form;
  // KeyEater claims every key it receives, so a keys count of 0 proves the form took F1 first.
  auto* control = new KeyEater(form.ClientArea());
  form.show();
  QTest::keyClick(control, Qt::Key_F1);
  EXPECT_EQ(control->keys, 0) << "the key is consumed before it reaches the control";
  ASSERT_EQ(messages_.size(), 1u);
  // No help file is set, so the message quotes an empty name and gives the program's folder as the
  // place searched.
  EXPECT_EQ(messages_[0].text, "Файл довідки \"\" за шляхом \"" + platform::fs::ProgramFolder() + "\" не знайдено ");
  EXPECT_EQ(messages_[0].kind, TMsgDlgKind::Error);
  ASSERT_EQ(messages_[0].buttons.size(), 1u);
  // The error offers a single OK button.
  EXPECT_EQ(messages_[0].buttons[0].modalResult, mrOk);
}

TEST_F(TemplateTest, HelpKeysOpenTheHelpFileOrNothing) {
  testsupport::TempDir dir;
  const std::string byPath = dir.write("manual.chm", "help");
  // The process id keeps parallel runs from clashing in the shared program folder.
  const std::string inProgramFolder = "tvx_help_" + std::to_string(getpid()) + ".chm";
  const std::string programFolderFile = platform::fs::ProgramFolder() + "/" + inProgramFolder;
  platform::fs::WriteFile(programFolderFile, "help");
  // Removes the program-folder file when the test ends, including after a failed ASSERT returns
  // early.
  struct Cleanup {
    std::string path;
    ~Cleanup() { platform::fs::RemoveFile(path); }
  } cleanup{programFolderFile};

  static const struct {
    const char* name;
    // Plain F1 without a help context looks only in the program's folder. F1 with a context, or
    // Ctrl+F1, opens the setting as a path. Shift+F1 and Ctrl+Alt+F1 do nothing. Only a plain F1
    // that finds nothing shows a message.
    bool inFolder;  // the help file setting names the file in the program's folder, else byPath
    int context;
    Qt::KeyboardModifiers modifiers;
    bool opensFile;
    bool message;
  } cases[] = {
      {"F1 opens the file in the program's folder", true, 0, Qt::NoModifier, true, false},
      {"F1 looks only in the program's folder", false, 0, Qt::NoModifier, false, true},
      {"F1 with a context opens the file by its name", false, 7, Qt::NoModifier, true, false},
      {"Ctrl+F1 opens the file by its name", false, 0, Qt::ControlModifier, true, false},
      {"Ctrl+F1 does not look in the program's folder", true, 0, Qt::ControlModifier, false, false},
      {"Shift+F1 does nothing", false, 0, Qt::ShiftModifier, false, false},
      {"Ctrl+Alt+F1 does nothing", true, 0, Qt::ControlModifier | Qt::AltModifier, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // A new handler for each case, so the recorded paths start empty and the handler is removed
    // between cases.
    OpenedUrls opened;
    // Set before the form is built. The setting is either a bare name in the program's folder or
    // the full path in the temporary directory.
    TfrmAnyForm::SetHelpFile(c.inFolder ? inProgramFolder : byPath);
    TfrmAnyForm form;
    form.SetHelpContext(c.context);
    auto* control = new KeyEater(&form);
    form.show();
    QTest::keyClick(control, Qt::Key_F1, c.modifiers);
    // In every case, including the ones that open nothing, the form consumes the key before the
    // control sees it.
    EXPECT_EQ(control->keys, 0);
    if (c.opensFile) {
      // The opened path is always the full path: the program-folder file when the setting named
      // it, else the temporary file.
      EXPECT_EQ(opened.paths, std::vector<std::string>{c.inFolder ? programFolderFile : byPath});
    } else {
      EXPECT_TRUE(opened.paths.empty());
    }
    EXPECT_EQ(messages_.size(), c.message ? 1u : 0u);
  }
}

TEST_F(TemplateTest, CtrlSpaceShowsThePopupMenu) {
  TfrmAnyForm form;
  auto* control = new KeyEater(&form);
  form.show();
  QMenu menu;
  menu.addAction("Копіювати");
  // The form is given the menu; Ctrl+Space must pop it up instead of reaching the focused control.
  form.SetPopupMenu(&menu);
  QTest::keyClick(control, Qt::Key_Space, Qt::ControlModifier);
  // The test waits, since the menu may appear only after the event loop has run.
  EXPECT_TRUE(testsupport::qt::WaitUntil([&] { return menu.isVisible(); }));
  EXPECT_EQ(control->keys, 0);
  // Closed by hand because the menu is not owned by the form.
  menu.close();
}

}  // namespace
}  // namespace shared

#include "TPOK_test.moc"
