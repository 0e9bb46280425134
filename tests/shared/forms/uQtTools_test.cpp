#include "shared/forms/uQtTools.h"
#include "support/qt/modal_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>

namespace shared {
namespace {

struct StandardTexts {
  std::string cancel;
  std::string fileNameLabel;
  std::string fileDialogAccept;
};

StandardTexts ReadStandardTexts() {
  StandardTexts texts;
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  texts.cancel = StdStr(box.button(QDialogButtonBox::Cancel)->text());
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel")))
    texts.fileNameLabel = StdStr(label->text());
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    texts.fileDialogAccept =
        StdStr(buttons->button(QDialogButtonBox::Save) != nullptr ? buttons->button(QDialogButtonBox::Save)->text()
                                                                  : buttons->buttons().value(0)->text());
  return texts;
}

// The translation is process-wide, so the English texts are read before it is loaded.
TEST(QtTranslations, StandardDialogsAndButtonsSpeakUkrainianAfterLoading) {
  const StandardTexts before = ReadStandardTexts();
  EXPECT_EQ(before.cancel, "Cancel");
  EXPECT_EQ(before.fileNameLabel, "File &name:");

  ASSERT_TRUE(LoadQtTranslations()) << "qt6-translations-l10n is not installed (scripts/install-deps.sh)";
  const StandardTexts after = ReadStandardTexts();
  EXPECT_EQ(after.cancel, "Скасувати");
  EXPECT_EQ(after.fileNameLabel, "&Ім'я файлу:");
  EXPECT_EQ(after.fileDialogAccept, "&Зберегти");

  QFileDialog dialog(nullptr, QStringLiteral("Збереження файлу помилки"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.show();
  testsupport::qt::SnapshotScreen("file_dialog_ukrainian");
}

// A stay-on-top wait window and the modal windows that open while it is up.
class ModalWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wait_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    wait_->setAttribute(Qt::WA_ShowWithoutActivating);
    wait_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wait_.get()));
    watch_ = HideWhileModalWindows(wait_.get());
  }

  static std::unique_ptr<QDialog> Modal() {
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
  }

  // Both the widget and its native window: an unmapped window cannot cover anything, whatever
  // the window manager does with its stay-on-top state.
  static bool Shown(QWidget* window) {
    return window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isVisible();
  }

  std::unique_ptr<QWidget> wait_;
  QPointer<QObject> watch_;
};

TEST_F(ModalWatchTest, StepsAsideUntilTheLastModalWindowCloses) {
  auto first = Modal();
  first->show();
  EXPECT_TRUE(Shown(first.get()));
  EXPECT_FALSE(Shown(wait_.get()));

  auto nested = Modal();
  nested->show();
  first->hide();  // the order does not matter: the wait comes back after the last one
  EXPECT_FALSE(Shown(wait_.get()));
  nested->hide();
  EXPECT_TRUE(Shown(wait_.get()));

  // Again, and a modal window that goes away by being deleted.
  auto again = Modal();
  again->show();
  EXPECT_FALSE(Shown(wait_.get()));
  again.reset();
  EXPECT_TRUE(Shown(wait_.get()));
}

TEST_F(ModalWatchTest, WindowsThatAreNotModalLeaveItAlone) {
  QDialog other;
  other.show();
  EXPECT_TRUE(Shown(wait_.get()));
  other.hide();
  EXPECT_TRUE(Shown(wait_.get()));
}

TEST_F(ModalWatchTest, AModalWindowFromBeforeTheWaitStaysBeneathIt) {
  wait_->hide();
  auto before = Modal();
  before->show();
  wait_->show();  // the wait was started from the dialog: it belongs above it
  EXPECT_TRUE(Shown(wait_.get()));
  before->hide();
  EXPECT_TRUE(Shown(wait_.get()));
}

TEST_F(ModalWatchTest, EndedWatchDoesNotBringTheWindowBack) {
  auto dialog = Modal();
  dialog->show();
  EXPECT_FALSE(Shown(wait_.get()));
  delete watch_;
  dialog->hide();
  EXPECT_FALSE(Shown(wait_.get())) << "a window closed for good came back";
}

}  // namespace
}  // namespace shared
