/*
 * Keeps the installed hook and a process-wide count of committing calls; each scope opens and
 * closes through the hook captured at its construction, even if the hook is changed in between.
 */
#include "shared/cExternalLogon.h"

#include <atomic>

namespace shared {

namespace {
IExternalLogonHook* hook = nullptr;
std::atomic<std::size_t> committingCalls{0};
}  // namespace

void SetExternalLogonHook(IExternalLogonHook* newHook) { hook = newHook; }

TExternalLogonScope::TExternalLogonScope(bool mayCommit) : hook_(hook) {
  if (mayCommit) ++committingCalls;
  if (hook_ != nullptr) hook_->OpenForLogon();
}

TExternalLogonScope::~TExternalLogonScope() {
  if (hook_ != nullptr) hook_->CloseAfterLogon();
}

std::size_t CommittingLibraryCalls() { return committingCalls.load(); }

}  // namespace shared
