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
#include "platform/ini_file.h"
#include "platform/pg_cluster.h"
#include "platform/zip_archive.h"
#include "shared/backup/cOraSpfileCreator.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

namespace stdfs = std::filesystem;
using platform::encoding::EqualsIgnoreCaseAscii;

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
// A logon nobody has: the server answers "no such role" once it runs, "starting up" before.
constexpr const char* kProbeUser = "TVXPROBEXX";

std::uint64_t KB(std::uint64_t n) { return n == 0 ? 0 : (n + 4095) / 1024; }

std::string MajorOf(const std::string& version) { return version.substr(0, version.find('.')); }

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True when path is root or lies below it (both absolute, normalised).
bool IsUnder(const std::string& path, const std::string& root) {
  const std::string r = WithoutTrailingSlash(root);
  if (r == "/") return true;
  return path == r || (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/');
}

// The full path an archive entry goes back to: "/" + its stored name, without a trailing "/".
std::string TargetOfEntry(const platform::zip::Entry& e) { return WithoutTrailingSlash("/" + e.storedName); }

bool IsDescriptionEntry(const platform::zip::Entry& e) {
  if (e.pathPart.empty() && EqualsIgnoreCaseAscii(e.fileName, "backup.inf")) return true;
  const auto dot = e.fileName.rfind('.');
  return dot != std::string::npos && EqualsIgnoreCaseAscii(e.fileName.substr(dot), ".inf");
}

// backup.inf and pfile.ora travel at the archive's root and never go onto the server's disk.
bool IsArchiveOwnEntry(const platform::zip::Entry& e) {
  return e.pathPart.empty() &&
         (EqualsIgnoreCaseAscii(e.fileName, "backup.inf") || EqualsIgnoreCaseAscii(e.fileName, "pfile.ora"));
}

// Why a stored name may not be unpacked, or empty when it may.
std::string UnsafeName(const std::string& stored) {
  if (stored.empty()) return "порожнє ім'я";
  if (stored.front() == '/' || stored.front() == '\\' || (stored.size() > 1 && stored[1] == ':'))
    return "абсолютний шлях";
  if (stored.find('\\') != std::string::npos) return "зворотна коса риска в імені";
  std::size_t start = 0;
  while (start <= stored.size()) {
    const auto end = stored.find('/', start);
    const std::string part = stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return "\"..\" у шляху";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// A symbolic link on the way from root down to path (exclusive of path itself) would carry the
// write elsewhere.
bool PassesThroughLink(const std::string& path, const std::string& root) {
  std::string current = WithoutTrailingSlash(root);
  std::string rest = path.substr(current == "/" ? 1 : current.size() + 1);
  std::size_t start = 0;
  while (true) {
    const auto end = rest.find('/', start);
    if (end == std::string::npos) return false;  // the last component is the target itself
    current += (current == "/" ? "" : "/") + rest.substr(start, end - start);
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) return false;  // created by the restore
    if (S_ISLNK(st.st_mode)) return true;
    start = end + 1;
  }
}

void ApplyOwner(const std::string& path, const platform::pg::Owner& owner, mode_t mode) {
  // Only root can give files away; the cluster's owner writes them as its own already.
  if (geteuid() == 0 && lchown(path.c_str(), owner.uid, owner.gid) != 0)
    throw platform::fs::Error("cannot change the owner of", path, errno);
  if (chmod(path.c_str(), mode) != 0) throw platform::fs::Error("cannot change the mode of", path, errno);
}

// Creates the folders from below root down to folder, owned like the data directory.
void MakeFolders(const std::string& folder, const std::string& root, const platform::pg::Owner& owner) {
  if (folder == WithoutTrailingSlash(root) || !IsUnder(folder, root)) return;
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw platform::fs::Error("not a folder", folder, ENOTDIR);
    return;
  }
  MakeFolders(stdfs::path(folder).parent_path().string(), root, owner);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw platform::fs::Error("cannot create", folder, errno);
  ApplyOwner(folder, owner, 0700);
}

std::string Join(const std::string& folder, const std::string& name) {
  return WithoutTrailingSlash(folder) + (WithoutTrailingSlash(folder) == "/" ? "" : "/") + name;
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

// Writes out one file, or with wholeFileSystem everything of the file system holding path.
void Flush(const std::string& path, bool wholeFileSystem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw platform::fs::Error("cannot open", path, errno);
  const int rc = wholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) throw platform::fs::Error("cannot flush", path, error);
}

// Exactly the archive: below each root goes what kept does not hold (relation files, WAL
// segments that would otherwise be replayed over the restored state), except the server's
// runtime files and the tablespace links that links names with their target.
void RemoveWhatTheArchiveLacks(const std::vector<std::string>& roots, const std::string& dataDirectory,
                               const std::set<std::string>& kept, const std::map<std::string, std::string>& links) {
  const std::string tblspc = WithoutTrailingSlash(dataDirectory) + "/pg_tblspc";
  for (const auto& root : roots) {
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::none, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string path = it->path().string();
      const std::string relative = path.substr(WithoutTrailingSlash(root).size() + 1);
      if (root == dataDirectory &&
          (relative == "postmaster.opts" || relative == "postmaster.pid" || relative == "postgresql.auto.conf"))
        continue;
      if (kept.count(path) != 0) continue;
      if (stdfs::path(path).parent_path().string() == tblspc && it->is_symlink(ec)) {
        auto known = links.find(it->path().filename().string());
        if (known != links.end() &&
            WithoutTrailingSlash(stdfs::read_symlink(it->path(), ec).string()) == WithoutTrailingSlash(known->second))
          continue;
      }
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      stdfs::remove_all(it->path(), ec);
      if (ec) throw platform::fs::Error("cannot remove", path, ec.value());
    }
  }
  // A server started after a clean shutdown does not sync its files: the restored ones must be
  // on disk before it runs on them.
  for (const auto& root : roots) Flush(root, true);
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

std::string QuoteConnValue(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string QuoteSql(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string QuoteShell(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::atomic<int> g_scriptNumber{0};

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
  if (!ChooseMode()) return false;
  imp_ = InstanceDBRestoreImplementator(mode_);
  if (!CheckEntries()) return false;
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

std::string TcDBRestore::ArchiveStamp() const {
  struct stat st {};
  if (stat(FileName().c_str(), &st) != 0) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

bool TcDBRestore::LoadArchiveDescription() {
  archiveLines_.clear();
  archiveInfo_.reset();
  Assert(!FileName().empty(), "Розробнику. Hе визначено ім'я файлу бекапу");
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
  if (connected && EnsureSysPackage())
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
  generator->SetRoots({archived.OracleHome(), archived.Tablespaces()}, {current.OracleHome(), current.Tablespaces()});
  if (const auto missing = generator->MissingTablespaces(); !missing.empty()) {
    std::string list;
    for (const auto& oid : missing)
      list += (list.empty() ? "" : ", ") + oid + " (" + archived.Tablespaces().at(oid) + ")";
    log.ShowError("Архів містить табличні простори, яких немає в поточному кластері: " + list +
                  ".\r\nВідновлення не виконувалось.");
    generator.reset();
    return kNotRestorable;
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
  std::vector<std::string> roots = Description()->DataRoots();
  for (const auto& path :
       {Description()->GetInitFileName(), Description()->GetPasswordFileName(), Description()->GetSpFileName()})
    if (!path.empty()) roots.push_back(stdfs::path(path).parent_path().string());
  return roots;
}

bool TcDBRestore::CheckEntries() {
  const bool relocating = mode_ == kRelocating;
  const auto roots = relocating ? Description()->DataRoots() : AllowedRoots();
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
  progress.SetDetailCaption("Зупинка сервера");
  progress.SetDetailRange(0, 100, 50);
  if (!StopServer()) return false;

  bool result = false;
  std::exception_ptr failure;
  try {
    imp_->RemoveOldFiles();
    imp_->SetUnzipOptions();
    result = true;
    progress.SetTotalRange(0, 100, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    progress.SetDetailCaption("Перевірка валідності");
    SetStage(2);
    progress.SetDetailRange(0, 100, 0);
    // Checked already before the server stopped; read again only when the file has changed since.
    const bool checked = checkedArchive_ == ArchiveStamp() ? true : RunArchiveCheck() && ArchiveValid();
    if (checked) {
      progress.SetTotalRange(0, 100, 25);
      progress.SetDetailCaption("Розархівування");
      SetStage(1);
      progress.SetDetailRange(0, 100, 0);
      bool done = false;
      try {
        done = imp_->Unzip() && imp_->Finish();
      } catch (const EZipCancel&) {
        Params().AddLogLine("Операцію перервано користувачем");
      } catch (const platform::zip::Cancelled&) {
        Params().AddLogLine("Операцію перервано користувачем");
      }
      progress.SetTotalRange(0, 100, 95);
      progress.SetDetailCaption("Відновлення роботи сервера");
      progress.SetDetailRange(0, 100, 50);
      if (!done) result = false;
    } else {
      result = false;
      progress.SetTotalCaption("Операцію перервано. ");
      progress.SetDetailCaption("Дочекайтесь відновлення роботи сервера.");
    }
  } catch (...) {
    result = false;
    failure = std::current_exception();
  }

  SetStage(4);
  if (!StartServer()) result = false;
  if (failure) std::rethrow_exception(failure);
  if (!result) return false;

  if (!ProbeReachable()) {
    Params().ShowError(kNotReachable);
    return false;
  }
  BadArchivHandler().Report(Params());
  ReconnectMainSession();
  return true;
}

bool TcDBRestore::ProbeReachable() {
  const auto pid = platform::pg::ReadPostmasterPid(ServerPath());
  if (!pid) return false;
  platform::db::Session probe;
  std::string where = "port=" + std::to_string(pid->port) + " dbname=postgres";
  if (!pid->socketFolder.empty()) where = "host=" + pid->socketFolder + " " + where;
  probe.SetLogon(kProbeUser, kProbeUser, where);
  // The server may still be replaying its log after the start returned.
  for (int attempt = 0; attempt < 600; ++attempt) {
    try {
      probe.Connect();
      probe.Disconnect();
      return true;
    } catch (const platform::db::Error& e) {
      if (e.SqlState() != "57P03") return true;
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
  const auto dataRoots = owner_.Description()->DataRoots();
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
    if (outsideDataRoots) Flush(target, false);
  }
  if (unpacked == 0) return false;

  std::map<std::string, std::string> links;
  for (const auto& [oid, location] : owner_.ArchiveDescription()->Tablespaces()) links[oid] = location;
  RemoveWhatTheArchiveLacks(dataRoots, owner_.ServerPath(), kept, links);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TcDBRestoreImp

TcDBRestoreImp::TcDBRestoreImp(TcDBRestore& owner) : TcSimpleDBRestoreImp(owner), number_(++g_scriptNumber) {}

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
  Assert(lstat(target.c_str(), &old) == 0, target + " - file not exists\r\n");
  std::error_code ec;
  stdfs::remove(bak, ec);
  if (rename(target.c_str(), bak.c_str()) != 0) throw platform::fs::Error("cannot rename", target, errno);
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << newSpFile_;
    if (!out) throw platform::fs::Error("cannot write", target, EIO);
  }
  ApplyOwner(target, platform::pg::Owner{old.st_uid, old.st_gid, {}}, old.st_mode & 07777);
}

bool TcDBRestoreImp::Unzip() {
  platform::zip::Reader& archive = owner_.Archive();
  TcScriptGenerator* generator = owner_.Generator();
  Assert(generator != nullptr, "TcDBRestoreImp.Unzip: немає генератора переміщення");
  const auto& map = generator->FileMap();
  const TcParentDBInformation& current = *owner_.Description();
  const auto dataRoots = current.DataRoots();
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
    links[oid] = current.Tablespaces().at(oid);
  RemoveWhatTheArchiveLacks(dataRoots, owner_.ServerPath(), kept, links);
  return true;
}

void TcDBRestoreImp::SetLinks() {
  const TcParentDBInformation& current = *owner_.Description();
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());
  const std::string tblspc = WithoutTrailingSlash(owner_.ServerPath()) + "/pg_tblspc";
  MakeFolders(tblspc, owner_.ServerPath(), clusterOwner);
  for (const auto& [oid, archived] : owner_.ArchiveDescription()->Tablespaces()) {
    const std::string location = current.Tablespaces().at(oid);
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
}

bool TcDBRestoreImp::Finish() {
  TcScriptGenerator* generator = owner_.Generator();
  Assert(generator != nullptr, "TcDBRestoreImp.Finish: немає генератора переміщення");
  SetLinks();
  if (!owner_.StartServer()) {
    owner_.Params().ShowError("Непередбачуваний збій відновлення. Перевірте налаштування серверу.");
    return false;
  }
  Assert(owner_.IsSqlPlusAvailable(), "TcDBRestoreImp.Finish: psql не запускається");
  const auto pid = platform::pg::ReadPostmasterPid(owner_.ServerPath());
  if (!pid || pid->socketFolder.empty()) return false;

  platform::db::Session& sys = owner_.GetSysSession(false);
  if (sys.UserName().empty()) {
    owner_.GetSysSession(true);
    sys.Disconnect();
  }
  const std::string password = owner_.Connection().GetLogonPassword(owner_.Connection().GetPassword());
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());

  // A folder of the cluster's account: psql runs as that account and reads the script there.
  const platform::pg::ServerFolder serverFolder(clusterOwner, "tarvix-restore");
  const std::string& folder = serverFolder.Path();

  const std::string script = folder + "/script_" + std::to_string(number_) + ".sql";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << "\\set ON_ERROR_STOP on\r\n";
    // A location that is not the expected one divides by zero and so ends psql with an error.
    for (const auto& [oid, archived] : owner_.ArchiveDescription()->Tablespaces())
      out << "SELECT 1 / (pg_tablespace_location(" << QuoteSql(oid)
          << "::oid) = " << QuoteSql(owner_.Description()->Tablespaces().at(oid)) << ")::int AS \"tablespace " << oid
          << "\";\r\n";
    out << "SELECT 1;\r\n";
    if (!out) throw platform::fs::Error("cannot write", script, EIO);
  }
  serverFolder.GiveAway(script);
  std::string conn = "host=" + QuoteConnValue(pid->socketFolder) + " port=" + std::to_string(pid->port) +
                     " dbname=postgres user=" + QuoteConnValue(sys.UserName());
  if (!password.empty()) {
    const std::string passfile = folder + "/pgpass";
    auto escape = [](const std::string& v) {
      std::string out;
      for (char c : v) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
      }
      return out;
    };
    {
      std::ofstream out(passfile, std::ios::binary | std::ios::trunc);
      out << "*:*:*:*:" << escape(password) << "\n";
    }
    chmod(passfile.c_str(), 0600);
    serverFolder.GiveAway(passfile);
    conn += " passfile=" + QuoteConnValue(passfile);
  }
  const std::string bin = platform::pg::BinFolder(platform::pg::MajorVersionOf(owner_.ServerPath()));
  const auto result = platform::pg::RunAsOwner(clusterOwner, bin.empty() ? "psql" : bin + "/psql",
                                               {"-X", "-q", "-w", "-d", conn, "-f", script});
  if (result.exitCode != 0) owner_.Params().AddLogLine(result.output + result.failure);
  return result.exitCode == 0;
}

}  // namespace shared
