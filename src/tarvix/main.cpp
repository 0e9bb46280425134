// The patch program: a console command when parameter 1 names one, otherwise the window. The
// windows are a module carried inside the program (window_image.c) and loaded only for a window
// run, so that a console run starts without Qt and the libraries it brings.
#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/heap.h"
#include "platform/memory_module.h"
#include "platform/process.h"
#include "shared/backup/cBaseBackupRestore.h"
#include "shared/cCMDCommands.h"
#include "shared/dataMain.h"
#include "shared/libDialogs.h"
#include "tarvix/cCMDExtractPatch.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/cPatchExecutor.h"

extern "C" const char tarvix_window_image[];
extern "C" const char tarvix_window_image_end[];

namespace {

int RunWindow(int argc, char** argv) {
  static const platform::module::MemoryModule module(
      std::string_view(tarvix_window_image, static_cast<std::size_t>(tarvix_window_image_end - tarvix_window_image)),
      "tarvix-window");
  using Entry = int (*)(int, char**, const char*);
  const auto entry = reinterpret_cast<Entry>(module.Symbol("tarvix_window_main"));
  return entry(argc, argv, TARVIX_FILE_VERSION);
}

// What a window start accepts besides no parameter: the program's own word as parameter 1, and
// Qt's options, those of kQtValueWords with their value.
const std::vector<std::string> kOwnWindowWords = {"fast"};
const std::vector<std::string> kQtValueWords = {"platform",   "platformpluginpath", "platformtheme", "plugin",
                                                "qwindowgeometry", "qwindowicon", "qwindowtitle",  "session",
                                                "style",      "stylesheet",         "display",       "geometry"};
const std::vector<std::string> kQtWords = [] {
  std::vector<std::string> words = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  words.insert(words.end(), kQtValueWords.begin(), kQtValueWords.end());
  return words;
}();
const std::vector<std::string> kWindowWords = [] {
  std::vector<std::string> words = kOwnWindowWords;
  words.insert(words.end(), kQtWords.begin(), kQtWords.end());
  return words;
}();

}  // namespace

int main(int argc, char** argv) {
  platform::heap::PrepareForBatchRun();
  // Output piped into a pager that quits early must not end an update half way.
  platform::process::IgnoreBrokenPipe();
  std::setlocale(LC_ALL, "");
  tarvix::StartPatchProgram(argc, argv, TARVIX_FILE_VERSION);

  // A cluster that a killed run left serving only itself takes no other logon: it goes back to
  // its configured start before this run logs on.
  try {
    if (const std::string line = shared::ReturnAbandonedPrivateStart(tarvix::TPatchWorkflow::ServerRegistryKey());
        !line.empty())
      std::cerr << platform::encoding::ToConsole(line) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << platform::encoding::ToConsole(e.what()) << std::endl;
  }

  int exitCode = 0;
  bool window = false;
  try {
    shared::TdmMain dmMain;
    if (shared::IsUnknownCommand(1, kWindowWords)) {
      shared::WriteUnknownCommand(shared::ParamStr(1));
      exitCode = 2;
    } else if (!shared::RunCommandLine(&exitCode)) {
      if (const std::string refused = shared::RefusedWindowParameter(kOwnWindowWords, kQtWords, kQtValueWords);
          !refused.empty()) {
        shared::WriteRefusedWindowParameter(refused);
        exitCode = 2;
      } else {
        window = true;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << platform::encoding::ToConsole(e.what()) << std::endl;
    exitCode = 1;
  }
  shared::TCMDCommandsList::FreeInstance();
  if (!window) return exitCode;

  if (!shared::HasDisplay()) {
    std::cerr << platform::encoding::ToConsole(
                     "Вікну оновлення потрібен дисплей (DISPLAY або WAYLAND_DISPLAY); без нього скористайтесь "
                     "консольною командою, наприклад -execute.")
              << std::endl;
    return 2;
  }
  try {
    return RunWindow(argc, argv);
  } catch (const std::exception& e) {
    // The window module could not be loaded (e.g. Qt missing): nothing to show a dialog with,
    // and nothing ran.
    std::cerr << platform::encoding::ToConsole("Не вдалося відкрити вікно оновлення: " + std::string(e.what()))
              << std::endl;
    return 2;
  }
}
