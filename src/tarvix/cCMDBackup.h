#pragma once
// "-backup FILE.bkp" and "-restore FILE.bkp": the cold backup of the local cluster into an
// archive, and the archive put back, without a window; progress and messages as console lines.
//
// Exit codes (those of the update): 0 done (backup: a checked archive exists at FILE; restore:
// restored and the server is reachable), 1 it ran and failed (the server runs again), 2 it
// could not start and nothing was touched.

#include <functional>
#include <string>

#include "shared/cAppParams.h"
#include "shared/cCMDCommands.h"
#include "shared/cShowProgress.h"

namespace tarvix {

// The console's side of a backup or restore: errors, log lines and questions as text, the two
// bars as lines (captions, and the total in steps of ten percent); cancelled once told to be.
class TConsoleBackupView final : public shared::IApplicationParams, public shared::IShowProgress {
 public:
  void ShowError(const std::string& text) override;
  int AddLogLine(const std::string& text) override;
  int AskQuestion(const std::string& text) override;
  std::string GetServerRegistryKey() override;

  void StartProgress(const std::string& totalCaption, const std::string& detailCaption) override;
  void SetTotalRange(int minimum, int maximum, int position) override;
  void SetDetailRange(int, int, int) override {}
  void SetTotalCaption(const std::string& text) override;
  void SetDetailCaption(const std::string& text) override;
  void SetTotalPosition(int position) override;
  void SetDetailPosition(int) override {}
  // A signal while the run cannot be interrupted (files are being replaced) is held, and said
  // so once.
  bool IsCancelled() override;
  void FinishProgress() override {}

  void SetCancelQuery(bool (*query)()) { cancelled_ = query; }
  void SetHoldQuery(std::function<bool()> query) { hold_ = std::move(query); }

 private:
  void ShowTotal(int position);
  int lines_ = 0;
  int minimum_ = 0, maximum_ = 100;
  // Steps of ten percent already shown; nothing is said of 0.
  int shownStep_ = 0;
  bool (*cancelled_)() = nullptr;
  std::function<bool()> hold_;
  bool holdSaid_ = false;
};

class TCMDBackup : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "backup"; }
  static std::string GetDescription() { return "резервне копіювання бази даних "; }
  static void PrintHelp();
  void Execute() override;
};

class TCMDRestore : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "restore"; }
  static std::string GetDescription() { return "відновлення бази даних з резервної копії "; }
  static void PrintHelp();
  void Execute() override;
};

}  // namespace tarvix
