#include "tarvix/forms/fMainPatchExecute.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/zip_archive.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/cProgressControler.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libProgressBars.h"
#include "shared/forms/uButtonRow.h"
#include "shared/forms/uGuiThread.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "shared/uByteSize.h"
#include "tarvix/cSilentBackupHelper.h"
#include "tarvix/cUpdatePatchHelpers.h"
#include "tarvix/forms/fConnect.h"
#include "tarvix/forms/uGuiPatchView.h"
#include "tarvix/forms/uProgressHelper.h"
#include "tarvix/forms/uSpeedButtonEx.h"

namespace tarvix {

using shared::Buttons;
using shared::QStr;
using shared::ShowMessageDlg;
using shared::StdStr;
using shared::TMsgDlgButtonKind;
using shared::TMsgDlgKind;
namespace progress = shared::progress;

namespace {

void ErrorBox(const std::string& text) { ShowMessageDlg(text, TMsgDlgKind::Error, Buttons({TMsgDlgButtonKind::OK})); }

bool Confirmed(const std::string& text) {
  return ShowMessageDlg(text, TMsgDlgKind::Confirmation, Buttons({TMsgDlgButtonKind::OK, TMsgDlgButtonKind::Cancel})) ==
         shared::mrOk;
}

// Fills the single %s of a system text.
std::string Format(const std::string& pattern, const std::string& value) {
  std::string text = pattern;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

constexpr const char* kTemporaryErrorFileNote =
    "Цей файл тимчасовий: після виходу з програми його буде видалено. Збережіть його кнопкою \"Зберегти файл "
    "помилки...\"; при виході програма запропонує це зробити.";

bool clusterBackup = true;

constexpr const char* kRestoreNotInterruptible =
    "Відновлення з резервної копії не можна перервати: файли кластера вже замінюються копією, і перерване "
    "відновлення залишило б сервер без цілісних даних. Дочекайтеся його завершення.";

constexpr int kResultSave = 91;
constexpr int kResultExit = 92;
constexpr int kResultCancelRun = 93;

}  // namespace

TfrmPatchExecutor::TfrmPatchExecutor(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource,
                                     QWidget* parent)
    : shared::TfrmTemplatePBOk(parent) {
  setObjectName("frmPatchExecutor");
  SetFooterMode(11);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle("Оновлення програми");
  BuildLayout();

  guiView_ = GuiThreadView(*this);
  workflow_ = std::make_unique<TPatchWorkflow>(dmMain, guiView_.get(), std::move(loadResource));
  if (IPatchVerifier* carried = workflow_->Verifier()) {
    guiVerifier_ = GuiThreadVerifier(*carried);
    workflow_->SetVerifier(guiVerifier_.get());
  }
  const TPatchExecutorParams& params = workflow_->Params();
  setWindowTitle(QStr(params.FormCaption()));
  lblCaption->setText(QStr(TUpdateUtils::ConvertLineBreaks(params.VersionCaption())));
  lblDetail->setText(QStr(TUpdateUtils::ConvertLineBreaks(params.VersionDetail())));
  workflow_->SetInteractiveOpen(
      [&dmMain](bool& cancelled) { return OpenSessionInteractive(dmMain.Session(), cancelled); });
  if (clusterBackup) {
    workflow_->UseSilentBackup([this](const std::string& current) { return ChooseBackupFileOnGui(current); });
  }
  // -fast runs without a net, and windows made without the cluster backup offer none.
  gbSafetyNet->setVisible(clusterBackup && workflow_->GetBackupMode());
  ApplyLayout();
}

void TfrmPatchExecutor::SetClusterBackup(bool on) { clusterBackup = on; }

TfrmPatchExecutor::~TfrmPatchExecutor() {
  if (progress::ProgressActive()) progress::FinishProgress();
  // The workflow removes the temporary folder.
  workflow_.reset();
}

void TfrmPatchExecutor::BuildLayout() {
  QWidget* area = ClientArea();

  pnlTop = new QWidget(area);
  pnlTop->setObjectName("pnlTop");
  lblCaption = new QLabel(pnlTop);
  lblCaption->setObjectName("lblCaption");
  QFont captionFont = lblCaption->font();
  captionFont.setPixelSize(19);
  lblCaption->setFont(captionFont);
  lblCaption->setWordWrap(true);
  lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  btnExecute = new TSpeedButtonEx(pnlTop);
  btnExecute->setObjectName("btnExecute");
  btnExecute->setText("&Виконати");
  connect(btnExecute, &QToolButton::clicked, this, [this] { Execute(); });

  btnDetail = new TSpeedButtonEx(pnlTop);
  btnDetail->setObjectName("btnDetail");
  btnDetail->setText("&Детальніше");
  btnDetail->setCheckable(true);
  shared::FitButtonRowFont({btnExecute, btnDetail});
  connect(btnDetail, &QToolButton::clicked, this, [this] { ApplyLayout(); });

  pnlStatus = new QWidget(area);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setAutoFillBackground(true);
  lblStatus = new QLabel(pnlStatus);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A failed run's summary takes several lines: the strip grows to hold them.
  lblStatus->setWordWrap(true);
  lblStatus->setTextFormat(Qt::PlainText);

  pnlClient = new QWidget(area);
  pnlClient->setObjectName("pnlClient");
  pcDetail = new QStackedWidget(pnlClient);
  pcDetail->setObjectName("pcDetail");
  const auto pageLayout = [](QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 4, 8, 4);
    return layout;
  };

  tsInfo = new QWidget;
  tsInfo->setObjectName("tsInfo");
  pnlDetail = new QWidget(tsInfo);
  pageLayout(tsInfo)->addWidget(pnlDetail);
  lblDetail = new QLabel(pnlDetail);
  lblDetail->setObjectName("lblDetail");
  lblDetail->setWordWrap(true);
  lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* detailLayout = new QVBoxLayout(pnlDetail);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(lblDetail);
  gbSafetyNet = new QGroupBox("Страховка оновлення", pnlDetail);
  gbSafetyNet->setObjectName("gbSafetyNet");
  auto* netLayout = new QVBoxLayout(gbSafetyNet);
  rbClusterBackup = new QRadioButton("Резервна копія кластера", gbSafetyNet);
  rbClusterBackup->setObjectName("rbClusterBackup");
  rbSnapshot = new QRadioButton("Знімок бази даних", gbSafetyNet);
  rbSnapshot->setObjectName("rbSnapshot");
  // A radio button does not wrap: what the chosen net costs is said below, in a label that does.
  lblSafetyNet = new QLabel(gbSafetyNet);
  lblSafetyNet->setObjectName("lblSafetyNet");
  lblSafetyNet->setWordWrap(true);
  netLayout->addWidget(rbClusterBackup);
  netLayout->addWidget(rbSnapshot);
  netLayout->addWidget(lblSafetyNet);
  cbKeepSnapshot = new QCheckBox("Залишити знімок і після успішного оновлення", gbSafetyNet);
  cbKeepSnapshot->setObjectName("cbKeepSnapshot");
  cbKeepFailed = new QCheckBox("Залишити базу даних невдалого оновлення під іншим іменем", gbSafetyNet);
  cbKeepFailed->setObjectName("cbKeepFailed");
  for (QCheckBox* option : {cbKeepSnapshot, cbKeepFailed}) {
    option->setEnabled(false);
    netLayout->addWidget(option);
  }
  connect(rbSnapshot, &QRadioButton::toggled, this, [this](bool on) {
    cbKeepSnapshot->setEnabled(on);
    cbKeepFailed->setEnabled(on);
    lblSafetyNet->setText(on ? "До кінця оновлення недоступна лише ця база даних; інші бази даних і сервер працюють "
                               "як завжди. Після невдачі базу даних замінює її знімок."
                             : "Сервер зупиняється на час копіювання і до кінця оновлення працює лише для програми "
                               "оновлення. Після невдачі повертається весь кластер, усі його бази даних.");
  });
  rbSnapshot->setChecked(true);
  rbClusterBackup->setChecked(true);
  detailLayout->addWidget(gbSafetyNet);
  detailLayout->addStretch();
  pcDetail->addWidget(tsInfo);

  tsProgress = new QWidget;
  tsProgress->setObjectName("tsProgress");
  gbProgress = new QGroupBox("Прогрес виконання", tsProgress);
  gbProgress->setObjectName("gbProgress");
  pageLayout(tsProgress)->addWidget(gbProgress);
  auto* progressLayout = new QVBoxLayout(gbProgress);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressPanel = new shared::TfrmProgress(gbProgress);
  progressPanel->setWindowFlags(Qt::Widget);
  progressLayout->addWidget(progressPanel);
  progressLayout->addStretch();
  const int barWidth = kWidth - 16 - 2 * progressPanel->prgbTotal->x() - 5;
  progressPanel->pnlGauges->setFixedWidth(barWidth + 10);
  progressPanel->prgbTotal->setFixedWidth(barWidth);
  progressPanel->prgbDetail->setFixedWidth(barWidth);
  progressPanel->lblTotal->setFixedWidth(barWidth);
  progressPanel->lblDetail->setFixedWidth(barWidth);
  progressPanel->lblTotal->setText("Прогрес загалом");
  progressPanel->lblDetail->setText("Підготування до модифікації");
  // The panel's own button, below the bars, is the run's cancel control.
  btnCancelRun = progressPanel->btnCancel;
  btnCancelRun->setObjectName("btnCancelRun");
  btnCancelRun->setText("&Скасувати");
  btnCancelRun->setDefault(false);
  btnCancelRun->hide();
  progressPanel->pnlGauges->setFixedHeight(progressPanel->prgbTotal->geometry().bottom() + 40);
  btnCancelRun->setGeometry(progressPanel->pnlGauges->width() - 5 - 100,
                            progressPanel->prgbTotal->geometry().bottom() + 8, 100, 26);
  progressPanel->setMinimumHeight(progressPanel->pnlGauges->geometry().bottom() + 5);
  connect(btnCancelRun, &QPushButton::clicked, this, [this] { CancelRun(); });
  pcDetail->addWidget(tsProgress);

  tsLog = new QWidget;
  tsLog->setObjectName("tsLog");
  gbLog = new QGroupBox("Результат виконання", tsLog);
  gbLog->setObjectName("gbLog");
  pageLayout(tsLog)->addWidget(gbLog);
  auto* logLayout = new QVBoxLayout(gbLog);
  memLog = new QPlainTextEdit(gbLog);
  memLog->setObjectName("memLog");
  memLog->setReadOnly(true);
  // A path has no blanks to break at; it still wraps, so that the hint is read whole.
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  logLayout->addWidget(memLog, 1);
  pnlLogTools = new QWidget(gbLog);
  pnlLogTools->setObjectName("pnlLogTools");
  auto* tools = new QHBoxLayout(pnlLogTools);
  tools->setContentsMargins(0, 0, 0, 0);
  btnSaveLog = new QPushButton("&Зберегти файл помилки...", pnlLogTools);
  btnSaveLog->setObjectName("btnSaveLog");
  btnSaveBackup = new QPushButton(pnlLogTools);
  btnSaveBackup->setObjectName("btnSaveBackup");
  btnSaveBackup->hide();
  btnSendLogFile = new QPushButton("Надіслати до технічної підтримки", pnlLogTools);
  btnSendLogFile->setObjectName("btnSendLogFile");
  btnSendLogFile->hide();
  btnExit = new QPushButton("Ви&хід", pnlLogTools);
  btnExit->setObjectName("btnExit");
  tools->addWidget(btnSaveLog);
  tools->addWidget(btnSaveBackup);
  tools->addWidget(btnSendLogFile);
  tools->addStretch();
  tools->addWidget(btnExit);
  logLayout->addWidget(pnlLogTools);
  pcDetail->addWidget(tsLog);
  connect(btnSaveLog, &QPushButton::clicked, this, [this] {
    if (SaveErrorFile()) errorFileSaved_ = true;
  });
  connect(btnSaveBackup, &QPushButton::clicked, this, [this] { SaveBackupCopy(); });
  connect(btnSendLogFile, &QPushButton::clicked, this, [this] { SendLogFile(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { close(); });

  pcDetail->setCurrentWidget(tsInfo);
}

int TfrmPatchExecutor::StatusHeight(int width) const {
  return std::max(kStatusHeight, lblStatus->heightForWidth(width - 16) + 4);
}

void TfrmPatchExecutor::Relayout() {
  const int w = width();
  const int topHeight = kTopHeight - kStatusHeight;
  const int statusHeight = StatusHeight(w);
  pnlTop->setGeometry(0, 0, w, topHeight);
  lblCaption->setGeometry(8, 4, w - 105 - 8, topHeight - 8);
  btnExecute->setGeometry(w - 89, 7, 81, 24);
  btnDetail->setGeometry(w - 89, 36, 81, 24);
  if (btnDetail->isChecked()) {
    pnlClient->setGeometry(0, topHeight, w, std::max(0, height() - topHeight));
    pcDetail->setGeometry(0, 0, w, std::max(0, pnlClient->height() - statusHeight));
    // The strip sits at the bottom of the page area.
    pnlStatus->setGeometry(0, height() - statusHeight, w, statusHeight);
  } else {
    pnlStatus->setGeometry(0, topHeight, w, statusHeight);
  }
  lblStatus->setGeometry(8, 0, w - 16, statusHeight);
  pnlStatus->raise();
}

void TfrmPatchExecutor::ApplyLayout() {
  const bool details = btnDetail->isChecked();
  const int topHeight = kTopHeight - kStatusHeight;
  const int statusHeight = StatusHeight(width() > 0 ? std::max(width(), kWidth) : kWidth);
  // The screen the window opens on bounds it: at a large scale factor the details would
  // otherwise open below the screen's edge.
  QRect available(0, 0, 1 << 15, 1 << 15);
  if (const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen())
    available = on->availableGeometry();
  // Until a window manager has framed the window its frame is not known (and a platform may
  // report a thinner one): room is kept for a whole frame and title bar.
  const int frameHeight = isVisible() ? frameGeometry().height() - height() : 0;
  const int room = std::min(available.height() - frameHeight, shared::ScreenRoom(this).height());
  const int maxHeight = std::max(topHeight + statusHeight, room);
  if (details) {
    // A height the operator gave the details stays.
    const int kept = pnlClient->isHidden() ? 0 : height();
    pnlClient->show();
    // The pages' buttons are never cut: the backup's button names its size. The row of the log's
    // buttons is asked directly: a button shown or renamed a moment ago has not reached the
    // pages' size hints yet.
    int pagesWidth = pcDetail->minimumSizeHint().width();
    if (QLayout* row = pnlLogTools->layout(); row != nullptr && pnlLogTools->isVisible()) {
      row->invalidate();
      pagesWidth = std::max(pagesWidth, row->minimumSize().width() + width() - pnlLogTools->width());
    }
    const int minWidth = std::min(std::max(kWidth, pagesWidth), shared::ScreenRoom(this).width());
    // The log grows with the run: the window may be resized while the details are shown.
    const int minClient = std::min(kClientHeight, std::max(120, maxHeight - topHeight));
    setMinimumSize(minWidth, topHeight + std::min(minClient, 160));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int wanted = topHeight + std::max(kClientHeight, kClientHeight - kStatusHeight + statusHeight);
    resize(std::max(width(), minWidth), std::min(std::max(wanted, kept), maxHeight));
  } else {
    pnlClient->hide();
    setFixedSize(kWidth, topHeight + statusHeight);
  }
  KeepOnScreen();
  Relayout();
}

void TfrmPatchExecutor::KeepOnScreen() {
  if (!isVisible()) return;
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (on == nullptr) return;
  const QRect available = on->availableGeometry();
  const QRect frame = frameGeometry();
  const int frameExtraH = frameGeometry().height() - geometry().height();
  const int frameExtraW = frameGeometry().width() - geometry().width();
  int x = frame.x();
  int y = frame.y();
  const int fullW = width() + frameExtraW;
  const int fullH = height() + frameExtraH;
  if (x + fullW > available.right() + 1) x = available.right() + 1 - fullW;
  if (y + fullH > available.bottom() + 1) y = available.bottom() + 1 - fullH;
  x = std::max(x, available.x());
  y = std::max(y, available.y());
  if (x != frame.x() || y != frame.y()) move(x, y);
}

void TfrmPatchExecutor::resizeEvent(QResizeEvent* event) {
  shared::TfrmTemplatePBOk::resizeEvent(event);
  Relayout();
}

void TfrmPatchExecutor::showEvent(QShowEvent* event) {
  shared::TfrmTemplatePBOk::showEvent(event);
  ApplyLayout();
}

// --- the run ---

void TfrmPatchExecutor::Execute() {
  if (running_) return;
  running_ = true;
  ran_ = true;
  std::string raised;
  try {
    if (!gbSafetyNet->isHidden()) {
      // The operator's choice; the question before the run names what goes down with it.
      const bool snapshot = rbSnapshot->isChecked();
      if (snapshot) {
        workflow_->UseSnapshot(cbKeepSnapshot->isChecked(), cbKeepFailed->isChecked());
      } else if (workflow_->Backup().IsSnapshot()) {
        workflow_->UseSilentBackup([this](const std::string& current) { return ChooseBackupFileOnGui(current); });
      }
    }
    gbSafetyNet->setEnabled(false);
    // The update runs off this thread, so that the window paints and answers (the cancel
    // included) while a statement runs; the window waits for it in an event loop of its own,
    // as a modal dialog does. What the run shows comes back here through the view.
    QEventLoop waiting;
    std::thread run([this, &raised, &waiting] {
      try {
        workflow_->Execute();
      } catch (const std::exception& e) {
        raised = e.what();
      } catch (...) {
        raised = "Невідома помилка.";
      }
      QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    run.join();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  running_ = false;
  btnCancelRun->hide();
  const TRunOutcome outcome = workflow_->Outcome();
  // Nothing changed: the window is as ready as before (unless the checks refused the data).
  if (outcome == TRunOutcome::NotStarted && raised.empty()) ran_ = false;
  gbSafetyNet->setEnabled(!ran_);
  btnExecute->setEnabled(!ran_ && !workflow_->RefusedByChecks() && outcome != TRunOutcome::Failed &&
                         outcome != TRunOutcome::Succeeded);
  // The archive the hint names lives in the temporary folder, which goes with the window.
  if (workflow_->HasErrors() && !errorFileSaved_) workflow_->AddLogLine(kTemporaryErrorFileNote);
  UpdateBackupButton();
  if (!raised.empty()) {
    // The run has ended (and logged the text); the report is the program's error dialog.
    shared::ShowErrorDialog(shared::ApplicationTitle(), raised, "");
  }
  if (successEnded_ || closePending_ || terminated_ || shared::TerminationRequested()) close();
}

void TfrmPatchExecutor::CancelRun() {
  if (!running_) return;
  if (workflow_->Stage() == TRunStage::Restore) {
    ShowMessageDlg(kRestoreNotInterruptible, TMsgDlgKind::Warning, Buttons({TMsgDlgButtonKind::OK}));
    return;
  }
  if (workflow_->RequestCancel()) {
    btnCancelRun->setEnabled(false);
    btnCancelRun->setText("Скасування...");
  }
}

void TfrmPatchExecutor::UpdateBackupButton() {
  const std::string file = BackupFile();
  const bool available = workflow_->BackupMade() && !file.empty() && platform::fs::FileExists(file);
  btnSaveBackup->setVisible(available);
  if (!available) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  btnSaveBackup->setText(QStr("Зберегти &резервну копію (" + shared::FormatByteSize(ec ? 0 : size) + ")..."));
  if (btnDetail->isChecked()) ApplyLayout();
}

std::string TfrmPatchExecutor::BackupFile() {
  auto* helper = dynamic_cast<TSilentBackupHelper*>(&workflow_->Backup());
  return helper != nullptr ? helper->FileName() : std::string();
}

void TfrmPatchExecutor::BindProgress() {
  progress::StartProgress(progressPanel->prgbTotal, progressPanel->prgbDetail, progressPanel->lblTotal,
                          progressPanel->lblDetail, nullptr, "", "");
}

void TfrmPatchExecutor::ShowRange(int low, int high, int level, int position) {
  if (!progress::ProgressActive()) BindProgress();
  if (level == 0) progress::SetTotalRange(low, high, position);
  if (level == 1) progress::SetDetailRange(low, high, position);
}

void TfrmPatchExecutor::ShowStep(const std::string& caption, int value, int level) {
  if (!progress::ProgressActive()) BindProgress();
  // The archive separates folders with "\\"; an operator reads "/".
  std::string shown = caption;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  if (level == 0) progress::SetTotalText(shown, value);
  if (level == 1) progress::SetDetailText(shown, value);
}

std::string TfrmPatchExecutor::StageCaption(const std::string& caption) {
  // The backup names its overall bar "…; сумарно": the stage's name says it better.
  static const std::string kSummed = "; сумарно";
  if (caption.size() >= kSummed.size() &&
      caption.compare(caption.size() - kSummed.size(), kSummed.size(), kSummed) == 0)
    return caption.substr(0, caption.size() - kSummed.size());
  return caption;
}

void TfrmPatchExecutor::ShowCaption(int level, const std::string& caption) {
  if (!progress::ProgressActive()) BindProgress();
  // A bar never stands without a caption: an empty one keeps the stage's.
  if (caption.empty()) return;
  if (level == 0) progress::SetTotalCaption(StageCaption(caption));
  if (level == 1) progress::SetDetailCaption(caption);
}

void TfrmPatchExecutor::ShowPosition(int level, int position) {
  if (!progress::ProgressActive()) BindProgress();
  if (level == 0) progress::SetTotalPosition(position);
  if (level == 1) progress::SetDetailPosition(position);
}

void TfrmPatchExecutor::StatusChanged(const std::string& text) {
  const int before = StatusHeight(width());
  lblStatus->setText(QStr(text));
  if (StatusHeight(width()) != before) ApplyLayout();
}

namespace {
// The newest line in view: the end of a run says what to do next there.
void ShowLogEnd(QPlainTextEdit* log) {
  log->moveCursor(QTextCursor::End);
  log->ensureCursorVisible();
}
}  // namespace

void TfrmPatchExecutor::LogLineAdded(const std::string& line) {
  memLog->appendPlainText(QStr(line));
  ShowLogEnd(memLog);
}

void TfrmPatchExecutor::ExecuteEnabled(bool enabled) { btnExecute->setEnabled(enabled && !ran_); }

bool TfrmPatchExecutor::ConfirmServerStop(const std::string& text) {
  return ShowMessageDlg(text, TMsgDlgKind::Confirmation, Buttons({TMsgDlgButtonKind::Yes, TMsgDlgButtonKind::No})) ==
         shared::mrYes;
}

void TfrmPatchExecutor::StageStarted(TRunStage stage) {
  // Every moment of a stage has its captions, before the stage reports anything itself.
  std::string total = "Оновлення";
  std::string detail = "Файл";
  const bool snapshot = workflow_->Backup().IsSnapshot();
  if (stage == TRunStage::Backup) {
    total = snapshot ? "Створення знімка бази даних" : "Створення резервної копії";
    detail = "Підготовка";
  } else if (stage == TRunStage::Restore) {
    total = snapshot ? "Повернення знімка бази даних" : "Відновлення з резервної копії";
    detail = "Підготовка до відновлення";
  }
  progress::StartProgress(progressPanel->prgbTotal, progressPanel->prgbDetail, progressPanel->lblTotal,
                          progressPanel->lblDetail, nullptr, total, detail);
  // The progress opens by itself: nobody has to find it behind "Детальніше".
  if (!btnDetail->isChecked()) {
    btnDetail->setChecked(true);
    ApplyLayout();
  }
  pcDetail->setCurrentWidget(tsProgress);
  btnExecute->setEnabled(false);
  btnCancelRun->setText("&Скасувати");
  btnCancelRun->setToolTip(stage == TRunStage::Restore ? QStr(kRestoreNotInterruptible) : QString());
  btnCancelRun->setEnabled(!workflow_->CancelledByOperator() || stage == TRunStage::Restore);
  btnCancelRun->show();
  progressPanel->Animate->Play();
  progressPanel->setVisible(true);
}

void TfrmPatchExecutor::StageFinished() {
  progressPanel->Animate->Stop();
  pcDetail->setCurrentWidget(tsLog);
  ShowLogEnd(memLog);
}

void TfrmPatchExecutor::SuccessEnd() {
  successEnded_ = true;
  hide();
}

void TfrmPatchExecutor::ErrorEnd() {
  btnDetail->setChecked(true);
  ApplyLayout();
  btnDetail->setEnabled(false);
  // The layout has just changed the log's height.
  ShowLogEnd(memLog);
}

// --- closing ---

bool TfrmPatchExecutor::MayClose() {
  if (!workflow_->HasErrors() || errorFileSaved_) return true;
  // Escape presses "Скасувати": back to the window.
  const shared::TMsgBtnInfoArray buttons{
      {0, "&Зберегти", 0x50, kResultSave}, {0, "&Вихід", 0x44, kResultExit}, {0, "&Скасувати", 0x43, shared::mrCancel}};
  const int answer = shared::ShowMessageDlgEx(
      "Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми журнал виконання модифікації буде "
      "видалено, тому\r\nрекомендується зберегти файл помилки зараз.",
      TMsgDlgKind::Confirmation, buttons);
  if (answer == kResultSave) {
    if (!SaveErrorFile()) return false;
    errorFileSaved_ = true;
    return true;
  }
  return answer == kResultExit;
}

bool TfrmPatchExecutor::AskCancelOnClose() {
  if (workflow_->Stage() == TRunStage::Restore) {
    ShowMessageDlg(kRestoreNotInterruptible, TMsgDlgKind::Warning, Buttons({TMsgDlgButtonKind::OK}));
    return false;
  }
  // Between the stages and at the run's end there is nothing left to cancel: it closes after.
  if (workflow_->CancelledByOperator() || workflow_->Stage() == TRunStage::None) return true;
  // Escape presses "Продовжити" (the No result): back to the window, the run goes on.
  const shared::TMsgBtnInfoArray buttons{{0, "&Скасувати оновлення", 0x43, kResultCancelRun},
                                         {0, "&Продовжити", 0x47, shared::mrNo}};
  const int answer = shared::ShowMessageDlgEx(
      "Оновлення ще виконується. Скасувати його?\r\nПід час резервного копіювання оновлення не почнеться, а сервер "
      "буде запущено знову; під час оновлення каталог версії, що виконується, буде відкочено.",
      TMsgDlgKind::Confirmation, buttons);
  if (answer != kResultCancelRun || !running_) return false;
  CancelRun();
  return true;
}

void TfrmPatchExecutor::closeEvent(QCloseEvent* event) {
  if (running_) {
    // Closed once the run has ended, and then through the closing test.
    if (terminated_ || shared::TerminationRequested() || AskCancelOnClose()) closePending_ = true;
    event->ignore();
    return;
  }
  closePending_ = false;
  bool mayClose = terminated_ || shared::TerminationRequested() || MayClose();
  // A signal that came while the closing question waited closes without its answer (the close
  // it asks for meanwhile is this one).
  mayClose = mayClose || terminated_;
  if (!mayClose) {
    event->ignore();
    return;
  }
  event->accept();
  QDialog::done(QDialog::Rejected);
}

void TfrmPatchExecutor::reject() { close(); }

void TfrmPatchExecutor::Terminate() {
  terminated_ = true;
  // A box open on top of the window (the closing question, the save dialog, a message of the
  // run) would wait for an answer that never comes.
  for (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != this;
       box = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(box)) {
      dialog->reject();
    } else {
      box->close();
    }
    if (QApplication::activeModalWidget() == box) break;
  }
  // A running update ends through its error end first and then closes the window.
  if (!running_) close();
}

void TfrmPatchExecutor::SendLogFile() {
  ShowMessageDlg("Надсилання до технічної підтримки не передбачено; файл не надіслано.", TMsgDlgKind::Information,
                 Buttons({TMsgDlgButtonKind::OK}));
}

// --- the error file ---

std::string TfrmPatchExecutor::ChooseErrorFile() {
  QFileDialog dialog(this, "Збереження файлу помилки", QStr(platform::fs::ProgramFolder()));
  dialog.setObjectName("dlgSaveErrorFile");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The target is checked (and an existing file asked about) afterwards, with the system's texts.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  // The error file is a ZIP archive: offered as one, dated like the backup copy.
  dialog.selectFile(QStr("patch_errors_" + StdStr(QDate::currentDate().toString("dd.MM.yyyy")) + ".zip"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return StdStr(dialog.selectedFiles().first());
}

std::string TfrmPatchExecutor::ChooseBackupFile(const std::string& current) {
  namespace fs = std::filesystem;
  const fs::path path(current);
  // Parented by the window, so that it is never hidden behind it. It opens in the operator's
  // home folder: the folder offered before is the one that lacks room.
  QFileDialog dialog(this, "Файл резервної копії", QDir::homePath());
  dialog.setObjectName("dlgSaveBackupFile");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOptions(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({"Архіви БД (*.bkp)", "Всі файли (*.*)"});
  dialog.selectNameFilter("Архіви БД (*.bkp)");
  dialog.setDefaultSuffix("bkp");
  dialog.selectFile(QStr(path.filename().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return StdStr(dialog.selectedFiles().first());
}

std::string TfrmPatchExecutor::ChooseBackupFileOnGui(const std::string& current) {
  return shared::RunOnGuiThread(std::function<std::string()>([&] { return ChooseBackupFile(current); }));
}

std::uintmax_t TfrmPatchExecutor::AvailableSpace(const std::string& folder) {
  namespace fs = std::filesystem;
  // The nearest folder that exists is on the target's drive.
  fs::path probe(folder);
  std::error_code ec;
  while (!probe.empty() && !fs::exists(probe, ec)) probe = probe.parent_path();
  const fs::space_info space = fs::space(probe.empty() ? fs::path("/") : probe, ec);
  return ec ? 0 : space.available;
}

bool TfrmPatchExecutor::SaveErrorFile() {
  const std::string target = ChooseErrorFile();
  if (target.empty()) return false;
  namespace fs = std::filesystem;
  const fs::path targetPath(target);
  const std::string folder = targetPath.parent_path().string();

  if (AvailableSpace(folder) / 1024 == 0) {
    ErrorBox("Диск заповнено або він захищений від запису.");
    return false;
  }
  if (!platform::fs::FolderExists(folder)) {
    if (!Confirmed(Format("Директорія %s не існує.\r\nСтворити директорію?", folder))) return false;
    try {
      platform::fs::CreateFolder(folder);
    } catch (const std::exception&) {
      ErrorBox("Неможливо створити директорію.");
      return false;
    }
  }
  if (platform::fs::FileExists(target) && !Confirmed(Format("Файл %s вже існує.\r\nБажаєте перезаписати?", target))) {
    return false;
  }
  {
    std::ofstream probeFile(target, std::ios::binary | std::ios::trunc);
    if (!probeFile) {
      ErrorBox(Format("Неможливо створити або редагувати файл %s.", target));
      return false;
    }
  }
  platform::fs::RemoveFile(target);

  // The error file alone: the backup holds the whole cluster (password verifiers included) and
  // is kept only by its own choice, "Зберегти резервну копію".
  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Збереження файлу помилки...");
  try {
    workflow_->WriteErrorArchiveTo(target, true);
  } catch (const std::exception&) {
    TProgressHelper::HideWait();
    const std::string text = Format("Помилка збереження файлу помилки!\r\nФайл помилки %s не збережено.", target);
    ErrorBox(text);
    workflow_->AddLogLine(text);
    return false;
  }
  workflow_->AddLogLine(Format("Файл помилки збережено в %s", target));
  workflow_->AddLogLine("Для подолання проблеми передайте файл " + target + " до технічної підтримки.");
  return true;
}

std::string TfrmPatchExecutor::ChooseBackupCopy(const std::string& suggested) {
  QFileDialog dialog(this, "Збереження резервної копії", QDir::homePath());
  dialog.setObjectName("dlgSaveBackupCopy");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({"Архіви БД (*.bkp)", "Всі файли (*.*)"});
  dialog.setDefaultSuffix("bkp");
  dialog.selectFile(QStr(suggested));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return StdStr(dialog.selectedFiles().first());
}

bool TfrmPatchExecutor::SaveBackupCopy() {
  const std::string source = BackupFile();
  if (source.empty() || !platform::fs::FileExists(source)) return false;
  const std::string target = ChooseBackupCopy("Backup_" + workflow_->Params().SchemeLogin() + "_" +
                                              StdStr(QDate::currentDate().toString("dd.MM.yyyy")) + ".bkp");
  if (target.empty()) return false;
  if (platform::fs::FileExists(target) && !Confirmed(Format("Файл %s вже існує.\r\nБажаєте перезаписати?", target))) {
    return false;
  }
  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Збереження архівної копії...");
  // The archive is the owner's only (0600) and the copy keeps its mode from its first byte,
  // written under a temporary name, flushed, renamed.
  std::string failure;
  try {
    platform::fs::CopyFile(source, target, true);
  } catch (const platform::fs::Error& e) {
    failure = e.what();
  }
  TProgressHelper::HideWait();
  if (!failure.empty()) {
    const std::string text = "Резервну копію не збережено в " + target + ": " + failure + ".";
    ErrorBox(text);
    workflow_->AddLogLine(text);
    return false;
  }
  workflow_->AddLogLine(Format("Резервна копія БД збережена в %s", target) +
                        " (доступна лише власнику: вона містить усі дані кластера).");
  return true;
}

// --- the window start ---

TPatchWindowSignals::TPatchWindowSignals() {
  watcher_ = std::make_unique<platform::process::SignalWatcher>([this](int) {
    received_ = true;
    std::lock_guard lock(mutex_);
    if (session_ != nullptr) session_->Break();
    if (window_ != nullptr) {
      TfrmPatchExecutor* window = window_;
      QMetaObject::invokeMethod(
          window, [window] { window->Terminate(); }, Qt::QueuedConnection);
    } else if (QCoreApplication* application = QCoreApplication::instance()) {
      // No window yet (or any more): a box of the start waits for nobody. It is put away as
      // Escape would, and the start goes on as after that answer; later boxes go to the console.
      QMetaObject::invokeMethod(
          application,
          [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
              if (auto* box = qobject_cast<QDialog*>(widget); box != nullptr && box->isVisible() && box->isModal())
                box->reject();
          },
          Qt::QueuedConnection);
    }
  });
}

TPatchWindowSignals::~TPatchWindowSignals() { watcher_.reset(); }

void TPatchWindowSignals::Bind(platform::db::Session* session, TfrmPatchExecutor* window) {
  std::lock_guard lock(mutex_);
  session_ = session;
  window_ = window;
}

namespace {

// Once the program is told to end nobody answers a box: messages go to standard error and
// questions take their unattended answer, as in a console run.
class TUnattendedAfterSignal final : public shared::IMessageDlgBackend {
 public:
  explicit TUnattendedAfterSignal(const TPatchWindowSignals& interrupts) : interrupts_(interrupts) {}
  void SetWindows(shared::IMessageDlgBackend* windows) { windows_ = windows; }

  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const shared::TMsgBtnInfoArray& buttons,
                           const std::string& caption) override {
    return Current().ShowMessage(text, kind, buttons, caption);
  }
  void ShowMemo(const std::string& caption, const std::string& text) override { Current().ShowMemo(caption, text); }
  void ShowError(const std::string& caption, const std::string& message, const std::string& details) override {
    Current().ShowError(caption, message, details);
  }

 private:
  shared::IMessageDlgBackend& Current() { return interrupts_.Received() || windows_ == nullptr ? console_ : *windows_; }

  const TPatchWindowSignals& interrupts_;
  shared::IMessageDlgBackend* windows_ = nullptr;
  shared::TConsoleMessageDlg console_{std::cerr, std::cin, false};
};

void WriteError(const std::string& text) { std::cerr << platform::encoding::ToConsole(text) << std::endl; }

// The temporary folder goes with the window; a run's error archive outlives it beside it.
void KeepErrorArchive(TfrmPatchExecutor& window) {
  if (window.ErrorFileSaved() || !window.Workflow().HasErrorArchive()) return;
  const std::string kept = platform::fs::TempRoot() + "/tarvix-errors-" + TUpdateUtils::NewGuidString() + ".zip";
  try {
    window.Workflow().WriteErrorArchiveTo(kept, false);
    WriteError("Файл помилок збережено в " + kept);
  } catch (const std::exception& e) {
    WriteError("Файл помилок втрачено: " + std::string(e.what()));
  }
}

// An error raised while the window prepares: nothing has been changed, so the update could
// not start. The Ukrainian reason leads; the library's own words follow as the detail.
int CouldNotStart(const std::exception& error) {
  TProgressHelper::HideWait();
  std::string reason = "Виконання оновлення неможливе.\r\n";
  if (dynamic_cast<const shared::EAssertionFailed*>(&error) != nullptr) {
    // The package checks refuse in the operator's words already.
    reason += error.what();
    shared::ShowErrorDialog(shared::ApplicationTitle(), reason, error.what());
    return 2;
  }
  if (dynamic_cast<const platform::zip::Error*>(&error) != nullptr) {
    reason += "Пакет оновлення, який містить програма, пошкоджено або його неможливо прочитати.";
  } else if (dynamic_cast<const platform::fs::Error*>(&error) != nullptr) {
    reason += "Не вдалося підготувати тимчасові файли оновлення.";
  } else {
    reason += "Під час підготовки виникла помилка.";
  }
  shared::ShowErrorDialog(shared::ApplicationTitle(), reason + "\r\n\r\n" + error.what(), error.what());
  return 2;
}

}  // namespace

int RunPatchWindow(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource,
                   TPatchWindowSignals* interrupts) {
  std::unique_ptr<shared::IMessageDlgBackend> windowBoxes;
  struct RestoreBoxes {
    std::unique_ptr<shared::IMessageDlgBackend>* boxes;
    ~RestoreBoxes() {
      if (*boxes) shared::SetMessageDlgBackend(std::move(*boxes));
    }
  } restoreBoxes{&windowBoxes};
  if (interrupts != nullptr) {
    auto unattended = std::make_unique<TUnattendedAfterSignal>(*interrupts);
    TUnattendedAfterSignal* installed = unattended.get();
    windowBoxes = shared::SetMessageDlgBackend(std::move(unattended));
    installed->SetWindows(windowBoxes.get());
  }
  const auto interrupted = [interrupts] { return interrupts != nullptr && interrupts->Received(); };

  const std::string key = "HKEY_LOCAL_MACHINE\\" + TPatchWorkflow::ServerRegistryKey();
  if (!platform::registry::ReadValue(key, "PATH").has_value()) {
    ErrorBox("Встановлення патчу можливе лише на комп'ютері зі встановленою БД \"ОМБРІТ\".");
    return 2;
  }
  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Підготовка до запуску...");
  std::unique_ptr<TfrmPatchExecutor> windowHolder;
  try {
    windowHolder = std::make_unique<TfrmPatchExecutor>(dmMain, std::move(loadResource));
  } catch (const std::exception& e) {
    return CouldNotStart(e);
  }
  TfrmPatchExecutor& window = *windowHolder;
  struct Unbind {
    TPatchWindowSignals* interrupts;
    ~Unbind() {
      if (interrupts != nullptr) interrupts->Bind(nullptr, nullptr);
    }
  } unbind{interrupts};
  if (interrupts != nullptr) {
    window.Workflow().SetCancelQuery(interrupted);
    interrupts->Bind(&dmMain.Session(), &window);
  }
  bool prepared = false;
  try {
    prepared = !interrupted() && window.Workflow().Prepare(false);
  } catch (const std::exception& e) {
    return CouldNotStart(e);
  }
  if (interrupted()) {
    WriteError("Виконання оновлення перервано до початку змін: програма отримала сигнал завершення.");
    return 2;
  }
  if (!prepared) {
    TProgressHelper::HideWait();
    const std::string log = window.Workflow().GetLogText();
    if (!log.empty()) ErrorBox(log);
    // No box for the operator's own choice, but a word for whoever reads the exit code.
    if (window.Workflow().LogonCancelled())
      WriteError("Оновлення не виконано: підключення до бази даних скасовано, у базі даних нічого не змінено.");
    return 2;
  }
  TProgressHelper::HideWait();
  // Nothing runs events between the test and the loop: a signal after the test reaches the loop.
  if (!interrupted()) window.exec();
  if (interrupted()) {
    if (!window.Ran()) {
      WriteError("Виконання оновлення перервано до початку змін: програма отримала сигнал завершення.");
      return 2;
    }
    KeepErrorArchive(window);
  }
  switch (window.Workflow().Outcome()) {
    case TRunOutcome::Failed:
      return 1;
    case TRunOutcome::Succeeded:
      return 0;
    default:
      // Closed without an update (or one that did not start): nothing was done.
      return 2;
  }
}

}  // namespace tarvix
