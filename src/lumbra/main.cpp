// The report-module patch program: one window, one run per start. Exit code 0 after a
// successful update or when the window was only closed, 1 when the run failed or was refused,
// 2 without a display.
#include <QApplication>
#include <clocale>
#include <iostream>

#include "lumbra/fMain.h"
#include "platform/encoding.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (!shared::HasDisplay()) {
    std::cerr << platform::encoding::ToConsole("Програмі Lumbra потрібен дисплей (DISPLAY або WAYLAND_DISPLAY).")
              << std::endl;
    return 2;
  }
  QApplication application(argc, argv);
  shared::LoadQtTranslations();
  lumbra::SetUpApplication();
  shared::InstallQtMessageDlgBackend();

  int exitCode = 0;
  {
    lumbra::TfrmMain window;
    window.show();
    QApplication::exec();
    exitCode = window.Outcome() == lumbra::TRunOutcome::Failed ? 1 : 0;
  }
  shared::SetMessageDlgBackend(nullptr);
  return exitCode;
}
