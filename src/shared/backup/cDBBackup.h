#pragma once
// The cold backup of the local cluster into one ZIP archive: every file of the cluster (stored
// with its path relative to "/"), then "backup.inf" (the description) and "pfile.ora" (the
// server's settings, the data directory written as "%ORACLE_HOME%").

#include <memory>
#include <string>
#include <vector>

#include "platform/pg_cluster.h"

#include "shared/backup/cBaseBackupRestore.h"

namespace shared {

class TcDBBackup : public TcBaseBackupRestore {
 public:
  TcDBBackup(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect, IApplicationParams* params,
             IMinArchiveVersion* minVersion);
  ~TcDBBackup() override;

  // Checks everything that can be checked while the server runs and fixes the descriptive
  // values; reports problems with ShowError and answers false.
  bool IsPrepare(const std::string& fileName, const std::string& comment);
  // Stops the server, packs, checks the archive, starts the server again; true only when a
  // checked archive exists at FileName.
  bool IsExecute();
  // After IsExecute: a checked archive was left at FileName (also when the server then did not
  // start again, which makes IsExecute answer false).
  bool ArchiveKept() const;
  // After IsPrepare: the cluster's paths, resolved (see platform::pg::ClusterPaths).
  const platform::pg::ClusterPaths& Paths() const;
  // The sessions the stop would cut off, one line each (database, user, program, address),
  // without the program's own; opens and closes the own superuser session. Database errors
  // propagate. After IsPrepare.
  std::vector<std::string> SessionsToCut();
  // True when the file does not exist, or the operator agrees to replace it.
  bool CheckTargetFile(const std::string& fileName) override;
  int TotalPercent(int stage, int percent) override;
  int DetailPercent(int stage, int percent) override {
    (void)stage;
    return percent;
  }
  void CancelArchiveOperation() override;

  // The size rule: bytes of every file summed, rounded up to megabytes once.
  static std::int64_t SizeInMB(std::uint64_t bytes);
  // Free megabytes needed for an archive of a cluster of sizeMB (six to one) - passes when
  // freeMB > sizeMB / 6.
  static bool HasRoomFor(std::int64_t sizeMB, std::int64_t freeMB);

  // Free space in bytes available at path; replaceable so the refusal can be shown without
  // filling a disk.
  using FreeSpaceQuery = std::uint64_t (*)(const std::string& path);
  void SetFreeSpaceQuery(FreeSpaceQuery q) { freeSpace_ = q; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FreeSpaceQuery freeSpace_ = nullptr;
};

}  // namespace shared
