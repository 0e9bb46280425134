#include "tarvix/forms/fMainPatchExecute.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/registry.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/cProgressControler.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libProgressBars.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "tarvix/cUpdatePatchHelpers.h"
#include "tarvix/forms/fConnect.h"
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

constexpr int kResultSave = 91;
constexpr int kResultExit = 92;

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

  workflow_ = std::make_unique<TPatchWorkflow>(dmMain, this, std::move(loadResource));
  const TPatchExecutorParams& params = workflow_->Params();
  setWindowTitle(QStr(params.FormCaption()));
  lblCaption->setText(QStr(TUpdateUtils::ConvertLineBreaks(params.VersionCaption())));
  lblDetail->setText(QStr(TUpdateUtils::ConvertLineBreaks(params.VersionDetail())));
  workflow_->SetInteractiveOpen(
      [&dmMain](bool& cancelled) { return OpenSessionInteractive(dmMain.Session(), cancelled); });
  ApplyLayout();
}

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
  lblCaption->setGeometry(8, 4, 368, kTopHeight - kStatusHeight - 8);

  btnExecute = new TSpeedButtonEx(pnlTop);
  btnExecute->setObjectName("btnExecute");
  btnExecute->setText("Виконати");
  btnExecute->setGeometry(384, 7, 81, 24);
  shared::FitButtonFont(btnExecute);
  connect(btnExecute, &QToolButton::clicked, this, [this] { Execute(); });

  btnDetail = new TSpeedButtonEx(pnlTop);
  btnDetail->setObjectName("btnDetail");
  btnDetail->setText("Детальніше");
  btnDetail->setCheckable(true);
  btnDetail->setGeometry(384, 36, 81, 24);
  shared::FitButtonFont(btnDetail);
  connect(btnDetail, &QToolButton::clicked, this, [this] { ApplyLayout(); });

  pnlStatus = new QWidget(area);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setAutoFillBackground(true);
  lblStatus = new QLabel(pnlStatus);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setGeometry(8, 0, kWidth - 16, kStatusHeight);
  lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  pnlClient = new QWidget(area);
  pnlClient->setObjectName("pnlClient");
  pcDetail = new QStackedWidget(pnlClient);
  pcDetail->setObjectName("pcDetail");
  pcDetail->setGeometry(0, 0, kWidth, kClientHeight - kStatusHeight);

  tsInfo = new QWidget;
  tsInfo->setObjectName("tsInfo");
  pnlDetail = new QWidget(tsInfo);
  pnlDetail->setGeometry(8, 4, kWidth - 16, kClientHeight - kStatusHeight - 8);
  lblDetail = new QLabel(pnlDetail);
  lblDetail->setObjectName("lblDetail");
  lblDetail->setWordWrap(true);
  lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblDetail->setGeometry(0, 0, pnlDetail->width(), pnlDetail->height());
  pcDetail->addWidget(tsInfo);

  tsProgress = new QWidget;
  tsProgress->setObjectName("tsProgress");
  gbProgress = new QGroupBox("Прогрес виконання", tsProgress);
  gbProgress->setObjectName("gbProgress");
  gbProgress->setGeometry(8, 4, kWidth - 16, kClientHeight - kStatusHeight - 8);
  auto* progressLayout = new QVBoxLayout(gbProgress);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressPanel = new shared::TfrmProgress(gbProgress);
  progressPanel->setWindowFlags(Qt::Widget);
  progressLayout->addWidget(progressPanel);
  const int barWidth = gbProgress->width() - 2 * progressPanel->prgbTotal->x() - 5;
  progressPanel->pnlGauges->setFixedWidth(barWidth + 10);
  progressPanel->prgbTotal->setFixedWidth(barWidth);
  progressPanel->prgbDetail->setFixedWidth(barWidth);
  progressPanel->lblTotal->setFixedWidth(barWidth);
  progressPanel->lblDetail->setFixedWidth(barWidth);
  progressPanel->btnCancel->hide();
  progressPanel->lblTotal->setText("Прогрес загалом");
  progressPanel->lblDetail->setText("Підготування до модифікації");
  pcDetail->addWidget(tsProgress);

  tsLog = new QWidget;
  tsLog->setObjectName("tsLog");
  gbLog = new QGroupBox("Результат виконання", tsLog);
  gbLog->setObjectName("gbLog");
  gbLog->setGeometry(8, 4, kWidth - 16, kClientHeight - kStatusHeight - 8);
  auto* logLayout = new QVBoxLayout(gbLog);
  memLog = new QPlainTextEdit(gbLog);
  memLog->setObjectName("memLog");
  memLog->setReadOnly(true);
  memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  logLayout->addWidget(memLog);
  pnlLogTools = new QWidget(gbLog);
  pnlLogTools->setObjectName("pnlLogTools");
  auto* tools = new QHBoxLayout(pnlLogTools);
  tools->setContentsMargins(0, 0, 0, 0);
  btnSaveLog = new QPushButton("Зберегти файл помилки...", pnlLogTools);
  btnSaveLog->setObjectName("btnSaveLog");
  btnSendLogFile = new QPushButton("Надіслати до технічної підтримки", pnlLogTools);
  btnSendLogFile->setObjectName("btnSendLogFile");
  btnSendLogFile->hide();
  btnExit = new QPushButton("Вихід", pnlLogTools);
  btnExit->setObjectName("btnExit");
  tools->addWidget(btnSaveLog);
  tools->addWidget(btnSendLogFile);
  tools->addStretch();
  tools->addWidget(btnExit);
  logLayout->addWidget(pnlLogTools);
  pcDetail->addWidget(tsLog);
  connect(btnSaveLog, &QPushButton::clicked, this, [this] {
    if (SaveErrorFile()) errorFileSaved_ = true;
  });
  connect(btnSendLogFile, &QPushButton::clicked, this, [this] { SendLogFile(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { close(); });

  pcDetail->setCurrentWidget(tsInfo);
}

void TfrmPatchExecutor::ApplyLayout() {
  const bool details = btnDetail->isChecked();
  if (details) {
    pnlTop->setGeometry(0, 0, kWidth, kTopHeight - kStatusHeight);
    pnlClient->setGeometry(0, pnlTop->height(), kWidth, kClientHeight);
    pnlClient->show();
    // The strip sits at the bottom of the page area.
    pnlStatus->setGeometry(0, pnlClient->y() + kClientHeight - kStatusHeight, kWidth, kStatusHeight);
    setFixedSize(kWidth, pnlTop->height() + pnlClient->height());
  } else {
    pnlTop->setGeometry(0, 0, kWidth, kTopHeight);
    pnlClient->hide();
    pnlStatus->setGeometry(0, kTopHeight - kStatusHeight, kWidth, kStatusHeight);
    setFixedSize(kWidth, pnlTop->height());
  }
  pnlStatus->raise();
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
    workflow_->Execute();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  running_ = false;
  if (!raised.empty()) {
    // The run has ended (and logged the text); the report is the program's error dialog.
    shared::ShowErrorDialog(shared::ApplicationTitle(), raised, "");
  }
  if (successEnded_ || closePending_ || shared::TerminationRequested()) close();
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
  if (level == 0) progress::SetTotalText(caption, value);
  if (level == 1) progress::SetDetailText(caption, value);
}

void TfrmPatchExecutor::ShowCaption(int level, const std::string& caption) {
  if (!progress::ProgressActive()) BindProgress();
  if (level == 0) progress::SetTotalCaption(caption);
  if (level == 1) progress::SetDetailCaption(caption);
}

void TfrmPatchExecutor::ShowPosition(int level, int position) {
  if (!progress::ProgressActive()) BindProgress();
  if (level == 0) progress::SetTotalPosition(position);
  if (level == 1) progress::SetDetailPosition(position);
}

void TfrmPatchExecutor::StatusChanged(const std::string& text) {
  lblStatus->setText(QStr(text));
  progressPanel->repaint();
  QApplication::processEvents();
}

void TfrmPatchExecutor::LogLineAdded(const std::string& line) { memLog->appendPlainText(QStr(line)); }

void TfrmPatchExecutor::ExecuteEnabled(bool enabled) { btnExecute->setEnabled(enabled && !ran_); }

void TfrmPatchExecutor::StageStarted() {
  BindProgress();
  pcDetail->setCurrentWidget(tsProgress);
  btnExecute->setEnabled(false);
  progressPanel->Animate->Play();
  progressPanel->setVisible(true);
}

void TfrmPatchExecutor::StageFinished() {
  progressPanel->Animate->Stop();
  pcDetail->setCurrentWidget(tsLog);
}

void TfrmPatchExecutor::SuccessEnd() {
  successEnded_ = true;
  hide();
}

void TfrmPatchExecutor::ErrorEnd() {
  btnDetail->setChecked(true);
  ApplyLayout();
  btnDetail->setEnabled(false);
}

// --- closing ---

bool TfrmPatchExecutor::MayClose() {
  if (!workflow_->HasErrors() || errorFileSaved_) return true;
  const shared::TMsgBtnInfoArray buttons{{0, "&Зберегти", 0x50, kResultSave}, {0, "&Вихід", 0x44, kResultExit}};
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

void TfrmPatchExecutor::closeEvent(QCloseEvent* event) {
  if (running_) {
    closePending_ = true;
    event->ignore();
    return;
  }
  closePending_ = false;
  if (!shared::TerminationRequested() && !MayClose()) {
    event->ignore();
    return;
  }
  event->accept();
  QDialog::done(QDialog::Rejected);
}

void TfrmPatchExecutor::reject() { close(); }

void TfrmPatchExecutor::SendLogFile() {
  ShowMessageDlg("Надсилання до технічної підтримки не передбачено; файл не надіслано.", TMsgDlgKind::Information,
                 Buttons({TMsgDlgButtonKind::OK}));
}

// --- the error file ---

std::string TfrmPatchExecutor::ChooseErrorFile() {
  QFileDialog dialog(this, "Збереження файлу помилку", QStr(platform::fs::ProgramFolder()));
  dialog.setObjectName("dlgSaveErrorFile");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The target is checked (and an existing file asked about) afterwards, with the system's texts.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.selectFile("patch.pdt.out");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return StdStr(dialog.selectedFiles().first());
}

bool TfrmPatchExecutor::SaveErrorFile() {
  const std::string target = ChooseErrorFile();
  if (target.empty()) return false;
  namespace fs = std::filesystem;
  const fs::path targetPath(target);
  const std::string folder = targetPath.parent_path().string();

  // The free space of the nearest folder that exists, which is on the target's drive.
  fs::path probe = targetPath.parent_path();
  std::error_code ec;
  while (!probe.empty() && !fs::exists(probe, ec)) probe = probe.parent_path();
  const fs::space_info space = fs::space(probe.empty() ? fs::path("/") : probe, ec);
  if (ec || space.available / 1024 == 0) {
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

  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Збереження архівної копії...");
  const std::string backupCopy = (fs::path(folder) / ("Backup_" + workflow_->Params().SchemeLogin() +
                                                      StdStr(QDate::currentDate().toString("dd.MM.yyyy")) + ".bkp"))
                                     .string();
  const bool copied = workflow_->Backup().CopyBackupTo(backupCopy);
  TProgressHelper::SetWaitCaption("Збереження файлу помилки...");
  try {
    platform::fs::CopyFile(workflow_->GetErrorFileName(), target, true);
  } catch (const std::exception&) {
    TProgressHelper::HideWait();
    const std::string text = Format("Помилка збереження файлу помилки!\r\nФайл помилки %s не збережено.", target);
    ErrorBox(text);
    workflow_->AddLogLine(text);
    return false;
  }
  workflow_->AddLogLine(Format("Файл помилки збережено в %s", target));
  if (copied) workflow_->AddLogLine(Format("Резервна копія БД збережена в %s", backupCopy));
  return true;
}

// --- the window start ---

int RunPatchWindow(shared::TdmMain& dmMain, TPatchWorkflow::LoadResource loadResource) {
  const std::string key = "HKEY_LOCAL_MACHINE\\" + TPatchWorkflow::ServerRegistryKey();
  if (!platform::registry::ReadValue(key, "PATH").has_value()) {
    ErrorBox("Встановлення патчу можливе лише на компьютері зі встановленою БД \"ОМБРІТ\".");
    return 2;
  }
  struct HideWaitAtEnd {
    ~HideWaitAtEnd() { TProgressHelper::HideWait(); }
  } hideWait;
  TProgressHelper::ShowWait("Підготовка до запуску...");
  TfrmPatchExecutor window(dmMain, std::move(loadResource));
  if (!window.Workflow().Prepare(false)) {
    TProgressHelper::HideWait();
    const std::string log = window.Workflow().GetLogText();
    if (!log.empty()) ErrorBox(log);
    return 2;
  }
  TProgressHelper::HideWait();
  window.exec();
  switch (window.Workflow().Outcome()) {
    case TRunOutcome::Failed:
      return 1;
    case TRunOutcome::NotStarted:
      return 2;
    default:
      return 0;
  }
}

}  // namespace tarvix
