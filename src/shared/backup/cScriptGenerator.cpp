/*
 * Plans where an archive's files land on the current cluster and whether the target file systems
 * have room for them. The constructor sorts both line lists, records whether they are equal, and
 * sums two things by mount point: the kilobytes the archive's entries need and the kilobytes the
 * current files hold. SetRoots must come before MakeScript, which builds the file map, the root
 * pairs and the tablespace link changes. Until MakeScript completes a plan, every plan accessor
 * throws ENotScriptMaked. HasRoomForTargets recounts room against the planned target roots and
 * leaves out configuration files.
 */
#include "shared/backup/cScriptGenerator.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "platform/filesystem.h"
#include "platform/fs_tree.h"
#include "platform/zip_archive.h"
#include "shared/backup/cDBInformation.h"
#include "shared/backup/cRestoreEntries.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

namespace stdfs = std::filesystem;
using platform::fs::IsUnder;
using platform::fs::Join;
using platform::fs::WithoutTrailingSlash;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TcScriptGenerator

TcScriptGenerator::TcScriptGenerator(platform::zip::Reader* archive, const std::vector<TFileLine>& archiveLines,
                                     const std::vector<TFileLine>& currentLines) {
  Assert(archive != nullptr && archive->IsOpen(), "TcScriptGenerator: no archive");
  zip_ = archive;
  archive_ = archiveLines;
  current_lines_ = currentLines;
  // Sorting both lists by name, directory and group lets identical_ compare them regardless of the
  // order the caller supplied.
  auto byLine = [](const TFileLine& a, const TFileLine& b) {
    return std::tie(a.name, a.directory, a.group) < std::tie(b.name, b.directory, b.group);
  };
  std::sort(archive_.begin(), archive_.end(), byLine);
  std::sort(current_lines_.begin(), current_lines_.end(), byLine);
  identical_ = archive_ == current_lines_;

  // Keeps one pair per key by linear search: adding ("/a", 4) and then ("/a", 6) leaves the single
  // pair ("/a", 10).
  auto add = [](std::vector<std::pair<std::string, std::uint64_t>>& to, const std::string& key, std::uint64_t kb) {
    auto it = std::find_if(to.begin(), to.end(), [&](const auto& p) { return p.first == key; });
    if (it == to.end())
      to.emplace_back(key, kb);
    else
      it->second += kb;
  };

  // Needed room: every entry that a line names, by the mount point of the line's root. A root
  // that does not exist here cannot take its files back.
  std::map<std::string, const TFileLine*> byPath;
  // Keys lose their trailing slash so they can match TargetOfEntry's result; on duplicate paths
  // emplace keeps the first line.
  for (const auto& l : archive_) byPath.emplace(WithoutTrailingSlash(l.FullPath()), &l);
  std::set<std::string> roots;
  for (const auto& l : archive_) roots.insert(WithoutTrailingSlash(l.directory));
  // A missing root makes CanUnzipInPlace false until WillCreateRoot takes it off the list.
  for (const auto& root : roots)
    if (!platform::fs::FolderExists(root)) missingRoots_.push_back(root);
  // Looked up once per folder: every look-up reads the mount table.
  std::map<std::string, std::string> mounts;
  // The returned reference stays valid because std::map does not move its elements on insertion.
  auto mountOf = [&mounts](const std::string& directory) -> const std::string& {
    auto it = mounts.find(directory);
    if (it == mounts.end()) it = mounts.emplace(directory, platform::pg::MountPointOf(directory)).first;
    return it->second;
  };
  // Folder entries, and entries whose target matches no archived line, add nothing to the needed
  // room.
  for (const auto& e : archive->Entries()) {
    if (e.isDirectory()) continue;
    auto it = byPath.find(TargetOfEntry(e));
    if (it == byPath.end()) continue;
    add(needed_, mountOf(it->second->directory), KB(e.size));
  }
  std::sort(needed_.begin(), needed_.end());

  // The current files give their room back when they are overwritten.
  for (const auto& l : current_lines_) {
    // A name ending in '/' is a folder and has no size of its own.
    if (!l.name.empty() && l.name.back() == '/') continue;
    const std::string path = l.FullPath();
    struct stat st {};
    // lstat counts a symbolic link's own size, not its target's. A current file that has vanished
    // aborts construction.
    Assert(lstat(path.c_str(), &st) == 0, "TcScriptGenerator: " + path + " - file not exists");
    add(current_, mountOf(l.directory), KB(static_cast<std::uint64_t>(st.st_size)));
  }
  std::sort(current_.begin(), current_.end());
}

bool TcScriptGenerator::CanUnzipInPlace() const {
  if (!missingRoots_.empty()) return false;
  for (const auto& [mount, kb] : needed_) {
    // Shifting right by 10 turns bytes into whole kilobytes, rounding down. A query set with
    // SetFreeSpaceQuery replaces the system call.
    const std::uint64_t free = (freeSpace_ != nullptr ? freeSpace_(mount) : platform::fs::FreeSpace(mount)) >> 10;
    std::uint64_t own = 0;
    // current_ holds at most one pair per mount because add merges keys.
    for (const auto& [m, k] : current_)
      if (m == mount) own = k;
    // The files already on this mount are overwritten, so their room counts as free. Example: need
    // 100 KB, free 60, own 50; 110 is not below 100, so the mount fits.
    if (free + own < kb) return false;
  }
  return true;
}

void TcScriptGenerator::SetRoots(TClusterRoots archived, TClusterRoots current) {
  // Stripping trailing slashes lets these roots compare exactly with line directories and with
  // each other in SameRoots and MakeScript.
  auto normalise = [](TClusterRoots& r) {
    r.dataDirectory = WithoutTrailingSlash(r.dataDirectory);
    for (auto& [oid, location] : r.tablespaces) location = WithoutTrailingSlash(location);
  };
  normalise(archived);
  normalise(current);
  archivedRoots_ = std::move(archived);
  currentRoots_ = std::move(current);
}

void TcScriptGenerator::WillCreateRoot(const std::string& root) {
  const std::string r = WithoutTrailingSlash(root);
  // Erase-remove drops every copy of the root, and does nothing if the root is not listed.
  missingRoots_.erase(std::remove(missingRoots_.begin(), missingRoots_.end(), r), missingRoots_.end());
}

std::vector<std::string> TcScriptGenerator::MissingTablespaces() const {
  std::vector<std::string> missing;
  // Matched by OID only; a tablespace at a different location still counts as present.
  for (const auto& [oid, location] : archivedRoots_.tablespaces)
    if (currentRoots_.tablespaces.count(oid) == 0) missing.push_back(oid);
  return missing;
}

bool TcScriptGenerator::SameRoots() const {
  if (archivedRoots_.dataDirectory != currentRoots_.dataDirectory) return false;
  for (const auto& [oid, location] : archivedRoots_.tablespaces) {
    auto it = currentRoots_.tablespaces.find(oid);
    if (it == currentRoots_.tablespaces.end() || it->second != location) return false;
  }
  // Group 4 lines are configuration files. Every archived configuration folder must also be a
  // current one.
  std::set<std::string> configFolders;
  for (const auto& l : current_lines_)
    if (l.group == 4) configFolders.insert(WithoutTrailingSlash(l.directory));
  for (const auto& l : archive_)
    if (l.group == 4 && configFolders.count(WithoutTrailingSlash(l.directory)) == 0) return false;
  return true;
}

void TcScriptGenerator::ClearPlan() {
  // With made_ false, the accessors throw until a new plan completes.
  made_ = false;
  fileMap_.clear();
  rootTargets_.clear();
  links_.clear();
  configKeys_.clear();
  targetRootOf_.clear();
}

void TcScriptGenerator::MakeScript() {
  ClearPlan();
  // Equal lists need no relocation, so the plan stays empty but counts as made.
  if (identical_) {
    made_ = true;
    return;
  }
  // An unexpected group stops planning before any plan state changes.
  for (const auto* lines : {&archive_, &current_lines_})
    for (const auto& l : *lines)
      if (l.group < 0 || l.group > 4)
        throw ENotEnableFileGroup("Розробнику. Тип файлу '" + std::to_string(l.group) + "' не очікується");
  const std::vector<TFileLine>& a = archive_;
  const std::vector<TFileLine>& c = current_lines_;
  // With either side empty, made_ stays false and the accessors keep throwing.
  if (a.empty() || c.empty()) return;
  made_ = true;
  try {
    Assert(!archivedRoots_.dataDirectory.empty() && !currentRoots_.dataDirectory.empty(),
           "TcScriptGenerator.MakeScript: каталоги кластерів не задані");
    // The data directory is the first pair, so a line in it is matched before any tablespace.
    rootTargets_.emplace_back(archivedRoots_.dataDirectory, currentRoots_.dataDirectory);
    for (const auto& [oid, location] : archivedRoots_.tablespaces) {
      auto it = currentRoots_.tablespaces.find(oid);
      Assert(it != currentRoots_.tablespaces.end(),
             "TcScriptGenerator.MakeScript: табличного простору " + oid + " немає в поточному кластері");
      rootTargets_.emplace_back(location, it->second);
      // Only a moved tablespace gets a link change, and the link lies under the current data
      // directory. Example: OID 16400 archived at /old and now at /new gives the link
      // DATA/pg_tblspc/16400 going from /old to /new.
      if (location != it->second)
        links_.push_back({oid, currentRoots_.dataDirectory + "/pg_tblspc/" + oid, location, it->second});
    }
    // A configuration file goes to the current file of its name, else beside the first one.
    std::map<std::string, std::string> configByName;
    std::string firstConfigFolder;
    for (const auto& l : c) {
      if (l.group != 4) continue;
      // For a name that appears in several folders, emplace keeps the first folder.
      configByName.emplace(l.name, l.directory);
      if (firstConfigFolder.empty()) firstConfigFolder = l.directory;
    }
    for (const auto& l : a) {
      const std::string key = WithoutTrailingSlash(l.FullPath());
      std::string root;
      if (l.group == 4) {
        auto it = configByName.find(l.name);
        // An archived configuration file with no current namesake goes to the first current
        // configuration folder.
        root = it != configByName.end() ? it->second : firstConfigFolder;
        Assert(!root.empty(), "TcScriptGenerator.MakeScript: у поточного кластера немає файлів налаштувань");
        configKeys_.insert(key);
      } else {
        const std::string folder = WithoutTrailingSlash(l.directory);
        // The line's folder must equal an archived root exactly; rootTargets_ pairs it with its
        // current root.
        auto it =
            std::find_if(rootTargets_.begin(), rootTargets_.end(), [&](const auto& t) { return t.first == folder; });
        if (it == rootTargets_.end())
          throw EBadBackupStructure("Архів описує файл " + l.FullPath() +
                                    " поза каталогом даних і табличними просторами свого кластера");
        root = it->second;
        // Files included by the configuration (port.conf and the like) beside it in the data
        // directory describe this machine like the configuration itself: the current ones stay.
        if (folder == archivedRoots_.dataDirectory && IsTopLevelConf(l.name)) configKeys_.insert(key);
      }
      // The key is the whole archived path, and the target is the matched current root joined with
      // the line's name.
      fileMap_[key] = WithoutTrailingSlash(Join(root, l.name));
      targetRootOf_[key] = WithoutTrailingSlash(root);
    }
  } catch (...) {
    ClearPlan();
    throw;
  }
}

void TcScriptGenerator::RequireMade() const {
  if (!made_) throw ENotScriptMaked();
}

bool TcScriptGenerator::IsScriptExists() const {
  RequireMade();
  return !links_.empty();
}

void TcScriptGenerator::GetFileMap(std::vector<std::string>& out) const {
  RequireMade();
  out.clear();
  // The map orders the lines by archived path.
  for (const auto& [from, to] : fileMap_) out.push_back(from + "=" + to);
}

void TcScriptGenerator::GetScript(std::vector<std::string>& out) const {
  RequireMade();
  out.clear();
  // With -f an existing link is replaced, and with -n it is not followed into the folder it points
  // to.
  for (const auto& l : links_) out.push_back("ln -sfn " + QuoteShell(l.to) + " " + QuoteShell(l.link));
}

void TcScriptGenerator::GetRootTargets(std::vector<std::string>& out) const {
  RequireMade();
  out.clear();
  for (const auto& [from, to] : rootTargets_) out.push_back(from + "=" + to);
}

const std::map<std::string, std::string>& TcScriptGenerator::FileMap() const {
  RequireMade();
  return fileMap_;
}

const std::vector<TcScriptGenerator::TLinkChange>& TcScriptGenerator::LinkChanges() const {
  RequireMade();
  return links_;
}

std::uint64_t TcScriptGenerator::FreeKB(const std::string& mount) const {
  return (freeSpace_ != nullptr ? freeSpace_(mount) : platform::fs::FreeSpace(mount)) >> 10;
}

bool TcScriptGenerator::HasRoomForTargets() const {
  RequireMade();
  // Without a plan to relocate, the constructor's in-place totals decide, including any missing
  // roots.
  if (identical_) return CanUnzipInPlace();
  std::map<std::string, std::string> mountOfRoot;
  std::map<std::string, std::uint64_t> needed;
  for (const auto& e : zip_->Entries()) {
    if (e.isDirectory()) continue;
    const std::string key = TargetOfEntry(e);
    auto root = targetRootOf_.find(key);
    // Configuration files are skipped because a relocation keeps the current ones, so they take no
    // new room.
    if (root == targetRootOf_.end() || configKeys_.count(key) != 0) continue;
    auto mount = mountOfRoot.find(root->second);
    // Each target root's mount point is looked up once, since every look-up reads the mount table.
    if (mount == mountOfRoot.end())
      mount = mountOfRoot.emplace(root->second, platform::pg::MountPointOf(root->second)).first;
    needed[mount->second] += KB(e.size);
  }
  for (const auto& [mount, kb] : needed) {
    std::uint64_t own = 0;
    for (const auto& [m, k] : current_)
      if (m == mount) own = k;
    if (FreeKB(mount) + own < kb) return false;
  }
  return true;
}

}  // namespace shared
