/*
 * Checks the connect dialog (TfrmConnect) and the interactive logon that shows it. Layout, tab
 * order, field rules and the parameters button are tested on dialogs built directly. Confirm and
 * cancel are tested through ShowConnectDialog and OpenSessionInteractive, with ModalDriver
 * handlers queued in the order the modal windows are expected to appear. The logon tests run on a
 * PgTest fixture whose stored password is refused by the server. In that fixture, RecordedMessages
 * replaces the message box backend, so error boxes are logged in order with the dialogs instead of
 * being shown.
 */
#include "tarvix/forms/fConnect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_session.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uButtonRow.h"
#include "shared/libDialogs.h"
#include "support/pg_test_env.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"
#include "support/scoped_env.h"
#include "support/qt/tab_order.h"
#include "tarvix/forms/uProgressHelper.h"

namespace tarvix {
namespace {

using shared::TMsgDlgKind;
using testsupport::qt::ModalDriver;

// One captured message box: its text, its kind and the buttons it offered. The logon tests compare
// these after the run.
struct Message {
  std::string text;
  TMsgDlgKind kind;
  shared::TMsgBtnInfoArray buttons;
};

// Records the messages and appends "message" to a shared event list, so that a test sees the
// order of dialogs and messages.
class RecordingBackend final : public shared::IMessageDlgBackend {
 public:
  // Only references are kept, so both vectors must outlive the backend. RecordedMessages owns them
  // and installs this backend over its own lifetime.
  RecordingBackend(std::vector<Message>& log, std::vector<std::string>& events) : log_(log), events_(events) {}
  // Logs the box and marks "message" in the shared event list. It then returns
  // shared::UnattendedAnswer for the buttons, so the caller goes on without any window. The last
  // argument is ignored.
  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const shared::TMsgBtnInfoArray& buttons,
                           const std::string&) override {
    log_.push_back({text, kind, buttons});
    events_.push_back("message");
    return shared::UnattendedAnswer(buttons);
  }
  // Memo and error boxes are neither recorded nor shown.
  void ShowMemo(const std::string&, const std::string&) override {}
  void ShowError(const std::string&, const std::string&, const std::string&) override {}

 private:
  std::vector<Message>& log_;
  std::vector<std::string>& events_;
};

// Installs a RecordingBackend for as long as this object lives. As a fixture member it covers
// every test of that fixture.
class RecordedMessages {
 public:
  // SetMessageDlgBackend hands back the backend it replaces, kept here so the destructor can put
  // it back.
  RecordedMessages() { previous_ = shared::SetMessageDlgBackend(std::make_unique<RecordingBackend>(log, events)); }
  // Because the restore runs in the destructor, a test that fails or returns early still leaves
  // the earlier backend in place for later tests.
  ~RecordedMessages() { shared::SetMessageDlgBackend(std::move(previous_)); }
  // Filled by the installed backend. The tests read events together with the "dialog" entries
  // their handlers push themselves.
  std::vector<Message> log;
  std::vector<std::string> events;

 private:
  std::unique_ptr<shared::IMessageDlgBackend> previous_;
};

// Every button of a row has one font, and every caption fits inside its button's content rect.
void ExpectRowFits(std::initializer_list<QAbstractButton*> row) {
  // The first button's font is the reference every other button of the row must equal.
  const QFont font = (*row.begin())->font();
  for (QAbstractButton* button : row) {
    EXPECT_EQ(button->font(), font) << button->text().toStdString();
    // The '&' is removed because it marks the mnemonic and is not drawn as a character. The
    // caption's advance plus 2 * 2 pixels must still fit the content rect.
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove('&')) + 2 * 2,
              shared::ButtonContentRect(button).width())
        << button->text().toStdString() << " touches its edges";
  }
}

// Casts a modal window to the connect dialog. A failed cast records a failure naming the real
// class and returns null, so the handlers return early instead of dereferencing it.
TfrmConnect* AsConnectDialog(QWidget* w) {
  auto* dialog = qobject_cast<TfrmConnect*>(w);
  EXPECT_NE(dialog, nullptr) << w->metaObject()->className();
  return dialog;
}

TEST(ConnectDialog, IsCreatedWithItsFooterAndConnectDisabled) {
  TfrmConnect dialog;
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Підключення");
  EXPECT_EQ(dialog.FooterMode(), 8);
  // One row per footer button: its caption with mnemonic, whether it starts enabled, and the modal
  // result it gives.
  const struct {
    QPushButton* button;
    const char* caption;
    bool enabled;
    int result;
  } buttons[] = {
      {dialog.bbtnSave, "&Підключити", false, shared::mrNone},
      {dialog.bbtnCancel, "&Скасувати", true, shared::mrCancel},
      {dialog.bbtnSelectZero, "Пара&метри >>", true, shared::mrNone},
  };
  // The dialog must be shown for isVisible to say anything; before show() every child reports not
  // visible.
  dialog.show();
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.caption);
    EXPECT_EQ(b.button->text().toStdString(), b.caption);
    EXPECT_TRUE(b.button->isVisible());
    EXPECT_EQ(b.button->isEnabled(), b.enabled);
    // Connect gives mrNone because it starts disabled with both fields empty. It only gets mrOk
    // once user and password are given.
    EXPECT_EQ(dialog.ModalResult(b.button), b.result);
  }
  // The server row stays hidden until the parameters button is clicked, and even then its field is
  // read-only.
  EXPECT_FALSE(dialog.lblServerName->isVisible());
  EXPECT_FALSE(dialog.etServer->isVisible());
  EXPECT_TRUE(dialog.etServer->isReadOnly());
  EXPECT_EQ(dialog.etUserPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.etUserName->maxLength(), 30);
  EXPECT_EQ(dialog.etUserPassword->maxLength(), 30);
  // geometry().bottom() is inclusive, so a footer touching the bottom edge ends on row height - 1.
  EXPECT_EQ(dialog.pnlFooter->geometry().bottom(), dialog.height() - 1);
  EXPECT_EQ(dialog.pnlFooter->height(), 41);
  // Save, cancel and parameters from left to right, the last one 8 pixels from the right edge.
  EXPECT_EQ(dialog.bbtnSelectZero->geometry().right(), dialog.pnlFooter->width() - 8 - 1);
  EXPECT_LT(dialog.bbtnCancel->geometry().right(), dialog.bbtnSelectZero->x());
  EXPECT_LT(dialog.bbtnSave->geometry().right(), dialog.bbtnCancel->x());
  // A fixed-size dialog offers no maximise button.
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes make the dialog fixed-size.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

// Tab walks the fields from the top down, then the footer's buttons from left to right; the
// server's row takes its place when it is shown.
TEST(ConnectDialog, TabWalksTheFieldsThenTheButtons) {
  // Two passes, each on a fresh dialog: one without the server row and one with it, shown by
  // clicking the parameters button.
  for (const bool parameters : {false, true}) {
    SCOPED_TRACE(parameters ? "with the server's row" : "without it");
    TfrmConnect dialog;
    // Both fields are filled so Connect is enabled. A disabled button takes no focus and would
    // drop out of the chain.
    dialog.etUserName->setText(QStringLiteral("LNDR"));
    dialog.etUserPassword->setText(QStringLiteral("x"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (parameters) QTest::mouseClick(dialog.bbtnSelectZero, Qt::LeftButton);
    std::vector<std::string> expected = {"etUserName", "etUserPassword", "cbPasswordSave", "bbtnSave", "bbtnCancel",
                                         "bbtnSelectZero"};
    // When shown, etServer sits between the password and the check box, at index 2 of the chain.
    if (parameters) expected.insert(expected.begin() + 2, "etServer");
    EXPECT_EQ(testsupport::qt::TabChain(dialog.etUserName), expected);
  }
}

// Why the password is asked and for which database and server, above the fields, all of it inside
// the dialog.
TEST(ConnectDialog, SaysWhyAndForWhichDatabaseThePasswordIsAsked) {
  TfrmConnect dialog;
  // Fixed-user mode is the mode the interactive logon uses, and the reason label is shown in it.
  dialog.SetMode(TfrmConnect::kModeFixedUser);
  // Height and field position are measured before SetReason, so the growth it causes can be
  // compared.
  const int heightBefore = dialog.height();
  const int fieldBefore = dialog.etUserPassword->y();
  dialog.SetReason(
      "Сервер не прийняв збережений пароль користувача LNDR. Введіть пароль, щоб оновлення могло "
      "підключитися: Unix-сокет /var/run/postgresql, порт 5432, база даних lndr, користувач lndr.");
  dialog.show();
  ASSERT_TRUE(dialog.lblReason->isVisible());
  EXPECT_NE(dialog.lblReason->text().toStdString().find("база даних lndr, користувач lndr."), std::string::npos);
  // A height at least heightForWidth means the wrapped reason is not cut at the bottom.
  EXPECT_GE(dialog.lblReason->height(), dialog.lblReason->heightForWidth(dialog.lblReason->width()));
  EXPECT_LE(dialog.lblReason->geometry().bottom(), dialog.etUserName->y());
  EXPECT_GT(dialog.etUserPassword->y(), fieldBefore);
  // The dialog grows by exactly as much as the fields moved down, which keeps the footer at the
  // bottom (checked on the next line).
  EXPECT_EQ(dialog.height() - heightBefore, dialog.etUserPassword->y() - fieldBefore) << "the dialog grew as much";
  EXPECT_EQ(dialog.pnlFooter->geometry().bottom(), dialog.height() - 1);
}

TEST(ConnectDialog, NoLabelIsCutAndLabelsEndBeforeTheirFields) {
  TfrmConnect dialog;
  const struct {
    QLabel* label;
    QLineEdit* field;
  } rows[] = {{dialog.lblUserName, dialog.etUserName},
              {dialog.lblUserPassword, dialog.etUserPassword},
              {dialog.lblServerName, dialog.etUserName}};  // etServer moves under etUserName when shown
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label->text().toStdString());
    // The whole caption is shown: on one line, or broken between words within the label.
    if (row.label->wordWrap()) {
      EXPECT_LE(row.label->heightForWidth(row.label->width()), row.label->height());
      for (const QString& word : row.label->text().split(' '))
        EXPECT_GE(row.label->width(), row.label->fontMetrics().horizontalAdvance(word));
    } else {
      EXPECT_GE(row.label->width(), row.label->fontMetrics().horizontalAdvance(row.label->text()));
    }
    // Strictly less: the label's last pixel column lies left of the field's first one.
    EXPECT_LT(row.label->geometry().right(), row.field->x());
    EXPECT_GE(row.label->x(), 0);
  }
  EXPECT_GE(dialog.cbPasswordSave->width(), dialog.cbPasswordSave->sizeHint().width());
  EXPECT_LE(dialog.cbPasswordSave->geometry().right(), dialog.width());

  // The hidden row takes no room: the window is as wide as described unless a shown label or
  // the check box needs more.
  const QFontMetrics metrics(dialog.font());
  const int shownLabels = std::max(metrics.horizontalAdvance(dialog.lblUserName->text()),
                                   metrics.horizontalAdvance(dialog.lblUserPassword->text()));
  // The expected width is the largest of three values: a fixed minimum, the width the two shown
  // labels need with the fields, and the check box's hint measured from the fields' left edge.
  // lblServerName is left out because its row is hidden.
  const int needed = std::max(
      {296, 11 + shownLabels + 2 + 6 + 160 + 10, dialog.etUserName->x() + dialog.cbPasswordSave->sizeHint().width()});
  EXPECT_EQ(dialog.width(), needed);
  ExpectRowFits({dialog.bbtnSave, dialog.bbtnCancel, dialog.bbtnSelectZero});
}

// Runs in a child on each operator screen (PassesOnScreen), with the connection row shown.
TEST(ConnectDialogOnScreen, DISABLED_Fits) {
  TfrmConnect dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The parameters button shows the server row, the tallest state of the dialog.
  QTest::mouseClick(dialog.bbtnSelectZero, Qt::LeftButton);
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(
      dialog, {dialog.lblUserName, dialog.etUserName, dialog.lblUserPassword, dialog.etUserPassword,
               dialog.lblServerName, dialog.etServer, dialog.cbPasswordSave, dialog.bbtnSave, dialog.bbtnCancel,
               dialog.bbtnSelectZero}));
}

TEST(ConnectDialogOnScreen, FitsEveryOperatorScreen) {
  // PassesOnScreen is given the full test name, DISABLED_ prefix included, so the child can select
  // it.
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "ConnectDialogOnScreen.DISABLED_Fits"));
  }
}

TEST(ConnectDialog, PasswordIsMaskedWithStars) {
  TfrmConnect dialog;
  dialog.etUserPassword->setText("secret");
  // The six characters of the password are displayed as six stars.
  EXPECT_EQ(dialog.etUserPassword->displayText().toStdString(), "******");
}

TEST(ConnectDialog, ConnectIsEnabledOnlyWithUserAndPassword) {
  // A value of spaces only counts as empty. Padding around real text still counts as given.
  static const struct {
    const char* name;
    const char* user;
    const char* password;
    bool enabled;
  } cases[] = {
      {"user without password", "scott", "", false},
      {"blank password", "scott", "   ", false},
      {"blank user", "  ", "tiger", false},
      {"no user", "", "tiger", false},
      {"both", "scott", "tiger", true},
      {"both padded", " scott ", " tiger ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog per case. Text is typed with keyClicks so each keystroke goes through the
    // edit as an operator's would.
    TfrmConnect dialog;
    dialog.show();
    QTest::keyClicks(dialog.etUserName, c.user);
    QTest::keyClicks(dialog.etUserPassword, c.password);
    EXPECT_EQ(dialog.bbtnSave->isEnabled(), c.enabled);
    // The modal result follows the enabled state: mrOk only when Connect may close the dialog.
    EXPECT_EQ(dialog.ModalResult(dialog.bbtnSave), c.enabled ? shared::mrOk : shared::mrNone);
  }
  // Clearing the password takes the permission back.
  TfrmConnect dialog;
  dialog.etUserName->setText("scott");
  dialog.etUserPassword->setText("tiger");
  // clear() emits textChanged just as setText does, so the button follows changes made in code
  // too.
  dialog.etUserPassword->clear();
  EXPECT_FALSE(dialog.bbtnSave->isEnabled());
  EXPECT_EQ(dialog.ModalResult(dialog.bbtnSave), shared::mrNone);
}

TEST(ConnectDialog, EnterMovesOnUntilThePasswordIsGivenThenConfirms) {
  // The handler runs once ShowConnectDialog opens its modal dialog, and it ends the dialog with
  // Enter.
  ModalDriver driver;
  driver.Expect([](QWidget* w) {
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    // The given user name is not empty, so the dialog opens with the focus on the password.
    EXPECT_EQ(dialog->focusWidget(), dialog->etUserPassword) << "a given user name sends the focus to the password";
    // With no password, Enter acts like Tab and only moves the focus.
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter without a password closes nothing";
    EXPECT_EQ(dialog->focusWidget(), dialog->cbPasswordSave) << "the focus moves to the next control";
    QTest::keyClicks(dialog->etUserPassword, "tiger");
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
  });
  // The user comes back upper-cased and the password as typed. The connection argument is passed
  // in but not checked here.
  std::string user = "scott", password, connection = "db";
  bool remember = false;
  // ShowConnectDialog returns false when the dialog is confirmed and true when it is left, as
  // EscapeLeavesTheArgumentsAlone shows.
  EXPECT_FALSE(ShowConnectDialog(user, password, connection, TfrmConnect::kModeNormal, remember));
  EXPECT_EQ(user, "SCOTT");
  EXPECT_EQ(password, "tiger");
}

TEST(ConnectDialog, ConfirmedValuesComeBackTrimmedWithTheUserInUpperCase) {
  static const struct {
    const char* name;
    const char* user;
    const char* password;
    const char* connection;
    const char* expectedUser;
    const char* expectedPassword;
    const char* expectedConnection;
  } cases[] = {
      {"latin", "scott", "tiger", "host:5432/db", "SCOTT", "tiger", "host:5432/db"},
      {"cyrillic", "  ґалина_їжак ", " Пароль ", " dbname=x ", "ҐАЛИНА_ЇЖАК", "Пароль", "dbname=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver driver;
    driver.Expect([&](QWidget* w) {
      TfrmConnect* dialog = AsConnectDialog(w);
      if (dialog == nullptr) return;
      dialog->etUserName->setText(QString::fromUtf8(c.user));
      dialog->etUserPassword->setText(QString::fromUtf8(c.password));
      dialog->etServer->setText(QString::fromUtf8(c.connection));
      // The click ticks the check box, so remember comes back true.
      QTest::mouseClick(dialog->cbPasswordSave, Qt::LeftButton);
      // Enter on the check box confirms, because user and password are both given.
      QTest::keyClick(dialog->cbPasswordSave, Qt::Key_Return);
    });
    std::string user, password, connection;
    bool remember = false;
    EXPECT_FALSE(ShowConnectDialog(user, password, connection, TfrmConnect::kModeNormal, remember));
    EXPECT_EQ(user, c.expectedUser);
    EXPECT_EQ(password, c.expectedPassword);
    EXPECT_EQ(connection, c.expectedConnection);
    EXPECT_TRUE(remember);
  }
}

TEST(ConnectDialog, EscapeLeavesTheArgumentsAlone) {
  ModalDriver driver;
  driver.Expect([](QWidget* w) {
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    QTest::keyClicks(dialog->etUserPassword, "tiger");
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Escape);
  });
  // Values that differ from the defaults, and remember set to true, show that nothing is written
  // back when the dialog is left.
  std::string user = "scott", password = "old", connection = "db";
  bool remember = true;
  // true: the dialog was left, not confirmed.
  EXPECT_TRUE(ShowConnectDialog(user, password, connection, TfrmConnect::kModeNormal, remember));
  EXPECT_EQ(user, "scott");
  EXPECT_EQ(password, "old");
  EXPECT_EQ(connection, "db");
  EXPECT_TRUE(remember);
}

TEST(ConnectDialog, ParametersButtonTogglesTheConnectionRow) {
  TfrmConnect dialog;
  dialog.show();
  const int height = dialog.height();
  const QPoint checkBox = dialog.cbPasswordSave->pos();

  // First click: the server row appears, the caption flips, and the check box moves down 30 pixels
  // as the dialog grows by 30.
  QTest::mouseClick(dialog.bbtnSelectZero, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.bbtnSelectZero->text().toStdString(), "Пара&метри <<");
  EXPECT_TRUE(dialog.lblServerName->isVisible());
  EXPECT_TRUE(dialog.etServer->isVisible());
  EXPECT_EQ(dialog.etServer->x(), dialog.etUserName->x());
  EXPECT_EQ(dialog.cbPasswordSave->pos(), checkBox + QPoint(0, 30));
  EXPECT_EQ(dialog.height(), height + 30);

  // The second click hides the row and puts the positions and height back exactly.
  QTest::mouseClick(dialog.bbtnSelectZero, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.bbtnSelectZero->text().toStdString(), "Пара&метри>>");
  EXPECT_FALSE(dialog.lblServerName->isVisible());
  EXPECT_FALSE(dialog.etServer->isVisible());
  EXPECT_EQ(dialog.cbPasswordSave->pos(), checkBox);
  EXPECT_EQ(dialog.height(), height);
}

TEST(ConnectDialog, FixedUserModeLocksTheUserAndDropsTheCheckBox) {
  TfrmConnect normal;
  TfrmConnect fixed;
  fixed.SetMode(TfrmConnect::kModeFixedUser);
  EXPECT_EQ(fixed.Mode(), TfrmConnect::kModeFixedUser);
  // Fixed-user mode hides the check box, and the dialog loses the 26 pixels of its row.
  EXPECT_EQ(normal.height() - fixed.height(), 26);
  EXPECT_TRUE(fixed.cbPasswordSave->isHidden());
  EXPECT_FALSE(normal.cbPasswordSave->isHidden());

  fixed.etUserName->setText("SCOTT");
  fixed.show();
  // Typing into the read-only user field changes nothing.
  QTest::keyClicks(fixed.etUserName, "x");
  EXPECT_EQ(fixed.etUserName->text().toStdString(), "SCOTT");
  // With the user fixed, the focus goes straight to the password.
  EXPECT_EQ(fixed.focusWidget(), fixed.etUserPassword);

  // SetMode works in both directions: back in normal mode the height and the editable user field
  // return.
  fixed.SetMode(TfrmConnect::kModeNormal);
  EXPECT_EQ(fixed.height(), normal.height());
  EXPECT_FALSE(fixed.etUserName->isReadOnly());
}

// The interactive logon against the private cluster.
class OpenSessionInteractiveTest : public testsupport::PgTest {
 protected:
  // The test role with a password the server refuses.
  void SetUp() override {
    // The base SetUp may skip when no cluster is available. The session is only set up when it did
    // not skip or fail.
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // SetLogonOf gives the role's real logon. SetLogon then keeps user and database but replaces
    // the password, so the first attempt is refused by the server.
    SetLogonOf(session_, Role());
    session_.SetLogon(Role().name, "stored but wrong", session_.Database());
  }

  platform::db::Session session_;
  // Every test of this fixture runs with message boxes recorded instead of shown.
  RecordedMessages messages_;
};

TEST_F(OpenSessionInteractiveTest, AsksUntilTheRightPasswordIsGiven) {
  ModalDriver driver;
  // The handlers push "dialog" into the same list the backend pushes "message" into, which records
  // how dialogs and boxes were interleaved.
  std::vector<std::string>& events = messages_.events;
  driver.Expect([&](QWidget* w) {
    events.push_back("dialog");
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    // OpenSessionInteractive asks in fixed-user mode, with the refused user filled in and
    // read-only.
    EXPECT_EQ(dialog->Mode(), TfrmConnect::kModeFixedUser);
    EXPECT_EQ(dialog->etUserName->text().toStdString(), Role().name);
    EXPECT_TRUE(dialog->etUserName->isReadOnly());
    EXPECT_TRUE(dialog->etUserPassword->text().isEmpty()) << "the stored password is not shown";
    EXPECT_TRUE(dialog->lblReason->isVisible());
    EXPECT_NE(dialog->lblReason->text().toStdString().find("пароль користувача " + Role().name), std::string::npos)
        << dialog->lblReason->text().toStdString();
    // The server and database the refused logon went to, as libpq resolved them.
    const char* port = std::getenv("PGPORT");
    EXPECT_NE(dialog->lblReason->text().toStdString().find(std::string("порт ") + (port ? port : "5432")),
              std::string::npos)
        << dialog->lblReason->text().toStdString();
    // LogonTarget reports the database the refused attempt went to.
    EXPECT_NE(dialog->lblReason->text().toStdString().find("база даних " + session_.LogonTarget().database),
              std::string::npos);
    // A wrong password is expected to bring one error box and then a second dialog.
    QTest::keyClicks(dialog->etUserPassword, "typed but wrong");
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
  });
  driver.Expect([&](QWidget* w) {
    events.push_back("dialog");
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    // The second dialog starts empty rather than with the password just refused.
    EXPECT_TRUE(dialog->etUserPassword->text().isEmpty());
    QTest::keyClicks(dialog->etUserPassword, QString::fromStdString(Role().password));
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
  });
  bool cancelled = true;
  // true means connected. cancelled starts true to show that the call clears it.
  EXPECT_TRUE(OpenSessionInteractive(session_, cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(session_.IsConnected());
  EXPECT_EQ(session_.LogonUser(), Role().name);
  // The expected order: the dialog, the error box, then the dialog again.
  EXPECT_EQ(events, (std::vector<std::string>{"dialog", "message", "dialog"}));
  ASSERT_EQ(messages_.log.size(), 1u);
  EXPECT_EQ(messages_.log[0].text, "Введено невірний пароль. Будь ласка, спробуйте ще раз.");
  EXPECT_EQ(messages_.log[0].kind, TMsgDlgKind::Error);
  ASSERT_EQ(messages_.log[0].buttons.size(), 1u);
  // The error box offers a single button, which answers mrOk.
  EXPECT_EQ(messages_.log[0].buttons[0].modalResult, shared::mrOk);
}

// The widget and its native window: an unmapped window covers nothing, whatever its stay-on-top
// state tells the window manager.
bool Shown(QWidget* window) {
  // The widget's flag alone is not enough: its native window must exist and be visible too.
  return window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isVisible();
}

// As the patch window starts: the session opens under the stay-on-top wait window.
TEST_F(OpenSessionInteractiveTest, TheDialogAndTheBoxAreAboveTheWaitWindow) {
  // Real Qt message boxes replace the fixture's recorder here, so the error box comes up as a
  // window for the second handler. The recorder is the value returned and is put back after the
  // run.
  auto recording = shared::SetMessageDlgBackend(std::make_unique<shared::TQtMessageDlgBackend>());
  // The destructor hides the wait window even when an ASSERT returns early.
  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Підготовка до запуску...");
  QPointer<QWidget> wait = TProgressHelper::WaitWindow();
  ASSERT_NE(wait, nullptr);
  ASSERT_TRUE(wait->windowFlags() & Qt::WindowStaysOnTopHint);
  // For each modal window: it is shown and enabled, and the stay-on-top wait window is not shown
  // at that moment, since it would cover the window. A screenshot is saved each time.
  const auto aboveTheWait = [&wait](QWidget* w, const char* snapshot) {
    EXPECT_TRUE(Shown(w));
    EXPECT_TRUE(w->isEnabled());
    ASSERT_FALSE(wait.isNull());
    EXPECT_FALSE(Shown(wait)) << "the wait window would cover " << w->windowTitle().toStdString();
    testsupport::qt::SnapshotScreen(snapshot);
  };
  std::vector<std::string> shown;
  ModalDriver driver;
  driver.Expect([&](QWidget* w) {
    aboveTheWait(w, "connect_dialog_over_wait_window");
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    QTest::keyClicks(dialog->etUserPassword, "typed but wrong");
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
  });
  // The second window is the real error box. Its title is recorded and Enter presses its focused
  // button.
  driver.Expect([&](QWidget* w) {
    aboveTheWait(w, "wrong_password_over_wait_window");
    shown.push_back(w->windowTitle().toStdString());
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
  });
  driver.Expect([&](QWidget* w) {
    aboveTheWait(w, "connect_dialog_again");
    TfrmConnect* dialog = AsConnectDialog(w);
    if (dialog == nullptr) return;
    QTest::keyClicks(dialog->etUserPassword, QString::fromStdString(Role().password));
    QTest::keyClick(dialog->etUserPassword, Qt::Key_Return);
  });
  bool cancelled = true;
  const bool connected = OpenSessionInteractive(session_, cancelled);
  // The recorder is restored straight after the call, before any ASSERT below could return early
  // and skip the restore.
  shared::SetMessageDlgBackend(std::move(recording));
  EXPECT_TRUE(connected);
  EXPECT_EQ(shown, std::vector<std::string>{"Помилка"});
  ASSERT_FALSE(wait.isNull());
  // Once the session is open, the wait window is visible again.
  EXPECT_TRUE(Shown(wait)) << "the wait goes on once the session is open";
}

TEST_F(OpenSessionInteractiveTest, LeavingTheDialogCancelsWithoutAMessage) {
  ModalDriver driver;
  // Escape on the first dialog gives up.
  driver.Expect([](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); });
  bool cancelled = false;
  // Leaving gives false with cancelled set, no session, and no box recorded.
  EXPECT_FALSE(OpenSessionInteractive(session_, cancelled));
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(session_.IsConnected());
  EXPECT_TRUE(messages_.log.empty());
}

TEST_F(OpenSessionInteractiveTest, OtherLogonErrorsEndWithoutDialogOrMessage) {
  static const struct {
    const char* name;
    bool rightPassword;
    const char* database;
    bool connected;
  } cases[] = {
      {"the stored password is right", true, "", true},
      {"the database does not exist", true, "dbname=tvx_no_such_database", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver driver;  // fails the test on any dialog
    platform::db::Session session;
    // Both cases use the right password. The second names a database that does not exist, a
    // failure that is not a password refusal and so opens no dialog.
    session.SetLogon(Role().name, c.rightPassword ? Role().password : "wrong", c.database);
    bool cancelled = true;
    EXPECT_EQ(OpenSessionInteractive(session, cancelled), c.connected);
    // cancelled is cleared whether or not the logon succeeded.
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(session.IsConnected(), c.connected);
    EXPECT_TRUE(messages_.log.empty());
  }
}

// The logon waits off the window's thread: the window goes on painting (timers fire) while a
// server that never answers keeps the connection attempt waiting.
TEST(ConnectWhilePainting, TheWindowThreadGoesOnDuringTheLogon) {
  // A loopback socket that listens but never accepts: the connection is queued by the kernel, but
  // nothing ever answers the client.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the kernel for a free one, read back with getsockname below.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Closes the listener on every way out of the test.
  struct CloseAtEnd {
    int fd;
    ~CloseAtEnd() { ::close(fd); }
  } closeAtEnd{listener};

  platform::db::Session session;
  // connect_timeout=2 bounds the attempt to about two seconds.
  session.SetLogon("nobody", "x",
                   "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " connect_timeout=2 dbname=x");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  // Every 50 ms: over about 2 s a running event loop gives about 40 ticks, and the test asks for
  // at least 10.
  timer.start(50);
  bool cancelled = true;
  ModalDriver driver;  // no dialog: the server never asked for a password
  // The attempt fails without being counted as a cancel.
  EXPECT_FALSE(OpenSessionInteractive(session, cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_GE(ticks, 10) << "the window's thread stood still during the logon";
}

}  // namespace
}  // namespace tarvix
