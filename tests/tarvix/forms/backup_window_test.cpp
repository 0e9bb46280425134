// The patch window with its backup, on a private cluster: a failed update is undone from the
// backup taken before it, -fast goes without, and the backup file is the operator's to choose
// when the temporary folder has no room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/filesystem.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/libProgressBars.h"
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

// With TVX_SCREENSHOT_DIR set (scripts/screenshots.sh, under Xvfb) the states are saved as pictures.
void Snapshot(QWidget* w, const std::string& name) {
  const char* folder = std::getenv("TVX_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  QApplication::processEvents();
  w->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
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

// Records the two-bar captions as reported and as shown, which page showed them, and the
// status line; onCaption acts at a step of the backup or the restore.
class BackupWindow : public TfrmPatchExecutor {
 public:
  using TfrmPatchExecutor::TfrmPatchExecutor;
  std::vector<std::string> captions;
  std::vector<std::string> shownLabels;
  std::vector<std::string> statuses;
  bool progressPageShown = true;
  std::string errorFile;
  std::string backupCopy;
  std::string offeredCopy;
  std::function<void(int, const std::string&)> onCaption;

 protected:
  void ShowCaption(int level, const std::string& caption) override {
    if (level == 0 && !caption.empty()) {
      captions.push_back(caption);
      progressPageShown = progressPageShown && pcDetail->currentWidget() == tsProgress;
    }
    TfrmPatchExecutor::ShowCaption(level, caption);
    shownLabels.push_back(progressPanel->lblTotal->text().toStdString());
    if (onCaption) onCaption(level, caption);
  }
  void ShowPosition(int level, int position) override {
    TfrmPatchExecutor::ShowPosition(level, position);
    shownLabels.push_back(progressPanel->lblTotal->text().toStdString());
    shownLabels.push_back(progressPanel->lblDetail->text().toStdString());
  }
  void StatusChanged(const std::string& text) override {
    statuses.push_back(text);
    TfrmPatchExecutor::StatusChanged(text);
  }
  std::string ChooseErrorFile() override { return errorFile; }
  std::string ChooseBackupCopy(const std::string& suggested) override {
    offeredCopy = suggested;
    return backupCopy;
  }
};

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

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
    ResetProjectFactoryForTests();  // one algorithm per run that starts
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
  // No room beside the program: one box, then the operator is offered another file (in the home
  // folder) and types it without its extension.
  noRoomUnder = window->Workflow().TempFolder();
  Helper(*window).BackupObject().SetFreeSpaceQuery(&FreeSpace);
  const std::string chosen = dir_.str() + "/chosen.bkp";

  ModalDriver driver;
  std::vector<std::string> boxes;
  BackupDialogSeen seen;
  driver.Expect(Answer(boxes));
  driver.Expect(ChooseBackup(dir_.str() + "/chosen", seen, window.get()));
  driver.Expect([&](QWidget* w) {
    boxes.push_back(MessageText(w));
    Snapshot(w, "message-dialog-before-the-stop");
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
  });
  driver.Expect(Answer(boxes));  // "Скасувати" while the restore runs
  driver.Expect(Answer(boxes));
  bool restoreCancelTried = false;
  bool runningSnapshot = false;
  window->onCaption = [&](int level, const std::string& caption) {
    if (level == 1 && caption == "Архівація" && !runningSnapshot) {
      runningSnapshot = true;
      Snapshot(window.get(), "patch-window-backup-running");
    }
    if (level == 1 && caption == "Розархівування" && !restoreCancelTried) {
      restoreCancelTried = true;
      QTest::mouseClick(window->btnCancelRun, Qt::LeftButton);
    }
  };
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  EXPECT_EQ(seen.filters, (QStringList{"Архіви БД (*.bkp)", "Всі файли (*.*)"}));
  EXPECT_EQ(seen.selectedFilter, "Архіви БД (*.bkp)");
  EXPECT_EQ(seen.suffix, "bkp");
  EXPECT_EQ(seen.file, "UpdateBackup.bkp");
  EXPECT_EQ(seen.folder, QDir::homePath()) << "not the folder without room";
  EXPECT_TRUE(seen.parentedByWindow);
  ASSERT_EQ(boxes.size(), 4u);
  // One box for the lack of room.
  EXPECT_EQ(boxes[0].rfind("Операцію перервано.", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("Не вистачає місця на диску для створення файлу копії"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("недостатньо місця"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find("Операцію перервано.", 1), std::string::npos) << boxes[0];
  // Asked once before the stop: what goes down, who is cut off, where the backup goes.
  EXPECT_EQ(boxes[1].rfind("Перед оновленням буде створено резервну копію: сервер PostgreSQL буде зупинено", 0), 0u)
      << boxes[1];
  EXPECT_NE(boxes[1].find("будуть недоступні"), std::string::npos) << boxes[1];
  EXPECT_NE(boxes[1].find("у файл " + chosen), std::string::npos) << boxes[1];
  EXPECT_NE(boxes[1].find("дані кластера займають"), std::string::npos) << boxes[1];
  EXPECT_NE(boxes[1].find("Зупинити сервер і продовжити?"), std::string::npos) << boxes[1];
  EXPECT_TRUE(restoreCancelTried);
  EXPECT_EQ(boxes[2].rfind("Відновлення з резервної копії не можна перервати", 0), 0u) << boxes[2];
  EXPECT_EQ(boxes[3].rfind(Lf("При модифікації виникли помилки!\r\nБазу даних успішно відновлено з резервної копії."), 0),
            0u)
      << boxes[3];
  EXPECT_NE(boxes[3].find("База даних на версії " + std::string(kInstalled)), std::string::npos) << boxes[3];

  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_EQ(Helper(*window).FileName(), chosen);
  EXPECT_TRUE(platform::fs::FileExists(chosen));
  EXPECT_NE(Log(*window).find("Підготовлено резервну копію БД."), std::string::npos) << Log(*window);
  EXPECT_EQ(window->lblStatus->text().toStdString().rfind(
                "При модифікації виникли помилки!\r\nБазу даних успішно відновлено з резервної копії.", 0),
            0u);
  // The status line names each stage from its start; every bar has a caption, never "; сумарно".
  for (const char* stage : {"Створення резервної копії…", "Оновлення…", "Відновлення з резервної копії…"})
    EXPECT_TRUE(Contains(window->statuses, stage)) << stage;
  EXPECT_TRUE(Contains(window->captions, "Створення резервної копії; сумарно"));
  for (const std::string& label : window->shownLabels) {
    EXPECT_EQ(label.find("; сумарно"), std::string::npos) << label;
    EXPECT_FALSE(!label.empty() && std::isdigit(static_cast<unsigned char>(label[0]))) << "bare: " << label;
  }
  EXPECT_TRUE(window->progressPageShown) << "the two bars were not on the screen";
  Snapshot(window.get(), "patch-window-restored-summary");

  // The first directory had committed: only the restore took its work away.
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  EXPECT_TRUE(Cluster().AcceptsConnections());

  // Saving the error file saves the error file only.
  window->errorFile = dir_.str() + "/support/patch.pdt.out";
  std::filesystem::create_directory(dir_.str() + "/support");
  ASSERT_TRUE(window->SaveErrorFile());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.str() + "/support"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(Log(*window).find("Резервна копія БД збережена"), std::string::npos) << Log(*window);
  // Keeping the backup is its own choice, its size shown, and the copy is the owner's alone.
  ASSERT_TRUE(window->btnSaveBackup->isVisibleTo(window.get()));
  EXPECT_NE(window->btnSaveBackup->text().toStdString().find(" МБ)"), std::string::npos)
      << window->btnSaveBackup->text().toStdString();
  // The row of the log's buttons shows every caption whole, inside the window.
  QApplication::processEvents();
  for (QPushButton* button : {window->btnSaveLog, window->btnSaveBackup, window->btnExit}) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_GE(button->width(), button->sizeHint().width()) << "the caption is cut";
    EXPECT_LE(button->mapTo(window.get(), QPoint(button->width(), 0)).x(), window->width());
  }
  window->backupCopy = dir_.str() + "/support/kept.bkp";
  QTest::mouseClick(window->btnSaveBackup, Qt::LeftButton);
  ASSERT_TRUE(platform::fs::FileExists(window->backupCopy));
  // The login and the date apart in the name offered.
  EXPECT_EQ(window->offeredCopy, "Backup_" + Cluster().OwnerRole() + "_" + QDate::currentDate().toString("dd.MM.yyyy").toStdString() + ".bkp");
  EXPECT_EQ(std::filesystem::status(window->backupCopy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::file_size(window->backupCopy), std::filesystem::file_size(chosen));
  EXPECT_NE(Log(*window).find("Резервна копія БД збережена в " + window->backupCopy), std::string::npos)
      << Log(*window);

  // Only the copy outlives the window.
  const std::string copy = window->backupCopy;
  window.reset();
  EXPECT_FALSE(platform::fs::FileExists(chosen));
  EXPECT_TRUE(platform::fs::FileExists(copy));
}

// "Ні" before the stop, and "Скасувати" while the backup packs: the run ends before the update,
// with the server running and nothing changed.
// The operator takes the database's own snapshot: the server never stops, the question says
// what goes down, and the failed update is put back from the snapshot.
TEST_F(BackupWindowTest, TheSnapshotChosenInTheWindowPutsTheDatabaseBackWithoutStoppingTheServer) {
  auto admin = Cluster().OpenSuperuser();
  admin->ExecuteOutsideTransaction("alter role " + Cluster().OwnerRole() + " createdb");
  const std::string identifier = Cluster().SystemIdentifier();
  platform::db::Query started(*admin, "select pg_postmaster_start_time()::text");
  started.Execute();
  const std::string startedAt = started.Field(0, 0).AsString();
  admin->Rollback();
  const auto before = Cluster().TableChecksums();
  auto window = ShownWindow(true);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->gbSafetyNet->isHidden()) << "the window offers the choice";
  EXPECT_TRUE(window->rbClusterBackup->isChecked()) << "the cluster backup stays the default";
  EXPECT_FALSE(window->cbKeepFailed->isEnabled()) << "a choice of the snapshot's only";
  window->rbSnapshot->setChecked(true);
  ASSERT_TRUE(window->cbKeepFailed->isEnabled());
  window->cbKeepFailed->setChecked(true);
  QTest::mouseClick(window->btnDetail, Qt::LeftButton);
  EXPECT_TRUE(window->gbSafetyNet->isVisible()) << "the choice is on the details page";
  Snapshot(window.get(), "patch-window-safety-net");

  ModalDriver driver;
  std::vector<std::string> boxes;
  driver.Expect(Answer(boxes));  // the question before the run
  driver.Expect(Answer(boxes));  // the failure
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].rfind("Перед оновленням буде зроблено знімок бази даних", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("інші бази даних сервера працюють як завжди, сервер не зупиняється"), std::string::npos)
      << boxes[0];
  EXPECT_EQ(boxes[1].rfind(Lf("При модифікації виникли помилки!\r\nБазу даних повернуто до знімка"), 0), 0u)
      << boxes[1];
  EXPECT_NE(boxes[1].find("Версія до оновлення: " + std::string(kInstalled)), std::string::npos) << boxes[1];
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_TRUE(window->btnSaveBackup->isHidden()) << "a snapshot is no file to save";
  EXPECT_FALSE(window->gbSafetyNet->isEnabled());
  window.reset();
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  EXPECT_EQ(Cluster().TableChecksums(), before);
  // The same server process all along: it was never stopped.
  auto after = Cluster().OpenSuperuser();
  platform::db::Query q(*after, "select pg_postmaster_start_time()::text, (select count(*) from pg_database where "
                                "datname like 'tvx\\_snap\\_%' or datname like 'tvx\\_failed\\_%')");
  q.Execute();
  EXPECT_EQ(q.Field(0, 0).AsString(), startedAt);
  EXPECT_EQ(q.Field(0, 1).AsInt(), 1) << "the snapshot became the database, the failed one was kept";
  after->Rollback();
  platform::db::Query failed(*after, "select datname from pg_database where datname like 'tvx\\_failed\\_%'");
  failed.Execute();
  const std::string kept = failed.Field(0, 0).AsString();
  after->Rollback();
  after->ExecuteOutsideTransaction("drop database \"" + kept + "\"");
  EXPECT_EQ(Cluster().SystemIdentifier(), identifier);
}

TEST_F(BackupWindowTest, DecliningTheStopOrCancellingTheBackupChangesNothing) {
  const struct {
    const char* name;
    bool cancelInBackup;
    // The detail caption at which the cancel comes.
    const char* cancelAt;
  } cases[] = {{"Ні before the stop", false, ""},
               {"Скасувати while packing", true, "Архівація"},
               {"Скасувати while the archive is checked", true, "Перевірка цілісності"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Cluster().TableChecksums();
    auto window = ShownWindow(false);
    ASSERT_NE(window, nullptr);
    const std::string backupFile = Helper(*window).FileName();
    ModalDriver driver;
    std::string question;
    driver.Expect([&](QWidget* w) {
      question = MessageText(w);
      QTest::keyClick(w->focusWidget(), c.cancelInBackup ? Qt::Key_Return : Qt::Key_Escape);
    });
    bool cancelled = false;
    window->onCaption = [&](int level, const std::string& caption) {
      if (c.cancelInBackup && !cancelled && level == 1 && caption == c.cancelAt) {
        cancelled = true;
        QTest::mouseClick(window->btnCancelRun, Qt::LeftButton);
      }
    };
    QTest::mouseClick(window->btnExecute, Qt::LeftButton);

    EXPECT_EQ(question.rfind("Перед оновленням буде створено резервну копію", 0), 0u) << question;
    EXPECT_EQ(cancelled, c.cancelInBackup);
    EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::NotStarted);
    EXPECT_EQ(Version(), kInstalled);
    EXPECT_EQ(Cluster().TableChecksums(), before);
    EXPECT_TRUE(Cluster().AcceptsConnections());
    EXPECT_FALSE(platform::fs::FileExists(backupFile));
    if (c.cancelInBackup) {
      EXPECT_EQ(window->lblStatus->text().toStdString().rfind("Створення резервної копії скасовано", 0), 0u)
          << window->lblStatus->text().toStdString();
      // No box: a cancel is no fault of the archive.
      EXPECT_EQ(driver.Titles().size(), 1u) << "a box beside the stop question";
      Snapshot(window.get(), std::string("patch-window-backup-cancelled-") + (std::string(c.cancelAt) == "Архівація" ? "packing" : "check"));
    } else {
      // Nothing was done: the window is as ready as before.
      EXPECT_TRUE(window->btnExecute->isEnabled());
      EXPECT_EQ(window->lblStatus->text().toStdString().rfind("Все готово для оновлення", 0), 0u);
    }
    window.reset();
    dmMain_.Session().Disconnect();
  }
}

// Giving up the choice of another file says that no backup will be made and asks whether to go
// on without one; "Ні" leaves everything as it was.
TEST_F(BackupWindowTest, DecliningAnotherBackupFileAsksWhetherToGoOnWithoutOne) {
  auto window = ShownWindow(false);
  ASSERT_NE(window, nullptr);
  noRoomUnder = window->Workflow().TempFolder();
  Helper(*window).BackupObject().SetFreeSpaceQuery(&FreeSpace);
  ModalDriver driver;
  std::vector<std::string> boxes;
  driver.Expect(Answer(boxes));
  driver.Expect([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  driver.Expect([&](QWidget* w) {
    boxes.push_back(MessageText(w));
    QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
  });
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind("Резервну копію не буде створено", 0), 0u) << boxes[1];
  EXPECT_NE(boxes[1].find("Продовжити оновлення без резервної копії?"), std::string::npos) << boxes[1];
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::NotStarted);
  EXPECT_EQ(Version(), kInstalled);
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

  // With -fast the summary says which version the database is left at.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind(Lf("При модифікації виникли помилки.\r\nПомилка в каталозі версії UPD1.1.0.0, файл "
                              "UPD1.1.0.0/001_second.sql, рядок 2: 42P01: relation \"no_such_table\" does not exist\r\nКаталог версії, що не завершився, відкочено повністю. "
                              "База даних залишилась на версії 1.0.9.5.\r\n"),
                           0),
            0u)
      << boxes[0];
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::Failed);
  EXPECT_NE(Log(*window).find("Резервне копіювання не виконано."), std::string::npos) << Log(*window);
  EXPECT_FALSE(platform::fs::FileExists(backupFile));
  EXPECT_EQ(window->captions, std::vector<std::string>{});
  // The first directory's commit stays: nothing was put back.
  EXPECT_EQ(Version(), "1.0.9.5") << Log(*window);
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
  driver.Expect(ChooseBackup(dir_.str() + "/x.BKP", seen, window.get()));
  driver.Expect(Answer(boxes));
  QTest::mouseClick(window->btnExecute, Qt::LeftButton);

  ASSERT_EQ(boxes.size(), 2u);
  // The dialog ends every message with a full stop.
  EXPECT_EQ(boxes[1], "Операцію перервано. Розширення файла має бути .bkp.");
  EXPECT_EQ(window->Workflow().Outcome(), TRunOutcome::NotStarted);
  EXPECT_FALSE(platform::fs::FileExists(dir_.str() + "/x.BKP"));
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_TRUE(Cluster().AcceptsConnections());
}

}  // namespace
}  // namespace tarvix
