/*
 * Wraps the window's view and verifier so that the run, on its own thread, reaches them only
 * through RunOnGuiThread: each override packs its call into a lambda that the window's thread
 * carries out. The lambdas take their arguments by reference, which holds because the run waits
 * for each call to finish, as the header states. Both wrappers keep a plain reference to the
 * wrapped object, which the caller must keep alive.
 */
#include "tarvix/forms/uGuiPatchView.h"

#include <functional>

#include "shared/forms/uGuiThread.h"

namespace tarvix {

namespace {

using shared::RunOnGuiThread;

class TGuiPatchView final : public IPatchView {
 public:
  explicit TGuiPatchView(IPatchView& window) : w_(window) {}

  void ShowRange(int low, int high, int level, int position) override {
    RunOnGuiThread([&] { w_.ShowRange(low, high, level, position); });
  }
  void ShowStep(const std::string& caption, int value, int level) override {
    RunOnGuiThread([&] { w_.ShowStep(caption, value, level); });
  }
  void ShowCaption(int level, const std::string& caption) override {
    RunOnGuiThread([&] { w_.ShowCaption(level, caption); });
  }
  void ShowPosition(int level, int position) override { RunOnGuiThread([&] { w_.ShowPosition(level, position); }); }
  void StatusChanged(const std::string& text) override { RunOnGuiThread([&] { w_.StatusChanged(text); }); }
  void LogLineAdded(const std::string& line) override { RunOnGuiThread([&] { w_.LogLineAdded(line); }); }
  void ExecuteEnabled(bool enabled) override { RunOnGuiThread([&] { w_.ExecuteEnabled(enabled); }); }
  // The explicit std::function<bool()> asks RunOnGuiThread for the form that hands the lambda's
  // result back, so the operator's answer reaches the run's thread.
  bool ConfirmServerStop(const std::string& text) override {
    return RunOnGuiThread(std::function<bool()>([&] { return w_.ConfirmServerStop(text); }));
  }
  void StageStarted(TRunStage stage) override { RunOnGuiThread([&] { w_.StageStarted(stage); }); }
  void StageFinished() override { RunOnGuiThread([&] { w_.StageFinished(); }); }
  void SuccessEnd() override { RunOnGuiThread([&] { w_.SuccessEnd(); }); }
  void ErrorEnd() override { RunOnGuiThread([&] { w_.ErrorEnd(); }); }

 private:
  IPatchView& w_;
};

class TGuiPatchVerifier final : public IPatchVerifier {
 public:
  explicit TGuiPatchVerifier(IPatchVerifier& verifier) : verifier_(verifier) {}
  // failure is filled in by reference on the window's thread; since the run waits for the call,
  // the text is there when this returns, together with the returned result.
  bool RunVerification(std::string& failure) override {
    return RunOnGuiThread(std::function<bool()>([&] { return verifier_.RunVerification(failure); }));
  }

 private:
  IPatchVerifier& verifier_;
};

}  // namespace

// Neither factory takes ownership; the returned wrapper must be dropped before the object it
// wraps.
std::unique_ptr<IPatchView> GuiThreadView(IPatchView& window) { return std::make_unique<TGuiPatchView>(window); }

std::unique_ptr<IPatchVerifier> GuiThreadVerifier(IPatchVerifier& verifier) {
  return std::make_unique<TGuiPatchVerifier>(verifier);
}

}  // namespace tarvix
