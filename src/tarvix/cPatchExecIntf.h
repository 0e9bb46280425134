#pragma once
// The engine's progress and log channel to whatever shows a run (window or console).
// Interfaces are plain abstract classes; whoever hands one out keeps ownership.

#include <cstdint>
#include <string>

#include "shared/cShowProgress.h"

namespace tarvix {

using shared::IShowProgress;

struct TProgressParam {
  std::int32_t Low = 0;       // lower bound of the range (Start)
  std::int32_t Value = 0;     // upper bound for Start; new position for Update
  std::int32_t Position = 0;  // position at the start of the range (Start)
  std::uint8_t Level = 0;     // 0 = overall bar, 1 = detail bar; other values move no bar
  std::string Caption;        // label text for Update
};

class IProgressUpdater {
 public:
  virtual ~IProgressUpdater() = default;
  virtual void Start(const TProgressParam& p) = 0;
  virtual void Update(const TProgressParam& p) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual bool IsCancelled() = 0;
  virtual void Finish(std::int32_t index) = 0;
  virtual void SaveLog(const std::string& name, const std::string& text) = 0;
};

// Optional companion of IProgressUpdater: the engine finds it with dynamic_cast on the
// progress object and makes no rechecks when the object does not implement it.
class IVersionRecheck {
 public:
  virtual ~IVersionRecheck() = default;
  virtual bool RecheckVersion() = 0;
  virtual bool ConfirmKeepVersion() = 0;
};

inline IVersionRecheck* QueryVersionRecheck(IProgressUpdater* progress) {
  return dynamic_cast<IVersionRecheck*>(progress);
}

}  // namespace tarvix
