#include "tarvix/cCMDBackup.h"

#include <csignal>

#include <atomic>
#include <memory>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/zip_archive.h"
#include "shared/backup/cDBBackup.h"
#include "shared/backup/cDBRestore.h"
#include "shared/dataMain.h"
#include "shared/libDialogs.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/cPatchExecutor.h"
#include "tarvix/cSilentBackupHelper.h"

namespace tarvix {

using shared::WriteConsoleLine;

namespace {

std::atomic<bool> interrupted{false};
bool Interrupted() { return interrupted.load(); }

void OnHangUp(int) { interrupted = true; }

// Signals cancel the archive work, which then ends the way a cancel does: the partial archive
// goes and the server runs again; a restore that replaces files finishes first. A closed
// terminal (SIGHUP) is one more such signal, not the end of the program.
struct WatchSignals {
  WatchSignals() {
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = &OnHangUp;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, &previousHangUp);
  }
  ~WatchSignals() { ::sigaction(SIGHUP, &previousHangUp, nullptr); }
  struct sigaction previousHangUp {};
  platform::process::SignalWatcher watcher{[](int) { interrupted = true; }};
};

// The program's session module, or one of the command's own when none exists (tests).
shared::TdmMain& SessionModule(std::unique_ptr<shared::TdmMain>& own) {
  if (shared::TdmMain* current = shared::TdmMain::Current()) return *current;
  own = std::make_unique<shared::TdmMain>();
  return *own;
}

// The file parameter: present, and a backup archive's name by the same rule as the window's
// save dialog. Empty when refused (and said so).
std::string FileParameter(TConsoleBackupView& view) {
  const std::string file = shared::ParamStr(2);
  if (file.empty()) {
    WriteConsoleLine("Не вказано обов'язковий параметр \"ім'я файлу резервної копії\"!");
    return {};
  }
  if (!TSilentBackupHelper::HasBackupExtension(file)) {
    view.AddLogLine("Операцію перервано. Розширення файла має бути .bkp");
    return {};
  }
  return file;
}

// What -backup and -restore hold while they run: the signal watch (a signal cancels the
// archive work) and the session module whose main session the backup classes manage.
struct ArchiveRun {
  explicit ArchiveRun(TConsoleBackupView& view) { view.SetCancelQuery(&Interrupted); }
  std::shared_ptr<shared::IManageBaseConnect> Connection() {
    return shared::TManageBaseConnect::Create(&dmMain.Session());
  }

  WatchSignals signals;
  std::unique_ptr<shared::TdmMain> ownModule;
  shared::TdmMain& dmMain = SessionModule(ownModule);
};

// Errors the archive's structure raises are the operator's to read, not a crash.
template <class Step>
bool Reported(TConsoleBackupView& view, const std::string& file, Step step) {
  try {
    return step();
  } catch (const shared::EBadBackupStructure& e) {
    view.ShowError(e.what());
  } catch (const shared::EBadArchivIniFile& e) {
    view.ShowError(e.what());
  } catch (const platform::zip::Error& e) {
    view.ShowError("Файл резервної копії " + file + " не прочитано: " + shared::DescribeFileFailure(e));
  }
  return false;
}

}  // namespace

// --- the console view ---

bool TConsoleBackupView::IsCancelled() {
  if (cancelled_ == nullptr || !cancelled_()) return false;
  if (hold_ && hold_()) {
    if (!holdSaid_)
      WriteConsoleLine("Переривання отримано, але файли кластера вже замінюються: відновлення буде завершено, "
                       "після чого програма завершить роботу.");
    holdSaid_ = true;
    return false;
  }
  return true;
}

void TConsoleBackupView::ShowError(const std::string& text) {
  shared::WriteConsoleText("Операцію перервано. \r\n" + text);
}

int TConsoleBackupView::AddLogLine(const std::string& text) {
  shared::WriteConsoleText(text);
  return lines_++;
}

int TConsoleBackupView::AskQuestion(const std::string& text) {
  return shared::ShowMessageDlg(text, shared::TMsgDlgKind::Confirmation,
                                shared::Buttons({shared::TMsgDlgButtonKind::Yes, shared::TMsgDlgButtonKind::No}));
}

std::string TConsoleBackupView::GetServerRegistryKey() { return TPatchWorkflow::ServerRegistryKey(); }

void TConsoleBackupView::StartProgress(const std::string& totalCaption, const std::string& detailCaption) {
  shownStep_ = 0;
  if (!totalCaption.empty()) WriteConsoleLine(totalCaption);
  if (!detailCaption.empty()) WriteConsoleLine("  " + detailCaption);
}

void TConsoleBackupView::SetTotalRange(int minimum, int maximum, int position) {
  minimum_ = minimum;
  maximum_ = maximum;
  ShowTotal(position);
}

void TConsoleBackupView::SetTotalCaption(const std::string& text) {
  if (!text.empty()) WriteConsoleLine(text);
}

void TConsoleBackupView::SetDetailCaption(const std::string& text) {
  if (!text.empty()) WriteConsoleLine("  " + text);
}

void TConsoleBackupView::SetTotalPosition(int position) { ShowTotal(position); }

void TConsoleBackupView::ShowTotal(int position) {
  if (maximum_ <= minimum_) return;
  const int percent = (position - minimum_) * 100 / (maximum_ - minimum_);
  const int step = percent / 10;
  if (step <= shownStep_) return;
  shownStep_ = step;
  WriteConsoleLine("  " + std::to_string(step * 10) + "%");
}

// --- -backup ---

void TCMDBackup::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Команда резервного копіювання бази даних.");
  WriteConsoleLine();
  WriteConsoleLine("Обов'язковий параметр \"ім'я файлу резервної копії\" (*.bkp):");
  WriteConsoleLine(" сервер БД буде зупинено, його файли заархівовано у заданий файл, архів");
  WriteConsoleLine(" перевірено, після чого сервер буде запущено знову.");
  WriteConsoleLine();
  WriteConsoleLine("Код завершення: 0 - копію створено, 1 - копіювання не вдалося (сервер запущено знову),");
  WriteConsoleLine(" 2 - копіювання неможливе (нічого не змінено).");
}

void TCMDBackup::Execute() {
  SetExitCode(kExitNotStarted);
  TConsoleBackupView view;
  const std::string file = FileParameter(view);
  if (file.empty()) return;
  ArchiveRun run(view);
  shared::TcDBBackup backup(&view, run.Connection(), &view, nullptr);
  if (!backup.CheckTargetFile(file)) return;
  if (!backup.IsPrepare(file, "")) return;
  // Only now is the operator's consent to replace the file acted on: a refused backup keeps it.
  if (platform::fs::FileExists(file) && !platform::fs::RemoveFile(file)) {
    view.ShowError("Неможливо створити або редагувати файл " + file + ".");
    return;
  }
  if (Interrupted()) return;
  if (backup.IsExecute()) {
    WriteConsoleLine("Резервна копія БД збережена в " + file);
    SetExitCode(kExitSucceeded);
  } else {
    // A checked archive stays even when the server would not start again: say where it is.
    WriteConsoleLine(backup.ArchiveKept() ? "Резервна копія БД збережена в " + file + ", але сервер БД не запущено."
                                          : "Резервне копіювання не виконано.");
    SetExitCode(kExitFailed);
  }
}

// --- -restore ---

void TCMDRestore::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Команда відновлення бази даних з резервної копії.");
  WriteConsoleLine();
  WriteConsoleLine("Обов'язковий параметр \"ім'я файлу резервної копії\" (*.bkp):");
  WriteConsoleLine(" архів буде перевірено, сервер БД зупинено, його файли замінено файлами архіву,");
  WriteConsoleLine(" після чого сервер буде запущено знову.");
  WriteConsoleLine();
  WriteConsoleLine("Код завершення: 0 - базу даних відновлено, 1 - відновлення не вдалося,");
  WriteConsoleLine(" 2 - відновлення неможливе (нічого не змінено).");
}

void TCMDRestore::Execute() {
  SetExitCode(kExitNotStarted);
  TConsoleBackupView view;
  const std::string file = FileParameter(view);
  if (file.empty()) return;
  ArchiveRun run(view);
  shared::TcDBRestore restore(&view, run.Connection(), &view, nullptr);
  view.SetHoldQuery([&restore] { return !restore.Interruptible(); });
  if (!Reported(view, file, [&] { return restore.IsPrepare(file); })) return;
  // The operator sees which way the files go before the server stops.
  std::string roots;
  for (const auto& root : restore.CurrentDescription()->DataRoots()) roots += (roots.empty() ? "" : ", ") + root;
  WriteConsoleLine((restore.Mode() == shared::TcDBRestore::kRelocating
                        ? "Відновлення з перенесенням файлів архіву до каталогів поточного кластера: "
                        : "Відновлення на місці: файли архіву повертаються до каталогів: ") +
                   roots);
  if (Interrupted()) return;
  if (Reported(view, file, [&] { return restore.IsExecute(); })) {
    WriteConsoleLine("Базу даних успішно відновлено з резервної копії.");
    SetExitCode(kExitSucceeded);
  } else if (restore.Incomplete()) {
    WriteConsoleLine("Відновлення бази даних не завершено; сервер БД не запущено.");
    SetExitCode(kExitFailed);
  } else if (restore.FilesRestored()) {
    WriteConsoleLine("Файли бази даних відновлено з резервної копії, але сервер БД не працює: усуньте причину, "
                     "названу вище, і запустіть його.");
    SetExitCode(kExitFailed);
  } else {
    WriteConsoleLine("Базу даних не відновлено.");
    SetExitCode(kExitFailed);
  }
}

}  // namespace tarvix
