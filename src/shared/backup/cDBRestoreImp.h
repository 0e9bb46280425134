#pragma once
// The two ways of putting the archive's files down between the server's stop and start.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pg_cluster.h"
#include "shared/backup/cDBRestore.h"

namespace shared {

class TcOraSpfileCreator;

// In place: every entry back to its stored path under "/", only below the current roots;
// then everything in the data directory and the tablespace folders the archive does not hold
// is removed.
class TcSimpleDBRestoreImp : public IDBRestoreImp {
 public:
  explicit TcSimpleDBRestoreImp(TcDBRestore& owner) : owner_(owner) {}
  void SetUnzipOptions() override {}
  void PrepareParameterFile() override {}
  void RemoveOldFiles() override {}
  int TotalPercent(int stage, int percent) override;
  int DetailPercent(int, int percent) override { return percent; }
  bool Unzip() override;
  bool Finish() override { return true; }

 protected:
  // Folders, the control file (left for the end) and PG_VERSION (written on its own); true when
  // the entry needs nothing more. Makes the entry's folders in any case.
  bool PlacedOnItsOwn(const platform::zip::Entry& e, const std::string& target, const std::string& root,
                      const platform::pg::Owner& owner, int& unpacked);
  TcDBRestore& owner_;
};

// Relocating: each entry to its target in the current cluster's roots (the archive's
// configuration files never), the archive's settings into the current postgresql.auto.conf
// (the old one kept as .bak), the tablespace links set to the current locations, and the
// locations confirmed with psql once the server runs.
class TcDBRestoreImp : public TcSimpleDBRestoreImp {
 public:
  struct TKBCounters {
    std::uint64_t total = 0, done = 0, current = 0;
  };

  explicit TcDBRestoreImp(TcDBRestore& owner);
  ~TcDBRestoreImp() override;
  // Makes the new postgresql.auto.conf contents while the server runs; RemoveOldFiles puts
  // them in place once it has stopped, so that a server that does not stop keeps its own.
  void PrepareParameterFile() override;
  void RemoveOldFiles() override;
  int TotalPercent(int stage, int percent) override;
  int DetailPercent(int stage, int percent) override;
  bool Unzip() override;
  bool Finish() override;
  const std::string* PendingSettingsFile() const override { return haveSpFile_ ? &newSpFile_ : nullptr; }

  TKBCounters& Counters() { return kb_; }

 private:
  void SetLinks();
  // Puts the previous postgresql.auto.conf back (the archive's settings kept the server down).
  bool RestorePreviousSettings();
  // The tablespace locations, confirmed on the own session.
  bool CheckLocations();
  TKBCounters kb_;
  std::unique_ptr<TcOraSpfileCreator> creator_;
  std::string newSpFile_;
  bool haveSpFile_ = false;
};

}  // namespace shared
