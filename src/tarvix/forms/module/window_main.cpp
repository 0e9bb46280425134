// The patch program's window run, built as a module the program carries inside itself and
// loads only when it opens its window: console runs never load Qt and the libraries it pulls
// in. The module holds its own copy of the engine, so it sets up the program's state itself.
#include <QApplication>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "platform/encoding.h"
#include "shared/cCMDCommands.h"
#include "shared/dataMain.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "tarvix/cCMDExtractPatch.h"
#include "tarvix/forms/fMainPatchExecute.h"

extern "C" __attribute__((visibility("default"))) int tarvix_window_main(int argc, char** argv,
                                                                         const char* fileVersion) {
  tarvix::StartPatchProgram(argc, argv, fileVersion);

  int exitCode = 0;
  // Outlives the application, whose threads carry the signal block it set.
  std::unique_ptr<tarvix::TPatchWindowSignals> windowSignals;
  std::unique_ptr<QApplication> application;
  try {
    shared::TdmMain dmMain;
    windowSignals = std::make_unique<tarvix::TPatchWindowSignals>();
    application = std::make_unique<QApplication>(argc, argv);
    shared::LoadQtTranslations();
    shared::InstallQtMessageDlgBackend();
    exitCode = tarvix::RunPatchWindow(dmMain, {}, windowSignals.get());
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
