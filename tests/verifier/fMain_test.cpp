// The results window on its own: layout, how check texts are listed, and saving them.
#include "verifier/fMain.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "shared/forms/libMessageDlg.h"
#include "shared/libDialogs.h"
#include "support/qt/modal_driver.h"
#include "support/qt/screen_fit.h"
#include "support/temp_dir.h"
#include "support/qt/tab_order.h"

namespace verifier {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::qt::ModalDriver;

// Turns a UTF-8 literal into a QString so that it compares with the Cyrillic captions.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Checks the fixed title and captions, a minimum size small enough for a small screen, and a
// footer layout that stays fixed as the window grows.
TEST(frmMain, FooterButtonsKeepToTheRightEdge) {
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), Q("Верифікація бази"));
  EXPECT_LE(form.minimumWidth(), 400) << "fits a small screen";
  EXPECT_LE(form.minimumHeight(), 240);
  // A maximum height above 1200 shows that the window can be enlarged.
  EXPECT_GT(form.maximumHeight(), 1200) << "resizable";
  EXPECT_TRUE(form.mmCheckResult()->isReadOnly());
  EXPECT_EQ(form.btSaveTo()->text(), Q("&Зберегти"));
  EXPECT_EQ(form.btClose()->text(), Q("За&крити"));
  // Alt+З saves, Alt+К closes.
  EXPECT_EQ(QKeySequence::mnemonic(form.btSaveTo()->text()), QKeySequence(Qt::ALT | Qt::Key(u'З')));
  EXPECT_EQ(QKeySequence::mnemonic(form.btClose()->text()), QKeySequence(Qt::ALT | Qt::Key(u'К')));
  // Two sizes show that the geometry follows the window and not fixed coordinates.
  for (const QSize size : {QSize(800, 600), QSize(1000, 700)}) {
    SCOPED_TRACE(size.width());
    form.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(form.size(), size);
    // The footer is a 34-pixel strip along the bottom edge, and the results area fills everything
    // above it.
    EXPECT_EQ(form.plFooter()->geometry(), QRect(0, size.height() - 34, size.width(), 34));
    EXPECT_EQ(form.mmCheckResult()->geometry(), QRect(0, 0, size.width(), size.height() - 34));
    // Close is 75x25, placed 3 px from the right edge and 6 px below the top of the footer, and
    // Save sits 5 px to its left. At a width of 800 this puts Close at x=722 and Save at x=642.
    EXPECT_EQ(form.btClose()->geometry(), QRect(size.width() - 3 - 75, 6, 75, 25));
    EXPECT_EQ(form.btSaveTo()->geometry(), QRect(size.width() - 3 - 75 - 5 - 75, 6, 75, 25));
  }
}

TEST(frmMain, TabWalksTheResultsThenTheButtonsLeftToRight) {
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The tab chain starts at the results area and ends at Close.
  EXPECT_EQ(testsupport::qt::TabChain(form.mmCheckResult()),
            (std::vector<std::string>{"mmCheckResult", "btSaveTo", "btClose"}));
}

TEST(frmMain, EachTextIsANewLineAndABareCrBreaksIt) {
  TfrmMain form;
  // An empty text adds no line, even as the first text.
  form.AddCheckResult("");
  EXPECT_TRUE(form.mmCheckResult()->toPlainText().isEmpty());
  form.AddCheckResult("Перша\r\nрядок два");
  // An empty text between two others adds no blank line either. "\r\n" counts as one break, and a
  // bare "\r" splits the text, which gives four lines in all.
  form.AddCheckResult("");
  form.AddCheckResult("друга\rтретя");
  EXPECT_EQ(form.mmCheckResult()->toPlainText(), Q("Перша\nрядок два\nдруга\nтретя"));
}

// The check rows mark their parts with lines such as "/Назва перевірки/": shown as headings.
TEST(frmMain, MarkerLinesAreShownAsHeadings) {
  // The first text holds three marker lines. The second shows that a marker padded with spaces is
  // still a heading, shown without slashes or spaces, while "/" and "//" stay plain text.
  TfrmMain form;
  form.AddCheckResult(
      "/Назва перевірки/\rДіагноз санаторних закладів\r/Результат перевірки/\rЗаклад 7\r"
      "/Дії по виправленню/\rВкажіть діагноз /санаторного/ профілю.");
  // Slashes inside an ordinary sentence, as in "/санаторного/", do not make it a heading either.
  form.AddCheckResult(" /Назва перевірки/ \r/\r//");
  static const struct {
    const char* text;
    bool heading;
  } lines[] = {
      {"Назва перевірки", true},
      {"Діагноз санаторних закладів", false},
      {"Результат перевірки", true},
      {"Заклад 7", false},
      {"Дії по виправленню", true},
      {"Вкажіть діагноз /санаторного/ профілю.", false},
      {"Назва перевірки", true},
      {"/", false},
      {"//", false},
  };
  // Walks the document block by block: each text line must be exactly one block.
  QTextBlock block = form.mmCheckResult()->document()->begin();
  for (const auto& line : lines) {
    SCOPED_TRACE(line.text);
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(block.text(), Q(line.text));
    // A line counts as a heading when its first fragment is at least Bold.
    const bool bold = block.begin().fragment().charFormat().fontWeight() >= QFont::Bold;
    EXPECT_EQ(bold, line.heading);
    block = block.next();
  }
  // No extra block follows the last line.
  EXPECT_FALSE(block.isValid());
}

TEST(frmMain, CloseEndsTheModalShowWithOk) {
  TfrmMain form;
  ModalDriver driver;
  // The driver handles the next modal window, here the form itself, by clicking Close, which must
  // end exec with Accepted.
  driver.Expect([](QWidget* window) { QTest::mouseClick(window->findChild<QPushButton*>("btClose"), Qt::LeftButton); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
}

// The message boxes go through the Qt backend for these tests, and the previous backend is
// restored afterwards. Each test starts with one heading text and one plain text on a visible
// form.
class frmMainSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting a null backend hands back the current one, which TearDown moves back in.
    previous_ = shared::SetMessageDlgBackend(nullptr);
    shared::InstallQtMessageDlgBackend();
    form_.AddCheckResult("/Назва перевірки/\rПеревірка");
    form_.AddCheckResult("друга");
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }

  // Checks the dialog, types target into it and confirms (queued, so that an overwrite
  // question can come up as the next modal window) or cancels.
  static ModalDriver::Handler Choose(const std::string& target, bool confirm) {
    // Checks what the save dialog offers, namely its title, save mode, text-file filter and the
    // proposed name "verifier.log", before selecting the target.
    return [target, confirm](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), Q("Зберегти результати в файл"));
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Text files (*.TXT *.LOG)")});
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), QStringLiteral("verifier.log"));
      dialog->selectFile(QString::fromStdString(target));
      // Queued, so the handler returns before the dialog closes and the driver is free to handle
      // the overwrite question as the next modal window.
      QMetaObject::invokeMethod(dialog, confirm ? "accept" : "reject", Qt::QueuedConnection);
    };
  }

  void TearDown() override { shared::SetMessageDlgBackend(std::move(previous_)); }

  // The overwrite question every window asks, answered with its Yes or No.
  static ModalDriver::Handler AnswerOverwrite(const std::string& target, bool yes) {
    // Expects the program's own message box, not the file dialog's, with the full path in its text
    // and the Yes and No buttons in that order.
    return [target, yes](QWidget* window) {
      auto* box = qobject_cast<shared::TfrmMessageDlg*>(window);
      ASSERT_NE(box, nullptr) << window->windowTitle().toStdString();
      EXPECT_EQ(box->MessageLabel()->text().toStdString(), "Файл " + target + " вже існує.\nБажаєте перезаписати?");
      ASSERT_EQ(box->Buttons().size(), 2u);
      EXPECT_EQ(box->Buttons()[0]->text(), Q("Т&ак"));
      EXPECT_EQ(box->Buttons()[1]->text(), Q("Н&і"));
      QTest::mouseClick(box->Buttons()[yes ? 0 : 1], Qt::LeftButton);
    };
  }

  std::unique_ptr<shared::IMessageDlgBackend> previous_;
  TfrmMain form_;
  TempDir dir_;
};

// The heading loses its slashes. Every line ends with CR LF, the last one included.
constexpr const char* kSaved = "Назва перевірки\r\nПеревірка\r\nдруга\r\n";

// Calls the slot directly. Cancelling creates no file and leaves the results window open.
TEST_F(frmMainSave, CancelWritesNothing) {
  const std::string target = dir_.str() + "/verifier.log";
  ModalDriver driver;
  driver.Expect(Choose(target, false));
  form_.btSaveToClick();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(form_.isVisible());
}

// Goes through a real click on the button this time, and the chosen name replaces the proposed
// one.
TEST_F(frmMainSave, TheLinesAreWrittenWithCrLf) {
  const std::string target = dir_.str() + "/result.log";
  ModalDriver driver;
  driver.Expect(Choose(target, true));
  QTest::mouseClick(form_.btSaveTo(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(target), kSaved);
  EXPECT_TRUE(form_.isVisible());
}

// In the first round, answering No to the overwrite question goes back to the file dialog, which
// is then cancelled, so "old" survives. In the second round, answering Yes replaces it.
TEST_F(frmMainSave, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees) {
  const std::string target = dir_.write("verifier.log", "old");
  {
    ModalDriver driver;
    driver.Expect(Choose(target, true));
    driver.Expect(AnswerOverwrite(target, false));
    driver.Expect(Choose(target, false));  // back in the file dialog: give up
    form_.btSaveToClick();
  }
  EXPECT_EQ(ReadFile(target), "old");
  {
    ModalDriver driver;
    driver.Expect(Choose(target, true));
    driver.Expect(AnswerOverwrite(target, true));
    form_.btSaveToClick();
  }
  EXPECT_EQ(ReadFile(target), kSaved);
  EXPECT_TRUE(form_.isVisible());
}

// Runs in a child on each operator screen (PassesOnScreen).
TEST(frmMainOnScreen, DISABLED_FitsWithItsButtons) {
  // Five long results make the text overflow the window. The DISABLED_ prefix keeps this test out
  // of normal runs, so it runs only when PassesOnScreen starts it.
  TfrmMain form;
  for (int i = 0; i < 5; ++i)
    form.AddCheckResult(
        "/Назва перевірки/\rДіагноз санаторних закладів\r/Результат перевірки/\rОновлення не може "
        "бути встановлене, оскільки санаторним закладам не вказано діагноз санаторного профілю:\r"
        "Санаторій 7 (код 7)\r/Дії по виправленню/\rВкажіть діагноз і повторіть оновлення.");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QApplication::processEvents();
  // The results area and both buttons must all fit within the screen.
  EXPECT_TRUE(testsupport::qt::FitsItsScreen(form, {form.mmCheckResult(), form.btSaveTo(), form.btClose()}));
  EXPECT_GT(form.mmCheckResult()->height(), 100) << "room for the results";
}

TEST(frmMainOnScreen, FitsEveryOperatorScreen) {
  // Runs the disabled test once per operator screen, each time in a child process.
  for (const auto& screen : testsupport::qt::OperatorScreens()) {
    EXPECT_TRUE(testsupport::qt::PassesOnScreen(screen, "frmMainOnScreen.DISABLED_FitsWithItsButtons"));
  }
}

}  // namespace
}  // namespace verifier
