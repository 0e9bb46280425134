// The patch program: a console command when parameter 1 names one, otherwise the window.
#include <clocale>
#include <exception>
#include <iostream>

#include "platform/encoding.h"
#include "shared/cCMDCommands.h"
#include "shared/dataMain.h"
#include "tarvix/cCMDExtractPatch.h"
#include "tarvix/cCMDPatchExecute.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  shared::SetProgramArgs(std::vector<std::string>(argv, argv + argc));
  shared::SetVersionBlock(shared::TVersionBlock{"", TARVIX_FILE_VERSION, ""});
  tarvix::RegisterPatchCommands();

  int exitCode = 0;
  try {
    shared::TdmMain dmMain;
    if (shared::TCustomCMDCommand::IsCommand(1, "plan")) {
      tarvix::TCMDPatchPlan plan;
      plan.Execute();
      exitCode = plan.ExitCode();
    } else if (!shared::RunCommandLine(&exitCode)) {
      std::cerr << platform::encoding::ToConsole(
                       "Вікно оновлення недоступне в цій збірці; скористайтесь консольною командою, "
                       "наприклад -help.")
                << std::endl;
      exitCode = 2;
    }
  } catch (const std::exception& e) {
    std::cerr << platform::encoding::ToConsole(e.what()) << std::endl;
    exitCode = 1;
  }
  shared::TCMDCommandsList::FreeInstance();
  return exitCode;
}
