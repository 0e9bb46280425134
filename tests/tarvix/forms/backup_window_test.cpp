// The patch window with its backup, on a private cluster: a failed update is undone from the
// backup taken before it, -fast goes without, and the backup file is the operator's to choose
// when the temporary folder has no room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>

#include "platform/filesystem.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/libDialogs.h"
#include "support/qt/modal_driver.h"
#include "support/temp_dir.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cSilentBackupHelper.h"
#include "tarvix/engine_fixture.h"
#include "tarvix/forms/fMainPatchExecute.h"
#include "tarvix/forms/uSpeedButtonEx.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

using testsupport::qt::ModalDriver;

const char* const kPackagePassword = "WINDOW0BACKUP0PASSWORD";

std::string MessageText(QWidget* w) {
  auto* dialog = qobject_cast<shared::TfrmMessageDlg*>(w);
  return dialog != nullptr ? dialog->MessageLabel()->text().toStdString() : "<not a message dialog>";
}

// The dialog shows line breaks as single line feeds.
std::string Lf(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

ModalDriver::Handler Answer(std::vector<std::string>& texts) {
  return [&texts](QWidget* w) {
    texts.push_back(MessageText(w));
    QTest::keyClick(w->focusWidget() != nullptr ? w->focusWidget() : w, Qt::Key_Return);
  };
}

// What the backup file dialog offered, and the file typed into it.
struct BackupDialogSeen {
  QStringList filters;
  QString selectedFilter, suffix, folder, file;
  bool parentedByWindow = false;
};

ModalDriver::Handler ChooseBackup(const std::string& typed, BackupDialogSeen& seen, QWidget* window) {
  return [typed, &seen, window](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    seen.filters = dialog->nameFilters();
    seen.selectedFilter = dialog->selectedNameFilter();
    seen.suffix = dialog->defaultSuffix();
    seen.folder = dialog->directory().absolutePath();
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    seen.file = edit->text();
    seen.parentedByWindow = dialog->parentWidget() == window;
    edit->setText(QString::fromStdString(typed));
    static_cast<QDialog*>(dialog)->accept();
  };
}

// Records the two-bar captions and which page showed them.
class BackupWindow : public TfrmPatchExecutor {
 public:
  using TfrmPatchExecutor::TfrmPatchExecutor;
  std::vector<std::string> captions;
  bool progressPageShown = true;
  std::string errorFile;

 protected:
  void ShowCaption(int level, const std::string& caption) override {
    if (level == 0 && !caption.empty()) {
      captions.push_back(caption);
      progressPageShown = progressPageShown && pcDetail->currentWidget() == tsProgress;
    }
    TfrmPatchExecutor::ShowCaption(level, caption);
  }
  std::string ChooseErrorFile() override { return errorFile; }
};

// The temporary folder (and nothing else) has no room for an archive.
std::string noRoomUnder;
std::uint64_t FreeSpace(const std::string& path) {
  if (!noRoomUnder.empty() && path.rfind(noRoomUnder, 0) == 0) return 0;
  return std::uint64_t{1} << 40;
}

class BackupWindowTest : public testing::ServedClusterTest {
 protected:
  void SetUp() override {
    ServedClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shared::InstallQtMessageDlgBackend();
    shared::SetProgramArgs({"tarvix"});
    TfrmPatchExecutor::SetClusterBackup(true);
    noRoomUnder.clear();
  }
  void TearDown() override {
    shared::SetProgramArgs({"tarvix"});
    shared::SetMessageDlgBackend(nullptr);
    noRoomUnder.clear();
    ServedClusterTest::TearDown();
  }

  // A prepared window on the screen for the update, its second directory failing or not.
  std::unique_ptr<BackupWindow> ShownWindow(bool secondFails) {
    std::vector<std::pair<std::string, std::string>> entries{{"Init.ini", InitIni(Cluster().OwnerRole())}};
    for (const auto& file : UpdateFiles(secondFails)) entries.push_back(file);
    patch_ = testing::WriteArchive(dir_, "patch.zip", entries, DeriveArchivePassword(kPackagePassword));
    params_ =
        dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                     Cluster().OwnerRole() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                     "\nPackagePassword=" + kPackagePassword + "\nIsNeedVerify=0\n");
    WaitForOwnerSessions(0);
    auto window = std::make_unique<BackupWindow>(dmMain_, [this](const std::string& name) {
      return platform::fs::ReadFile(name == "Patch" ? patch_ : params_);
    });
    if (!window->Workflow().Prepare(false)) {
      ADD_FAILURE() << window->Workflow().GetLogText();
      return nullptr;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) ADD_FAILURE() << "the window was not shown";
    return window;
  }
  static TSilentBackupHelper& Helper(BackupWindow& window) {
    return dynamic_cast<TSilentBackupHelper&>(window.Workflow().Backup());
  }
  static std::string Log(const TfrmPatchExecutor& window) { return window.memLog->toPlainText().toStdString(); }

  testsupport::TempDir dir_;
  std::string patch_, params_;
  shared::TdmMain dmMain_;
};

TEST_F(BackupWindowTest, FailedUpdateIsUndoneFromTheBackupTakenBeforeIt) {
  const auto before = Cluster().TableChecksums();
  auto window = ShownWindow(true);
  ASSERT_NE(window, nullptr);
  // No room beside the program: the operator is offered another file and types it without
  // its extension.
  noRoomUnder = window->Workflow().TempFolder();
  Helper(*window).BackupObject().SetFreeSpaceQuery(&FreeSpace);
  const std::string chosen = dir_.str() + "/chosen.bkp";

  ModalDriver driver;
  std::vector<std::string> boxes;
  BackupDialogSeen seen;
  driver.Expect(Answer(boxes));
  driver.Expect(Answer(boxes));
  driver.Expect(ChooseBackup(dir_.str() + "/chosen", seen, window.get()));
  driver.Expect(Answer(boxes));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  EXPECT_EQ(seen.filters, (QStringList{"Архіви БД (*.bkp)", "Всі файли (*.*)"}));
  EXPECT_EQ(seen.selectedFilter, "Архіви БД (*.bkp)");
  EXPECT_EQ(seen.suffix, "bkp");
  EXPECT_EQ(seen.file, "UpdateBackup.bkp");
  EXPECT_EQ(seen.folder.toStdString() + "/", window->Workflow().TempFolder());
  EXPECT_TRUE(seen.parentedByWindow);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("Не вистачає місця на диску для створення файлу копії"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[2], Lf("При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії."));

  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_EQ(Helper(*window).FileName(), chosen);
  EXPECT_TRUE(platform::fs::FileExists(chosen));
  EXPECT_NE(Log(*window).find("Підготовано резервну копію БД."), std::string::npos) << Log(*window);
  EXPECT_EQ(window->lblStatus->text().toStdString(),
            "При модифікації виникли помилки!\r\nБазу данних успішно відновлено з резервної копії.");
  EXPECT_NE(std::find(window->captions.begin(), window->captions.end(), "Створення резервної копії; сумарно"),
            window->captions.end());
  EXPECT_NE(std::find(window->captions.begin(), window->captions.end(), "Відновлення з резервної копії; сумарно"),
            window->captions.end());
  EXPECT_TRUE(window->progressPageShown) << "the two bars were not on the screen";

  // The first directory had committed: only the restore took its work away.
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  EXPECT_TRUE(Cluster().AcceptsConnections());

  // Saving the error file copies the backup beside it.
  window->errorFile = dir_.str() + "/support/patch.pdt.out";
  std::filesystem::create_directory(dir_.str() + "/support");
  ASSERT_TRUE(window->SaveErrorFile());
  const std::string copy = dir_.str() + "/support/Backup_" + Cluster().OwnerRole() +
                           QDate::currentDate().toString("dd.MM.yyyy").toStdString() + ".bkp";
  EXPECT_TRUE(platform::fs::FileExists(copy));
  EXPECT_NE(Log(*window).find("Резервна копія БД збережена в " + copy), std::string::npos) << Log(*window);

  // Only the copy outlives the window.
  window.reset();
  EXPECT_FALSE(platform::fs::FileExists(chosen));
  EXPECT_TRUE(platform::fs::FileExists(copy));
}

TEST_F(BackupWindowTest, FastRunMakesNoBackupAndRestoresNothing) {
  shared::SetProgramArgs({"tarvix", "-fast"});
  auto window = ShownWindow(true);
  ASSERT_NE(window, nullptr);
  const std::string backupFile = Helper(*window).FileName();

  ModalDriver driver;
  std::vector<std::string> boxes;
  driver.Expect(Answer(boxes));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  EXPECT_EQ(boxes, std::vector<std::string>{"При модифікації виникли помилки."});
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_NE(Log(*window).find("Резервне копіювання не виконано."), std::string::npos) << Log(*window);
  EXPECT_FALSE(platform::fs::FileExists(backupFile));
  EXPECT_EQ(window->captions, std::vector<std::string>{});
  // The first directory's commit stays: nothing was put back.
  EXPECT_EQ(Version(), "1.0.9.5");
  EXPECT_TRUE(TableExists("made_by_first"));
}

TEST_F(BackupWindowTest, ABackupFileNamedWithAnotherCaseIsRefusedBeforeAnythingChanges) {
  const auto before = Cluster().TableChecksums();
  auto window = ShownWindow(false);
  ASSERT_NE(window, nullptr);
  noRoomUnder = window->Workflow().TempFolder();
  Helper(*window).BackupObject().SetFreeSpaceQuery(&FreeSpace);

  ModalDriver driver;
  std::vector<std::string> boxes;
  BackupDialogSeen seen;
  driver.Expect(Answer(boxes));
  driver.Expect(Answer(boxes));
  driver.Expect(ChooseBackup(dir_.str() + "/x.BKP", seen, window.get()));
  driver.Expect(Answer(boxes));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  ASSERT_EQ(boxes.size(), 3u);
  // The dialog ends every message with a full stop.
  EXPECT_EQ(boxes[2], "Операцію перервано. Розширення файла має бути .bkp.");
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::NotStarted);
  EXPECT_FALSE(platform::fs::FileExists(dir_.str() + "/x.BKP"));
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

}  // namespace
}  // namespace tarvix
