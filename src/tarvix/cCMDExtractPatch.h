#pragma once
// "-extract [FILE]": writes the embedded patch archive to a file.

#include <string>

#include "shared/cCMDCommands.h"

namespace tarvix {

class TCMDExtractPatch : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "extract"; }
  static std::string GetDescription() { return "видобуток файлу оновлення "; }
  static void PrintHelp();
  void Execute() override;

  // Target when no file is named: "patch.pdt" in the program's folder.
  static std::string DefaultTarget();
};

// Registers the patch program's own commands after help, in their fixed order.
void RegisterPatchCommands();

// The patch program's start: its arguments, version block and commands. The window module
// holds its own copy of this state and starts it again.
void StartPatchProgram(int argc, char** argv, const std::string& fileVersion);

}  // namespace tarvix
