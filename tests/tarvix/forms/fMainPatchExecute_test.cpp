/*
 * Tests the patch window (TfrmPatchExecutor) end to end against a test database. Each test packs
 * an update archive and a parameter file into a temporary folder, and the window reads them
 * through a resource callback. RecordingWindow overrides the file choice, free space and status
 * hooks, so tests can watch each status and inject failures. ModalDriver handlers, queued in
 * order, answer the boxes and dialogs a run opens. The signal tests deliver SIGTERM or SIGINT to a
 * TPatchWindowSignals watcher thread at chosen moments, and the screen tests rerun this binary as
 * a child on offscreen screens of given sizes.
 */
#include "tarvix/forms/fMainPatchExecute.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>
#include <thread>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/zip_archive.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/libProgressBars.h"
#include "shared/forms/uButtonRow.h"
#include "shared/libDialogs.h"
#include "support/child_process.h"
#include "support/pg_test_env.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"
#include "support/qt/tab_order.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/engine_fixture.h"
#include "tarvix/forms/fConnect.h"
#include "tarvix/forms/uProgressHelper.h"
#include "tarvix/forms/uSpeedButtonEx.h"

// The process environment, copied when the packed program is started as a child.
extern "C" char** environ;

namespace tarvix {
namespace {

using testsupport::qt::ModalDriver;

// The archive is written with a key derived from this value, and the same value goes into the
// parameter file so the window can derive the key again.
const char* const kPackagePassword = "WINDOW0PACKAGE0PASSWORD";

// The dialog shows line breaks as single line feeds.
std::string Lf(std::string text) {
  // Erases only the '\r' of each pair. The next search starts at the same index, where the '\n'
  // now sits and cannot match again. For example, "a\r\nb\r\n" becomes "a\nb\n".
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// A window that is not a message dialog gives a marker text, so the assertion fails with a
// readable value.
std::string MessageText(QWidget* w) {
  auto* dialog = qobject_cast<shared::TfrmMessageDlg*>(w);
  return dialog != nullptr ? dialog->MessageLabel()->text().toStdString() : "<not a message dialog>";
}

// With TVX_SCREENSHOT_DIR set (scripts/screenshots.sh, under Xvfb) the states are saved as pictures.
void Snapshot(QWidget* w, const std::string& name) {
  const char* folder = std::getenv("TVX_SCREENSHOT_DIR");
  // With the variable unset or empty, no picture is taken.
  if (folder == nullptr || *folder == '\0') return;
  // Pending events are processed first, so the grab shows the latest layout.
  QApplication::processEvents();
  w->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Answers a message dialog with a key on its focused button, remembering its text.
ModalDriver::Handler Answer(std::string& text, Qt::Key key, const std::string& snapshot = {}) {
  // text is captured by reference and must outlive the handler's run; the snapshot name is copied.
  // The key goes to the focused widget, or to the dialog itself when nothing has focus.
  return [&text, key, snapshot](QWidget* w) {
    text = MessageText(w);
    if (!snapshot.empty()) Snapshot(w, snapshot);
    QTest::keyClick(w->focusWidget() != nullptr ? w->focusWidget() : w, key);
  };
}

// Chooses a file in the save dialog.
ModalDriver::Handler ChooseFile(const std::string& path, std::string* title = nullptr, std::string* offered = nullptr) {
  // Optionally reports the dialog's title and the file name it offered, then replaces that name
  // with the path.
  return [path, title, offered](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    if (title != nullptr) *title = dialog->windowTitle().toStdString();
    // Typed as an operator would; the folder may not exist yet.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    if (offered != nullptr) *offered = edit->text().toStdString();
    edit->setText(QString::fromStdString(path));
    // Accepting takes the typed path as the chosen file.
    static_cast<QDialog*>(dialog)->accept();
  };
}

// Every button of a row has one font, and every caption fits inside its button's content rect.
void ExpectRowFits(std::initializer_list<QAbstractButton*> row) {
  // The first button's font is the reference every other button of the row must equal.
  const QFont font = (*row.begin())->font();
  for (QAbstractButton* button : row) {
    EXPECT_EQ(button->font(), font) << button->text().toStdString();
    const QRect content = shared::ButtonContentRect(button);
    // The '&' is removed because it marks the mnemonic and is not drawn. The caption plus 2 * 2
    // pixels must fit the content rect.
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove('&')) + 2 * 2, content.width())
        << button->text().toStdString() << " touches its edges";
  }
}

// The block holding text lies wholly inside the log's visible area, without scrolling sideways.
bool LineFullyVisible(QPlainTextEdit* log, const std::string& text) {
  // A null cursor means the text is not in the log.
  const QTextCursor found = log->document()->find(QString::fromStdString(text));
  if (found.isNull()) return false;
  const QRect area = log->viewport()->rect();
  QTextCursor at(found.block());
  // The cursor rectangles at the block's start and end must both lie inside the viewport, so the
  // block is neither above nor below it.
  const QRect first = log->cursorRect(at);
  at.movePosition(QTextCursor::EndOfBlock);
  const QRect last = log->cursorRect(at);
  // The layout's natural width: the widest of its lines.
  qreal widest = 0;
  const QTextLayout* layout = found.block().layout();
  // The layout's lines are scanned so one wrapped line wider than the viewport is also caught.
  for (int i = 0; i < layout->lineCount(); ++i) widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
  // All three conditions are needed: no sideways scroll, both ends in view, and no line wider than
  // the view.
  return log->horizontalScrollBar()->value() == 0 && area.contains(first) && area.contains(last) &&
         widest <= area.width();
}

// Records the status line as the run moves it.
class RecordingWindow : public TfrmPatchExecutor {
 public:
  using TfrmPatchExecutor::TfrmPatchExecutor;
  // Every status the window set, in order.
  std::vector<std::string> statuses;
  // Runs after the base handler, so the window already shows the new status when a test's callback
  // reacts to it.
  std::function<void(const std::string&)> onStatus;
  // Set: the file chosen in place of the save dialog, and the free space reported.
  std::function<std::string()> chooseFile;
  std::function<std::uintmax_t(const std::string&)> freeSpace;

 protected:
  // Each hook falls back to the window's own behaviour when no function is set.
  std::string ChooseErrorFile() override { return chooseFile ? chooseFile() : TfrmPatchExecutor::ChooseErrorFile(); }
  std::uintmax_t AvailableSpace(const std::string& folder) override {
    return freeSpace ? freeSpace(folder) : TfrmPatchExecutor::AvailableSpace(folder);
  }
  void StatusChanged(const std::string& text) override {
    statuses.push_back(text);
    TfrmPatchExecutor::StatusChanged(text);
    if (onStatus) onStatus(text);
  }
};

class PatchWindowTest : public testing::EngineDbTest {
 protected:
  void SetUp() override {
    EngineDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ResetProjectFactoryForTests();
    // These runs must not stop the cluster every test uses (backup_window_test has the backup).
    TfrmPatchExecutor::SetClusterBackup(false);
    // Real Qt message boxes, so ModalDriver handlers answer them. TearDown puts a null backend
    // back.
    shared::InstallQtMessageDlgBackend();
    // A registry file that lists the server component. WindowStartRefuses... writes an empty one
    // to get the refusal.
    registry_ = dir_.write("registry.ini",
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER]\n"
                           "PATH=/opt/ombrit\n");
    // Points the program at this file for the test. It is reset in TearDown before the base
    // tear-down.
    registryEnv_ = std::make_unique<testsupport::ScopedEnv>("TARVIX_REGISTRY", registry_.c_str());
  }
  void TearDown() override {
    registryEnv_.reset();
    TfrmPatchExecutor::SetClusterBackup(true);
    shared::SetMessageDlgBackend(nullptr);
    EngineDbTest::TearDown();
  }

  void Package(const std::vector<std::pair<std::string, std::string>>& files, const std::string& password,
               const std::string& rangeEnd = "1.1.0.0") {
    std::vector<std::pair<std::string, std::string>> entries{
        {"Init.ini", "<P><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" + Role().name +
                         "</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>" + rangeEnd +
                         "</END></RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
                         "<ALGORITHM><VER_DIR MASK=\"UPD*\">20</VER_DIR></ALGORITHM></P>"}};
    entries.insert(entries.end(), files.begin(), files.end());
    // The archive's key is derived from kPackagePassword, the value the parameter file repeats.
    patch_ = testing::WriteArchive(dir_, "patch.zip", entries, DeriveArchivePassword(kPackagePassword));
    params_ = dir_.write("params.ini",
                         "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\n"
                         "VersionCaption=Оновлення до версії 1.1.0.0#13#10від 13.12.2026\n"
                         "VersionDetail=Нові довідники.#13#10Виправлення звітів.\nSchemeLogin=" +
                             Role().name + "\nSchemePassword=" + password + "\nPackagePassword=" + kPackagePassword +
                             "\nIsNeedVerify=" + (verifier_.empty() ? "0" : "1") + "\n");
  }
  TPatchWorkflow::LoadResource Resources() {
    // The window asks for resources by name: "Patch" gives the archive, "PatchParams" the
    // parameters, and any other name the verifier library. Files are read on each request, so a
    // later Package is picked up.
    return [this](const std::string& name) {
      return platform::fs::ReadFile(name == "Patch" ? patch_ : name == "PatchParams" ? params_ : verifier_);
    };
  }
  // Built on the fixture's data module, neither prepared nor shown.
  std::unique_ptr<RecordingWindow> Window() { return std::make_unique<RecordingWindow>(dmMain_, Resources()); }
  // Inserts and commits the installed version the range check reads.
  void Install(const std::string& version) {
    platform::db::Query q(session_, "insert into dict_setting values ('PROGRAM_VERSION_LNDR', :v)");
    q.SetVariable("v", version);
    q.Execute();
    session_.Commit();
  }
  // A prepared window on the screen, holding the patch user's only session; null on failure.
  std::unique_ptr<RecordingWindow> ShownWindow() {
    auto window = Window();
    // When Prepare fails, the workflow's log becomes the failure message.
    if (!window->Workflow().Prepare(false)) {
      ADD_FAILURE() << window->Workflow().GetLogText();
      return nullptr;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) ADD_FAILURE() << "the window was not shown";
    // The fixture's own session closes, and the wait until the role has exactly one session leaves
    // the window's session as the only one.
    session_.Disconnect();
    WaitForRoleSessions(1);
    return window;
  }
  static std::string Log(const TfrmPatchExecutor& window) { return window.memLog->toPlainText().toStdString(); }

  testsupport::TempDir dir_;
  std::string patch_;
  std::string params_;
  // Setting it before Package turns verification on.
  std::string verifier_;  // the carried verification library, none when empty
  std::string registry_;
  std::unique_ptr<testsupport::ScopedEnv> registryEnv_;
  shared::TdmMain dmMain_;
};

// Walks a full run: the ready window, details shown and hidden, the run with its progress page and
// status ticks, then the success box and the window closing.
TEST_F(PatchWindowTest, SuccessfulRunShowsProgressThenTheSuccessBoxAndCloses) {
  Install("1.0.9.3");
  Package({{"UPD1.0.9.5/001.sql", "create table w1 (n int);"}, {"UPD1.1.0.0/001.sql", "create table w2 (n int);"}},
          Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);

  // Ready: the info page, details hidden, the readiness text.
  EXPECT_EQ(window->windowTitle().toStdString(), "Оновлення АС \"Ліндар\"");
  // The #13#10 of the parameter file becomes "\r\n" in the label.
  EXPECT_EQ(window->lblCaption->text().toStdString(), "Оновлення до версії 1.1.0.0\r\nвід 13.12.2026");
  EXPECT_EQ(window->lblDetail->text().toStdString(), "Нові довідники.\r\nВиправлення звітів.");
  EXPECT_EQ(window->lblStatus->text().toStdString(), "Все готово для оновлення АС \"Ліндар\" до версії 1.1.0.0");
  EXPECT_TRUE(window->btnExecute->isEnabled());
  EXPECT_EQ(window->pcDetail->currentWidget(), window->tsInfo);
  // A ready window shows only its top part.
  EXPECT_EQ(window->height(), TfrmPatchExecutor::kTopHeight);
  EXPECT_FALSE(window->pnlClient->isVisible());
  ExpectRowFits({window->btnExecute, window->btnDetail});
  // Every button of the window has its mnemonic, none shared.
  const struct {
    QAbstractButton* button;
    const char* caption;
  } mnemonics[] = {{window->btnExecute, "&Виконати"},
                   {window->btnDetail, "&Детальніше"},
                   {window->btnSaveLog, "&Зберегти файл помилки..."},
                   {window->btnExit, "Ви&хід"},
                   {window->btnCancelRun, "&Скасувати"}};
  // Letters are compared lower-cased, so the same letter in both cases counts as shared.
  std::set<QChar> letters;
  for (const auto& m : mnemonics) {
    EXPECT_EQ(m.button->text().toStdString(), m.caption);
    const qsizetype at = m.button->text().indexOf('&');
    ASSERT_GE(at, 0) << m.caption;
    // The letter after '&' is the mnemonic.
    EXPECT_TRUE(letters.insert(m.button->text().at(at + 1).toLower()).second) << m.caption << " shares its letter";
  }
  Snapshot(window.get(), "patch-window-ready");

  // "Детальніше" shows the page area with the status strip at its bottom, and hides it again.
  QTest::mouseClick(window->btnDetail, Qt::LeftButton);
  EXPECT_TRUE(window->pnlClient->isVisible());
  // Details shown: the top part without its status strip, plus the client area.
  EXPECT_EQ(window->height(),
            TfrmPatchExecutor::kTopHeight - TfrmPatchExecutor::kStatusHeight + TfrmPatchExecutor::kClientHeight);
  // The strip ends on the window's last row.
  EXPECT_EQ(window->pnlStatus->geometry().bottom() + 1, window->height());
  Snapshot(window.get(), "patch-window-details");
  QTest::mouseClick(window->btnDetail, Qt::LeftButton);
  EXPECT_EQ(window->height(), TfrmPatchExecutor::kTopHeight);

  ModalDriver driver;
  std::string success;
  bool progressShown = false;
  bool windowUnderTheBox = true;
  // Whether the window is still visible is taken when the success box is up.
  driver.Expect([&](QWidget* w) {
    success = MessageText(w);
    windowUnderTheBox = window->isVisible();
    Snapshot(w, "message-dialog-success");
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
  });
  // The progress page is shown while the stages run.
  QObject::connect(window->pcDetail, &QStackedWidget::currentChanged,
                   [&](int) { progressShown |= window->pcDetail->currentWidget() == window->tsProgress; });
  // File captions read with "/", as the operator knows paths, never the archive's "\\".
  std::vector<std::string> fileCaptions;
  // On each status, records the progress panel's file caption. On the "триває...." tick with the
  // progress page current, details are opened for a snapshot.
  window->onStatus = [&](const std::string& text) {
    fileCaptions.push_back(window->progressPanel->lblDetail->text().toStdString());
    if (text == "Оновлення триває...." && window->pcDetail->currentWidget() == window->tsProgress) {
      window->btnDetail->setChecked(true);
      // ApplyLayout lays out the page area for the snapshot after setChecked.
      window->ApplyLayout();
      Snapshot(window.get(), "patch-window-running");
    }
  };
  // The click returns only after the run and the success box are done. The callbacks above fire
  // during it.
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Succeeded) << window->Workflow().GetLogText();
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(windowUnderTheBox) << "the window hides before the success box";
  // rfind(x, 0) == 0 tests that the text starts with x.
  EXPECT_EQ(success.rfind(Lf("Модифікація успішно виконана.\r\n"), 0), 0u) << success;
  EXPECT_NE(success.find("Версія до оновлення: 1.0.9.3, після: 1.1.0.0."), std::string::npos) << success;
  // The only modal window of the run was the information box.
  EXPECT_EQ(driver.Titles(), std::vector<std::string>{"Інформація"});
  EXPECT_FALSE(window->isVisible()) << "the window closes after the success box";
  EXPECT_FALSE(window->btnExecute->isEnabled());
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.1.0.0");
  // The backup is off (SetClusterBackup(false)) and the log says so.
  EXPECT_NE(Log(*window).find("Резервне копіювання не виконано."), std::string::npos);
  EXPECT_NE(std::find_if(fileCaptions.begin(), fileCaptions.end(),
                         [](const std::string& c) { return c.find("UPD1.1.0.0/001.sql") != std::string::npos; }),
            fileCaptions.end());
  // No caption holds a backslash.
  for (const std::string& caption : fileCaptions) EXPECT_EQ(caption.find('\\'), std::string::npos) << caption;

  // The status line cycles through the dots while the engine reports.
  std::vector<std::string> ticks;
  for (const auto& s : window->statuses)
    if (s.rfind("Оновлення триває", 0) == 0) ticks.push_back(s);
  ASSERT_GE(ticks.size(), 6u);
  // The dot count is i % 5: i = 0 gives none, i = 4 gives four, and i = 5 starts again with none.
  // The first six ticks are checked.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ticks[i], "Оновлення триває" + std::string(i % 5, '.'));
}

TEST_F(PatchWindowTest, FailedRunKeepsTheLogAndAsksAboutTheErrorFileUntilItIsSaved) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);\nselect * from no_such_table;\n"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);

  ModalDriver driver;
  std::string failure;
  // Enter answers the error box, and a screenshot is saved.
  driver.Expect(Answer(failure, Qt::Key_Return, "message-dialog-error"));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  // What the console says: the directory and file that failed, the version the database keeps.
  const std::string summary =
      "При модифікації виникли помилки.\r\nПомилка в каталозі версії UPD1.1.0.0, файл UPD1.1.0.0/001.sql, рядок 2: "
      "42P01: relation \"no_such_table\" does not exist\r\n"
      "Каталог версії, що не завершився, відкочено повністю. База даних залишилась на версії 1.0.9.3.";
  // Lf turns the expected text into the "\n" the dialog shows. lblStatus keeps "\r\n", as the
  // comparison below shows.
  EXPECT_EQ(failure.rfind(Lf(summary), 0), 0u) << failure;
  EXPECT_NE(failure.find("Тривалість: "), std::string::npos) << failure;
  EXPECT_TRUE(window->isVisible());
  // A failure opens the log page with details pinned open.
  EXPECT_EQ(window->pcDetail->currentWidget(), window->tsLog);
  EXPECT_TRUE(window->btnDetail->isChecked());
  EXPECT_FALSE(window->btnDetail->isEnabled()) << "the details stay visible";
  EXPECT_FALSE(window->btnExecute->isEnabled());
  EXPECT_EQ(window->lblStatus->text().toStdString(), summary);
  // The summary's lines fit their slot, which lies inside the window.
  EXPECT_GE(window->lblStatus->height(), window->lblStatus->heightForWidth(window->lblStatus->width()));
  EXPECT_LE(window->pnlStatus->geometry().bottom(), window->height() - 1);
  // The exit button's bottom-right corner lies inside the window.
  EXPECT_TRUE(window->rect().contains(window->btnExit->mapTo(window.get(), window->btnExit->rect().bottomRight())));
  const std::string hint =
      "Для подолання проблеми передайте файл " + window->Workflow().GetErrorFileName() + " до технічної підтримки.";
  EXPECT_NE(Log(*window).find(hint), std::string::npos) << Log(*window);
  EXPECT_EQ(window->memLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // With wrapping at the widget's width, the long line with its path stays wholly visible.
  EXPECT_TRUE(LineFullyVisible(window->memLog, hint)) << "the hint with its path is cut or scrolled away";
  // The temporary archive goes with the window: the log says so and how to keep it.
  const std::string note =
      "Цей файл тимчасовий: після виходу з програми його буде видалено. Збережіть його кнопкою \"Зберегти файл "
      "помилки...\"; при виході програма запропонує це зробити.";
  // The note follows the hint on the next line.
  EXPECT_NE(Log(*window).find(hint + "\n" + note), std::string::npos) << Log(*window);
  Snapshot(window.get(), "patch-window-failed");

  // Closing asks; saving into a missing folder whose creation is declined writes nothing,
  // adds no log line and keeps the window open.
  const std::string target = dir_.str() + "/support/run1/patch.pdt.out";
  const std::string logBefore = Log(*window);
  std::string question;
  std::string folderQuestion;
  std::string dialogTitle;
  std::string offeredName;
  // Three handlers in order: the close question, the save dialog, and the folder question, which
  // Escape declines.
  driver.Expect(Answer(question, Qt::Key_P, "message-dialog-close-question"));
  driver.Expect(ChooseFile(target, &dialogTitle, &offeredName));
  driver.Expect(Answer(folderQuestion, Qt::Key_Escape));
  // close() returns after the three handlers have run, with the window kept open.
  window->close();
  EXPECT_EQ(
      question,
      Lf("Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми журнал виконання модифікації буде "
         "видалено, тому\r\nрекомендується зберегти файл помилки зараз."));
  EXPECT_EQ(dialogTitle, "Збереження файлу помилки");
  // The error file is a ZIP archive, offered under a name that says so.
  EXPECT_EQ(offeredName, "patch_errors_" + QDate::currentDate().toString("dd.MM.yyyy").toStdString() + ".zip");
  EXPECT_EQ(folderQuestion, "Директорія " + dir_.str() + "/support/run1 не існує.\nСтворити директорію?");
  EXPECT_TRUE(window->isVisible());
  // Declining leaves even the outer folder uncreated.
  EXPECT_FALSE(platform::fs::FolderExists(dir_.str() + "/support"));
  EXPECT_EQ(Log(*window), logBefore);

  // Escape presses the question's "Скасувати": back to the window.
  QStringList captions;
  // Records every button caption of the question before Escape answers it.
  driver.Expect([&captions](QWidget* w) {
    for (auto* button : w->findChildren<QPushButton*>()) captions << button->text();
    QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
  });
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(captions.contains("&Скасувати")) << captions.join(", ").toStdString();

  // Saving for real: the folder is created, the archive copied, the window closes.
  driver.Expect(Answer(question, Qt::Key_P));
  driver.Expect(ChooseFile(target));
  // Enter accepts creating the folder, so the save goes through.
  driver.Expect(Answer(folderQuestion, Qt::Key_Return));
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->ErrorFileSaved());
  ASSERT_TRUE(platform::fs::FileExists(target));
  platform::zip::Reader saved;
  saved.OpenFile(target);
  bool hasDirectoryLog = false;
  // The saved archive holds the per-directory log, named after the version directory.
  for (const auto& e : saved.Entries()) hasDirectoryLog |= e.storedName.find("UPD1.1.0.0.txt") != std::string::npos;
  EXPECT_TRUE(hasDirectoryLog);
  // Once saved, the hint names the saved file instead of the temporary one.
  EXPECT_NE(Log(*window).find("Файл помилки збережено в " + target + "\nДля подолання проблеми передайте файл " +
                              target + " до технічної підтримки."),
            std::string::npos)
      << "the hint then names the saved file";
  EXPECT_EQ(Log(*window).find("Резервна копія БД збережена"), std::string::npos) << "no backup was made";
}

TEST_F(PatchWindowTest, CarriedChecksShowTheirFindingsAndTheUpdateDoesNotStart) {
  Install("1.0.9.3");
  platform::db::Query(session_, "insert into dict_setting values ('PROGRAM_VERSION_STAT', '1.0.1.0')").Execute();
  session_.Commit();
  // The built verification library, found relative to the test binaries. Setting it before Package
  // turns verification on in the parameters.
  verifier_ = std::string(TVX_BIN_DIR) + "/../lib/libVerifier.so";
  Package({{"UPD1.1.0.0/001.sql", "create table never_checked (n int);"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);

  ModalDriver driver;
  std::string title, findings, refusal;
  // The first modal window is the verifier's results dialog, found by object names. Its memo text
  // is kept and its close button clicked.
  driver.Expect([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    auto* memo = w->findChild<QPlainTextEdit*>("mmCheckResult");
    auto* close = w->findChild<QPushButton*>("btClose");
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(close, nullptr);
    findings = memo->toPlainText().toStdString();
    Snapshot(w, "verifier-results");
    QTest::mouseClick(close, Qt::LeftButton);
  });
  // Then comes the refusal box.
  driver.Expect(Answer(refusal, Qt::Key_Return));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  // NotStarted: no script ran, and the version stays as installed.
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::NotStarted);
  EXPECT_EQ(title, "Верифікація бази");
  EXPECT_NE(findings.find("встановлена версія 1.0.1.0"), std::string::npos) << findings;
  EXPECT_EQ(refusal, "Встановлена версія програми не задовольняє вимогам модифікації.");
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
  // The run stays closed: no "Все готово…" with "Виконати" to press again on the same data.
  EXPECT_FALSE(window->btnExecute->isEnabled());
  EXPECT_EQ(window->lblStatus->text().toStdString().rfind("Перевірки даних не пройдено", 0), 0u)
      << window->lblStatus->text().toStdString();
  Snapshot(window.get(), "patch-window-checks-refused");
  // The library stays loaded for the window's later checks and goes with it.
  const std::string library = window->Workflow().TempFolder() + "Verifier.dll";
  EXPECT_TRUE(platform::fs::FileExists(library));
  window.reset();
  EXPECT_FALSE(platform::fs::FileExists(library));
}

TEST_F(PatchWindowTest, DecliningAnOverwriteKeepsTheFileAndExitClosesWithoutSaving) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "select * from no_such_table;\n"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);
  ModalDriver driver;
  std::string text;
  driver.Expect(Answer(text, Qt::Key_Return));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);
  ASSERT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);

  // An existing target is asked about; declining keeps it untouched.
  const std::string target = dir_.write("taken.out", "keep me");
  std::string overwrite;
  driver.Expect(ChooseFile(target));
  // Escape declines the overwrite.
  driver.Expect(Answer(overwrite, Qt::Key_Escape));
  QTest::mouseClick(window->btnSaveLog, Qt::LeftButton);
  EXPECT_EQ(overwrite, "Файл " + target + " вже існує.\nБажаєте перезаписати?");
  // The existing file keeps its content.
  EXPECT_EQ(testsupport::ReadFile(target), "keep me");
  EXPECT_FALSE(window->ErrorFileSaved());

  // "&Вихід" (hot key D) closes without saving.
  driver.Expect(Answer(text, Qt::Key_D));
  // The handler queued above answers the question that Exit raises, and nothing is saved.
  QTest::mouseClick(window->btnExit, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->ErrorFileSaved());
}

// During a run "Скасувати" under the bars, or closing the window and confirming, cancels it:
// the running directory is rolled back. Escape on the close question goes back to the run.
TEST_F(PatchWindowTest, CancelDuringTheRunRollsBackAndEscapeGoesOn) {
  // Three ways to act during the run. The last one is expected to leave the run going.
  enum class Way { Button, CloseAndCancel, CloseAndEscape };
  const struct {
    const char* name;
    Way way;
    bool cancelled;
  } cases[] = {{"the cancel button", Way::Button, true},
               {"closing, then cancelling", Way::CloseAndCancel, true},
               {"closing, then Escape", Way::CloseAndEscape, false}};
  // The version is installed once. Each pass restores it and drops its tables at the end.
  Install("1.0.9.3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts afresh: new factory, new package, and a new window on the fixture's
    // session.
    ResetProjectFactoryForTests();
    Package({{"UPD1.1.0.0/001.sql", "create table run_first (n int);"},
             {"UPD1.1.0.0/002.sql", "create table run_second (n int);"}},
            Role().password);
    // Reconnects the fixture's session when it is closed, so ShownWindow starts from a connected
    // session.
    if (!session_.IsConnected()) session_.Connect();
    auto window = ShownWindow();
    ASSERT_NE(window, nullptr);
    ModalDriver driver;
    bool acted = false;
    bool cancelShown = false;
    std::string question, end;
    // Acts once, at the first status while the run is in its Update stage. It records whether
    // Cancel was usable, then cancels by the button or by closing the window.
    window->onStatus = [&](const std::string&) {
      if (acted || !window->Running() || window->Workflow().Stage() != TRunStage::Update) return;
      acted = true;
      cancelShown = window->btnCancelRun->isVisible() && window->btnCancelRun->isEnabled();
      if (c.way == Way::Button) {
        QTest::mouseClick(window->btnCancelRun, Qt::LeftButton);
      } else {
        window->close();
      }
    };
    // Key_C confirms the cancel on the close question, while Escape goes back to the run.
    if (c.way == Way::CloseAndCancel) driver.Expect(Answer(question, Qt::Key_C));
    if (c.way == Way::CloseAndEscape) driver.Expect(Answer(question, Qt::Key_Escape));
    // A cancelled run failed no statement: a confirmed close then closes without the question
    // about the error file.
    driver.Expect(Answer(end, Qt::Key_Return));
    QTest::mouseClick(window->btnExecute, Qt::LeftButton);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(cancelShown) << "no cancel control while the update ran";
    if (c.way != Way::Button) {
      EXPECT_EQ(question.rfind("Оновлення ще виконується. Скасувати його?", 0), 0u) << question;
    }
    if (c.cancelled) {
      EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
      EXPECT_NE(end.find("Оновлення скасовано оператором."), std::string::npos) << end;
      EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
      // After the button the window stays open. A confirmed close closes it once the run ends.
      EXPECT_EQ(window->isVisible(), c.way == Way::Button) << "a confirmed close closes after the run";
    } else {
      EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Succeeded) << "Escape went back to the run";
      EXPECT_EQ(end.rfind(Lf("Модифікація успішно виконана.\r\n"), 0), 0u) << end;
    }
    // Cleanup for the next pass: the window and its session go, the fixture reconnects, and tables
    // and version are put back.
    window.reset();
    dmMain_.Session().Disconnect();
    session_.Connect();
    platform::db::Query(session_, "drop table if exists run_first, run_second").Execute();
    platform::db::Query(session_, "update dict_setting set setting_value = '1.0.9.3'").Execute();
    session_.Commit();
  }
}

// The update runs off the window's thread: while a statement of several seconds runs, a timer
// of the window's thread keeps firing, and "Скасувати" ends the statement on the server at once.
TEST_F(PatchWindowTest, WindowAnswersWhileAStatementRunsAndItsCancelEndsTheStatement) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  Install("1.0.9.3");
  // The second statement sleeps 20 s on the server, long enough to cancel in the middle.
  Package({{"UPD1.1.0.0/001.sql", "create table long_run (n int);\nselect pg_sleep(20);\n"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);
  // An admin session that watches pg_stat_activity.
  auto admin = testsupport::OpenAdminSession();
  const auto sleeping = [&] {
    // pg_stat_clear_snapshot drops the cached statistics, so each count reflects the server now.
    // It counts the role's active statements that run pg_sleep.
    platform::db::Query(*admin, "select pg_stat_clear_snapshot()").Execute();
    return QueryText(*admin, "select count(*) from pg_stat_activity where usename = '" + Role().name +
                                 "' and query like '%pg_sleep%' and state = 'active'") == "1";
  };

  // The probe: the longest wait between two of its ticks during the run; once the statement has
  // run for 1.5 s, the click on "Скасувати", then the moment the server no longer runs it.
  Clock::duration longestGap{};
  // A zero time_point means the moment has not come yet.
  Clock::time_point lastTick{}, statementSeen{}, cancelClicked{}, statementGone{};
  QTimer probe;
  probe.setInterval(50);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    // Outside the run the gap measure resets, so pauses before and after the run do not count.
    if (!window->Running()) {
      lastTick = {};
      return;
    }
    if (lastTick != Clock::time_point{}) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
    if (statementSeen == Clock::time_point{}) {
      if (window->Workflow().Stage() == TRunStage::Update && sleeping()) statementSeen = now;
    } else if (cancelClicked == Clock::time_point{}) {
      // After 1.5 s of the statement running, Cancel is clicked from this tick.
      if (now - statementSeen >= milliseconds(1500)) {
        Snapshot(window.get(), "patch-window-long-statement");
        cancelClicked = Clock::now();
        QTest::mouseClick(window->btnCancelRun, Qt::LeftButton);
      }
    } else if (statementGone == Clock::time_point{} && !sleeping()) {
      statementGone = Clock::now();
    }
    // lastTick is taken again after the probe's own queries, so their time is not counted as a
    // gap.
    lastTick = Clock::now();
  });
  probe.start();

  ModalDriver driver;
  std::string end;
  driver.Expect([&](QWidget* w) {
    // If the probe never saw the statement end before the box came, the box's arrival marks its
    // end.
    if (statementGone == Clock::time_point{}) statementGone = Clock::now();
    end = MessageText(w);
    Snapshot(w, "message-dialog-update-cancelled");
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
  });
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);
  probe.stop();
  Snapshot(window.get(), "patch-window-update-cancelled");

  ASSERT_NE(statementSeen, Clock::time_point{}) << "the window's thread never ran while the statement did";
  ASSERT_NE(cancelClicked, Clock::time_point{});
  // The probe runs every 50 ms, so a gap under 1 s shows the window's thread kept turning.
  EXPECT_LT(longestGap, milliseconds(1000))
      << "the window did not answer for " << std::chrono::duration_cast<milliseconds>(longestGap).count() << " ms";
  ASSERT_NE(statementGone, Clock::time_point{});
  // The cancel reached the server within a second.
  EXPECT_LT(statementGone - cancelClicked, milliseconds(1000))
      << "the statement ran on for "
      << std::chrono::duration_cast<milliseconds>(statementGone - cancelClicked).count() << " ms after the cancel";
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_NE(end.find("Оновлення скасовано оператором."), std::string::npos) << end;
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
  EXPECT_FALSE(sleeping());
  // The table created before the sleep was rolled back with the directory.
  EXPECT_EQ(QueryText(*admin, "select count(*) from pg_tables where tablename = 'long_run'"), "0");
}

// Closing the window without running the update: nothing was done, exit code 2.
TEST_F(PatchWindowTest, ClosingWithoutAnUpdateExitsTwo) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().password);
  // No session of the role is left before the start, since RunPatchWindow opens its own.
  session_.Disconnect();
  WaitForRoleSessions(0);
  ModalDriver driver;
  // The only modal window is the patch window itself, closed without running.
  driver.Expect([](QWidget* w) {
    ASSERT_NE(qobject_cast<TfrmPatchExecutor*>(w), nullptr) << w->metaObject()->className();
    w->close();
  });
  EXPECT_EQ(RunPatchWindow(dmMain_, Resources()), 2);
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
}

TEST_F(PatchWindowTest, WindowStartRefusesAWorkstationWithoutTheServerComponent) {
  // An empty registry file: the server component is missing.
  const std::string empty = dir_.write("empty-registry.ini", "");
  testsupport::ScopedEnv env("TARVIX_REGISTRY", empty.c_str());
  Package({}, Role().password);
  ModalDriver driver;
  std::string text;
  driver.Expect(Answer(text, Qt::Key_Return));
  bool payloadsRead = false;
  // The loader throws if called. payloadsRead stays false, which shows the refusal comes before
  // any resource is read.
  EXPECT_EQ(RunPatchWindow(dmMain_,
                           [&](const std::string&) -> std::string {
                             payloadsRead = true;
                             throw std::runtime_error("no payloads expected");
                           }),
            2);
  EXPECT_EQ(text, "Встановлення патчу можливе лише на комп'ютері зі встановленою БД \"ОМБРІТ\".");
  EXPECT_FALSE(payloadsRead);
  // No session was opened either.
  EXPECT_FALSE(dmMain_.Session().IsConnected());
}

TEST_F(PatchWindowTest, WindowStartShowsTheRangeMessageForAPatchOutOfRange) {
  Install("1.0.9.1");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().password);
  ModalDriver driver;
  std::string text;
  driver.Expect(Answer(text, Qt::Key_Return));
  EXPECT_EQ(RunPatchWindow(dmMain_, Resources()), 2);
  // The refusal names the database it was read from, then the reason.
  EXPECT_EQ(text.rfind("База даних оновлення: ", 0), 0u) << text;
  EXPECT_NE(text.find(", база даних " + Role().name + ", користувач " + Role().name + "\n"), std::string::npos) << text;
  // It says that nothing changed and what to do, and ends without a full stop on a line of its own.
  const std::string refusal =
      "\nПоточна версія \"1.0.9.1\" продукту не потрапляє \nв діапазон модифікації \"1.0.9.3 - 1.1.0.0\".\n"
      "У базі даних нічого не змінено. Спершу оновіть базу даних до версії \"1.0.9.3\" попереднім патчем, потім "
      "запустіть цей патч знову.";
  // The size check keeps the substr start meaningful. The tail of the box must equal the refusal.
  EXPECT_GE(text.size(), refusal.size());
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), refusal.size())), refusal) << text;
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.1");
}

TEST_F(PatchWindowTest, WrongStoredPasswordAsksForItAndGivingUpSaysSoWithoutABox) {
  Install("1.0.9.3");
  // The parameters carry a wrong password, so the server refuses it and the connect dialog asks.
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, "not the password");
  ModalDriver driver;
  std::string user;
  driver.Expect([&](QWidget* w) {
    auto* dialog = qobject_cast<TfrmConnect*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    user = dialog->etUserName->text().toStdString();
    EXPECT_TRUE(dialog->etUserName->isReadOnly());
    Snapshot(w, "connect-dialog");
    // Escape gives up on the dialog.
    QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunPatchWindow(dmMain_, Resources()), 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(user, Role().name);
  // The connect dialog was the only modal window.
  EXPECT_EQ(driver.Titles().size(), 1u) << "no further message after giving up";
  EXPECT_NE(err.find("Оновлення не виконано: підключення до бази даних скасовано, у базі даних нічого не змінено.\n"),
            std::string::npos)
      << err;
}

TEST_F(PatchWindowTest, ErrorRaisedWhilePreparingIsReportedAndCouldNotStart) {
  Install("1.0.9.3");
  Package({}, Role().password);
  ModalDriver driver;
  std::string reported;
  driver.Expect([&](QWidget* w) {
    auto* dialog = qobject_cast<shared::TfrmErrorDlg*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    reported = dialog->memDetail->toPlainText().toStdString();
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  // The archive is not one: its settings file cannot be read.
  EXPECT_EQ(RunPatchWindow(dmMain_,
                           [this](const std::string& name) {
                             // "Patch" yields bytes that are no archive, while the parameters are
                             // read from the real file.
                             return name == "Patch" ? std::string("not an archive") : platform::fs::ReadFile(params_);
                           }),
            2);
  // Pending is 0 once the queued handler has been used.
  EXPECT_EQ(driver.Pending(), 0u) << "the error dialog was not shown";
  // The Ukrainian reason leads; the library's own words follow.
  EXPECT_EQ(reported.rfind("Виконання оновлення неможливе.", 0), 0u) << reported;
  EXPECT_NE(reported.find("Пакет оновлення пошкоджено або його неможливо прочитати"), std::string::npos) << reported;
}

TEST_F(PatchWindowTest, FastAndExecuteStartWithoutBackup) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().password);
  const struct {
    std::vector<std::string> args;
    bool backup;
  } cases[] = {{{"tarvix"}, true},
               {{"tarvix", "-fast"}, false},
               {{"tarvix", "/fast"}, false},
               {{"tarvix", "-execute"}, false},
               {{"tarvix", "-other"}, true}};
  for (const auto& c : cases) {
    // The command line is set before each window is built, and a new window is built per case.
    shared::SetProgramArgs(c.args);
    // -fast, /fast and -execute turn the backup off; any other argument leaves it on.
    EXPECT_EQ(Window()->Workflow().GetBackupMode(), c.backup) << c.args.back();
  }
  // Puts a plain command line back for later tests.
  shared::SetProgramArgs({"tarvix"});
}

TEST_F(PatchWindowTest, F1WithoutAHelpFileSaysSo) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);
  ModalDriver driver;
  std::string text;
  driver.Expect(Answer(text, Qt::Key_Return));
  // F1 with no help file brings a box, and the window stays open.
  QTest::keyClick(window.get(), Qt::Key_F1);
  EXPECT_EQ(text.rfind("Файл довідки \"", 0), 0u) << text;
  EXPECT_NE(text.find("не знайдено"), std::string::npos) << text;
  EXPECT_TRUE(window->isVisible());
}

// Each refusal of the error file's target: its box, no file, nothing saved.
TEST_F(PatchWindowTest, SavingTheErrorFileRefusesWhatCannotBeWritten) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "select * from no_such_table;\n"}}, Role().password);
  auto window = ShownWindow();
  ASSERT_NE(window, nullptr);
  ModalDriver driver;
  std::string text;
  driver.Expect(Answer(text, Qt::Key_Return));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);
  ASSERT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);

  // An existing directory as the target, which cannot be written as a file.
  const std::string folderTarget = dir_.str() + "/a-folder";
  std::filesystem::create_directory(folderTarget);
  // In a missing folder. Its case refuses before creating the folder, as the last check shows.
  const std::string fullDisk = dir_.str() + "/full/patch.pdt.out";
  const std::string lostArchive = dir_.str() + "/lost.out";
  const struct {
    const char* name;
    std::string target;
    std::function<void()> arrange;
    std::string box;
    bool logged;
  } cases[] = {
      {"no free space", fullDisk, [&] { window->freeSpace = [](const std::string&) { return 1023; }; },
       "Диск заповнено або він захищений від запису.", false},
      {"target cannot be written", folderTarget, [] {}, "Неможливо створити або редагувати файл " + folderTarget + ".",
       false},
      {"archive copy fails", lostArchive, [&] { std::filesystem::remove(window->Workflow().GetErrorFileName()); },
       "Помилка збереження файлу помилки!\nФайл помилки " + lostArchive + " не збережено.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each pass, so only the first case fakes the free space.
    window->freeSpace = nullptr;
    c.arrange();
    // chooseFile stands in for the save dialog. c is captured by reference, which is valid during
    // the click.
    window->chooseFile = [&c] { return c.target; };
    const std::string logBefore = Log(*window);
    text.clear();
    driver.Expect(Answer(text, Qt::Key_Return));
    QTest::mouseClick(window->btnSaveLog, Qt::LeftButton);
    EXPECT_EQ(text, c.box);
    EXPECT_FALSE(window->ErrorFileSaved());
    EXPECT_FALSE(platform::fs::FileExists(c.target));
    EXPECT_EQ(Log(*window) != logBefore, c.logged) << Log(*window);
    if (c.logged) {
      EXPECT_NE(Log(*window).find(Lf(c.box)), std::string::npos) << Log(*window);
    }
  }
  // The "full" folder was never created.
  EXPECT_FALSE(platform::fs::FolderExists(dir_.str() + "/full"));
  EXPECT_EQ(driver.Pending(), 0u);
}

// --- SIGTERM and SIGINT ---

// The threads of this program.
std::set<std::string> Threads() {
  // /proc/self/task holds one entry per thread, named by its thread id.
  std::set<std::string> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    threads.insert(task.path().filename().string());
  return threads;
}

// The program's signal watch, and in thread the one thread it started (0 when it started another
// number). Signals go straight to that thread: threads that earlier tests made Qt start do not
// block them, and one of them would die of it (the program blocks them before Qt starts any).
std::unique_ptr<TPatchWindowSignals> StartSignalWatch(pid_t& thread) {
  // The thread lists before and after building the watcher differ by the threads it started.
  const std::set<std::string> before = Threads();
  auto watch = std::make_unique<TPatchWindowSignals>();
  std::vector<std::string> started;
  for (const std::string& task : Threads())
    if (before.count(task) == 0) started.push_back(task);
  // Exactly one new thread gives its id. None or several give 0, which the tests reject.
  thread = started.size() == 1 ? static_cast<pid_t>(std::stol(started.front())) : 0;
  return watch;
}

// Entries of the temporary root that are folders: a run's temporary folder left behind.
std::vector<std::string> FoldersIn(const std::string& root) {
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.is_directory()) folders.push_back(entry.path().string());
  return folders;
}

// The error archive the window start kept and named on standard error; empty when none.
std::string KeptArchive(const std::string& err) {
  // For example, "...Файл помилок збережено в /tmp/x.zip\n..." yields "/tmp/x.zip". Without a
  // following newline, the rest of the text is taken.
  const std::string lead = "Файл помилок збережено в ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t end = err.find('\n', at);
  // Lengths are UTF-8 byte counts, as std::string::find returns them, so the arithmetic stays in
  // bytes.
  return err.substr(at + lead.size(), end == std::string::npos ? std::string::npos : end - at - lead.size());
}

// Joins each entry's stored name and content, so the whole archive can be searched at once.
std::string ArchiveText(const std::string& path) {
  platform::zip::Reader reader;
  reader.OpenFile(path);
  std::string text;
  for (const auto& e : reader.Entries()) text += e.storedName + "\n" + reader.ReadEntry(e.index) + "\n";
  return text;
}

// The boxes shown from the moment the signal goes out: any is one too many, even if something
// closes it again.
class BoxesShownAfter : public QObject {
 public:
  // An application-wide event filter, installed for this object's lifetime.
  explicit BoxesShownAfter(const std::atomic<bool>& from) : from_(from) { qApp->installEventFilter(this); }
  ~BoxesShownAfter() override { qApp->removeEventFilter(this); }
  std::vector<std::string> texts;

 protected:
  // Counts the Show of any dialog other than the patch window, only once the flag is true.
  // Returning false always lets the event through.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && from_ && qobject_cast<QDialog*>(object) != nullptr &&
        qobject_cast<TfrmPatchExecutor*>(object) == nullptr)
      texts.push_back(MessageText(static_cast<QWidget*>(object)));
    return false;
  }

 private:
  // A reference to the test's flag, which must outlive this object.
  const std::atomic<bool>& from_;
};

// The moment the signal goes out: the window waiting for Execute, a statement running, or the
// close question waiting.
enum class SignalMoment { WindowWaits, StatementRuns, ClosingQuestionWaits };

struct SignalCase {
  const char* name;
  SignalMoment moment;
  // SIGTERM or SIGINT.
  int signal;
  // The contents of 001.sql.
  const char* script;
  // The exit code RunPatchWindow must return.
  int exitCode;
  // Whether an error archive is kept and named on standard error.
  bool archiveKept;
};

class PatchWindowSignalTest : public PatchWindowTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // The same fresh count as the probe above: the role's active pg_sleep statements.
  std::string SleepingStatements(platform::db::Session& admin) {
    platform::db::Query(admin, "select pg_stat_clear_snapshot()").Execute();
    return QueryText(admin, "select count(*) from pg_stat_activity where usename = '" + Role().name +
                                "' and query like '%pg_sleep%' and state = 'active'");
  }
};

// Nobody answers a box once the program is told to end: no box may wait, the statement is
// cancelled on the server, the update rolls back and the temporary folder goes.
TEST_P(PatchWindowSignalTest, SignalEndsTheWindowWithoutABox) {
  const SignalCase& c = GetParam();
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", c.script}, {"UPD1.1.0.0/002.sql", "create table after_signal (n int);\n"}},
          Role().password);
  // A private TMPDIR, so the run's temporary folder can be checked for after the run.
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  // No session of the role is open before the start.
  session_.Disconnect();
  WaitForRoleSessions(0);

  pid_t watcherThread = 0;
  const auto watch = StartSignalWatch(watcherThread);
  ASSERT_NE(watcherThread, 0) << "the watcher's thread";
  TPatchWindowSignals& interrupts = *watch;
  // Set just before the signal goes out. The box filter reads it.
  std::atomic<bool> signalling{false};
  BoxesShownAfter boxesAfterSignal(signalling);
  // tgkill sends the signal to the watcher thread alone, and returns true when it was sent.
  const auto sendSignal = [&] {
    signalling = true;
    return ::syscall(SYS_tgkill, ::getpid(), watcherThread, c.signal) == 0;
  };

  // The operator: clicks "Виконати" and answers the boxes that come before the signal. A box
  // still open a moment after the signal would wait for nobody: it fails the test and is closed,
  // as is a window that does not end.
  std::atomic<bool> sent{false};
  TfrmPatchExecutor* shown = nullptr;
  QPointer<QWidget> answered;
  std::vector<std::string> boxes;
  int pollsSinceSignal = 0;
  QTimer operatorTimer;
  operatorTimer.setInterval(10);
  // Polls the active modal widget every 10 ms on the window's thread.
  QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // 1000 polls at 10 ms is 10 s after the signal. A window still open then is a failure and is
    // closed so the run ends.
    if (sent && ++pollsSinceSignal == 1000 && shown != nullptr && shown->isVisible()) {
      ADD_FAILURE() << "the window is still open 10 s after the signal";
      shown->done(QDialog::Rejected);
    }
    if (modal == nullptr || !modal->isVisible()) return;
    // The patch window, handled the first time only. WindowWaits signals at once; otherwise the
    // click is posted so this callback returns first and can keep polling during the run.
    if (auto* window = qobject_cast<TfrmPatchExecutor*>(modal)) {
      if (shown != nullptr) return;
      shown = window;
      if (c.moment == SignalMoment::WindowWaits) {
        sent = sendSignal();
      } else {
        // Posted: this timer goes on watching for boxes while the update runs.
        QMetaObject::invokeMethod(
            window, [window] { QTest::mouseClick(window->btnExecute, Qt::LeftButton); }, Qt::QueuedConnection);
      }
      return;
    }
    if (sent) {
      // The box answered just before the signal gets 300 polls (3 s) to close. Any other box after
      // the signal fails.
      if (modal == answered && pollsSinceSignal < 300) return;
      ADD_FAILURE() << "a box waits after the signal: " << MessageText(modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    // Each box is handled once, on the first poll that sees it.
    if (modal == answered) return;
    answered = modal;
    const std::string text = MessageText(modal);
    boxes.push_back(text);
    // The error box: a close of the window is queued and the box answered with Enter. The queued
    // close then raises the close question.
    if (text.rfind("При модифікації виникли помилки.", 0) == 0) {
      QMetaObject::invokeMethod(
          shown, [&shown] { shown->close(); }, Qt::QueuedConnection);
      QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    } else if (text.rfind("Увага!", 0) == 0) {
      sent = sendSignal();  // and the question is left for nobody to answer
    } else {
      ADD_FAILURE() << "unexpected box: " << text;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  operatorTimer.start();

  std::thread statementWatch;
  bool cancelledOnServer = false;
  if (c.moment == SignalMoment::StatementRuns) {
    // For a running statement, this thread watches the server. It signals once the sleep is seen,
    // then waits for the sleep to go.
    statementWatch = std::thread([&] {
      auto admin = testsupport::OpenAdminSession();
      // Each loop waits at most 400 × 25 ms, that is 10 s.
      for (int i = 0; i < 400 && !sent; ++i) {
        if (SleepingStatements(*admin) == "1") {
          sent = sendSignal();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
      }
      // Well before the 30 s the statement would run on its own.
      for (int i = 0; i < 400 && sent && !cancelledOnServer; ++i) {
        cancelledOnServer = SleepingStatements(*admin) == "0";
        if (!cancelledOnServer) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
  }

  ::testing::internal::CaptureStderr();
  // The watcher is passed in so the run reacts to the signal.
  const int exitCode = RunPatchWindow(dmMain_, Resources(), &interrupts);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Joined before the flags the thread writes are read.
  if (statementWatch.joinable()) statementWatch.join();
  if (c.moment == SignalMoment::StatementRuns) {
    ASSERT_TRUE(sent) << "the statement never ran\n" << err;
    EXPECT_TRUE(cancelledOnServer) << "the statement ran on for 10 s after the signal";
  }

  EXPECT_TRUE(interrupts.Received());
  EXPECT_EQ(exitCode, c.exitCode) << err;
  ASSERT_TRUE(sent);
  // Boxes before the signal come only in the closing case: the error box and the close question.
  EXPECT_EQ(boxes.size(), c.moment == SignalMoment::ClosingQuestionWaits ? 2u : 0u);
  EXPECT_EQ(boxesAfterSignal.texts, std::vector<std::string>{});
  // The password never reaches standard error.
  EXPECT_EQ(err.find(Role().password), std::string::npos);
  auto admin = testsupport::OpenAdminSession();
  EXPECT_EQ(SleepingStatements(*admin), "0") << "the statement is gone from the server";
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
  {
    platform::db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    // Neither script's table survived: the directory was rolled back.
    EXPECT_EQ(QueryText(other, "select count(*) from pg_tables where tablename in ('interrupted', 'after_signal')"),
              "0");
  }
  const std::string kept = KeptArchive(err);
  if (c.archiveKept) {
    ASSERT_FALSE(kept.empty()) << err;
    // The kept archive lies in the private TMPDIR.
    EXPECT_EQ(std::filesystem::path(kept).parent_path(), tmp.path());
    const std::string archive = ArchiveText(kept);
    // The password is not inside the archive either.
    EXPECT_EQ(archive.find(Role().password), std::string::npos);
    if (c.moment == SignalMoment::StatementRuns) {
      EXPECT_NE(archive.find("перервано: програма отримала сигнал завершення"), std::string::npos) << archive;
    }
    std::filesystem::remove(kept);
  } else {
    EXPECT_TRUE(kept.empty()) << err;
    // Without an archive, the console says the run stopped before any change.
    EXPECT_NE(err.find("перервано до початку змін"), std::string::npos) << err;
  }
  // No directory is left in the private TMPDIR.
  EXPECT_EQ(FoldersIn(tmp.str()), std::vector<std::string>{}) << "temporary folder left";
}

// Five cases, named in the test name. The waiting cases exit with 2 and keep nothing; the
// statement and closing cases exit with 1 and keep the archive.
INSTANTIATE_TEST_SUITE_P(
    Moments, PatchWindowSignalTest,
    ::testing::Values(SignalCase{"TermWhileTheWindowWaits", SignalMoment::WindowWaits, SIGTERM,
                                 "create table interrupted (n int);", 2, false},
                      SignalCase{"IntWhileTheWindowWaits", SignalMoment::WindowWaits, SIGINT,
                                 "create table interrupted (n int);", 2, false},
                      SignalCase{"TermWhileAStatementRuns", SignalMoment::StatementRuns, SIGTERM,
                                 "create table interrupted (n int);\nselect pg_sleep(30);\n", 1, true},
                      SignalCase{"IntWhileAStatementRuns", SignalMoment::StatementRuns, SIGINT,
                                 "create table interrupted (n int);\nselect pg_sleep(30);\n", 1, true},
                      SignalCase{"TermWhileTheClosingQuestionWaits", SignalMoment::ClosingQuestionWaits, SIGTERM,
                                 "create table interrupted (n int);\nselect * from no_such_table;\n", 1, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A logon that takes seconds (a server that takes the connection and never answers): the wait
// window is painted as soon as it shows and goes on being painted until the logon gives up.
TEST_F(PatchWindowTest, TheWaitWindowPaintsThroughASlowLogon) {
  Install("1.0.9.3");
  Package({{"UPD1.1.0.0/001.sql", "create table w (n int);"}}, Role().password);
  session_.Disconnect();
  // PGHOST and PGPORT send libpq to the silent server, and PGCONNECT_TIMEOUT gives up after 3 s.
  testsupport::SilentServer server;
  testsupport::ScopedEnv host("PGHOST", "127.0.0.1");
  testsupport::ScopedEnv port("PGPORT", server.Port().c_str());
  testsupport::ScopedEnv timeout("PGCONNECT_TIMEOUT", "3");

  using Clock = std::chrono::steady_clock;
  // Records the time of each paint of any widget whose window is the wait window.
  struct PaintLog : QObject {
    std::vector<Clock::time_point> paints;
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() != QEvent::Paint) return false;
      QWidget* wait = TProgressHelper::WaitWindow();
      auto* widget = qobject_cast<QWidget*>(object);
      if (wait != nullptr && widget != nullptr && widget->window() == wait) paints.push_back(Clock::now());
      return false;
    }
  } log;
  qApp->installEventFilter(&log);
  ModalDriver driver;
  std::string box;
  driver.Expect(Answer(box, Qt::Key_Return));
  const Clock::time_point started = Clock::now();
  EXPECT_EQ(RunPatchWindow(dmMain_, Resources()), 2);
  qApp->removeEventFilter(&log);

  // The box reports that no connection could be made.
  EXPECT_EQ(box.rfind("Неможливо встановити з'єднання з БД", 0), 0u) << box;
  ASSERT_FALSE(log.paints.empty()) << "the wait window was never painted";
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // First paint within 1 s, last at 2.5 s or later, covering most of the 3 s timeout.
  EXPECT_LT(ms(log.paints.front() - started), 1000) << "first painted a second after the start";
  EXPECT_GE(ms(log.paints.back() - started), 2500) << "painted through the logon's 3 s";
  long long longestGap = 0;
  for (std::size_t i = 1; i < log.paints.size(); ++i)
    longestGap = std::max<long long>(longestGap, ms(log.paints[i] - log.paints[i - 1]));
  // No pause between paints reached 1 s.
  EXPECT_LT(longestGap, 1000) << "the wait window stood still during the logon";
}

// The start's own box (no server component here) waits for nobody once the program is told to
// end: the signal closes it and the start ends as refused.
TEST_F(PatchWindowTest, SignalEndsTheStartsErrorBox) {
  const std::string empty = dir_.write("empty-registry.ini", "");
  testsupport::ScopedEnv env("TARVIX_REGISTRY", empty.c_str());
  // Both signals, each with a fresh watcher.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    pid_t watcherThread = 0;
    const auto watch = StartSignalWatch(watcherThread);
    ASSERT_NE(watcherThread, 0) << "the watcher's thread";
    TPatchWindowSignals& interrupts = *watch;

    std::string box;
    bool sent = false;
    int pollsSinceSignal = 0;
    QTimer operatorTimer;
    operatorTimer.setInterval(10);
    // The first box seen: its text is kept and the signal sent. If it is still open 300 polls (3
    // s) later, the test fails and rejects it.
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (!sent) {
        box = MessageText(modal);
        sent = ::syscall(SYS_tgkill, ::getpid(), watcherThread, signal) == 0;
      } else if (++pollsSinceSignal == 300) {
        ADD_FAILURE() << "the box still waits 3 s after the signal: " << MessageText(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      }
    });
    operatorTimer.start();
    // An empty loader, never called because the refusal comes first.
    EXPECT_EQ(RunPatchWindow(dmMain_, {}, &interrupts), 2);
    operatorTimer.stop();
    ASSERT_TRUE(sent) << "no box was shown";
    EXPECT_EQ(box, "Встановлення патчу можливе лише на комп'ютері зі встановленою БД \"ОМБРІТ\".");
    EXPECT_TRUE(interrupts.Received());
  }
}

// The program itself, started without a command on the offscreen platform and no display: a
// signal ends it with no change instead of killing it.
TEST_F(PatchWindowTest, ProgramEndsOnASignalBeforeTheRunAndLeavesNoFolder) {
  Install("1.0.9.3");
  testsupport::TempDir src;
  // The source tree for tarvix-pack: Init.ini and one script.
  src.write("src/Init.ini",
            "<P><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" + Role().name +
                "</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>"
                "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
                "<ALGORITHM><VER_DIR MASK=\"UPD*\">20</VER_DIR></ALGORITHM></P>");
  src.write("src/UPD1.1.0.0/001.sql", "create table interrupted (n int);\n");
  src.write("params.ini",
            "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" + Role().name +
                "\nSchemePassword=" + Role().password + "\nPackagePassword=" + kPackagePassword + "\nIsNeedVerify=0\n");
  std::string program = src.str() + "/patch_1.1.0.0";
  const auto packed = platform::process::Run(
      std::string(TVX_BIN_DIR) + "/tarvix-pack",
      {"--source", src.str() + "/src", "--params", src.str() + "/params.ini", "--output", program});
  ASSERT_EQ(packed.exitCode, 0) << packed.output << packed.failure;
  session_.Disconnect();
  WaitForRoleSessions(0);

  testsupport::TempDir tmp;
  const std::string output = src.str() + "/console.txt";
  // Copies the environment without the display, platform, temporary and runtime variables, then
  // sets the offscreen platform and the private TMPDIR.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
        entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("TMPDIR=" + tmp.str());
  // Qt's runtime folder would otherwise land in the temporary root watched below.
  const std::string runtime = src.str() + "/runtime";
  std::filesystem::create_directory(runtime);
  // owner_all gives the owner read, write and execute only.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  // The child's console output goes to the file read after it ends.
  testsupport::ChildProcess run({program}, output, env);

  // Ready: its session is open, and a moment later it waits for the operator's click.
  bool connected = false;
  // Waits up to 400 × 25 ms (10 s) for the child's session to appear, then 500 ms more for the
  // window.
  for (int i = 0; i < 400 && !connected; ++i) {
    platform::db::Query(Admin(), "select pg_stat_clear_snapshot()").Execute();
    connected =
        QueryText(Admin(), "select count(*) from pg_stat_activity where usename = '" + Role().name + "'") == "1";
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (connected) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);

  const bool ended = run.WaitForExit(std::chrono::seconds(10));
  const int status = run.status();
  const std::string console = testsupport::ReadFile(output);
  ASSERT_TRUE(connected) << console;
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM\n" << console;
  // WIFEXITED holds only when the program exited by itself rather than dying of the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself\n" << console;
  EXPECT_EQ(WEXITSTATUS(status), 2) << console;
  EXPECT_NE(console.find("перервано до початку змін"), std::string::npos) << console;
  EXPECT_EQ(console.find(Role().password), std::string::npos);
  EXPECT_EQ(FoldersIn(tmp.str()), std::vector<std::string>{}) << "temporary folder left";
  EXPECT_EQ(CommittedSetting("PROGRAM_VERSION_LNDR"), "1.0.9.3");
}

// --- the window on the screens operators have ---

// The window as a start shows it, from its parameters alone (no database).
struct WindowFromParameters {
  WindowFromParameters() {
    const std::string params = dir.write(
        "params.ini",
        "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nVersionCaption=Оновлення до версії "
        "1.1.0.0#13#10від 13.12.2026\nVersionDetail=Нові довідники.\nSchemeLogin=nobody\nSchemePassword=x\n"
        "PackagePassword=y\nIsNeedVerify=0\n");
    // Only the parameters are read. Any other name yields text that is not read, which is enough
    // to show the window.
    window = std::make_unique<TfrmPatchExecutor>(dmMain, [params](const std::string& name) {
      return name == "PatchParams" ? platform::fs::ReadFile(params) : std::string("not read here");
    });
    window->show();
  }
  testsupport::TempDir dir;
  shared::TdmMain dmMain;
  std::unique_ptr<TfrmPatchExecutor> window;
};

// Run in a child of this test program, on an offscreen screen of the size and scale factor the
// parent chose: the window lies inside the screen in every state, its buttons inside it.
TEST(PatchWindowFitChild, WindowFitsItsScreen) {
  // Skipped unless the parent sets TVX_FIT_CHILD.
  if (std::getenv("TVX_FIT_CHILD") == nullptr) GTEST_SKIP() << "run by PatchWindowFit";
  WindowFromParameters shown;
  TfrmPatchExecutor& window = *shown.window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect screen = window.screen()->availableGeometry();
  // Each state is checked after pending events: the frame within the screen's available area, and
  // each visible button within the window.
  const auto fits = [&](const char* state) {
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << state << ": window " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << screen.width() << "x"
        << screen.height();
    std::vector<const QWidget*> shown;
    for (QWidget* button : std::initializer_list<QWidget*>{window.btnExecute, window.btnDetail, window.btnSaveLog,
                                                           window.btnExit}) {
      // Hidden buttons are skipped.
      if (!button->isVisibleTo(&window)) continue;
      shown.push_back(button);
      const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
      EXPECT_TRUE(window.rect().contains(at)) << state << ": " << button->objectName().toStdString() << " cut";
    }
    // With room for the frame and title bar a window manager adds, and no caption cut.
    EXPECT_TRUE(testsupport::qt::FitsItsScreen(window, shown)) << state;
  };
  fits("ready");
  QTest::mouseClick(window.btnDetail, Qt::LeftButton);
  fits("details");
  EXPECT_LT(window.minimumHeight(), window.maximumHeight()) << "the details with the log can be resized";
  // A long four-line summary, the tallest status the failed state shows.
  window.Workflow().ShowStatus(
      "При модифікації виникли помилки!\r\nБазу даних успішно відновлено з резервної копії.\r\nПомилка в каталозі "
      "версії UPD1.1.0.0, файл UPD1.1.0.0/003_slow.sql.\r\nБаза даних на версії 1.0.9.3, як до оновлення.");
  window.pcDetail->setCurrentWidget(window.tsLog);
  fits("failed, with its summary and log");
  EXPECT_GE(window.lblStatus->height(), window.lblStatus->heightForWidth(window.lblStatus->width()))
      << "the summary is cut";
  window.close();
}

// Tab walks the buttons at the top, then the page that is shown, its controls from the top down
// and from left to right.
TEST(PatchWindowTab, TabWalksTheTopThenThePageShown) {
  WindowFromParameters shown;
  TfrmPatchExecutor& window = *shown.window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Ready: only the two top buttons. The page's controls join once details are shown.
  EXPECT_EQ(testsupport::qt::TabChain(window.btnExecute), (std::vector<std::string>{"btnExecute", "btnDetail"}));
  QTest::mouseClick(window.btnDetail, Qt::LeftButton);
  window.pcDetail->setCurrentWidget(window.tsLog);
  EXPECT_EQ(testsupport::qt::TabChain(window.btnExecute),
            (std::vector<std::string>{"btnExecute", "btnDetail", "memLog", "btnSaveLog", "btnExit"}));
  window.close();
}

TEST(PatchWindowFit, WindowFitsTheScreensOperatorsHave) {
  const struct {
    const char* name;
    int width, height;
    const char* scale;
  } cases[] = {{"1366x768 at scale 2", 1366, 768, "2"},
               {"1024x768 at scale 1", 1024, 768, "1"},
               {"1024x768 at scale 1.5", 1024, 768, "1.5"}};
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One offscreen screen of the case's size at 96 DPI. ScopedEnv restores the variables after
    // each case.
    const std::string config =
        dir.write("screen.json", "{\"screens\": [{\"name\": \"operator\", \"x\": 0, \"y\": 0, \"width\": " +
                                     std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) +
                                     ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    testsupport::ScopedEnv platformEnv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    testsupport::ScopedEnv scale("QT_SCALE_FACTOR", c.scale);
    testsupport::ScopedEnv child("TVX_FIT_CHILD", "1");
    // /proc/self/exe is this test binary, run with a filter that selects the child test.
    const auto run = platform::process::Run(std::filesystem::read_symlink("/proc/self/exe").string(),
                                            {"--gtest_filter=PatchWindowFitChild.*"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.failure;
    // A skipped child test would not print this line, so the check also shows the child really
    // ran.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace tarvix
