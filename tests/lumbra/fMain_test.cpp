#include "lumbra/fMain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lumbra/uRMPatch.h"
#include "platform/db_session.h"
#include "shared/forms/fFormThread.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/libDialogs.h"
#include "support/pg_test_env.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"
#include "support/scoped_env.h"
#include "support/served_schema.h"
#include "support/qt/tab_order.h"

namespace lumbra {
namespace {

namespace db = platform::db;
using shared::TMsgDlgKind;
using testsupport::qt::ModalDriver;

// The schema owner's password in the private test cluster. It holds a quote, a backslash and
// blanks, and is long enough that finding it in a text cannot be chance.
const char* const kOwnerPassword = "Lumbra owner's\\ test pw 7f3c";
// Refused at logon. Like the owner's password, it must never show up in a window's texts or on
// standard error.
const char* const kWrongPassword = "Not the owner's pw 91ab";

// The outcome texts the window shows. Refused logons are compared only by how their text starts,
// since the server's reason follows.
const char* const kConnectFailed = "Виникла помилка при підключенні до бази даних! Патч не встановлено.";
const char* const kCheckFailed = "Виникла помилка перевірки версії бази даних! Патч не встановлено.";
const char* const kUpdateFailed =
    "Виникла помилка при оновленні Daroru Vurerez до версії 2.0.9.0! Патч не встановлено.";
const char* const kUpdateDone = "Оновлення Daroru Vurerez до версії 2.0.9.0 успішно проведено.";

// What the dialog shows of a text: single line feeds, the ending normalised.
std::string Shown(const std::string& text) {
  std::string shown = text;
  // Erases only the CR of each pair, so "A\r\nB\r\n" becomes "A\nB\n". Searching again from the
  // same index works because the character now there is the LF, which cannot begin a pair.
  for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
  return shared::NormalizeMessageEnd(shown);
}

// With TVX_SCREENSHOT_DIR set (as scripts/screenshots.sh sets it) the states are saved as pictures.
void Snapshot(QWidget* w, const std::string& name) {
  const char* folder = std::getenv("TVX_SCREENSHOT_DIR");
  // If the variable is unset or empty, no pictures are taken.
  if (folder == nullptr || *folder == '\0') return;
  // Handles pending events first, so the grab shows the window as last laid out and painted.
  QApplication::processEvents();
  w->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// The caption as a desktop platform puts it in the title bar: with " — " and the application's
// display name appended when the program set one (as QPlatformWindow::formatWindowTitle does).
std::string OnScreenTitle(const QWidget* w) {
  const QString name = QCoreApplication::applicationName();
  // Without a display name of its own, the application's display name follows its name.
  QCoreApplication::setApplicationName(QStringLiteral("lumbra-title-probe"));
  const QString display = QGuiApplication::applicationDisplayName();
  const bool displayNameSet = display != QCoreApplication::applicationName();
  // Puts the real application name back before anything else reads it.
  QCoreApplication::setApplicationName(name);
  QString title = w->windowTitle();
  // Nothing is appended when the caption already ends with the display name.
  if (displayNameSet && !title.endsWith(display)) title += QString::fromUtf8(" \u2014 ") + display;
  return title.toStdString();
}

// The wait windows on the screen.
std::vector<shared::TfrmThread*> VisibleWaitWindows() {
  std::vector<shared::TfrmThread*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only visible TfrmThread top-level widgets count; one that still exists but is hidden is left
    // out.
    if (auto* wait = qobject_cast<shared::TfrmThread*>(w); wait != nullptr && wait->isVisible()) shown.push_back(wait);
  }
  return shown;
}

// Every text a window shows: its caption and the texts of its labels, edits and buttons.
std::string AllTexts(QWidget* window) {
  // One text per line: the caption first, then labels, line edits, text areas and buttons.
  std::string texts = OnScreenTitle(window) + "\n";
  for (auto* label : window->findChildren<QLabel*>()) texts += label->text().toStdString() + "\n";
  for (auto* edit : window->findChildren<QLineEdit*>()) texts += edit->text().toStdString() + "\n";
  for (auto* memo : window->findChildren<QPlainTextEdit*>()) texts += memo->toPlainText().toStdString() + "\n";
  for (auto* button : window->findChildren<QAbstractButton*>()) texts += button->text().toStdString() + "\n";
  return texts;
}

// One modal window the run opened, as the operator saw it.
struct SeenDialog {
  // Other marks a window that is neither a message nor the error dialog; the handler reports such
  // a window as a failure.
  enum class Type { Message, Error, Other } type = Type::Other;
  std::string caption;
  // Read only for a message dialog; it stays Custom for every other window.
  TMsgDlgKind kind = TMsgDlgKind::Custom;
  std::string text;     // the message; for the error dialog memDetail
  std::string details;  // memErrorDetail of the error dialog
  bool detailsButton = false;
  bool waitWindowOpen = false;  // a wait is active or a wait window is on the screen
  bool onTop = false;           // the visible, enabled modal window the operator answers
  std::string allTexts;
};

// Records the window, then answers it: OK for a message; "Ok" for the error dialog, with
// "Припинити роботу" ticked first when terminate is set.
ModalDriver::Handler Answer(std::vector<SeenDialog>& seen, bool terminate = false, const std::string& snapshot = {}) {
  // seen is captured by reference, so the vector must outlive the ModalDriver the handler is given
  // to; terminate and snapshot are copied.
  return [&seen, terminate, snapshot](QWidget* w) {
    // The picture is taken before the answer closes the window.
    if (!snapshot.empty()) Snapshot(w, snapshot);
    SeenDialog dialog;
    dialog.caption = OnScreenTitle(w);
    // Checked both ways: an active wait whose window is not shown yet counts as open, and so does
    // a wait window still on the screen.
    dialog.waitWindowOpen = shared::IsWaitActive() || !VisibleWaitWindows().empty();
    // True only for the window the operator can answer: shown, enabled and Qt's active modal
    // widget.
    dialog.onTop = w->isVisible() && w->isEnabled() && QApplication::activeModalWidget() == w;
    dialog.allTexts = AllTexts(w);
    if (auto* message = qobject_cast<shared::TfrmMessageDlg*>(w)) {
      dialog.type = SeenDialog::Type::Message;
      dialog.kind = message->Kind();
      dialog.text = message->MessageLabel()->text().toStdString();
      seen.push_back(dialog);
      // Return on the focused control, or on the window when nothing has focus, answers the
      // message with its default button.
      QTest::keyClick(w->focusWidget() != nullptr ? w->focusWidget() : w, Qt::Key_Return);
    } else if (auto* error = qobject_cast<shared::TfrmErrorDlg*>(w)) {
      dialog.type = SeenDialog::Type::Error;
      dialog.text = error->memDetail->toPlainText().toStdString();
      dialog.details = error->memErrorDetail->toPlainText().toStdString();
      dialog.detailsButton = error->btnDetail->isEnabled();
      seen.push_back(dialog);
      // Ticked before Ok, so the dialog's answer carries the request to end the program.
      if (terminate) error->cbTerminate->setChecked(true);
      QTest::mouseClick(error->btnOk, Qt::LeftButton);
    } else {
      // Recorded as well, so the count checks still see it, then closed so the run is not left
      // waiting on it.
      seen.push_back(dialog);
      ADD_FAILURE() << "unexpected window " << w->metaObject()->className();
      w->close();
    }
  };
}

// Standard error of this process, kept in a file while the object lives.
class StderrCapture {
 public:
  StderrCapture() {
    // Flushed first, so text written before the capture reaches the real standard error and not
    // the file.
    std::fflush(stderr);
    file_ = std::tmpfile();
    // Keeps the original descriptor 2. When tmpfile fails, nothing is redirected and Text()
    // answers empty.
    saved_ = dup(2);
    if (file_ != nullptr) dup2(fileno(file_), 2);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    // Restores before reading, so later output goes to the real stream again and everything
    // buffered is already in the file.
    Restore();
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char buffer[4096];
    // Reads 4096-byte pieces until fread gives 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    // A saved_ of -1 marks a stream already restored, so Text() followed by the destructor
    // restores only once.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// 1-based number of the line of text that starts with start; 0 when there is none.
int LineOf(std::string_view text, std::string_view start) {
  int line = 1;
  // at walks the line starts. The last line may have no line feed; min() ends that line at the
  // text's end.
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.substr(at, end - at).rfind(start, 0) == 0) return line;
    at = end + 1;
  }
  return 0;
}

// libpq's defaults as an operator's session has none of them set.
struct NoLibpqDefaults {
  // Each member holds one variable for the object's life. The layout test uses this so that its
  // fields' starting texts do not come from the test machine.
  testsupport::ScopedEnv host{"PGHOST", nullptr};
  testsupport::ScopedEnv port{"PGPORT", nullptr};
  testsupport::ScopedEnv database{"PGDATABASE", nullptr};
  testsupport::ScopedEnv service{"PGSERVICE", nullptr};
};

// Checks the window's fixed geometry, the order, position and texts of its controls, the button's
// shortcut and default state, and that no label or caption is cut.
TEST(LumbraWindow, HasItsControlsInOrderAndNoTextIsCut) {
  SetUpApplication();
  NoLibpqDefaults noDefaults;
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  Snapshot(&form, "lumbra-window");
  EXPECT_EQ(OnScreenTitle(&form), "Патч оновлення RM до версії 2.0.9.0");
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
  EXPECT_GE(form.width(), 272);
  {
    // A window manager's title bar shows the caption whole: bold, beside an icon and its buttons.
    QFont bold = form.font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    // Three line heights leave room for the icon and the title bar's buttons beside the bold
    // caption.
    EXPECT_GE(form.width(), title.horizontalAdvance(form.windowTitle()) + 3 * title.height()) << "the title is cut";
  }
  // Controls start 8 px from the left and end 15 px from the right: a 272 px window gives 249.
  const int controlWidth = form.width() - 8 - 15;
  EXPECT_GE(form.height(), 271);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

  const struct {
    QWidget* widget;
    const char* name;
    const char* text;  // nullptr: not a label or edit with a fixed text
  } controls[] = {
      {form.lblComputerName, "lblComputerName", "Сервер PostgreSQL: ім'я комп'ютера або IP-адреса"},
      {form.edtComputerName, "edtComputerName", ""},
      {form.lblPort, "lblPort", "Порт"},
      {form.edtPORT, "edtPORT", "5432"},
      {form.lblService, "lblService", "База даних"},
      {form.edtServiceName, "edtServiceName", ""},
      {form.Label1, "Label1", "Результат оновлення"},
      {form.mmResult, "mmResult", nullptr},
      {form.btnExecute, "btnExecute", "&Виконати оновлення"},
  };
  // Starts at -1 so that the first control may sit at the very top.
  int previousBottom = -1;
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.widget->objectName().toStdString(), c.name);
    EXPECT_TRUE(c.widget->isVisible());
    const QRect r = c.widget->geometry();
    EXPECT_GT(r.top(), previousBottom) << "controls run from top to bottom without overlapping";
    EXPECT_LE(r.bottom(), form.height() - 1);
    previousBottom = r.bottom();
    // The button has its own width and is right-aligned; both are checked below.
    if (c.widget != form.btnExecute) {
      EXPECT_EQ(r.left(), 8);
      EXPECT_EQ(r.width(), controlWidth);
    }
    if (c.text != nullptr) {
      std::string text;
      if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text().toStdString();
      if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) text = edit->text().toStdString();
      if (auto* button = qobject_cast<QPushButton*>(c.widget)) text = button->text().toStdString();
      EXPECT_EQ(text, c.text);
    }
    if (auto* label = qobject_cast<QLabel*>(c.widget)) {
      // A wrapped label must be tall enough for its text at its width. An unwrapped one must be
      // wide enough for the whole text and one line high.
      if (label->wordWrap()) {
        EXPECT_GE(r.height(), label->heightForWidth(r.width()));
      } else {
        EXPECT_GE(r.width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(r.height(), label->fontMetrics().height());
      }
    }
  }
  EXPECT_TRUE(form.lblComputerName->wordWrap());
  EXPECT_GE(form.lblComputerName->height(), 2 * form.lblComputerName->fontMetrics().height()) << "two lines";
  EXPECT_TRUE(form.mmResult->isReadOnly());
  EXPECT_EQ(form.mmResult->height(), 81);
  EXPECT_TRUE(form.mmResult->toPlainText().isEmpty());
  EXPECT_EQ(form.btnExecute->size(), QSize(185, 25));
  EXPECT_EQ(form.btnExecute->geometry().right(), 8 + controlWidth - 1) << "right-aligned with the controls";
  EXPECT_EQ(QKeySequence::mnemonic(form.btnExecute->text()), QKeySequence(Qt::ALT | Qt::Key(u'В')))
      << "Alt+В presses the button";
  EXPECT_TRUE(form.btnExecute->isDefault());
  EXPECT_TRUE(form.btnExecute->isEnabled());
  EXPECT_GE(form.btnExecute->width(), form.btnExecute->fontMetrics().horizontalAdvance(form.btnExecute->text()));

  // What an empty field stands for.
  EXPECT_EQ(form.edtComputerName->placeholderText().toStdString(), "локальний сервер");
  EXPECT_EQ(form.edtServiceName->placeholderText().toStdString(), "lndr");
  EXPECT_FALSE(form.ossMain.IsConnected());

  // Escape does not close the program's window.
  QTest::keyClick(form.edtPORT, Qt::Key_Escape);
  // Escape sent to a field must leave the window open.
  EXPECT_TRUE(form.isVisible());
}

// Tab walks the fields from the top down, then the result and the button.
TEST(LumbraWindow, TabWalksTheControlsFromTopToBottom) {
  SetUpApplication();
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The tab order, starting at the first field.
  EXPECT_EQ(testsupport::qt::TabChain(form.edtComputerName),
            (std::vector<std::string>{"edtComputerName", "edtPORT", "edtServiceName", "mmResult", "btnExecute"}));
}

// A database of its own for every test, owned by the schema owner "lndr", with the served
// schema before the report module's 2.0.9.0 update.
class LumbraDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no cluster configured, the test fails when database tests are required and is skipped
    // otherwise.
    cluster_ = testsupport::PgClusterFromEnv();
    if (!cluster_) {
      if (testsupport::DbTestsRequired()) FAIL() << "TVX_REQUIRE_DB=1 but no private cluster (scripts/pg-cluster.sh)";
      GTEST_SKIP() << "no private PostgreSQL cluster (see scripts/pg-cluster.sh)";
    }
    // Clears any termination requested by an earlier test, so TerminationRequested reflects only
    // this one; TearDown clears it again.
    shared::ResetTerminationForTests();
    SetUpApplication();
    shared::InstallQtMessageDlgBackend();
    admin_ = testsupport::OpenAdminSession();
    // Other test programs may create the same role at the same moment.
    admin_->ExecuteOutsideTransaction(
        ServerFormat("DO $do$ BEGIN CREATE ROLE lndr LOGIN PASSWORD %L; "
                     "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $do$",
                     kOwnerPassword));
    static std::atomic<int> counter{0};
    // The process id, a per-process counter and a random number together (for example
    // lumbra_t4242_3_517003) keep the names of concurrent and repeated tests apart.
    database_ = "lumbra_t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
                std::to_string(std::random_device{}() % 1000000);
    admin_->ExecuteOutsideTransaction(ServerFormat("CREATE DATABASE %I OWNER lndr", database_));
    testsupport::InstallServedSchema(*cluster_, testsupport::PgRole{kLogonUser, kOwnerPassword, database_},
                                     testsupport::ServedState::BeforeRm2090);
    // owner_ is the test's own session for setting up and reading back, apart from the window's
    // session.
    owner_.SetLogon(kLogonUser, kOwnerPassword, ConnectionString(Target()));
    owner_.Connect();
    // The window reads its logon password from this setting; TearDown removes it first.
    password_ = std::make_unique<testsupport::ScopedEnv>(kPasswordVariable, kOwnerPassword);
  }

  void TearDown() override {
    password_.reset();
    // Disconnected before the drop. FORCE ends any other session still connected to the database.
    owner_.Disconnect();
    if (admin_ && !database_.empty()) {
      try {
        admin_->ExecuteOutsideTransaction(ServerFormat("DROP DATABASE IF EXISTS %I WITH (FORCE)", database_));
      } catch (const std::exception& e) {
        // A failed drop is recorded as a test failure and does not throw out of TearDown.
        ADD_FAILURE() << "could not drop " << database_ << ": " << e.what();
      }
    }
    shared::SetMessageDlgBackend(nullptr);
    shared::ResetTerminationForTests();
  }

  std::string ServerFormat(const std::string& format, const std::string& value) {
    db::Query query(*admin_, "SELECT format(:f::text, :v::text) AS text");
    query.SetVariable("f", format);
    query.SetVariable("v", value);
    query.Execute();
    std::string text = query.Field(0, "text").AsString();
    admin_->Rollback();
    return text;
  }

  TConnectTarget Target() const { return {cluster_->host, cluster_->port, database_}; }

  // Presses "Виконати оновлення" and answers the one dialog the run shows; the dialogs seen.
  static std::vector<SeenDialog> PressExecute(TfrmMain& form, bool terminate = false,
                                              const std::string& snapshot = {}) {
    // The driver lives until the click returns, so every window the run opens on the way is
    // answered.
    std::vector<SeenDialog> seen;
    ModalDriver driver;
    driver.Expect(Answer(seen, terminate, snapshot));
    QTest::mouseClick(form.btnExecute, Qt::LeftButton);
    return seen;
  }

  // A window on the screen, aimed at this test's database.
  std::unique_ptr<TfrmMain> ShownWindow() {
    auto form = std::make_unique<TfrmMain>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) ADD_FAILURE() << "the window was not shown";
    // Filled after show(), replacing whatever the fields took from the environment.
    form->edtComputerName->setText(QString::fromStdString(cluster_->host));
    form->edtPORT->setText(QString::fromStdString(cluster_->port));
    form->edtServiceName->setText(QString::fromStdString(database_));
    return form;
  }

  // The two version settings; nullopt leaves the row out, "<null>" stores a null.
  void SetVersions(const std::optional<std::string>& rm, const std::optional<std::string>& app) {
    // Both rows are deleted first, so a nullopt leaves its row absent instead of keeping an
    // earlier value.
    Execute("DELETE FROM dict_setting WHERE setting_id IN ('PROGRAM_VERSION_RM', 'PROGRAM_VERSION_LNDR')");
    const auto insert = [this](const char* id, const std::optional<std::string>& value) {
      if (!value) return;
      db::Query query(owner_, "INSERT INTO dict_setting (setting_id, setting_value) VALUES (:id, :value)");
      query.SetVariable("id", std::string(id));
      // Value() with no argument binds a null.
      query.SetVariable("value", *value == "<null>" ? db::Value() : db::Value(*value));
      query.Execute();
    };
    insert("PROGRAM_VERSION_RM", rm);
    insert("PROGRAM_VERSION_LNDR", app);
    // Committed, so the window's own session sees the rows.
    owner_.Commit();
  }

  void Execute(const std::string& sql) {
    db::Query query(owner_, sql);
    query.Execute();
    // Committed, so a change made here holds for the window's session too.
    owner_.Commit();
  }

  // First column of the first row, "<null>" for a null, "<none>" without a row; committed state.
  std::string Text(const std::string& sql) {
    db::Query query(owner_, sql);
    query.Execute();
    // No row is tested before the field is read, and a null before its text.
    std::string text = query.RowCount() == 0        ? "<none>"
                       : query.Field(0, 0).IsNull() ? "<null>"
                                                    : query.Field(0, 0).AsString();
    // The rollback ends owner_'s whole transaction, releasing anything it held, such as a lock
    // taken by an earlier LOCK TABLE.
    owner_.Rollback();
    return text;
  }

  // The pid of a session in the test's database that waits for a lock (a row's included); 0
  // when none does.
  std::int64_t LockWaiter() {
    // Runs on the admin session, so it does not touch a transaction owner_ holds. coalesce turns
    // "no waiting session" into 0, and min picks the lowest pid when several wait.
    db::Query query(*admin_,
                    "SELECT coalesce(min(pid), 0) AS pid FROM pg_stat_activity "
                    "WHERE datname = :db AND wait_event_type = 'Lock'");
    query.SetVariable("db", database_);
    query.Execute();
    const auto pid = query.Field(0, "pid").AsInt();
    admin_->Rollback();
    return pid;
  }

  std::string RmVersion() {
    return Text("SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_RM'");
  }
  // to_regclass answers null for a name with no relation, so this is true only when the relation
  // exists.
  bool TableExists(const std::string& name) { return Text("SELECT to_regclass('" + name + "') IS NOT NULL") == "1"; }

  std::optional<testsupport::PgCluster> cluster_;
  std::unique_ptr<db::Session> admin_;
  std::string database_;
  db::Session owner_;
  std::unique_ptr<testsupport::ScopedEnv> password_;
};

TEST_F(LumbraDbTest, VersionCheckRefusesWithItsMessageBeforeAnythingRuns) {
  static const struct {
    const char* name;
    std::optional<std::string> rm;
    std::optional<std::string> app;
    TMsgDlgKind kind;
    const char* text;
  } cases[] = {
      {"report module at 2.0.9.0", "2.0.9.0", "1.0.9.5", TMsgDlgKind::Information,
       "Report Manager версії 2.0.9.0 вже встановлено!"},
      {"report module version null", "<null>", "1.0.9.5", TMsgDlgKind::Information,
       "Report Manager версії 2.0.9.0 вже встановлено!"},
      {"report module version empty", "", "1.0.9.5", TMsgDlgKind::Information,
       "Report Manager версії 2.0.9.0 вже встановлено!"},
      {"no report module row", std::nullopt, "1.0.9.5", TMsgDlgKind::Error,
       "Помилка! Не визначена версія Report Manager!\r\nПатч не встановлено."},
      {"no rows at all: the report module first", std::nullopt, std::nullopt, TMsgDlgKind::Error,
       "Помилка! Не визначена версія Report Manager!\r\nПатч не встановлено."},
      {"no application row", "2.0.8.0", std::nullopt, TMsgDlgKind::Error,
       "Помилка! Не визначена версія бази програми!\r\nПатч не встановлено."},
      {"application at 1.0.9.4", "2.0.8.0", "1.0.9.4", TMsgDlgKind::Error,
       "Помилка! Невірна версія бази програми!\r\nПовинна бути версія 1.0.9.3 або 1.0.9.5.\r\nПатч не встановлено."},
      {"application at 1.1.0.0", "2.0.8.0", "1.1.0.0", TMsgDlgKind::Error,
       "Помилка! Невірна версія бази програми!\r\nПовинна бути версія 1.0.9.3 або 1.0.9.5.\r\nПатч не встановлено."},
      {"application version null", "2.0.8.0", "<null>", TMsgDlgKind::Error,
       "Помилка! Невірна версія бази програми!\r\nПовинна бути версія 1.0.9.3 або 1.0.9.5.\r\nПатч не встановлено."},
      {"report module newer", "2.1.0.0", "1.0.9.5", TMsgDlgKind::Error,
       "Помилка! Встановлено Report Manager версії 2.1.0.0, новішої за 2.0.9.0: цей патч оновлює лише старіші "
       "версії.\r\nПатч не встановлено."},
      {"report module newer by its numbers, older as a text", "2.0.10.0", "1.0.9.5", TMsgDlgKind::Error,
       "Помилка! Встановлено Report Manager версії 2.0.10.0, новішої за 2.0.9.0: цей патч оновлює лише старіші "
       "версії.\r\nПатч не встановлено."},
      {"report module version that is no version", "2.0.x", "1.0.9.5", TMsgDlgKind::Error,
       "Помилка! Невідома версія Report Manager «2.0.x».\r\nПатч не встановлено."},
  };
  // A fresh window for each case, over the versions just committed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetVersions(c.rm, c.app);
    auto form = ShownWindow();
    const std::vector<SeenDialog> seen = PressExecute(*form);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, SeenDialog::Type::Message);
    EXPECT_EQ(seen[0].kind, c.kind);
    EXPECT_EQ(seen[0].text, Shown(c.text));
    EXPECT_FALSE(seen[0].waitWindowOpen) << "the script never started";
    EXPECT_FALSE(TableExists("rm_relation_type")) << "nothing of the script ran";
    EXPECT_EQ(RmVersion(), c.rm ? *c.rm : "<none>");
    EXPECT_FALSE(form->btnExecute->isEnabled());
    EXPECT_FALSE(form->ossMain.IsConnected());
    EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
    EXPECT_TRUE(form->mmResult->toPlainText().isEmpty());
    EXPECT_TRUE(form->isVisible());

    // A second press (Enter on the default button included) starts nothing.
    ModalDriver none;
    // The ModalDriver above expects no window, so a second press by Enter or by a direct call must
    // open nothing.
    QTest::keyClick(form->edtPORT, Qt::Key_Return);
    form->btnExecuteClick();
    EXPECT_FALSE(form->btnExecute->isEnabled());
  }
}

TEST_F(LumbraDbTest, VersionCheckAcceptsApplicationVersions1093And1095) {
  // The two application versions the check accepts. The check must pass with no window and leave
  // the window connected as lndr.
  for (const char* app : {"1.0.9.3", "1.0.9.5"}) {
    SCOPED_TRACE(app);
    SetVersions("2.0.8.0", app);
    auto form = ShownWindow();
    ModalDriver none;  // no window may open
    EXPECT_TRUE(form->ConnectToDatabase());
    EXPECT_TRUE(form->ossMain.IsConnected());
    EXPECT_EQ(form->ossMain.LogonUser(), kLogonUser);
    EXPECT_EQ(form->ossMain.Password(), kPasswordPlaceholder) << "the session does not keep the password";
    // Disconnected here because this test calls only the check, not the whole run.
    form->ossMain.Disconnect();
  }
}

TEST_F(LumbraDbTest, VersionCheckReportsAnyOtherDatabaseErrorInTheErrorDialog) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // Renaming the settings table makes the version query fail with an error other than a missing or
  // wrong version.
  Execute("ALTER TABLE dict_setting RENAME TO dict_setting_gone");
  auto form = ShownWindow();
  std::vector<SeenDialog> seen;
  {
    ModalDriver driver;
    driver.Expect(Answer(seen));
    // False after the error dialog, which names the table in its details.
    EXPECT_FALSE(form->ConnectToDatabase());
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, SeenDialog::Type::Error);
  EXPECT_EQ(seen[0].caption, "Помилка");
  EXPECT_EQ(seen[0].text, kCheckFailed);
  EXPECT_NE(seen[0].details.find("dict_setting"), std::string::npos) << seen[0].details;
  EXPECT_TRUE(seen[0].detailsButton);
  form->ossMain.Disconnect();
}

// Where the logon password comes from: the setting first, then libpq's own sources.
TEST_F(LumbraDbTest, LogonPasswordComesFromTheSettingElseFromLibpqsSources) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // PGPASSFILE points at a path that does not exist, so no password file on the test machine can
  // supply a password.
  const std::string missingFile = "/nonexistent/lumbra-pgpass";
  testsupport::ScopedEnv noPassFile("PGPASSFILE", missingFile.c_str());
  static const struct {
    const char* name;
    const char* setting;     // LUMBRA_PASSWORD
    const char* pgpassword;  // PGPASSWORD
    bool connects;
  } cases[] = {
      {"the setting", kOwnerPassword, nullptr, true},
      {"no setting: PGPASSWORD", nullptr, kOwnerPassword, true},
      {"the setting wins over PGPASSWORD", kWrongPassword, kOwnerPassword, false},
      {"no password anywhere", nullptr, nullptr, false},
  };
  // With the setting unset, PGPASSWORD alone logs on. A wrong setting is used even when PGPASSWORD
  // is right, and with neither the logon is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv setting(kPasswordVariable, c.setting);
    testsupport::ScopedEnv pgpassword("PGPASSWORD", c.pgpassword);
    auto form = ShownWindow();
    std::vector<SeenDialog> seen;
    {
      ModalDriver driver;
      // Only a refused logon opens a window, and that window's text starts with the connect
      // failure.
      if (!c.connects) driver.Expect(Answer(seen));
      EXPECT_EQ(form->ConnectToDatabase(), c.connects);
    }
    if (!c.connects) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].text.rfind(kConnectFailed, 0), 0u) << seen[0].text;
    }
    // In every case the session keeps the placeholder, not the password.
    EXPECT_EQ(form->ossMain.Password(), kPasswordPlaceholder);
    form->ossMain.Disconnect();
  }
}

TEST_F(LumbraDbTest, RefusedLogonShowsTheErrorDialogAndEndsTheRun) {
  SetVersions("2.0.8.0", "1.0.9.5");
  testsupport::ScopedEnv wrong(kPasswordVariable, kWrongPassword);
  // Runs twice: first answered with Ok alone, then with termination ticked; only the first pass
  // takes a picture.
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "with Припинити роботу ticked" : "Ok only");
    // Reset for each pass, so the second pass does not inherit the first one's request.
    shared::ResetTerminationForTests();
    auto form = ShownWindow();
    // Standard error is captured for the whole press, so a password written there is found.
    StderrCapture err;
    const std::vector<SeenDialog> seen = PressExecute(*form, terminate, terminate ? "" : "lumbra-logon-error");
    const std::string stderrText = err.Text();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, SeenDialog::Type::Error);
    EXPECT_EQ(seen[0].caption, "Помилка");
    // The box itself gives the server's reason, not only the details behind "Детальніше".
    EXPECT_EQ(seen[0].text.rfind(std::string(kConnectFailed) + "\n\n", 0), 0u) << seen[0].text;
    EXPECT_NE(seen[0].text.find("password authentication failed for user \"lndr\""), std::string::npos)
        << "the server's reason: " << seen[0].text;
    EXPECT_NE(seen[0].details.find("lndr"), std::string::npos) << "the server's text: " << seen[0].details;
    EXPECT_TRUE(seen[0].detailsButton);
    EXPECT_FALSE(form->ossMain.IsConnected());
    EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
    EXPECT_EQ(shared::TerminationRequested(), terminate);
    EXPECT_EQ(form->isVisible(), !terminate) << "ticked and Ok ends the program";
    // Neither password may appear in the dialog, in the window or on standard error.
    for (const char* password : {kWrongPassword, kOwnerPassword}) {
      EXPECT_EQ(seen[0].allTexts.find(password), std::string::npos) << seen[0].allTexts;
      EXPECT_EQ(AllTexts(form.get()).find(password), std::string::npos);
      EXPECT_EQ(stderrText.find(password), std::string::npos) << stderrText;
    }
    EXPECT_EQ(form->ossMain.Password(), kPasswordPlaceholder);
  }
}

// Nothing ran after a refused logon: the operator corrects a field and presses again, in the
// same window. The error dialog closes on Escape.
TEST_F(LumbraDbTest, AfterARefusedLogonTheOperatorCorrectsAFieldAndTriesAgain) {
  SetVersions("2.0.8.0", "1.0.9.5");
  auto form = ShownWindow();
  // A database that does not exist makes the logon fail before anything runs.
  form->edtServiceName->setText(QStringLiteral("no_such_database"));
  std::vector<SeenDialog> seen;
  {
    ModalDriver driver;
    driver.Expect([&seen](QWidget* w) {
      auto* error = qobject_cast<shared::TfrmErrorDlg*>(w);
      ASSERT_NE(error, nullptr) << w->metaObject()->className();
      SeenDialog dialog;
      dialog.type = SeenDialog::Type::Error;
      dialog.details = error->memErrorDetail->toPlainText().toStdString();
      seen.push_back(dialog);
      // Escape closes the error dialog, as another way to answer it.
      QTest::keyClick(w->focusWidget() != nullptr ? w->focusWidget() : w, Qt::Key_Escape);
    });
    QTest::mouseClick(form->btnExecute, Qt::LeftButton);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].details.find("no_such_database"), std::string::npos) << seen[0].details;
  EXPECT_FALSE(shared::TerminationRequested());
  EXPECT_TRUE(form->btnExecute->isEnabled()) << "the operator may try again";
  Snapshot(form.get(), "lumbra-window-after-failed-logon");
  EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
  EXPECT_EQ(RmVersion(), "2.0.8.0");

  // The same window, with the field corrected, completes the update.
  form->edtServiceName->setText(QString::fromStdString(database_));
  const std::vector<SeenDialog> again = PressExecute(*form);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, Shown(kUpdateDone));
  EXPECT_EQ(form->Outcome(), TRunOutcome::Succeeded);
  EXPECT_FALSE(form->btnExecute->isEnabled()) << "one update per start";
  EXPECT_EQ(RmVersion(), "2.0.9.0");
}

TEST_F(LumbraDbTest, SuccessfulRunInstalls2090CommitsAndReportsAfterTheWaitWindow) {
  SetVersions("2.0.8.0", "1.0.9.5");
  auto form = ShownWindow();
  StderrCapture err;
  // One information message, shown only after the wait window has gone. The database is then read
  // through the owner's session to see that the update was committed.
  const std::vector<SeenDialog> seen = PressExecute(*form, false, "lumbra-success-message");
  Snapshot(form.get(), "lumbra-window-after-success");
  const std::string stderrText = err.Text();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, SeenDialog::Type::Message);
  EXPECT_EQ(seen[0].kind, TMsgDlgKind::Information);
  EXPECT_EQ(seen[0].caption, "Інформація");
  EXPECT_EQ(seen[0].text, Shown(kUpdateDone));
  EXPECT_FALSE(seen[0].waitWindowOpen) << "the wait window has gone before the outcome";
  EXPECT_TRUE(seen[0].onTop);
  EXPECT_FALSE(shared::IsWaitActive());

  EXPECT_EQ(form->mmResult->toPlainText().toStdString(), "Патч успішно встановлено.");
  EXPECT_EQ(form->Outcome(), TRunOutcome::Succeeded);
  EXPECT_FALSE(form->btnExecute->isEnabled());
  EXPECT_FALSE(form->ossMain.IsConnected());

  // Committed: another session sees it all.
  EXPECT_EQ(RmVersion(), "2.0.9.0");
  EXPECT_TRUE(TableExists("rm_relation_type"));
  EXPECT_TRUE(TableExists("rm_variables_relation"));
  // Both rows, with ids 1 and -1, were inserted.
  EXPECT_EQ(Text("SELECT count(*) FROM rm_relation_type WHERE relation_type_id IN (1, -1)"), "2");
  EXPECT_NE(Text("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                 "WHERE n.nspname = 'pck_report'"),
            "0")
      << "the report package";
  // The update leaves exactly one user trigger on rm_dfm.
  EXPECT_EQ(Text("SELECT string_agg(tgname, ',' ORDER BY tgname) FROM pg_trigger "
                 "WHERE tgrelid = 'rm_dfm'::regclass AND NOT tgisinternal"),
            "tbiu_rm_dfm");

  // The owner's password appears in none of the dialog's texts, the window's texts or standard
  // error.
  for (const std::string& texts : {seen[0].allTexts, AllTexts(form.get()), stderrText}) {
    EXPECT_EQ(texts.find(kOwnerPassword), std::string::npos) << texts;
  }
}

TEST_F(LumbraDbTest, FailingScriptRunsToItsEndRollsBackAndListsTheErrorLines) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // Section 250 drops this trigger and fails without it.
  Execute("DROP TRIGGER taiud_rm_dfm ON rm_dfm");
  // Counts the changes of the report module's version in a sequence, which no rollback takes
  // back: the version update at the very end of the script leaves its mark even when undone.
  Execute("CREATE SEQUENCE lumbra_test_setting_changes");
  // Adds one to the sequence for each row change of the report module's version. The returned NULL
  // has no effect for an AFTER row trigger.
  Execute(
      "CREATE FUNCTION lumbra_test_count_change() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
      "IF (CASE WHEN TG_OP = 'DELETE' THEN OLD.setting_id ELSE NEW.setting_id END) = 'PROGRAM_VERSION_RM' THEN "
      "PERFORM nextval('lumbra_test_setting_changes'); END IF; RETURN NULL; END $f$");
  Execute(
      "CREATE TRIGGER lumbra_test_setting_changes AFTER INSERT OR UPDATE OR DELETE ON dict_setting "
      "FOR EACH ROW EXECUTE FUNCTION lumbra_test_count_change()");

  auto form = ShownWindow();
  // The run must go on to the script's end, show one error message and roll everything back.
  const std::vector<SeenDialog> seen = PressExecute(*form, false, "lumbra-failure-message");
  Snapshot(form.get(), "lumbra-window-after-failure");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, SeenDialog::Type::Message);
  EXPECT_EQ(seen[0].kind, TMsgDlgKind::Error);
  EXPECT_EQ(seen[0].caption, "Помилка");
  EXPECT_EQ(seen[0].text, Shown(kUpdateFailed));
  EXPECT_FALSE(seen[0].waitWindowOpen) << "the wait window has gone before the outcome";
  EXPECT_TRUE(seen[0].onTop);
  EXPECT_FALSE(shared::IsWaitActive());

  // The error lines alone: nothing of the statements that ran well, no success line.
  EXPECT_EQ(form->mmResult->toPlainText().toStdString(),
            "Error at line " + std::to_string(LineOf(UpdRM2090Script(), "DROP TRIGGER taiud_rm_dfm ON rm_dfm;")) +
                ": 42704: trigger \"taiud_rm_dfm\" for table \"rm_dfm\" does not exist");
  EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
  EXPECT_FALSE(form->btnExecute->isEnabled());
  EXPECT_FALSE(form->ossMain.IsConnected());

  EXPECT_EQ(RmVersion(), "2.0.8.0") << "the version update was rolled back";
  // is_called turns true at the first nextval, which the rollback does not undo, so the version
  // update at the script's end was reached.
  EXPECT_EQ(Text("SELECT is_called FROM lumbra_test_setting_changes"), "1") << "the script ran to its end";
}

TEST_F(LumbraDbTest, ScriptThatCannotGoOnClosesTheWaitWindowThenShowsTheErrorDialog) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // This deferred check ends the update's own session: the script cannot go on.
  Execute(
      "CREATE FUNCTION lumbra_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
      "$f$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END $f$");
  // Deferred, so it fires only at commit, where its function ends the update's own server process.
  Execute(
      "CREATE CONSTRAINT TRIGGER lumbra_test_refuse AFTER INSERT OR UPDATE ON dict_error_constraint "
      "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION lumbra_test_refuse()");

  auto form = ShownWindow();
  const std::vector<SeenDialog> seen = PressExecute(*form);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, SeenDialog::Type::Error);
  EXPECT_EQ(seen[0].caption, "Помилка");
  EXPECT_EQ(seen[0].text, kUpdateFailed);
  // The details give the server's reason for the lost connection.
  EXPECT_NE(seen[0].details.find("terminating connection"), std::string::npos) << seen[0].details;
  EXPECT_FALSE(seen[0].waitWindowOpen) << "the wait window has gone before the outcome";
  EXPECT_TRUE(seen[0].onTop);
  EXPECT_FALSE(shared::IsWaitActive());
  EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
  EXPECT_FALSE(form->btnExecute->isEnabled());
  EXPECT_FALSE(form->ossMain.IsConnected());
  // Nothing goes into the text area when the session is lost.
  EXPECT_TRUE(form->mmResult->toPlainText().isEmpty());
  EXPECT_EQ(RmVersion(), "2.0.8.0");
}

// The script runs off the window's thread: while a statement of it waits, the wait window is on
// the screen with its text, its indicator moves and repaints, and the window's timers fire.
TEST_F(LumbraDbTest, TheWaitWindowKeepsMovingWhileTheScriptRuns) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // A run that blocked the window's thread would stop the test's timers too: the held lock then
  // ends with the statement's failure instead of hanging the test.
  admin_->ExecuteOutsideTransaction(ServerFormat("ALTER DATABASE %I SET lock_timeout = '10s'", database_));
  // Holds the script at its foreign key to rm_report until the test lets it go.
  db::Query(owner_, "LOCK TABLE rm_report IN ACCESS EXCLUSIVE MODE").Execute();

  auto form = ShownWindow();
  // Counts the ticks of a 10 ms timer. They go on only while the window's thread keeps handling
  // events.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);

  // Counts the paints of the wait window's indicator.
  struct PaintCounter : QObject {
    int paints = 0;
    // Returns false, so the paint still reaches the indicator.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } paints;

  struct {
    bool blocked = false;
    int polls = 0;
    int ticks = 0;
    int frame = 0;
    bool waitVisible = false;
    bool textInside = false;
    bool mainDisabled = false;
    int ticksWhileBlocked = -1;
    int paintsWhileBlocked = -1;
    bool frameMoved = false;
  } seen;
  // True while some session of the test database waits for a lock; the script's session does so
  // behind owner_'s lock on rm_report.
  const auto waiting = [this] { return LockWaiter() != 0; };
  QTimer observer;
  QObject::connect(&observer, &QTimer::timeout, [&] {
    shared::TfrmThread* wait = shared::CurrentWaitWindow();
    // First phase: waits until the wait window exists and the run is blocked, then notes the tick
    // count and the indicator's frame and starts counting its paints.
    if (!seen.blocked) {
      if (wait == nullptr || !waiting()) return;
      seen.blocked = true;
      seen.ticks = ticks;
      seen.frame = wait->aniWait->Frame();
      wait->aniWait->installEventFilter(&paints);
      return;
    }
    // Lets ten more polls pass, about half a second at 50 ms, before sampling.
    if (++seen.polls < 10) return;
    if (wait != nullptr) {
      const std::vector<shared::TfrmThread*> shown = VisibleWaitWindows();
      // Exactly one wait window is on the screen, and it is the current one.
      seen.waitVisible = shown.size() == 1 && shown[0] == wait;
      const QRect label = wait->lbMessage->geometry();
      seen.textInside = wait->lbMessage->isVisible() &&
                        wait->lbMessage->text().toStdString() == "Зачекайте, виконується оновлення ..." &&
                        wait->rect().contains(label);
      seen.frameMoved = wait->aniWait->Frame() != seen.frame;
      wait->aniWait->removeEventFilter(&paints);
    }
    seen.mainDisabled = !form->isEnabled();
    seen.ticksWhileBlocked = ticks - seen.ticks;
    seen.paintsWhileBlocked = paints.paints;
    observer.stop();
    owner_.Rollback();  // lets the script go on
  });
  observer.start(50);

  const std::vector<SeenDialog> dialogs = PressExecute(*form);
  // Stopped and rolled back again in case the observer never reached its release; the run then
  // ends at the lock timeout.
  observer.stop();
  owner_.Rollback();

  EXPECT_TRUE(seen.blocked) << "the test's timers did not run while the script waited";
  EXPECT_TRUE(seen.waitVisible);
  EXPECT_TRUE(seen.textInside) << "the message stands inside the wait window";
  EXPECT_TRUE(seen.frameMoved) << "the indicator moved";
  EXPECT_GT(seen.paintsWhileBlocked, 0) << "the indicator was repainted";
  EXPECT_GT(seen.ticksWhileBlocked, 0) << "the window's timers fired";
  EXPECT_TRUE(seen.mainDisabled) << "the other windows wait too";

  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, Shown(kUpdateDone));
  EXPECT_FALSE(dialogs[0].waitWindowOpen);
  EXPECT_TRUE(dialogs[0].onTop);
  EXPECT_EQ(form->Outcome(), TRunOutcome::Succeeded);
  EXPECT_EQ(RmVersion(), "2.0.9.0");
  EXPECT_FALSE(form->ossMain.IsConnected());
}

// A run waiting for a lock says which session holds it and can be cancelled from the wait
// window: the waiting statement is cancelled on the server, the update rolled back, and the
// outcome says so. Closing the window while it waits does the same.
TEST_F(LumbraDbTest, AWaitingRunNamesTheBlockingSessionAndCanBeCancelled) {
  SetVersions("2.0.8.0", "1.0.9.5");
  testsupport::ScopedEnv notice("TARVIX_LOCK_NOTICE_SECONDS", "1");
  // owner_'s server process id, which the wait window must name as the holder of the lock.
  const std::string holder = std::to_string(owner_.BackendPid());
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "the window closed" : "the wait window's button");
    // A fresh lock for each pass; the previous pass's lock was released at the end of the loop.
    db::Query(owner_, "LOCK TABLE rm_report IN ACCESS EXCLUSIVE MODE").Execute();
    auto form = ShownWindow();
    struct {
      std::string text;
      bool cancelOffered = false;
      bool pressed = false;
    } seen;
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
      shared::TfrmThread* wait = shared::CurrentWaitWindow();
      // Acts once per pass, and only while a wait window is up.
      if (wait == nullptr || seen.pressed) return;
      seen.text = wait->lbMessage->text().toStdString();
      // Waits until the text names the holder before pressing.
      if (seen.text.find("його блокує сесія pid " + holder) == std::string::npos) return;
      seen.cancelOffered = wait->btnCancel != nullptr && wait->btnCancel->isVisible() && wait->btnCancel->isEnabled() &&
                           wait->rect().contains(wait->btnCancel->geometry());
      seen.pressed = true;
      if (byClose) {
        // Closing the window must cancel the run just as the wait window's button does.
        form->close();
      } else if (wait->btnCancel != nullptr) {
        QTest::mouseClick(wait->btnCancel, Qt::LeftButton);
      }
    });
    observer.start(50);
    // Should the cancel not reach the statement, the lock is let go so that the test ends: the
    // run then goes through.
    bool released = false;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [this, &released] {
      released = true;
      owner_.Rollback();
    });
    // Fires once, after 60 s.
    release.start(60000);
    const std::vector<SeenDialog> dialogs = PressExecute(*form);
    observer.stop();
    EXPECT_FALSE(released) << "the cancel did not end the waiting statement";
    EXPECT_TRUE(seen.pressed) << "the wait never named the session holding the lock: " << seen.text;
    EXPECT_NE(seen.text.find("Зачекайте, виконується оновлення ..."), std::string::npos) << seen.text;
    EXPECT_TRUE(seen.cancelOffered);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, TMsgDlgKind::Warning);
    EXPECT_EQ(dialogs[0].text,
              Shown("Оновлення Daroru Vurerez до версії 2.0.9.0 скасовано. Патч не встановлено: база даних "
                    "залишилася без змін."));
    EXPECT_FALSE(dialogs[0].waitWindowOpen);
    EXPECT_EQ(form->Outcome(), TRunOutcome::Failed);
    EXPECT_TRUE(form->isVisible()) << "cancelling the run does not end the program";
    // Still holding the lock: the statement was cancelled, not let through.
    EXPECT_EQ(Text("SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                   "WHERE NOT l.granted AND d.datname = current_database()"),
              "0");
    // Releases the lock, then checks that nothing of the update stayed.
    owner_.Rollback();
    EXPECT_EQ(RmVersion(), "2.0.8.0");
    EXPECT_FALSE(TableExists("rm_relation_type"));
  }
}

// The program, started as the operator starts it, is killed or stopped while a statement of the
// update waits for a lock another session holds, early, in the middle and at the version stamp;
// then a run fails at a late section. Each time the module stays as it was, the server keeps no
// session of the program, and what the operator is told is true. The run after that completes
// the module and records 2.0.9.0.
TEST_F(LumbraDbTest, AnInterruptedOrFailedRunChangesNothingAndARerunCompletesTheModule) {
  SetVersions("2.0.8.0", "1.0.9.5");
  // The text the program gives when a signal stops it. It is expected only for SIGTERM, since
  // SIGKILL cannot be handled.
  const std::string stopped = "Lumbra зупинено сигналом: оновлення не встановлено, база даних залишилася без змін.";
  static const struct {
    const char* name;
    const char* hold;  // what the other session holds
    int signal;
  } stops[] = {
      {"killed at 015, waiting for rm_report", "LOCK TABLE rm_report IN ACCESS EXCLUSIVE MODE", SIGKILL},
      {"stopped at 210, waiting for rm_log", "LOCK TABLE rm_log IN ACCESS EXCLUSIVE MODE", SIGTERM},
      {"killed at the version stamp", "SELECT 1 FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_RM' FOR UPDATE",
       SIGKILL},
      {"stopped at the version stamp",
       "SELECT 1 FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_RM' FOR UPDATE", SIGTERM},
  };
  // True while the server still lists the given process id.
  const auto alive = [this](std::int64_t pid) {
    db::Query query(*admin_, "SELECT count(*) AS n FROM pg_stat_activity WHERE pid = :pid");
    query.SetVariable("pid", pid);
    query.Execute();
    const auto n = query.Field(0, "n").AsInt();
    admin_->Rollback();
    return n > 0;
  };
  testsupport::TempDir dir;
  // The state before the update: the old version, no rm_relation_type, and both columns that the
  // update removes from rm_dfm.
  const auto unchanged = [this] {
    EXPECT_EQ(RmVersion(), "2.0.8.0");
    EXPECT_FALSE(TableExists("rm_relation_type")) << "the first section was taken back";
    EXPECT_EQ(Text("SELECT count(*) FROM information_schema.columns WHERE table_name = 'rm_dfm' "
                   "AND column_name IN ('menu_order', 'user_name')"),
              "2")
        << "the later sections were taken back";
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    // The other session holds what each stop needs, so the child's statement waits on it.
    db::Query(owner_, stop.hold).Execute();
    const std::string output = dir.str() + "/run.txt";
    // The program runs as a child, with its output in run.txt.
    testsupport::ChildProcess run({TVX_BIN_DIR "/lumbra_driven", cluster_->host, cluster_->port, database_}, output);
    std::int64_t pid = 0;
    // Stores the waiting session's pid; owner_ holds the lock and does not wait, so the waiting
    // session is taken to be the child's.
    EXPECT_TRUE(testsupport::qt::WaitUntil([&] { return (pid = LockWaiter()) != 0; }, 60000)) << "the run never waited";
    ::kill(run.pid(), stop.signal);
    EXPECT_TRUE(run.WaitForExit(std::chrono::seconds(30))) << "the program did not end";
    // A stop by SIGTERM must end with exit status 1; a killed program has no status to check.
    if (stop.signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 1) << run.status();
    }
    // Still holding the lock: the server ends the waiting statement of the gone program itself.
    EXPECT_TRUE(testsupport::qt::WaitUntil([&] { return pid != 0 && !alive(pid); }, 20000))
        << "the program's session " << pid << " stayed on the server";
    // Releases the lock once the child's session is gone.
    owner_.Rollback();
    std::ifstream in(output);
    std::stringstream told;
    told << in.rdbuf();
    // The output must not record any dialog that was shown.
    EXPECT_EQ(told.str().find("dialog:"), std::string::npos) << "no outcome was shown: " << told.str();
    EXPECT_EQ(told.str().find(stopped) != std::string::npos, stop.signal == SIGTERM) << told.str();
    unchanged();
  }

  {
    SCOPED_TRACE("a late section fails");
    // Renaming the trigger makes a late section fail; the name is restored after the checks.
    Execute("ALTER TRIGGER taiud_rm_dfm ON rm_dfm RENAME TO taiud_rm_dfm_elsewhere");
    auto form = ShownWindow();
    const std::vector<SeenDialog> seen = PressExecute(*form);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Shown(kUpdateFailed));
    EXPECT_NE(form->mmResult->toPlainText().toStdString().find("taiud_rm_dfm"), std::string::npos);
    unchanged();
    Execute("ALTER TRIGGER taiud_rm_dfm_elsewhere ON rm_dfm RENAME TO taiud_rm_dfm");
  }

  // A run with nothing in its way completes the module: of the three columns, only login remains.
  auto form = ShownWindow();
  const std::vector<SeenDialog> seen = PressExecute(*form);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, Shown(kUpdateDone));
  EXPECT_EQ(RmVersion(), "2.0.9.0");
  EXPECT_TRUE(TableExists("rm_relation_type"));
  EXPECT_EQ(Text("SELECT string_agg(column_name, ',' ORDER BY column_name) FROM information_schema.columns "
                 "WHERE table_name = 'rm_dfm' AND column_name IN ('menu_order', 'user_name', 'login')"),
            "login");
}

// The fields start from libpq's variables. PGHOST, PGPORT and PGDATABASE fill all three; PGSERVICE
// alone leaves host and port empty and shows the service's name in the database field.
TEST(LumbraWindow, FieldsStartWithLibpqsDefaults) {
  SetUpApplication();
  static const struct {
    const char* name;
    const char* host;
    const char* port;
    const char* database;
    const char* service;
    TConnectTarget shown;
  } cases[] = {
      {"PGHOST, PGPORT, PGDATABASE",
       "db.clinic.local",
       "5433",
       "clinic",
       nullptr,
       {"db.clinic.local", "5433", "clinic"}},
      {"PGSERVICE alone", nullptr, nullptr, nullptr, "clinic", {"", "", "clinic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv host("PGHOST", c.host);
    testsupport::ScopedEnv port("PGPORT", c.port);
    testsupport::ScopedEnv database("PGDATABASE", c.database);
    testsupport::ScopedEnv service("PGSERVICE", c.service);
    TfrmMain form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.edtComputerName->text().toStdString(), c.shown.host);
    EXPECT_EQ(form.edtPORT->text().toStdString(), c.shown.port);
    EXPECT_EQ(form.edtServiceName->text().toStdString(), c.shown.service);
  }
}

// Runs in a child on each operator screen (PassesOnScreen).
TEST(LumbraWindowOnScreen, DISABLED_Fits) {
  SetUpApplication();
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(form, {form.lblComputerName, form.edtComputerName, form.edtPORT,
                                                    form.edtServiceName, form.mmResult, form.btnExecute}));
}

TEST(LumbraWindowOnScreen, FitsEveryOperatorScreen) {
  // One child run for each operator screen.
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "LumbraWindowOnScreen.DISABLED_Fits"));
  }
}

}  // namespace
}  // namespace lumbra
