#pragma once
// The verification library carried by the patch program: written to the run's temporary
// folder, loaded on the first check and kept for the later ones, unloaded and deleted with
// the binding.

#include <functional>
#include <string>

#include "tarvix/cPatchExecutor.h"

namespace platform::db {
class Session;
}

namespace tarvix {

class TVerifierBinding final : public IPatchVerifier {
 public:
  using SaveResource = std::function<void(const std::string& resource, const std::string& file)>;

  static constexpr const char* kResourceName = "PatchVerifier";
  static constexpr const char* kFileName = "Verifier.dll";

  // session gives the logon values at each check; it must outlive the binding.
  TVerifierBinding(std::string tempFolder, SaveResource saveResource, const platform::db::Session& session);
  ~TVerifierBinding() override;
  TVerifierBinding(const TVerifierBinding&) = delete;
  TVerifierBinding& operator=(const TVerifierBinding&) = delete;

  bool RunVerification(std::string& failure) override;
  void Cancel() override { CancelRunning(); }

  // From any thread (a signal's): cancels the checks of the library call in progress, if any,
  // so that the call ends at once with its error.
  static void CancelRunning();

  const std::string& LibraryPath() const { return path_; }
  bool IsLoaded() const { return handle_ != nullptr; }

 private:
  bool Load();

  std::string path_;
  SaveResource saveResource_;
  const platform::db::Session& session_;
  void* handle_ = nullptr;
};

}  // namespace tarvix
