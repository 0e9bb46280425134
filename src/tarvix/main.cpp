// The patch program: a console command when parameter 1 names one, otherwise the window.
#include <QApplication>
#include <clocale>
#include <exception>
#include <iostream>
#include <memory>

#include "platform/encoding.h"
#include "platform/heap.h"
#include "shared/cCMDCommands.h"
#include "shared/dataMain.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "tarvix/cCMDExtractPatch.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/forms/fMainPatchExecute.h"

int main(int argc, char** argv) {
  platform::heap::PrepareForBatchRun();
  std::setlocale(LC_ALL, "");
  shared::SetProgramArgs(std::vector<std::string>(argv, argv + argc));
  shared::SetVersionBlock(shared::TVersionBlock{"", TARVIX_FILE_VERSION, ""});
  tarvix::RegisterPatchCommands();

  int exitCode = 0;
  // Outlives the application, whose threads carry the signal block it set.
  std::unique_ptr<tarvix::TPatchWindowSignals> windowSignals;
  std::unique_ptr<QApplication> application;
  try {
    shared::TdmMain dmMain;
    if (shared::TCustomCMDCommand::IsCommand(1, "plan")) {
      tarvix::TCMDPatchPlan plan;
      plan.Execute();
      exitCode = plan.ExitCode();
    } else if (!shared::RunCommandLine(&exitCode)) {
      if (!shared::HasDisplay()) {
        std::cerr << platform::encoding::ToConsole(
                         "Вікну оновлення потрібен дисплей (DISPLAY або WAYLAND_DISPLAY); без нього скористайтесь "
                         "консольною командою, наприклад -execute.")
                  << std::endl;
        exitCode = 2;
      } else {
        windowSignals = std::make_unique<tarvix::TPatchWindowSignals>();
        application = std::make_unique<QApplication>(argc, argv);
        shared::LoadQtTranslations();
        shared::InstallQtMessageDlgBackend();
        exitCode = tarvix::RunPatchWindow(dmMain, {}, windowSignals.get());
      }
    }
  } catch (const std::exception& e) {
    std::cerr << platform::encoding::ToConsole(e.what()) << std::endl;
    // After a signal nobody would close the dialog.
    if (application && !(windowSignals && windowSignals->Received()))
      shared::ShowErrorDialog(shared::ApplicationTitle(), e.what(), "");
    exitCode = 1;
  }
  shared::SetMessageDlgBackend(nullptr);
  shared::TCMDCommandsList::FreeInstance();
  return exitCode;
}
