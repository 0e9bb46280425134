#pragma once
// "-fleet TARGETS ERRORS": the update of many databases in one run, several at a time, each
// with its database's own snapshot as its safety net, its error archive, report and console log
// in ERRORS, and one summary of all of them (the console table and ERRORS/fleet.json).
//
// Exit codes: 0 every target is at the patch's version (a rerun after an interruption completes
// the fleet), 1 a target failed (and was put back) or was left out, 2 none could start.

#include <string>

#include "shared/cCMDCommands.h"

namespace tarvix {

class TCMDFleet : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "fleet"; }
  static std::string GetDescription() { return "оновлення багатьох баз даних за один запуск "; }
  static void PrintHelp();
  void Execute() override;
};

}  // namespace tarvix
