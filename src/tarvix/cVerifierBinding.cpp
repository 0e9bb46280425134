/*
 * Writes the embedded verifier library into the run folder, loads it with dlopen on the first
 * RunVerification, and calls its run export with the session's logon values and an error buffer.
 * While a call is in progress, a file-scope pointer holds the library's cancel export under a
 * mutex, so CancelRunning from another thread reaches only a call that is still running. The
 * destructor unloads the library and deletes its file only after a successful load.
 */
#include "tarvix/cVerifierBinding.h"

#include <dlfcn.h>

#include <exception>
#include <mutex>
#include <vector>

#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "shared/cExternalLogon.h"
#include "shared/uDebugLog.h"
#include "verifier/Verifier.h"

namespace tarvix {

TVerifierBinding::TVerifierBinding(std::string tempFolder, SaveResource saveResource,
                                   const platform::db::Session& session)
    : path_(std::move(tempFolder) + kFileName), saveResource_(std::move(saveResource)), session_(session) {}

TVerifierBinding::~TVerifierBinding() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    if (platform::fs::FileExists(path_)) platform::fs::RemoveFile(path_);
  }
}

bool TVerifierBinding::Load() {
  try {
    saveResource_(kResourceName, path_);
  } catch (const std::exception& e) {
    shared::WriteDebugLog(std::string("Verifier: ") + e.what());
    return false;
  }
  // RTLD_NOW resolves every symbol up front, so a library with unresolved dependencies fails here
  // and not in the middle of a check.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    shared::WriteDebugLog(std::string("Verifier: ") + (why != nullptr ? why : "dlopen failed"));
    // A file that will not load is deleted here, because the destructor cleans up only when a
    // handle exists.
    platform::fs::RemoveFile(path_);
    return false;
  }
  return true;
}

namespace {

// The cancel export of the library whose call runs now.
std::mutex runningMutex;
TCancelVerifier runningCancel = nullptr;

class TRunningCall {
 public:
  explicit TRunningCall(TCancelVerifier cancel) {
    std::lock_guard lock(runningMutex);
    runningCancel = cancel;
  }
  ~TRunningCall() {
    std::lock_guard lock(runningMutex);
    runningCancel = nullptr;
  }
  TRunningCall(const TRunningCall&) = delete;
  TRunningCall& operator=(const TRunningCall&) = delete;
};

}  // namespace

void TVerifierBinding::CancelRunning() {
  std::lock_guard lock(runningMutex);
  // The export is called while the lock is held, so the pointer cannot be cleared while it runs.
  if (runningCancel != nullptr) runningCancel();
}

bool TVerifierBinding::RunVerification(std::string& failure) {
  failure.clear();
  if (handle_ == nullptr && !Load()) {
    failure = "Не вдалося завантажити бібліотеку.";
    return false;
  }
  auto* run = reinterpret_cast<TRunVerifier>(dlsym(handle_, TVX_RUN_VERIFIER_EXPORT));
  if (run == nullptr) {
    failure = "Метод перевірки не знайдено.";
    return false;
  }
  // The library reports an unexpected error as text in this 4096-byte buffer; an untouched buffer
  // stays all zeros.
  std::vector<char> error(4096, '\0');
  TVerifierSession logon{session_.UserName().c_str(), session_.Password().c_str(), session_.Database().c_str(),
                         error.data(), error.size()};
  bool problems = false;
  {
    // The logon scope and the running-call guard both end right after run returns, so the cancel
    // pointer is cleared before the result is looked at.
    shared::TExternalLogonScope scope(false);
    const TRunningCall running(reinterpret_cast<TCancelVerifier>(dlsym(handle_, TVX_CANCEL_VERIFIER_EXPORT)));
    problems = run(&logon);
  }
  // Forcing the last byte to zero keeps data() a terminated string even if the library filled the
  // whole buffer.
  error.back() = '\0';
  if (error.front() != '\0') {
    failure = std::string("Валідація викликала неочікувану помилку:\r\n") + error.data();
    return false;
  }
  // A reported error wins over the check result; otherwise true means the library found no
  // problems.
  return !problems;
}

}  // namespace tarvix
