#include "shared/backup/cDBRestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/db_error.h"
#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/fs_tree.h"
#include "platform/ini_file.h"
#include "platform/pg_cluster.h"
#include "platform/pg_service.h"
#include "platform/zip_archive.h"
#include "shared/backup/cOraSpfileCreator.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

namespace stdfs = std::filesystem;
using platform::encoding::EqualsIgnoreCaseAscii;
using platform::fs::ApplyOwner;
using platform::fs::IsUnder;
using platform::fs::Join;
using platform::fs::MakeFolders;
using platform::fs::PassesThroughLink;
using platform::fs::UnsafeName;
using platform::fs::WithoutTrailingSlash;

constexpr const char* kInfoSection = "BackUpInfo";
constexpr const char* kTablespaceSection = "Tablespaces";
constexpr const char* kNotReachable =
    "Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n"
    " - використано непридатну для відновлення резервну копію;\r\n"
    " - некоректна робота сервера PostgreSQL (імовірно, потрібне перевстановлення).\r\n"
    "Можливі подальші дії:\r\n"
    " - спробувати відновити базу з цієї резервної копії ще раз;\r\n"
    " - взяти іншу резервну копію;\r\n"
    " - звернутися до служби підтримки.";
constexpr const char* kOtherServer =
    "Архів зроблений на версії сервера, що відрізняється \r\nвід встановленого на комп'ютері ";

std::uint64_t KB(std::uint64_t n) { return n == 0 ? 0 : (n + 4095) / 1024; }

std::string MajorOf(const std::string& version) { return version.substr(0, version.find('.')); }

// The full path an archive entry goes back to: "/" + its stored name, without a trailing "/".
std::string TargetOfEntry(const platform::zip::Entry& e) { return WithoutTrailingSlash("/" + e.storedName); }

// Only the archive's own description at its root: a ".inf" note in a cluster's folder is data.
bool IsDescriptionEntry(const platform::zip::Entry& e) {
  return e.pathPart.empty() && EqualsIgnoreCaseAscii(e.fileName, "backup.inf");
}

// backup.inf and pfile.ora travel at the archive's root and never go onto the server's disk.
bool IsArchiveOwnEntry(const platform::zip::Entry& e) {
  return e.pathPart.empty() &&
         (EqualsIgnoreCaseAscii(e.fileName, "backup.inf") || EqualsIgnoreCaseAscii(e.fileName, "pfile.ora"));
}

// The root among roots that holds path most closely, or nullptr.
const std::string* RootOf(const std::string& path, const std::vector<std::string>& roots) {
  const std::string* best = nullptr;
  for (const auto& r : roots)
    if (IsUnder(path, r) && (best == nullptr || r.size() > best->size())) best = &r;
  return best;
}

void AddWithParents(std::set<std::string>& kept, const std::string& target, const std::string& root) {
  for (std::string p = target; IsUnder(p, root) && p != WithoutTrailingSlash(root);
       p = stdfs::path(p).parent_path().string())
    kept.insert(p);
}

// Exactly the archive: below each root goes what kept does not hold (relation files, WAL
// segments that would otherwise be replayed over the restored state), except the server's
// runtime files, the restore's own marker and control file, and the tablespace links that links
// names with their target. A path that cannot be read or removed ends the restore, named with
// the system's reason.
void RemoveWhatTheArchiveLacks(const std::vector<std::string>& roots, const std::string& dataDirectory,
                               const std::set<std::string>& kept, const std::map<std::string, std::string>& links) {
  const std::string tblspc = WithoutTrailingSlash(dataDirectory) + "/pg_tblspc";
  for (const auto& root : roots) {
    std::error_code ec;
    auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::none, ec);
    if (ec) throw platform::fs::Error("не вдалося прочитати каталог", root, ec.value());
    for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) throw platform::fs::Error("не вдалося прочитати каталог", it->path().string(), ec.value());
      const std::string path = it->path().string();
      const std::string relative = path.substr(WithoutTrailingSlash(root).size() + 1);
      if (root == dataDirectory &&
          (relative == "postmaster.opts" || relative == "postmaster.pid" || relative == "postgresql.auto.conf" ||
           relative == TRestoreMarker::kFileName || relative == "global/pg_control"))
        continue;
      if (kept.count(path) != 0) continue;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) throw platform::fs::Error("не вдалося прочитати", path, errno);
      if (S_ISLNK(st.st_mode) && stdfs::path(path).parent_path().string() == tblspc) {
        auto known = links.find(it->path().filename().string());
        if (known != links.end()) {
          const std::string target = stdfs::read_symlink(it->path(), ec).string();
          if (ec) throw platform::fs::Error("не вдалося прочитати посилання", path, ec.value());
          if (WithoutTrailingSlash(target) == WithoutTrailingSlash(known->second)) continue;
        }
      }
      if (S_ISDIR(st.st_mode)) it.disable_recursion_pending();
      stdfs::remove_all(it->path(), ec);
      if (ec) throw platform::fs::Error("не вдалося видалити", path, ec.value());
    }
  }
  // A server started after a clean shutdown does not sync its files: the restored ones must be
  // on disk before it runs on them.
  for (const auto& root : roots) platform::fs::FlushFileSystem(root);
}

bool IsTopLevelConf(const std::string& name) {
  return name.find('/') == std::string::npos && name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0;
}

// -1 when the group is not a number.
int GroupOfLine(const std::string& line) {
  const auto comma = line.rfind(',');
  if (comma == std::string::npos) return -1;
  const std::string text = platform::encoding::TrimBlanks(line.substr(comma + 1));
  try {
    std::size_t used = 0;
    const int g = std::stoi(text, &used);
    return used == text.size() ? g : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

std::string QuoteShell(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The cluster of an unfinished restore, read from its disk while it cannot run: named as the
// restore's marker recorded it.
class TcResumedDBInformation : public TcOnDiskDBInformation {
 public:
  TcResumedDBInformation(ILogMessageManager& log, const std::string& dataDirectory, const TRestoreMarkerView& marker)
      : TcOnDiskDBInformation(log, dataDirectory) {
    if (!marker.cluster.empty()) oracleSID_ = marker.cluster;
    if (oraVersion_.empty()) oraVersion_ = marker.major;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TcScriptGenerator

TcScriptGenerator::TcScriptGenerator(platform::zip::Reader* archive, const std::vector<std::string>& archiveLines,
                                     const std::vector<std::string>& currentLines) {
  Assert(archive != nullptr && archive->IsOpen(), "TcScriptGenerator: no archive");
  zip_ = archive;
  archive_ = archiveLines;
  current_lines_ = currentLines;
  auto lessNoCase = [](const std::string& a, const std::string& b) {
    return platform::encoding::LowerAscii(a) < platform::encoding::LowerAscii(b);
  };
  std::stable_sort(archive_.begin(), archive_.end(), lessNoCase);
  std::stable_sort(current_lines_.begin(), current_lines_.end(), lessNoCase);
  identical_ = archive_ == current_lines_;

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
  std::vector<TFileLine> parsed;
  parsed.reserve(archive_.size());
  for (const auto& line : archive_) parsed.push_back(ParseFileLine(line));
  for (const auto& l : parsed) byPath.emplace(WithoutTrailingSlash(l.FullPath()), &l);
  std::set<std::string> roots;
  for (const auto& l : parsed) roots.insert(WithoutTrailingSlash(l.directory));
  for (const auto& root : roots)
    if (!platform::fs::FolderExists(root)) missingRoots_.push_back(root);
  // Looked up once per folder: every look-up reads the mount table.
  std::map<std::string, std::string> mounts;
  auto mountOf = [&mounts](const std::string& directory) -> const std::string& {
    auto it = mounts.find(directory);
    if (it == mounts.end()) it = mounts.emplace(directory, platform::pg::MountPointOf(directory)).first;
    return it->second;
  };
  for (const auto& e : archive->Entries()) {
    if (e.isDirectory()) continue;
    auto it = byPath.find(TargetOfEntry(e));
    if (it == byPath.end()) continue;
    add(needed_, mountOf(it->second->directory), KB(e.size));
  }
  std::sort(needed_.begin(), needed_.end());

  // The current files give their room back when they are overwritten.
  for (const auto& line : current_lines_) {
    const TFileLine l = ParseFileLine(line);
    if (!l.name.empty() && l.name.back() == '/') continue;
    const std::string path = l.FullPath();
    struct stat st {};
    Assert(lstat(path.c_str(), &st) == 0, "TcScriptGenerator: " + path + " - file not exists");
    add(current_, mountOf(l.directory), KB(static_cast<std::uint64_t>(st.st_size)));
  }
  std::sort(current_.begin(), current_.end());
}

bool TcScriptGenerator::CanUnzipInPlace() const {
  if (!missingRoots_.empty()) return false;
  for (const auto& [mount, kb] : needed_) {
    const std::uint64_t free = (freeSpace_ != nullptr ? freeSpace_(mount) : platform::fs::FreeSpace(mount)) >> 10;
    std::uint64_t own = 0;
    for (const auto& [m, k] : current_)
      if (m == mount) own = k;
    if (free + own < kb) return false;
  }
  return true;
}

void TcScriptGenerator::SetRoots(TClusterRoots archived, TClusterRoots current) {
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
  missingRoots_.erase(std::remove(missingRoots_.begin(), missingRoots_.end(), r), missingRoots_.end());
}

std::vector<std::string> TcScriptGenerator::MissingTablespaces() const {
  std::vector<std::string> missing;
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
  std::set<std::string> configFolders;
  for (const auto& line : current_lines_)
    if (GroupOfLine(line) == 4) configFolders.insert(WithoutTrailingSlash(ParseFileLine(line).directory));
  for (const auto& line : archive_)
    if (GroupOfLine(line) == 4 && configFolders.count(WithoutTrailingSlash(ParseFileLine(line).directory)) == 0)
      return false;
  return true;
}

void TcScriptGenerator::MakeScript() {
  made_ = false;
  fileMap_.clear();
  rootTargets_.clear();
  links_.clear();
  configKeys_.clear();
  targetRootOf_.clear();
  if (identical_) {
    made_ = true;
    return;
  }
  auto parse = [](const std::vector<std::string>& lines) {
    std::vector<TFileLine> out;
    for (const auto& line : lines) {
      const int group = GroupOfLine(line);
      if (group < 0 || group > 4) {
        char text[80];
        std::snprintf(text, sizeof text, "Розробнику. Тип файлу '%d' не очікується", group);
        throw ENotEnableFileGroup(text);
      }
      out.push_back(ParseFileLine(line));
    }
    return out;
  };
  const std::vector<TFileLine> a = parse(archive_);
  const std::vector<TFileLine> c = parse(current_lines_);
  if (a.empty() || c.empty()) return;
  made_ = true;
  try {
    Assert(!archivedRoots_.dataDirectory.empty() && !currentRoots_.dataDirectory.empty(),
           "TcScriptGenerator.MakeScript: каталоги кластерів не задані");
    rootTargets_.emplace_back(archivedRoots_.dataDirectory, currentRoots_.dataDirectory);
    for (const auto& [oid, location] : archivedRoots_.tablespaces) {
      auto it = currentRoots_.tablespaces.find(oid);
      Assert(it != currentRoots_.tablespaces.end(),
             "TcScriptGenerator.MakeScript: табличного простору " + oid + " немає в поточному кластері");
      rootTargets_.emplace_back(location, it->second);
      if (location != it->second)
        links_.push_back({oid, currentRoots_.dataDirectory + "/pg_tblspc/" + oid, location, it->second});
    }
    // A configuration file goes to the current file of its name, else beside the first one.
    std::map<std::string, std::string> configByName;
    std::string firstConfigFolder;
    for (const auto& l : c) {
      if (l.group != 4) continue;
      configByName.emplace(l.name, l.directory);
      if (firstConfigFolder.empty()) firstConfigFolder = l.directory;
    }
    for (const auto& l : a) {
      const std::string key = WithoutTrailingSlash(l.FullPath());
      std::string root;
      if (l.group == 4) {
        auto it = configByName.find(l.name);
        root = it != configByName.end() ? it->second : firstConfigFolder;
        Assert(!root.empty(), "TcScriptGenerator.MakeScript: у поточного кластера немає файлів налаштувань");
        configKeys_.insert(key);
      } else {
        const std::string folder = WithoutTrailingSlash(l.directory);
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
      fileMap_[key] = WithoutTrailingSlash(Join(root, l.name));
      targetRootOf_[key] = WithoutTrailingSlash(root);
    }
  } catch (...) {
    made_ = false;
    fileMap_.clear();
    rootTargets_.clear();
    links_.clear();
    configKeys_.clear();
    targetRootOf_.clear();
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
  for (const auto& [from, to] : fileMap_) out.push_back(from + "=" + to);
}

void TcScriptGenerator::GetScript(std::vector<std::string>& out) const {
  RequireMade();
  out.clear();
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
  if (identical_) return CanUnzipInPlace();
  std::map<std::string, std::string> mountOfRoot;
  std::map<std::string, std::uint64_t> needed;
  for (const auto& e : zip_->Entries()) {
    if (e.isDirectory()) continue;
    const std::string key = TargetOfEntry(e);
    auto root = targetRootOf_.find(key);
    if (root == targetRootOf_.end() || configKeys_.count(key) != 0) continue;
    auto mount = mountOfRoot.find(root->second);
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

// ---------------------------------------------------------------------------------------------
// TcDBRestore

TcDBRestore::TcDBRestore(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect,
                         IApplicationParams* params, IMinArchiveVersion* minVersion)
    : TcBaseBackupRestore(progress, std::move(connect), params, minVersion) {}

TcDBRestore::~TcDBRestore() = default;

bool TcDBRestore::CheckTargetFile(const std::string& fileName) { return platform::fs::FileExists(fileName); }

int TcDBRestore::TotalPercent(int stage, int percent) {
  Assert(imp_ != nullptr, "TcDBRestore: no restore implementation");
  return imp_->TotalPercent(stage, percent);
}

int TcDBRestore::DetailPercent(int stage, int percent) {
  Assert(imp_ != nullptr, "TcDBRestore: no restore implementation");
  return imp_->DetailPercent(stage, percent);
}

bool TcDBRestore::IsPrepare(const std::string& fileName) {
  SetPrepared(false);
  mode_ = kNotRestorable;
  imp_.reset();
  generator_.reset();
  resuming_.reset();
  incomplete_ = false;
  recreate_.clear();
  controlIndex_ = versionIndex_ = -1;
  if (!CheckTargetFile(fileName)) {
    Params().ShowError("Вказаного файлу не існує");
    return false;
  }
  SetFileName(fileName);
  if (!ReadServerPath()) {
    Params().ShowError("На даному комп'ютері не встановлений сервер PostgreSQL");
    return false;
  }
  archive_ = std::make_unique<platform::zip::Reader>();
  archive_->OpenFile(fileName);
  if (!LoadArchiveDescription()) {
    Params().ShowError("Не вдалося завантажити параметри розархівування");
    return false;
  }
  if (!CheckUnfinishedRestore()) return false;
  if (!ChooseMode()) return false;
  if (ArchiveInsideCluster()) return false;
  imp_ = InstanceDBRestoreImplementator(mode_);
  if (!CheckEntries() || !CheckArchiveAgainstDescription()) return false;
  // Checked while the server still runs, so that a damaged archive touches nothing.
  BadArchivHandler().Clear();
  BadArchivHandler().SetArchiveReference(this);
  if (!RunArchiveCheck() || !ArchiveValid()) {
    BadArchivHandler().Report(Params());
    Params().ShowError("Не вдалося створити валідний архів.\r\n");
    return false;
  }
  checkedArchive_ = ArchiveStamp();
  BadArchivHandler().Clear();
  BadArchivHandler().SetArchiveReference(this);
  SetPrepared(true);
  GetSysSession(false).Disconnect();
  return true;
}

std::string TcDBRestore::CompletionHint() const {
  std::string program = "tarvix";
  std::error_code ec;
  const auto self = stdfs::read_symlink("/proc/self/exe", ec);
  if (!ec) program = self.string();
  const std::string archive = resuming_ && !resuming_->archive.empty() ? resuming_->archive : platform::fs::RealPath(FileName());
  return "Архів: " + archive + "\r\nЩоб завершити відновлення, виконайте з тим самим архівом: " + QuoteShell(program) +
         " -restore " + QuoteShell(archive);
}

bool TcDBRestore::CheckUnfinishedRestore() {
  const auto marker = TRestoreMarker::Read(ServerPath());
  if (!marker) return true;
  if (marker->archiveId != archiveId_) {
    std::string text = "Відновлення каталогу даних " + ServerPath() +
                       " з іншого архіву не завершене, тому сервер БД не запускається.\r\n";
    if (!marker->archive.empty()) {
      resuming_ = TRestoreMarkerView{marker->archive, marker->cluster, marker->major, marker->mode};
      text += CompletionHint();
      resuming_.reset();
    }
    Params().ShowError(text + "\r\nВідновлення не виконувалось.");
    return false;
  }
  resuming_ = TRestoreMarkerView{marker->archive, marker->cluster, marker->major, marker->mode};
  Params().AddLogLine("Відновлення з цього архіву не було завершене: його буде завершено.");
  return true;
}

bool TcDBRestore::ArchiveInsideCluster() {
  const std::string archive = platform::fs::RealPath(FileName());
  for (const auto& root : DataRoots()) {
    const std::string real = platform::fs::RealPath(root);
    if (!IsUnder(archive, real)) continue;
    Params().ShowError("Архів " + FileName() + " лежить у каталозі кластера " + root +
                       ", вміст якого відновлення замінює. Перенесіть архів в інше місце.\r\n"
                       "Відновлення не виконувалось.");
    return true;
  }
  return false;
}

std::map<std::string, std::string> TcDBRestore::CurrentTablespaces() const {
  auto all = Description()->Tablespaces();
  for (const auto& [oid, location] : recreate_) all[oid] = location;
  return all;
}

std::vector<std::string> TcDBRestore::DataRoots() const {
  std::vector<std::string> roots = Description()->DataRoots();
  for (const auto& [oid, location] : recreate_) roots.push_back(location);
  return roots;
}

std::string TcDBRestore::TargetOf(const platform::zip::Entry& e) const {
  if (IsArchiveOwnEntry(e)) return {};
  const std::string key = TargetOfEntry(e);
  if (mode_ != kRelocating) return key;
  const auto& map = generator_->FileMap();
  auto it = map.find(key);
  if (it == map.end() || generator_->IsConfigurationFile(key)) return {};
  return it->second;
}

bool TcDBRestore::CheckArchiveAgainstDescription() {
  auto refuse = [this](const std::string& why) {
    Params().ShowError(why + "\r\nВідновлення не виконувалось.");
    return false;
  };
  std::set<std::string> listed, present;
  for (const auto& line : archiveLines_) {
    const TFileLine l = ParseFileLine(line);
    if (!l.name.empty() && l.name.back() == '/') continue;
    listed.insert(WithoutTrailingSlash(l.FullPath()));
  }
  std::set<std::string> controlNames, versionNames;
  for (const std::string& home : {ServerPath(), WithoutTrailingSlash(Description()->OracleHome())}) {
    controlNames.insert(Join(home, "global/pg_control"));
    versionNames.insert(Join(home, "PG_VERSION"));
  }
  for (const auto& e : archive_->Entries()) {
    if (IsArchiveOwnEntry(e)) continue;
    const auto type = e.unixMode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
      return refuse("Архів містить запис, який не є звичайним файлом чи каталогом (символьне посилання, пристрій "
                    "або канал): " +
                    e.storedName);
    if (e.isDirectory()) continue;
    const std::string key = TargetOfEntry(e);
    if (listed.count(key) == 0) return refuse("Архів містить файл, не вказаний в його описі: " + e.storedName);
    present.insert(key);
    const std::string target = TargetOf(e);
    if (controlNames.count(target) != 0) controlIndex_ = e.index;
    if (versionNames.count(target) != 0) versionIndex_ = e.index;
  }
  for (const auto& path : listed)
    if (present.count(path) == 0) return refuse("Архів не містить файла, вказаного в його описі: " + path);
  if (controlIndex_ < 0) return refuse("Архів не містить керуючого файла кластера global/pg_control.");
  if (versionIndex_ < 0) return refuse("Архів не містить файла PG_VERSION каталогу даних.");
  const std::string archived = platform::encoding::TrimBlanks(archive_->ReadEntry(versionIndex_));
  const std::string described = MajorOf(archiveInfo_->OraVersion());
  if (archived != described)
    return refuse("Версія файлів архіву (PG_VERSION " + archived + ") не відповідає його опису (" +
                  archiveInfo_->OraVersion() + ").");
  const std::string own = resuming_ && !resuming_->major.empty() ? resuming_->major
                                                                 : platform::pg::MajorVersionOf(ServerPath());
  if (archived != own) return refuse(std::string(kOtherServer) + own + " (PG_VERSION архіву " + archived + ").");
  const std::string binaries = platform::pg::BinariesMajor(platform::pg::BinFolder(archived));
  if (binaries != archived)
    return refuse(binaries.empty() ? "Не знайдено програм сервера PostgreSQL " + archived + " (pg_ctl)."
                                   : "Програми сервера PostgreSQL на цьому комп'ютері версії " + binaries +
                                         " не працюють з файлами версії " + archived + ".");
  return true;
}

std::string TcDBRestore::ArchiveStamp() const {
  struct stat st {};
  if (stat(FileName().c_str(), &st) != 0) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

bool TcDBRestore::LoadArchiveDescription() {
  archiveLines_.clear();
  archiveInfo_.reset();
  Assert(!FileName().empty(), "Розробнику. Не визначено ім'я файлу бекапу");
  if (!archive_ || !archive_->IsOpen()) {
    archive_ = std::make_unique<platform::zip::Reader>();
    archive_->OpenFile(FileName());
  }
  int found = -1;
  for (const auto& e : archive_->Entries()) {
    if (e.isDirectory() || !IsDescriptionEntry(e)) continue;
    if (found >= 0) throw EBadBackupStructure("Разработчику. Архив включает несколько файлов .inf");
    found = e.index;
  }
  if (found < 0) throw EBadBackupStructure("Разработчику. Архив не содержит файла .inf");
  const std::string text = archive_->ReadEntry(found);
  Assert(!text.empty(), "Розробнику. Файл опису архіву порожній");
  {
    struct stat st {};
    archiveId_ = TRestoreMarker::IdOf(stat(FileName().c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
                                      text);
  }
  const auto ini = platform::ini::IniFile::FromText(text);

  try {
    const std::string sizeText = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "Size(MByte)", ""));
    long long size = 0;
    try {
      std::size_t used = 0;
      size = std::stoll(sizeText, &used);
      if (used != sizeText.size() || size > INT_MAX || size < INT_MIN) size = 0;
    } catch (const std::exception&) {
      size = 0;
    }
    if (size < 0) {
      // Older archives wrote a byte count that overflowed 32 bits.
      const std::uint64_t bytes = static_cast<std::uint32_t>(static_cast<std::int32_t>(size));
      size = static_cast<long long>((bytes >> 20) + ((bytes & 0xFFFFF) != 0 ? 1 : 0));
    }
    SetSizeMB(size);
    SetComment(ini.ReadString(kInfoSection, "Comment", ""));
    SetDate(ini.ReadString(kInfoSection, "Date", ""));
    SetTime(ini.ReadString(kInfoSection, "Time", ""));
    SetVersion(ini.ReadString(kInfoSection, "Version", ""));
    const std::string xeText = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "IsOraXE", "-1"));
    bool isXE = true;
    try {
      std::size_t used = 0;
      const long v = std::stol(xeText.empty() ? "-1" : xeText, &used);
      isXE = used == (xeText.empty() ? 2 : xeText.size()) ? v != 0 : true;
    } catch (const std::exception&) {
      isXE = true;
    }
    std::string oraVersion = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "OraVersion", ""));
    if (oraVersion.empty()) oraVersion = "10.0.1";
    std::string home = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "OracleHome", ""));
    if (home.empty()) {
      const std::string drive = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "Drive", ""));
      if (drive.empty() || !isXE)
        throw EBadArchivIniFile("В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\"");
      // The standard layout of a Debian cluster on that drive.
      home = WithoutTrailingSlash(drive) + (drive.back() == '/' ? "" : "/") + "var/lib/postgresql/" +
             MajorOf(oraVersion) + "/main";
      if (home.rfind("//", 0) == 0) home.erase(0, 1);
    }
    std::string sid = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "OracleSID", isXE ? "main" : ""));
    if (sid.empty()) throw EBadArchivIniFile("Невірно сформовані секції файлу налаштування архіву");
    std::string localhost = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "Localhost", ""));
    if (localhost.empty()) localhost = "LINDAR";

    for (int group = 0; group <= 4; ++group) {
      const std::string section = std::to_string(group);
      for (const auto& [key, value] : ini.Values(section)) archiveLines_.push_back(key + "=" + value + "," + section);
    }
    // A cluster's files cannot be matched to an archive that does not list them.
    if (archiveLines_.empty()) throw EBadArchivIniFile("Невірно сформовані секції файлу налаштування архіву");
    std::map<std::string, std::string> tablespaces;
    for (const auto& [key, value] : ini.Values(kTablespaceSection)) tablespaces[key] = value;
    archiveInfo_ = std::make_unique<TcStaticDBInformation>(Params(), archiveLines_, isXE, localhost, oraVersion, home,
                                                           sid, std::move(tablespaces));
    if (!IsSupportedArchiveVersion(oraVersion, isXE))
      throw EBadArchivIniFile("Недопустима версія серверних файлів архіву");
  } catch (const EBadArchivIniFile& e) {
    Params().ShowError(e.what());
    return false;
  }
  return true;
}

bool TcDBRestore::ChooseMode() {
  const bool connected = CanConnectSys();
  if (!connected && !archiveInfo_->IsOraXE()) {
    Params().ShowError(
        "Для архіву з серверу, відмінного від PostgreSQL, \r\nнемає можливості відновити базу, до якої неможливо "
        "підключитися");
    return false;
  }
  if (resuming_)
    SetDescription(std::make_unique<TcResumedDBInformation>(Params(), ServerPath(), *resuming_));
  else if (connected && EnsureSysPackage())
    SetDescription(std::make_unique<TcLiveDBInformation>(Params(), GetSysSession(true)));
  else
    SetDescription(std::make_unique<TcOnDiskDBInformation>(Params(), ServerPath()));
  mode_ = CompareWith(*Description(), generator_);
  bool recent = true;
  if (MinVersion() != nullptr) {
    const std::string min = MinVersion()->GetMinArchiveVersion();
    std::string own = platform::encoding::TrimBlanks(Version()).substr(0, min.size());
    recent = platform::encoding::LowerAscii(own) >= platform::encoding::LowerAscii(min);
  }
  const bool accepted =
      (recent && mode_ != kNotRestorable) || ((mode_ == kInPlaceOld || mode_ == kInPlace) && Description()->IsOraXE());
  if (!accepted && !recent) Params().ShowError("Неможливе відновлення старої резервної копії на інший диск");
  return accepted;
}

int TcDBRestore::CompareWith(const TcParentDBInformation& current, std::unique_ptr<TcScriptGenerator>& generator) {
  const TcParentDBInformation& archived = *archiveInfo_;
  ILogMessageManager& log = archived.Log();
  if (current.OracleSID() != archived.OracleSID()) {
    log.ShowError("Архів не являється архівом бази даних даної програми");
    return kNotRestorable;
  }
  if (current.IsOraXE() != archived.IsOraXE() ||
      !EqualsIgnoreCaseAscii(MajorOf(current.OraVersion()), MajorOf(archived.OraVersion()))) {
    log.ShowError(kOtherServer);
    return kNotRestorable;
  }
  generator = std::make_unique<TcScriptGenerator>(archive_.get(), archived.FileLines(), current.FileLines());
  if (freeSpace_ != nullptr) generator->SetFreeSpaceQuery(freeSpace_);
  auto currentTablespaces = current.Tablespaces();
  // The same cluster had a tablespace dropped since: it comes back where it was when that place
  // is free.
  if (platform::fs::RealPath(archived.OracleHome()) == platform::fs::RealPath(current.OracleHome())) {
    for (const auto& [oid, location] : archived.Tablespaces()) {
      if (currentTablespaces.count(oid) != 0) continue;
      std::error_code ec;
      const bool free = !stdfs::exists(stdfs::symlink_status(location, ec)) ||
                        (stdfs::is_directory(stdfs::symlink_status(location, ec)) && stdfs::is_empty(location, ec));
      if (!free || !platform::fs::FolderExists(stdfs::path(location).parent_path().string())) continue;
      currentTablespaces[oid] = location;
      recreate_[oid] = WithoutTrailingSlash(location);
      generator->WillCreateRoot(location);
    }
  }
  generator->SetRoots({archived.OracleHome(), archived.Tablespaces()}, {current.OracleHome(), currentTablespaces});
  if (const auto missing = generator->MissingTablespaces(); !missing.empty()) {
    std::string list;
    for (const auto& oid : missing)
      list += (list.empty() ? "" : ", ") + oid + " (" + archived.Tablespaces().at(oid) + ")";
    log.ShowError("Архів містить табличні простори, яких немає в поточному кластері: " + list +
                  ".\r\nВідновлення не виконувалось.");
    generator.reset();
    return kNotRestorable;
  }
  if (!recreate_.empty()) {
    std::string list;
    for (const auto& [oid, location] : recreate_) list += (list.empty() ? "" : ", ") + oid + " (" + location + ")";
    log.AddLogLine("Табличні простори, видалені після резервного копіювання, буде створено знову: " + list);
  }
  if (generator->SameRoots() && generator->CanUnzipInPlace() && current.IsOraXE()) {
    generator.reset();
    return kInPlace;
  }
  try {
    generator->MakeScript();
    generator->FileMap();
  } catch (const ENotScriptMaked&) {
    generator.reset();
    return kNotRestorable;
  }
  if (!generator->HasRoomForTargets()) {
    log.ShowError(
        "Файли архіву неможливо розмістити в каталогах поточного кластера: на їх дисках недостатньо місця.\r\n"
        "Відновлення не виконувалось.");
    generator.reset();
    return kNotRestorable;
  }
  return kRelocating;
}

std::unique_ptr<IDBRestoreImp> TcDBRestore::InstanceDBRestoreImplementator(int mode) {
  switch (mode) {
    case kInPlaceOld:
    case kInPlace:
      return std::make_unique<TcSimpleDBRestoreImp>(*this);
    case kRelocating:
      return std::make_unique<TcDBRestoreImp>(*this);
    default:
      throw EAssertionFailed(
          "Розробнику. TcDBRestore.InstanceDBRestoreImplementator: \r\nнедопустимий режим для створення об'екту "
          "відновлення");
  }
}

std::vector<std::string> TcDBRestore::AllowedRoots() const {
  std::vector<std::string> roots = DataRoots();
  for (const auto& path :
       {Description()->GetInitFileName(), Description()->GetPasswordFileName(), Description()->GetSpFileName()})
    if (!path.empty()) roots.push_back(stdfs::path(path).parent_path().string());
  return roots;
}

bool TcDBRestore::CheckEntries() {
  const bool relocating = mode_ == kRelocating;
  const auto roots = relocating ? DataRoots() : AllowedRoots();
  for (const auto& e : archive_->Entries()) {
    if (IsArchiveOwnEntry(e)) continue;
    std::string why = UnsafeName(e.storedName);
    std::string target = why.empty() ? TargetOfEntry(e) : std::string();
    if (why.empty() && relocating) {
      const auto& map = generator_->FileMap();
      auto it = map.find(target);
      if (it == map.end())
        throw EBadBackupStructure("Розробнику: файл " + e.storedName + "\r\n" +
                                  " не входить в перелік файлів відновлення, хоча є архиві");
      if (generator_->IsConfigurationFile(target)) continue;
      target = it->second;
    }
    const std::string* root = nullptr;
    if (why.empty()) {
      for (const auto& r : roots)
        if (IsUnder(target, r) && (root == nullptr || r.size() > root->size())) root = &r;
      if (root == nullptr)
        why = "поза каталогами сервера";
      else if (target == WithoutTrailingSlash(*root) && !e.isDirectory())
        why = "файл на місці каталогу сервера";
      else if (PassesThroughLink(target, *root))
        why = "шлях проходить через символьне посилання";
    }
    if (!why.empty()) {
      Params().ShowError("Архів містить файл, який не можна відновити: " + e.storedName + " (" + why +
                         ").\r\nВідновлення не виконувалось.");
      return false;
    }
  }
  return true;
}

bool TcDBRestore::IsExecute() {
  Assert(mode_ != kNotRestorable && imp_ != nullptr, "TcDBRestore.IsExecute: режим відновлення не визначено");
  IShowProgress& progress = Progress();
  progress.StartProgress("Відновлення з резервної копії; сумарно", "");
  struct Finisher {
    IShowProgress& p;
    ~Finisher() { p.FinishProgress(); }
  } finisher{progress};

  SetStage(0);
  progress.SetTotalRange(0, 100, 0);
  progress.SetDetailCaption("Ініціалізація");
  progress.SetDetailRange(0, 100, 50);
  DisconnectMainSession();
  imp_->PrepareParameterFile();
  if (progress.IsCancelled()) {
    Params().AddLogLine("Операцію перервано користувачем; файли кластера не змінювались.");
    ReconnectMainSession();
    return false;
  }
  progress.SetDetailCaption("Зупинка сервера");
  progress.SetDetailRange(0, 100, 50);
  if (!StopServer()) return false;
  TServerStopGuard guard(*this);

  progress.SetTotalRange(0, 100, 5);
  progress.SetDetailCaption("Перевірка валідності");
  SetStage(2);
  progress.SetDetailRange(0, 100, 0);
  // Checked already before the server stopped; read again only when the file has changed since.
  bool checked = false;
  try {
    checked = checkedArchive_ == ArchiveStamp() || (RunArchiveCheck() && ArchiveValid());
  } catch (const platform::zip::Error& e) {
    Params().AddLogLine(e.what());
  }
  if (!checked || progress.IsCancelled()) {
    // Nothing is replaced yet: the cluster runs again as it was.
    if (checked) Params().AddLogLine("Операцію перервано користувачем; файли кластера не змінювались.");
    progress.SetTotalCaption("Операцію перервано. ");
    progress.SetDetailCaption("Дочекайтесь відновлення роботи сервера.");
    SetStage(4);
    guard.Start();
    ReconnectMainSession();
    return false;
  }

  // From here on the cluster is either whole or marked as unfinished; cancels wait for the end.
  TRestoreMarker marker;
  marker.archive = platform::fs::RealPath(FileName());
  marker.archiveId = archiveId_;
  marker.dataDirectory = ServerPath();
  marker.cluster = Description()->OracleSID();
  marker.major = platform::pg::MajorVersionOf(ServerPath());
  marker.mode = mode_;
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(ServerPath());
  marker.Write(clusterOwner);
  guard.SetWhole(false);
  SetInterruptible(false);
  incomplete_ = true;
  progress.SetTotalRange(0, 100, 25);
  progress.SetDetailCaption("Розархівування");
  SetStage(1);
  progress.SetDetailRange(0, 100, 0);
  std::string failure;
  try {
    // Without its control file the cluster cannot be started by anyone until the restore ends.
    platform::fs::RemoveDurably(Join(ServerPath(), "global/pg_control"));
    Params().AddLogLine(
        "Файли кластера замінюються: переривання (Ctrl+C, сигнали) буде виконано після завершення відновлення.");
    RecreateTablespaces();
    imp_->RemoveOldFiles();
    imp_->SetUnzipOptions();
    if (imp_->Unzip()) {
      WriteControlFile();
      TRestoreMarker::Remove(ServerPath());
      incomplete_ = false;
      guard.SetWhole(true);
    } else {
      failure = "Архів не містить файлів для відновлення.";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  SetInterruptible(true);
  SetStage(4);
  progress.SetTotalRange(0, 100, 95);
  progress.SetDetailCaption("Відновлення роботи сервера");
  progress.SetDetailRange(0, 100, 50);
  if (incomplete_) {
    Params().ShowError((failure.empty() ? std::string() : failure + "\r\n") +
                       "Відновлення не завершено: файли кластера замінено не всі, тому сервер БД не запущено "
                       "(без завершення відновлення його не запустить ніхто).\r\n" +
                       CompletionHint());
    return false;
  }

  const bool started = guard.Start();
  const bool finished = (started || mode_ == kRelocating) && imp_->Finish();
  if (!finished) {
    ReconnectMainSession();
    return false;
  }
  if (!ProbeReachable()) {
    Params().ShowError(kNotReachable);
    return false;
  }
  BadArchivHandler().Report(Params());
  ReconnectMainSession();
  return true;
}

void TcDBRestore::WriteControlFile() {
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(ServerPath());
  const std::string global = Join(ServerPath(), "global");
  MakeFolders(global, ServerPath(), clusterOwner);
  platform::fs::WriteDurably(Join(global, "pg_control"), archive_->ReadEntry(controlIndex_), clusterOwner, 0600);
}

void TcDBRestore::RecreateTablespaces() {
  if (recreate_.empty()) return;
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(ServerPath());
  const std::string tblspc = Join(ServerPath(), "pg_tblspc");
  MakeFolders(tblspc, ServerPath(), clusterOwner);
  for (const auto& [oid, location] : recreate_) {
    if (mkdir(location.c_str(), 0700) != 0 && errno != EEXIST)
      throw platform::fs::Error("не вдалося створити", location, errno);
    ApplyOwner(location, clusterOwner, 0700);
    const std::string link = Join(tblspc, oid);
    if (::unlink(link.c_str()) != 0 && errno != ENOENT) throw platform::fs::Error("не вдалося видалити", link, errno);
    if (symlink(location.c_str(), link.c_str()) != 0) throw platform::fs::Error("не вдалося створити", link, errno);
    if (geteuid() == 0 && lchown(link.c_str(), clusterOwner.uid, clusterOwner.gid) != 0)
      throw platform::fs::Error("не вдалося змінити власника", link, errno);
  }
  platform::fs::FlushPath(tblspc);
}

bool TcDBRestore::ProbeReachable() {
  const auto pid = platform::pg::ReadPostmasterPid(ServerPath());
  if (!pid) return false;
  // The server may still be replaying its log after the start returned.
  for (int attempt = 0; attempt < 600; ++attempt) {
    switch (platform::pg::Ping(pid->socketFolder.empty() ? "localhost" : pid->socketFolder, pid->port)) {
      case platform::pg::PingAnswer::Accepting:
        return true;
      case platform::pg::PingAnswer::NoAttempt:
        return false;
      default:
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TcSimpleDBRestoreImp

int TcSimpleDBRestoreImp::TotalPercent(int stage, int percent) {
  switch (stage) {
    case 0:
      return 0;
    case 1:
      return percent * 70 / 100 + 25;
    case 2:
      return percent * 20 / 100 + 5;
    case 4:
      return 95;
    default:
      throw EAssertionFailed("Розробнику, не могли потрапити в case-else");
  }
}

bool TcSimpleDBRestoreImp::Unzip() {
  platform::zip::Reader& archive = owner_.Archive();
  const auto roots = owner_.AllowedRoots();
  const auto dataRoots = owner_.DataRoots();
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());
  auto rootOf = [&](const std::string& target) {
    const std::string* best = nullptr;
    for (const auto& r : roots)
      if (IsUnder(target, r) && (best == nullptr || r.size() > best->size())) best = &r;
    Assert(best != nullptr, "TcSimpleDBRestoreImp: " + target + " is outside the server's folders");
    return *best;
  };

  std::uint64_t total = 0;
  for (const auto& e : archive.Entries())
    if (!e.isDirectory() && !IsArchiveOwnEntry(e)) total += e.size;
  std::uint64_t done = 0;
  std::uint64_t current = 0;
  int lastPercent = -1;
  archive.SetProgress([&](double fraction) {
    const double part =
        total == 0 ? 1.0
                   : (static_cast<double>(done) + fraction * static_cast<double>(current)) / static_cast<double>(total);
    const int percent = std::clamp(static_cast<int>(part * 100), 0, 100);
    if (percent != lastPercent) {
      lastPercent = percent;
      owner_.ZipProgress(percent);
    }
  });
  struct ProgressReset {
    platform::zip::Reader& r;
    ~ProgressReset() { r.SetProgress({}); }
  } reset{archive};

  std::set<std::string> kept;  // every path the archive holds, folders included
  int unpacked = 0;
  for (const auto& e : archive.Entries()) {
    if (IsArchiveOwnEntry(e)) continue;
    const std::string target = TargetOfEntry(e);
    const std::string root = rootOf(target);
    for (std::string p = target; IsUnder(p, root) && p != WithoutTrailingSlash(root);
         p = stdfs::path(p).parent_path().string())
      kept.insert(p);
    if (e.isDirectory()) {
      MakeFolders(target, root, clusterOwner);
      continue;
    }
    MakeFolders(stdfs::path(target).parent_path().string(), root, clusterOwner);
    // The control file comes last; PG_VERSION is replaced in one step, so that the folder
    // stays known as this cluster's data directory whenever the run ends.
    if (e.index == owner_.controlIndex_) continue;
    if (e.index == owner_.versionIndex_) {
      platform::fs::WriteDurably(target, archive.ReadEntry(e.index), clusterOwner, 0600);
      ++unpacked;
      continue;
    }
    struct stat before {};
    const bool existed = lstat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    if (lstat(target.c_str(), &before) == 0) {
      // Replacing a file by renaming over it makes the file system write it out at once, file
      // by file; the restored files are flushed together at the end instead.
      std::error_code ec;
      stdfs::remove_all(target, ec);
    }
    current = e.size;
    archive.ExtractEntry(e.index, "/", true);
    done += e.size;
    current = 0;
    ++unpacked;
    const bool outsideDataRoots =
        !IsUnder(target, owner_.ServerPath()) &&
        std::none_of(dataRoots.begin(), dataRoots.end(), [&](const auto& r) { return IsUnder(target, r); });
    // A configuration file keeps its owner and mode; the cluster's own files are the owner's alone.
    if (existed && outsideDataRoots)
      ApplyOwner(target, platform::pg::Owner{before.st_uid, before.st_gid, {}}, before.st_mode & 07777);
    else
      ApplyOwner(target, clusterOwner, 0600);
    // The data roots are flushed together at the end; a configuration folder elsewhere is not.
    if (outsideDataRoots) platform::fs::FlushPath(target);
  }
  if (unpacked == 0) return false;

  std::map<std::string, std::string> links;
  for (const auto& [oid, location] : owner_.ArchiveDescription()->Tablespaces()) links[oid] = location;
  RemoveWhatTheArchiveLacks(dataRoots, owner_.ServerPath(), kept, links);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TcDBRestoreImp

TcDBRestoreImp::TcDBRestoreImp(TcDBRestore& owner) : TcSimpleDBRestoreImp(owner) {}

TcDBRestoreImp::~TcDBRestoreImp() = default;

int TcDBRestoreImp::TotalPercent(int stage, int percent) {
  if (stage != 1) return TcSimpleDBRestoreImp::TotalPercent(stage, percent);
  const auto done = kb_.total == 0 ? 0 : static_cast<int>(kb_.done * 100 / kb_.total);
  return done * 70 / 100 + 25;
}

int TcDBRestoreImp::DetailPercent(int stage, int percent) {
  if (stage != 1) return percent;
  if (kb_.total == 0) return 0;
  const auto done = static_cast<int>(kb_.done * 100 / kb_.total);
  return done + static_cast<int>(static_cast<std::uint64_t>(percent) * kb_.current / kb_.total);
}

void TcDBRestoreImp::PrepareParameterFile() {
  haveSpFile_ = false;
  platform::zip::Reader& archive = owner_.Archive();
  const auto entry = archive.FindEntry("pfile.ora");
  if (!entry) {
    // Without the archive's settings the current ones stay as they are.
    Assert(owner_.ArchiveDescription()->IsOraXE(), "Разработчику: неверно создан архив для SE\r\n");
    return;
  }
  std::string text = archive.ReadEntry(*entry);
  if (platform::encoding::TrimBlanks(text).empty()) return;
  platform::db::Session& sys = owner_.GetSysSession(true);
  struct Disconnect {
    platform::db::Session& s;
    ~Disconnect() { s.Disconnect(); }
  } disconnect{sys};
  if (!creator_) creator_ = std::make_unique<TcOraSpfileCreator>(&sys);
  creator_->SetOracleHomePath(owner_.Description()->OracleHome(), owner_.Description()->IsOraXE());
  TcOraSpfileCreator::ReplaceHomeMarker(text, creator_->GetOracleRootDir());
  newSpFile_ = creator_->CreateSpFile(text);
  const std::string target = owner_.Description()->GetSpFileName();
  Assert(platform::fs::FileExists(target), target + " - file not exists\r\n");
  haveSpFile_ = true;
}

void TcDBRestoreImp::RemoveOldFiles() {
  if (!haveSpFile_) return;
  const std::string target = owner_.Description()->GetSpFileName();
  const std::string bak = target + ".bak";
  struct stat old {};
  if (lstat(target.c_str(), &old) != 0) throw platform::fs::Error("не вдалося прочитати", target, errno);
  const platform::pg::Owner owner{old.st_uid, old.st_gid, {}};
  // The current settings stay beside the new ones until the restored cluster has started; a
  // rerun of an unfinished restore keeps the copy the first run made.
  if (!owner_.Resuming() || !platform::fs::FileExists(bak))
    platform::fs::WriteDurably(bak, platform::fs::ReadFile(target), owner, old.st_mode & 07777);
  platform::fs::WriteDurably(target, newSpFile_, owner, old.st_mode & 07777);
}

bool TcDBRestoreImp::RestorePreviousSettings() {
  const std::string target = owner_.Description()->GetSpFileName();
  const std::string bak = target + ".bak";
  struct stat old {};
  if (lstat(target.c_str(), &old) != 0 || !platform::fs::FileExists(bak)) return false;
  const platform::pg::Owner owner{old.st_uid, old.st_gid, {}};
  platform::fs::WriteDurably(target + ".archive", platform::fs::ReadFile(target), owner, old.st_mode & 07777);
  platform::fs::WriteDurably(target, platform::fs::ReadFile(bak), owner, old.st_mode & 07777);
  return true;
}

bool TcDBRestoreImp::Unzip() {
  platform::zip::Reader& archive = owner_.Archive();
  TcScriptGenerator* generator = owner_.Generator();
  Assert(generator != nullptr, "TcDBRestoreImp.Unzip: немає генератора переміщення");
  const auto& map = generator->FileMap();
  const TcParentDBInformation& current = *owner_.Description();
  const auto dataRoots = owner_.DataRoots();
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());

  kb_ = {};
  for (const auto& e : archive.Entries()) kb_.total += KB(e.size);
  int lastPercent = -1;
  archive.SetProgress([&](double fraction) {
    const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 100);
    if (percent != lastPercent) {
      lastPercent = percent;
      owner_.ZipProgress(percent);
    }
  });
  struct ProgressReset {
    platform::zip::Reader& r;
    TKBCounters& kb;
    ~ProgressReset() {
      r.SetProgress({});
      kb = {};
    }
  } reset{archive, kb_};

  std::set<std::string> kept;
  int unpacked = 0;
  for (const auto& e : archive.Entries()) {
    if (IsArchiveOwnEntry(e)) continue;
    const std::string key = TargetOfEntry(e);
    auto it = map.find(key);
    if (it == map.end())
      throw EBadBackupStructure("Розробнику: файл " + e.storedName + "\r\n" +
                                " не входить в перелік файлів відновлення, хоча є архиві");
    if (generator->IsConfigurationFile(key)) continue;
    const std::string& target = it->second;
    const std::string* root = RootOf(target, dataRoots);
    Assert(root != nullptr && UnsafeName(e.storedName).empty() && !PassesThroughLink(target, *root),
           "TcDBRestoreImp: " + target + " is outside the server's folders");
    AddWithParents(kept, target, *root);
    if (e.isDirectory()) {
      MakeFolders(target, *root, clusterOwner);
      continue;
    }
    const std::string folder = stdfs::path(target).parent_path().string();
    MakeFolders(folder, *root, clusterOwner);
    if (e.index == owner_.controlIndex_) continue;
    if (e.index == owner_.versionIndex_) {
      platform::fs::WriteDurably(target, archive.ReadEntry(e.index), clusterOwner, 0600);
      ++unpacked;
      continue;
    }
    struct stat before {};
    if (lstat(target.c_str(), &before) == 0) {
      // As in place: no rename over an existing file, the files are flushed together at the end.
      std::error_code ec;
      stdfs::remove_all(target, ec);
    }
    kb_.current = KB(e.size);
    lastPercent = -1;
    archive.ExtractEntry(e.index, folder, false);
    ApplyOwner(target, clusterOwner, 0600);
    kb_.done += kb_.current;
    kb_.current = 0;
    ++unpacked;
  }
  if (unpacked == 0) return false;

  // The current configuration files stay, and so does the replaced postgresql.auto.conf.
  for (const auto& line : current.FileLines()) {
    const TFileLine l = ParseFileLine(line);
    if (l.group == 4) kept.insert(WithoutTrailingSlash(l.FullPath()));
  }
  kept.insert(current.GetSpFileName() + ".bak");
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(owner_.ServerPath(), ec))
    if (IsTopLevelConf(entry.path().filename().string())) kept.insert(entry.path().string());
  std::map<std::string, std::string> links;
  for (const auto& [oid, location] : owner_.ArchiveDescription()->Tablespaces())
    links[oid] = owner_.CurrentTablespaces().at(oid);
  RemoveWhatTheArchiveLacks(dataRoots, owner_.ServerPath(), kept, links);
  SetLinks();
  return true;
}

// Before the control file is written: the cluster's first start must find its tablespaces.
void TcDBRestoreImp::SetLinks() {
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());
  const std::string tblspc = WithoutTrailingSlash(owner_.ServerPath()) + "/pg_tblspc";
  MakeFolders(tblspc, owner_.ServerPath(), clusterOwner);
  for (const auto& [oid, archived] : owner_.ArchiveDescription()->Tablespaces()) {
    const std::string location = owner_.CurrentTablespaces().at(oid);
    const std::string link = tblspc + "/" + oid;
    std::error_code ec;
    if (stdfs::is_symlink(link, ec) && WithoutTrailingSlash(stdfs::read_symlink(link, ec).string()) == location)
      continue;
    struct stat st {};
    Assert(lstat(link.c_str(), &st) != 0 || S_ISLNK(st.st_mode), "TcDBRestoreImp: " + link + " is not a link");
    // Replaced in one step: the old link stays until the new one is complete.
    const std::string fresh = link + ".tvx-new";
    stdfs::remove(fresh, ec);
    if (symlink(location.c_str(), fresh.c_str()) != 0) throw platform::fs::Error("cannot create", fresh, errno);
    if (geteuid() == 0 && lchown(fresh.c_str(), clusterOwner.uid, clusterOwner.gid) != 0)
      throw platform::fs::Error("cannot change the owner of", fresh, errno);
    if (rename(fresh.c_str(), link.c_str()) != 0) throw platform::fs::Error("cannot rename", fresh, errno);
  }
  platform::fs::FlushPath(tblspc);
}

bool TcDBRestoreImp::Finish() {
  TcScriptGenerator* generator = owner_.Generator();
  Assert(generator != nullptr, "TcDBRestoreImp.Finish: немає генератора переміщення");
  if (!owner_.ServerRuns()) {
    // The archive's settings may name what this machine lacks (a library, a file): the
    // previous ones come back so that the cluster starts.
    const std::string failedLog = owner_.StartLog();
    if (!haveSpFile_ || !RestorePreviousSettings() || !owner_.StartServer()) {
      owner_.Params().ShowError("Непередбачуваний збій відновлення. Перевірте налаштування серверу.");
      return false;
    }
    const std::string target = owner_.Description()->GetSpFileName();
    owner_.Params().AddLogLine("Сервер не запустився з налаштуваннями архіву" +
                               (failedLog.empty() ? std::string() : " (журнал запуску: " + failedLog + ")") +
                               ", тому повернуто попередні налаштування " + target + "; налаштування архіву збережено в " +
                               target + ".archive.");
  }
  return CheckLocations();
}

bool TcDBRestoreImp::CheckLocations() {
  try {
    platform::db::Session& sys = owner_.GetSysSession(true);
    struct Disconnect {
      platform::db::Session& s;
      ~Disconnect() { s.Disconnect(); }
    } disconnect{sys};
    for (const auto& [oid, archived] : owner_.ArchiveDescription()->Tablespaces()) {
      const std::string expected = owner_.CurrentTablespaces().at(oid);
      platform::db::Query q(sys, "SELECT pg_tablespace_location(CAST(:oid AS oid)) AS location");
      q.SetVariable("oid", oid);
      q.Execute();
      const std::string location = q.RowCount() > 0 ? q.Field(0, 0).AsString() : std::string();
      if (location != expected) {
        owner_.Params().ShowError("Табличний простір " + oid + " після відновлення розміщено в \"" + location +
                                  "\", а не в " + expected + ".");
        return false;
      }
    }
    return true;
  } catch (const platform::db::Error& e) {
    owner_.Params().ShowError(std::string("Не вдалося перевірити відновлений кластер: ") + e.what());
    return false;
  }
}

}  // namespace shared
