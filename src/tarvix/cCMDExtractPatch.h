#pragma once
// "-extract [FILE]": writes the embedded patch archive to a file.

#include <string>

#include "shared/cCMDCommands.h"

namespace tarvix {

class TCMDExtractPatch : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "extract"; }
  static std::string GetDescription() { return "видубуток файлу апдейту "; }
  static void PrintHelp();
  void Execute() override;

  // Target when no file is named: "patch.pdt" in the program's folder.
  static std::string DefaultTarget();
};

// Registers the patch program's own commands after help, in their fixed order.
void RegisterPatchCommands();

}  // namespace tarvix
