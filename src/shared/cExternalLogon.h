#pragma once
// Libraries that log on to the database by themselves (update libraries, the carried checks)
// are called inside a TExternalLogonScope. A run that keeps its database closed to other
// sessions installs a hook that opens it for the call and closes it after; the scope also
// counts the calls that may have committed work of their own, so that a run knows whether its
// rollback alone left the database as it was.

#include <cstddef>

namespace shared {

class IExternalLogonHook {
 public:
  virtual ~IExternalLogonHook() = default;
  virtual void OpenForLogon() = 0;
  // Called after the library returned; never throws.
  virtual void CloseAfterLogon() noexcept = 0;
};

// Not owned; null removes it. Called from the run's thread only.
void SetExternalLogonHook(IExternalLogonHook* hook);

class TExternalLogonScope {
 public:
  // mayCommit: the library may commit work of its own (an update library; not the checks).
  explicit TExternalLogonScope(bool mayCommit);
  ~TExternalLogonScope();
  TExternalLogonScope(const TExternalLogonScope&) = delete;
  TExternalLogonScope& operator=(const TExternalLogonScope&) = delete;

 private:
  IExternalLogonHook* hook_;
};

// Calls of libraries that may have committed work, since the program started.
std::size_t CommittingLibraryCalls();

}  // namespace shared
