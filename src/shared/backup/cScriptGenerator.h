#pragma once
// The relocation's planner: where each archived file goes on the current cluster, which
// tablespace links change, and whether the target file systems have room.

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shared/backup/cDBInformation.h"

namespace platform::zip {
class Reader;
}

namespace shared {

class EBadBackupStructure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ENotEnableFileGroup : public std::runtime_error {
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

  TcScriptGenerator(platform::zip::Reader* archive, const std::vector<TFileLine>& archiveLines,
                    const std::vector<TFileLine>& currentLines);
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
  void ClearPlan();

  platform::zip::Reader* zip_;
  std::vector<TFileLine> archive_, current_lines_;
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

}  // namespace shared
