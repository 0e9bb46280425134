#pragma once
// Puts a backup archive back onto the local cluster: reads its description, describes the
// current cluster, chooses the way (in place, relocating, not restorable) and drives the
// chosen implementation between stopping and starting the server.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/backup/cBaseBackupRestore.h"

namespace platform::zip {
class Reader;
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

class TcDBRestore;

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

// Where the archive's files would go: can they go back where they came from.
class TcScriptGenerator {
 public:
  TcScriptGenerator(platform::zip::Reader* archive, const std::vector<std::string>& archiveLines,
                    const std::vector<std::string>& currentLines);
  // The archive's roots exist here and there is room for its files on their mount points.
  bool CanUnzipInPlace() const;
  bool Identical() const { return identical_; }

  // Needed and available kilobytes by mount point (tests read them).
  const std::vector<std::pair<std::string, std::uint64_t>>& NeededKB() const { return needed_; }
  const std::vector<std::pair<std::string, std::uint64_t>>& CurrentKB() const { return current_; }

  using FreeSpaceQuery = std::uint64_t (*)(const std::string& path);
  void SetFreeSpaceQuery(FreeSpaceQuery q) { freeSpace_ = q; }

 private:
  std::vector<std::string> archive_, current_lines_;
  bool identical_ = false;
  std::vector<std::pair<std::string, std::uint64_t>> needed_, current_;
  std::vector<std::string> missingRoots_;
  FreeSpaceQuery freeSpace_ = nullptr;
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

  // Reads the archive's description (public for the parsing tests); false when shown.
  bool LoadArchiveDescription();
  // The description's values as read (after LoadArchiveDescription).
  const std::vector<std::string>& ArchiveFileLines() const { return archiveLines_; }
  // Where entries may be written: the current cluster's data roots and configuration folders.
  std::vector<std::string> AllowedRoots() const;

  // Free space in bytes at a path; replaceable so that the room check can be shown failing.
  using FreeSpaceQuery = std::uint64_t (*)(const std::string& path);
  void SetFreeSpaceQuery(FreeSpaceQuery q) { freeSpace_ = q; }

 private:
  bool ChooseMode();
  int CompareWith(const TcParentDBInformation& current, std::unique_ptr<TcScriptGenerator>& generator);
  std::unique_ptr<IDBRestoreImp> InstanceDBRestoreImplementator(int mode);
  // Refuses (with a message) a name that would write outside the server's folders.
  bool CheckEntries();
  // Size, time and inode of the archive file: a check stays valid while they do.
  std::string ArchiveStamp() const;
  // A fresh logon with an unknown user: any answer but "starting up" means the server is there.
  bool ProbeReachable();

  friend class TcSimpleDBRestoreImp;
  int mode_ = kNotRestorable;
  std::vector<std::string> archiveLines_;
  std::unique_ptr<TcParentDBInformation> archiveInfo_;
  std::unique_ptr<TcScriptGenerator> generator_;
  std::unique_ptr<IDBRestoreImp> imp_;
  std::string checkedArchive_;
  FreeSpaceQuery freeSpace_ = nullptr;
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

}  // namespace shared
