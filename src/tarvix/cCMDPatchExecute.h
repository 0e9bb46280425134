#pragma once
// "-execute ERRORS": the whole update without a window, leaving the run's error archive at the
// path given; and "-plan": what an update would run, changing nothing.
//
// Exit codes: 0 the update succeeded (for -plan: it may run); 1 it ran and failed (what the
// directories' bookkeeping committed stays, the rest is rolled back); 2 it could not start
// (missing parameter, no connection, unreadable package, patch not applicable, another session,
// verification).

#include <string>

#include "shared/cCMDCommands.h"

namespace tarvix {

enum TPatchExitCode { kExitSucceeded = 0, kExitFailed = 1, kExitNotStarted = 2 };

class TCMDPatchExecute : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "execute"; }
  static std::string GetDescription() { return "виконання оновлення "; }
  static void PrintHelp();
  void Execute() override;
};

// An addition of this program's own, listed by help after execute.
class TCMDPatchPlan : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "plan"; }
  static std::string GetDescription() { return "перелік дій оновлення без змін у базі даних "; }
  static void PrintHelp();
  void Execute() override;
};

}  // namespace tarvix
