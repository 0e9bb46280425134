// The results window on its own: layout, how check texts are listed, and saving them.
#include "verifier/fMain.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "support/qt/modal_driver.h"
#include "support/temp_dir.h"

namespace verifier {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::qt::ModalDriver;

QString Q(const char* text) { return QString::fromUtf8(text); }

TEST(frmMain, FooterButtonsKeepToTheRightEdge) {
  TfrmMain form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), Q("Верифікація бази"));
  EXPECT_EQ(form.minimumSize(), QSize(800, 600));
  EXPECT_TRUE(form.mmCheckResult()->isReadOnly());
  EXPECT_EQ(form.btSaveTo()->text(), Q("Зберегти"));
  EXPECT_EQ(form.btClose()->text(), Q("Закрити"));
  for (const QSize size : {QSize(800, 600), QSize(1000, 700)}) {
    SCOPED_TRACE(size.width());
    form.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(form.size(), size);
    EXPECT_EQ(form.plFooter()->geometry(), QRect(0, size.height() - 34, size.width(), 34));
    EXPECT_EQ(form.mmCheckResult()->geometry(), QRect(0, 0, size.width(), size.height() - 34));
    EXPECT_EQ(form.btClose()->geometry(), QRect(size.width() - 3 - 75, 6, 75, 25));
    EXPECT_EQ(form.btSaveTo()->geometry(), QRect(size.width() - 3 - 75 - 5 - 75, 6, 75, 25));
  }
}

TEST(frmMain, EachTextIsANewLineAndABareCrBreaksIt) {
  TfrmMain form;
  form.AddCheckResult("");
  EXPECT_TRUE(form.mmCheckResult()->toPlainText().isEmpty());
  form.AddCheckResult("/Назва перевірки/\rПерша\r\nрядок два");
  form.AddCheckResult("");
  form.AddCheckResult("друга");
  EXPECT_EQ(form.mmCheckResult()->toPlainText(), Q("/Назва перевірки/\nПерша\nрядок два\nдруга"));
}

TEST(frmMain, CloseEndsTheModalShowWithOk) {
  TfrmMain form;
  ModalDriver driver;
  driver.Expect([](QWidget* window) { QTest::mouseClick(window->findChild<QPushButton*>("btClose"), Qt::LeftButton); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
}

class frmMainSave : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.AddCheckResult("/Назва перевірки/\rПеревірка");
    form_.AddCheckResult("друга");
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }

  // Checks the dialog, types target into it and confirms (queued, so that an overwrite
  // question can come up as the next modal window) or cancels.
  static ModalDriver::Handler Choose(const std::string& target, bool confirm) {
    return [target, confirm](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), Q("Зберегти результати в файл"));
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Text files (*.TXT *.LOG)")});
      EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), QStringLiteral("verifier.log"));
      dialog->selectFile(QString::fromStdString(target));
      QMetaObject::invokeMethod(dialog, confirm ? "accept" : "reject", Qt::QueuedConnection);
    };
  }

  static ModalDriver::Handler AnswerOverwrite(QMessageBox::StandardButton answer) {
    return [answer](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      ASSERT_NE(box, nullptr) << window->windowTitle().toStdString();
      EXPECT_NE(box->text().indexOf(QStringLiteral("already exists")), -1) << box->text().toStdString();
      QTest::mouseClick(box->button(answer), Qt::LeftButton);
    };
  }

  TfrmMain form_;
  TempDir dir_;
};

constexpr const char* kSaved = "/Назва перевірки/\r\nПеревірка\r\nдруга\r\n";

TEST_F(frmMainSave, CancelWritesNothing) {
  const std::string target = dir_.str() + "/verifier.log";
  ModalDriver driver;
  driver.Expect(Choose(target, false));
  form_.btSaveToClick();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(form_.isVisible());
}

TEST_F(frmMainSave, TheLinesAreWrittenWithCrLf) {
  const std::string target = dir_.str() + "/result.log";
  ModalDriver driver;
  driver.Expect(Choose(target, true));
  QTest::mouseClick(form_.btSaveTo(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(target), kSaved);
  EXPECT_TRUE(form_.isVisible());
}

TEST_F(frmMainSave, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees) {
  const std::string target = dir_.write("verifier.log", "old");
  {
    ModalDriver driver;
    driver.Expect(Choose(target, true));
    driver.Expect(AnswerOverwrite(QMessageBox::No));
    driver.Expect(Choose(target, false));  // back in the file dialog: give up
    form_.btSaveToClick();
  }
  EXPECT_EQ(ReadFile(target), "old");
  {
    ModalDriver driver;
    driver.Expect(Choose(target, true));
    driver.Expect(AnswerOverwrite(QMessageBox::Yes));
    form_.btSaveToClick();
  }
  EXPECT_EQ(ReadFile(target), kSaved);
  EXPECT_TRUE(form_.isVisible());
}

}  // namespace
}  // namespace verifier
