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
#include <iostream>
#include <system_error>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shared/cCMDCommands.h"
#include "shared/forms/cProgressControler.h"
#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libProgressBars.h"
#include "shared/forms/uButtonRow.h"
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

constexpr const char* kTemporaryErrorFileNote =
    "Цей файл тимчасовий: після виходу з програми його буде видалено. Збережіть його кнопкою \"Зберегти файл "
    "помилки...\"; при виході програма запропонує це зробити.";

bool clusterBackup = true;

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
  if (clusterBackup) {
    workflow_->UseSilentBackup([this](const std::string& current) { return ChooseBackupFile(current); });
  }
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
  lblCaption->setGeometry(8, 4, 368, kTopHeight - kStatusHeight - 8);

  btnExecute = new TSpeedButtonEx(pnlTop);
  btnExecute->setObjectName("btnExecute");
  btnExecute->setText("Виконати");
  btnExecute->setGeometry(384, 7, 81, 24);
  connect(btnExecute, &QToolButton::clicked, this, [this] { Execute(); });

  btnDetail = new TSpeedButtonEx(pnlTop);
  btnDetail->setObjectName("btnDetail");
  btnDetail->setText("Детальніше");
  btnDetail->setCheckable(true);
  btnDetail->setGeometry(384, 36, 81, 24);
  shared::FitButtonRowFont({btnExecute, btnDetail});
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
  // A path has no blanks to break at; it still wraps, so that the hint is read whole.
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
  // The archive the hint names lives in the temporary folder, which goes with the window.
  if (workflow_->HasErrors() && !errorFileSaved_) workflow_->AddLogLine(kTemporaryErrorFileNote);
  if (!raised.empty()) {
    // The run has ended (and logged the text); the report is the program's error dialog.
    shared::ShowErrorDialog(shared::ApplicationTitle(), raised, "");
  }
  if (successEnded_ || closePending_ || terminated_ || shared::TerminationRequested()) close();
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

std::string TfrmPatchExecutor::ChooseBackupFile(const std::string& current) {
  namespace fs = std::filesystem;
  const fs::path path(current);
  // Parented by the window, so that it is never hidden behind it.
  QFileDialog dialog(this, QString(), QStr(path.parent_path().string()));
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
  workflow_->AddLogLine("Для подолання проблеми передайте файл " + target + " до технічної підтримки.");
  if (copied) workflow_->AddLogLine(Format("Резервна копія БД збережена в %s", backupCopy));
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
  const std::string archive = window.Workflow().GetErrorFileName();
  if (window.ErrorFileSaved() || !platform::fs::FileExists(archive)) return;
  const std::string kept = platform::fs::TempRoot() + "/tarvix-errors-" + TUpdateUtils::NewGuidString() + ".zip";
  try {
    platform::fs::CopyFile(archive, kept, false);
    WriteError("Файл помилок збережено в " + kept);
  } catch (const std::exception& e) {
    WriteError("Файл помилок втрачено: " + std::string(e.what()));
  }
}

// An error raised while the window prepares: nothing has been changed, so the update could
// not start.
int CouldNotStart(const std::string& text) {
  TProgressHelper::HideWait();
  shared::ShowErrorDialog(shared::ApplicationTitle(), text, "");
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
    ErrorBox("Встановлення патчу можливе лише на компьютері зі встановленою БД \"ОМБРІТ\".");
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
    return CouldNotStart(e.what());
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
    return CouldNotStart(e.what());
  }
  if (interrupted()) {
    WriteError("Виконання апдейту перервано до початку змін: програма отримала сигнал завершення.");
    return 2;
  }
  if (!prepared) {
    TProgressHelper::HideWait();
    const std::string log = window.Workflow().GetLogText();
    if (!log.empty()) ErrorBox(log);
    return 2;
  }
  TProgressHelper::HideWait();
  // Nothing runs events between the test and the loop: a signal after the test reaches the loop.
  if (!interrupted()) window.exec();
  if (interrupted()) {
    if (!window.Ran()) {
      WriteError("Виконання апдейту перервано до початку змін: програма отримала сигнал завершення.");
      return 2;
    }
    KeepErrorArchive(window);
  }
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
