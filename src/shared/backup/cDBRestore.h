#pragma once
// Puts a backup archive back onto the local cluster: reads its description, describes the
// current cluster, chooses the way (in place, relocating, not restorable) and drives the
// chosen implementation between stopping and starting the server.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/backup/cBaseBackupRestore.h"
#include "shared/backup/cScriptGenerator.h"

namespace platform::zip {
class Reader;
struct Entry;
}  // namespace platform::zip

namespace shared {

class EBadArchivIniFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TcDBRestore;
class TcOraSpfileCreator;

// What a rerun learns from the marker of the unfinished restore.
struct TRestoreMarkerView {
  std::string archive, cluster, major;
  int mode = 0;
  std::string settings;
};

class IDBRestoreImp {
 public:
  virtual ~IDBRestoreImp() = default;
  virtual void SetUnzipOptions() = 0;
  virtual void PrepareParameterFile() = 0;
  virtual void RemoveOldFiles() = 0;
  virtual int TotalPercent(int stage, int percent) = 0;
  virtual int DetailPercent(int stage, int percent) = 0;
  virtual bool Unzip() = 0;
  virtual bool Finish() = 0;
  // The postgresql.auto.conf text the restore will write (after PrepareParameterFile), or null
  // when that file ends up as the archive or the cluster has it.
  virtual const std::string* PendingSettingsFile() const { return nullptr; }
};

class TcDBRestore : public TcBaseBackupRestore {
 public:
  enum Mode { kNotRestorable = 0, kInPlaceOld = 1, kInPlace = 2, kRelocating = 3 };

  TcDBRestore(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect, IApplicationParams* params,
              IMinArchiveVersion* minVersion);
  ~TcDBRestore() override;

  bool IsPrepare(const std::string& fileName);
  bool IsExecute();
  // The file exists.
  bool CheckTargetFile(const std::string& fileName) override;
  int TotalPercent(int stage, int percent) override;
  int DetailPercent(int stage, int percent) override;

  int Mode() const { return mode_; }
  const TcParentDBInformation* ArchiveDescription() const { return archiveInfo_.get(); }
  const TcParentDBInformation* CurrentDescription() const { return Description(); }
  platform::zip::Reader& Archive() { return *archive_; }
  // The relocation (mode 3 only).
  TcScriptGenerator* Generator() { return generator_.get(); }

  // Reads the archive's description (public for the parsing tests); false when shown.
  bool LoadArchiveDescription();
  // Where entries may be written: the current cluster's data roots and configuration folders.
  std::vector<std::string> AllowedRoots() const;

  // Free space in bytes at a path; replaceable so that the room check can be shown failing.
  using FreeSpaceQuery = std::uint64_t (*)(const std::string& path);
  void SetFreeSpaceQuery(FreeSpaceQuery q) { freeSpace_ = q; }

  // The cluster's data roots: the current description's, and the locations of tablespaces
  // dropped since the backup that the restore makes again.
  std::vector<std::string> DataRoots() const;
  // OID -> location: the current description's and the tablespaces made again.
  std::map<std::string, std::string> CurrentTablespaces() const;
  // Files were replaced and the restore did not complete: the cluster is left stopped, its
  // marker says so, and only a rerun with the same archive makes it whole.
  bool Incomplete() const { return incomplete_; }
  // Every file is the archive's and the marker is gone, whether or not the server runs since.
  bool FilesRestored() const { return filesRestored_; }
  // The last IsPrepare found this program's unfinished restore and goes on with it.
  bool Resuming() const { return resuming_.has_value(); }
  // The settings file the unfinished relocation had prepared (empty when none).
  std::string ResumedSettings() const { return resuming_ ? resuming_->settings : std::string(); }
  // What completes an unfinished restore, for the operator.
  std::string CompletionHint() const;

 private:
  bool ChooseMode();
  int CompareWith(const TcParentDBInformation& current, std::unique_ptr<TcScriptGenerator>& generator);
  std::unique_ptr<IDBRestoreImp> InstanceDBRestoreImplementator(int mode);
  // Refuses (with a message) a name that would write outside the server's folders.
  bool CheckEntries();
  // Size, time and inode of the archive file: a check stays valid while they do.
  std::string ArchiveStamp() const;
  // The server answers (no logon), waiting while it replays its log.
  bool ProbeReachable();
  // Entries that must not reach the disk as they are, or whose list does not match the
  // description; shown, false.
  bool CheckArchiveAgainstDescription();
  // A rerun on this program's unfinished restore: the same archive goes on, another is refused.
  bool CheckUnfinishedRestore();
  // The archive lies in one of the cluster's folders, which the restore empties.
  bool ArchiveInsideCluster();
  // The settings in force after the restore name no library or file that will be missing;
  // shown, false otherwise.
  bool CheckSettingsInForce();
  // The server's $libdir: asked of the running server, else of its binaries; empty when neither
  // answers.
  std::string ServerLibraryFolder();
  // pg_control goes last: a cluster without it cannot be started by anyone.
  void WriteControlFile();
  // Why the archive's tablespace oid, dropped here since, may not be made again at location;
  // empty when it may.
  std::string WhyNotMadeAgain(const TcParentDBInformation& current, const std::string& oid,
                              const std::string& location) const;
  // The text of the archive's entry for the file at target; empty when it holds none.
  std::string EntryText(const std::string& target) const;
  // Makes the folders and links of tablespaces dropped since the backup (in place only).
  void RecreateTablespaces();
  // Where the entry goes on this machine (empty for the archive's own entries and the
  // configuration files a relocation keeps).
  std::string TargetOf(const platform::zip::Entry& e) const;

  friend class TcSimpleDBRestoreImp;
  friend class TcDBRestoreImp;
  int mode_ = kNotRestorable;
  std::unique_ptr<TcParentDBInformation> archiveInfo_;
  std::unique_ptr<TcScriptGenerator> generator_;
  std::unique_ptr<IDBRestoreImp> imp_;
  std::string checkedArchive_;
  FreeSpaceQuery freeSpace_ = nullptr;
  std::string archiveId_;
  std::optional<TRestoreMarkerView> resuming_;
  bool incomplete_ = false;
  bool filesRestored_ = false;
  int controlIndex_ = -1, versionIndex_ = -1;
  std::map<std::string, std::string> recreate_;  // OID -> location of a dropped tablespace
};

}  // namespace shared
