#include "shared/forms/uQtTools.h"
#include "support/qt/modal_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"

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
  // Our own dialogs name cancel as Qt's own buttons do.
  QString ours = QStr(StandardButton(TMsgDlgButtonKind::Cancel).caption);
  EXPECT_EQ(after.cancel, StdStr(ours.remove('&')));
  EXPECT_EQ(after.fileNameLabel, "&Ім'я файлу:");
  EXPECT_EQ(after.fileDialogAccept, "&Зберегти");

  QFileDialog dialog(nullptr, QStringLiteral("Збереження файлу помилки"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.show();
  testsupport::qt::SnapshotScreen("file_dialog_ukrainian");
}

// A folder with a file of 2000 bytes written on 13 December 2026 at 10:15, a file whose type
// has a long name, and a subfolder.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadQtTranslations());
    file_ = QString::fromStdString(dir_.write("звіт.log", std::string(2000, 'x')));
    dir_.write("перевірка_звітів_і_закладів.cpp", "int main() {}\n");
    std::filesystem::create_directory(dir_.path() / "архів");
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 13), QTime(10, 15)), QFileDevice::FileModificationTime));
  }

  // The texts of the file list's row named name, once the folder has been read.
  static QStringList Row(QTreeView* tree, const QString& name) {
    QStringList cells;
    testsupport::qt::WaitUntil([&] {
      QAbstractItemModel* model = tree->model();
      for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
        if (model->index(row, 0, tree->rootIndex()).data().toString() != name) continue;
        cells.clear();
        for (int column = 0; column < model->columnCount(tree->rootIndex()); ++column)
          cells << model->index(row, column, tree->rootIndex()).data().toString();
        return !cells.value(3).isEmpty();
      }
      return false;
    });
    return cells;
  }

  testsupport::TempDir dir_;
  QString file_;
};

// The process locale of a service account is C: Qt's own list would say "Folder", "13 Dec 2026"
// and "1.95 KiB" in columns that cut them.
TEST_F(FileDialogTest, ListsDatesSizesAndFoldersInUkrainianInColumnsWideEnough) {
  QFileDialog dialog(nullptr, QStringLiteral("Збереження"), QString::fromStdString(dir_.str()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->isVisible()) << "the list with its columns";

  QStringList headers;
  for (int column = 0; column < 4; ++column) headers << tree->model()->headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"Ім'я", "Розмір", "Тип", "Дата зміни"}));
  const QStringList file = Row(tree, QStringLiteral("звіт.log"));
  const QStringList folder = Row(tree, QStringLiteral("архів"));
  const QStringList source = Row(tree, QStringLiteral("перевірка_звітів_і_закладів.cpp"));
  ASSERT_EQ(file.size(), 4) << file.join('|').toStdString();
  ASSERT_EQ(folder.size(), 4) << folder.join('|').toStdString();
  ASSERT_EQ(source.size(), 4) << source.join('|').toStdString();
  EXPECT_EQ(file[1], QStringLiteral("2,0 КБ"));
  EXPECT_EQ(file[3], QStringLiteral("13.12.26 10:15"));
  EXPECT_EQ(folder[2], QStringLiteral("Тека"));

  // Every text whole in its column (with the margins the style draws it in), and the dialog on
  // its screen.
  const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  EXPECT_TRUE(testsupport::qt::WaitUntil([&] {
    for (const QStringList& row : {file, folder, source}) {
      for (int column = 1; column < 4; ++column) {
        if (tree->header()->sectionSize(column) < tree->fontMetrics().horizontalAdvance(row[column]) + margins)
          return false;
      }
    }
    return true;
  })) << "size "
      << tree->header()->sectionSize(1) << ", type " << tree->header()->sectionSize(2) << ", date "
      << tree->header()->sectionSize(3);
  EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
  testsupport::qt::SnapshotScreen("file_dialog_columns");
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
