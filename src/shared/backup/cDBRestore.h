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

namespace platform::zip {
class Reader;
struct Entry;
}

namespace shared {

class EBadBackupStructure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EBadArchivIniFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ENotScriptMaked : public std::runtime_error {
 public:
  ENotScriptMaked()
      : std::runtime_error(
            "Розробнику. Операція генерування скриптів повинна виконуватись\r\nраніше, ніж операція "
            "TcScriptGenerator.IsScriptExists ") {}
};
class ENotEnableFileGroup : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TcDBRestore;
class TcOraSpfileCreator;

// What a rerun learns from the marker of the unfinished restore.
struct TRestoreMarkerView {
  std::string archive, cluster, major;
  int mode = 0;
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
};

// The places a cluster keeps its files in.
struct TClusterRoots {
  std::string dataDirectory;
  std::map<std::string, std::string> tablespaces;  // OID -> location
};

// Where the archive's files go: back where they came from, or to the current cluster's root of
// the same kind (data directory to data directory, a tablespace to the current location of the
// tablespace with its OID, configuration files to the current ones). The server learns where
// its files are from the data directory and the links in pg_tblspc only, so the relocation's
// script is the changes of those links.
class TcScriptGenerator {
 public:
  struct TLinkChange {
    std::string oid, link, from, to;
  };

  TcScriptGenerator(platform::zip::Reader* archive, const std::vector<std::string>& archiveLines,
                    const std::vector<std::string>& currentLines);
  // MakeScript needs both sides' roots.
  void SetRoots(TClusterRoots archived, TClusterRoots current);
  // The archive's roots exist here and there is room for its files on their mount points.
  bool CanUnzipInPlace() const;
  bool Identical() const { return identical_; }
  // Same data directory, same tablespace locations, same configuration folders.
  bool SameRoots() const;
  // A root the restore makes (a tablespace dropped since the backup) is no missing root.
  void WillCreateRoot(const std::string& root);
  // OIDs of the archive's tablespaces the current cluster does not have.
  std::vector<std::string> MissingTablespaces() const;

  void MakeScript();
  bool IsScriptExists() const;
  // "ARCHIVED PATH=TARGET PATH", one per archived line; keyed by the whole archived path, as
  // names relative to different roots may coincide.
  void GetFileMap(std::vector<std::string>& out) const;
  // One "ln -sfn 'TO' 'LINK'" line per tablespace whose location changes.
  void GetScript(std::vector<std::string>& out) const;
  // "ARCHIVED ROOT=CURRENT ROOT".
  void GetRootTargets(std::vector<std::string>& out) const;
  const std::map<std::string, std::string>& FileMap() const;
  const std::vector<TLinkChange>& LinkChanges() const;
  // The archived path belongs to a configuration file (group 4), which a relocation keeps.
  bool IsConfigurationFile(const std::string& archivedPath) const { return configKeys_.count(archivedPath) != 0; }
  // Every target mount point has room for what goes there (the current files there give
  // theirs back); only after MakeScript.
  bool HasRoomForTargets() const;

  // Needed and available kilobytes by mount point (tests read them).
  const std::vector<std::pair<std::string, std::uint64_t>>& NeededKB() const { return needed_; }
  const std::vector<std::pair<std::string, std::uint64_t>>& CurrentKB() const { return current_; }

  using FreeSpaceQuery = std::uint64_t (*)(const std::string& path);
  void SetFreeSpaceQuery(FreeSpaceQuery q) { freeSpace_ = q; }

 private:
  std::uint64_t FreeKB(const std::string& mount) const;
  void RequireMade() const;

  platform::zip::Reader* zip_;
  std::vector<std::string> archive_, current_lines_;
  bool identical_ = false;
  std::vector<std::pair<std::string, std::uint64_t>> needed_, current_;
  std::vector<std::string> missingRoots_;
  FreeSpaceQuery freeSpace_ = nullptr;
  TClusterRoots archivedRoots_, currentRoots_;
  bool made_ = false;
  std::map<std::string, std::string> fileMap_;
  std::vector<std::pair<std::string, std::string>> rootTargets_;
  std::vector<TLinkChange> links_;
  std::set<std::string> configKeys_;
  std::map<std::string, std::string> targetRootOf_;  // archived path -> current root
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
  // The description's values as read (after LoadArchiveDescription).
  const std::vector<std::string>& ArchiveFileLines() const { return archiveLines_; }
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
  // The last IsPrepare found this program's unfinished restore and goes on with it.
  bool Resuming() const { return resuming_.has_value(); }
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
  // pg_control goes last: a cluster without it cannot be started by anyone.
  void WriteControlFile();
  // Makes the folders and links of tablespaces dropped since the backup (in place only).
  void RecreateTablespaces();
  // Where the entry goes on this machine (empty for the archive's own entries and the
  // configuration files a relocation keeps).
  std::string TargetOf(const platform::zip::Entry& e) const;

  friend class TcSimpleDBRestoreImp;
  friend class TcDBRestoreImp;
  int mode_ = kNotRestorable;
  std::vector<std::string> archiveLines_;
  std::unique_ptr<TcParentDBInformation> archiveInfo_;
  std::unique_ptr<TcScriptGenerator> generator_;
  std::unique_ptr<IDBRestoreImp> imp_;
  std::string checkedArchive_;
  FreeSpaceQuery freeSpace_ = nullptr;
  std::string archiveId_;
  std::optional<TRestoreMarkerView> resuming_;
  bool incomplete_ = false;
  int controlIndex_ = -1, versionIndex_ = -1;
  std::map<std::string, std::string> recreate_;  // OID -> location of a dropped tablespace
};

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
