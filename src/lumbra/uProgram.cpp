#include "lumbra/uProgram.h"

#include <QApplication>
#include <QTimer>
#include <clocale>
#include <iostream>
#include <mutex>

#include "lumbra/fMain.h"
#include "platform/encoding.h"
#include "platform/process.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace lumbra {
namespace {

constexpr const char* kStopped =
    "Lumbra зупинено сигналом: оновлення не встановлено, база даних залишилася без змін.";

// The window a signal stops; set while it exists. A signal before it exists ends the program
// as soon as it starts.
struct TSignalTarget {
  std::mutex mutex;
  TfrmMain* window = nullptr;
  bool signalled = false;
};

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void(TfrmMain&)>& shown) {
  std::setlocale(LC_ALL, "");
  if (!shared::HasDisplay()) {
    std::cerr << platform::encoding::ToConsole("Програмі Lumbra потрібен дисплей (DISPLAY або WAYLAND_DISPLAY).")
              << std::endl;
    return 2;
  }
  TSignalTarget target;
  // Before the application object: its threads inherit the blocked signals.
  platform::process::SignalWatcher watcher([&target](int) {
    std::lock_guard lock(target.mutex);
    target.signalled = true;
    if (target.window != nullptr) target.window->Interrupt();
  });
  QApplication application(argc, argv);
  shared::LoadQtTranslations();
  SetUpApplication();
  shared::InstallQtMessageDlgBackend();

  int exitCode = 0;
  {
    TfrmMain window;
    bool signalled = false;
    {
      std::lock_guard lock(target.mutex);
      target.window = &window;
      signalled = target.signalled;
    }
    if (signalled) window.Interrupt();
    window.show();
    if (shown) QTimer::singleShot(0, &window, [&window, &shown] { shown(window); });
    QApplication::exec();
    {
      std::lock_guard lock(target.mutex);
      target.window = nullptr;
    }
    if (window.Interrupted() && window.Outcome() != TRunOutcome::Succeeded) {
      // The update is one transaction: a stopped run changed nothing.
      std::cerr << platform::encoding::ToConsole(kStopped) << std::endl;
    }
    exitCode = window.Outcome() == TRunOutcome::Failed || window.Interrupted() ? 1 : 0;
  }
  shared::SetMessageDlgBackend(nullptr);
  return exitCode;
}

}  // namespace lumbra
