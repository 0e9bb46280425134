#include "shared/backup/cDBRestoreImp.h"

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
#include "shared/backup/cRestoreEntries.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

namespace stdfs = std::filesystem;
using platform::fs::IsUnder;
using platform::fs::MakeFolders;
using platform::fs::PassesThroughLink;
using platform::fs::UnsafeName;
using platform::fs::WithoutTrailingSlash;

// What is at an entry's target before it is unpacked. A regular file of one link is written
// over and cut to size: neither renamed over (which makes the file system write it out at once,
// file by file; the restored files are flushed together at the end instead) nor removed first
// (freeing its blocks, which a file system mounted with discard does synchronously, and
// allocating them again). Anything else is removed and the file created anew. Answers whether
// the file is written over.
bool OverwriteInPlace(const std::string& target, const struct stat& st) {
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) return true;
  std::error_code ec;
  stdfs::remove_all(target, ec);
  if (ec) throw platform::fs::Error("не вдалося видалити", target, ec.value());
  return false;
}

}  // namespace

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

bool TcSimpleDBRestoreImp::PlacedOnItsOwn(const platform::zip::Entry& e, const std::string& target,
                                          const std::string& root, const platform::pg::Owner& owner, int& unpacked) {
  if (e.isDirectory()) {
    MakeFolders(target, root, owner);
    return true;
  }
  MakeFolders(stdfs::path(target).parent_path().string(), root, owner);
  // The control file comes last; PG_VERSION is replaced in one step, so that the folder stays
  // known as this cluster's data directory whenever the run ends.
  if (e.index == owner_.controlIndex_) return true;
  if (e.index != owner_.versionIndex_) return false;
  platform::fs::WriteDurably(target, owner_.Archive().ReadEntry(e.index), owner, 0600);
  ++unpacked;
  return true;
}

bool TcSimpleDBRestoreImp::Unzip() {
  platform::zip::Reader& archive = owner_.Archive();
  const auto roots = owner_.AllowedRoots();
  const auto dataRoots = owner_.DataRoots();
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(owner_.ServerPath());
  auto rootOf = [&](const std::string& target) {
    const std::string* best = RootOf(target, roots);
    Assert(best != nullptr, "TcSimpleDBRestoreImp: " + target + " is outside the server's folders");
    return *best;
  };

  int lastPercent = -1;
  struct ProgressReset {
    platform::zip::Reader& r;
    ~ProgressReset() { r.SetProgress({}); }
  } reset{archive};

  std::set<std::string> kept;  // every path the archive holds, folders included
  std::vector<platform::zip::FileTarget> files;
  int unpacked = 0;
  for (const auto& e : archive.Entries()) {
    if (IsArchiveOwnEntry(e)) continue;
    const std::string target = TargetOfEntry(e);
    const std::string root = rootOf(target);
    AddWithParents(kept, target, root);
    if (PlacedOnItsOwn(e, target, root, clusterOwner, unpacked)) continue;
    struct stat before {};
    const bool present = lstat(target.c_str(), &before) == 0;
    const bool existed = present && S_ISREG(before.st_mode);
    const bool outsideDataRoots =
        !IsUnder(target, owner_.ServerPath()) &&
        std::none_of(dataRoots.begin(), dataRoots.end(), [&](const auto& r) { return IsUnder(target, r); });
    platform::zip::FileTarget file{e.index, target, clusterOwner.uid, clusterOwner.gid, 0600, false};
    // A configuration file keeps its owner and mode; the cluster's own files are the owner's alone.
    if (existed && outsideDataRoots) file = {e.index, target, before.st_uid, before.st_gid, before.st_mode & 07777u};
    // The data roots are flushed together at the end; a configuration folder elsewhere is not.
    file.flush = outsideDataRoots;
    file.overwrite = present && OverwriteInPlace(target, before);
    files.push_back(std::move(file));
    ++unpacked;
  }
  if (unpacked == 0) return false;
  // The files are unpacked together: the fraction is the whole unpacking's (set only now, so
  // that PG_VERSION read above does not count as all of it).
  archive.SetProgress([&](double fraction) {
    const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 100);
    if (percent != lastPercent) {
      lastPercent = percent;
      owner_.ZipProgress(percent);
    }
  });
  archive.ExtractFiles(files);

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
  if (owner_.Resuming()) {
    // The server cannot run before the end: the first run's prepared file stands.
    newSpFile_ = owner_.ResumedSettings();
    haveSpFile_ = !newSpFile_.empty();
    return;
  }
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
  struct ProgressReset {
    platform::zip::Reader& r;
    TKBCounters& kb;
    ~ProgressReset() {
      r.SetProgress({});
      kb = {};
    }
  } reset{archive, kb_};

  std::set<std::string> kept;
  std::vector<platform::zip::FileTarget> files;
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
    if (PlacedOnItsOwn(e, target, *root, clusterOwner, unpacked)) continue;
    struct stat before {};
    const bool present = lstat(target.c_str(), &before) == 0;
    files.push_back({e.index, target, clusterOwner.uid, clusterOwner.gid, 0600, false,
                     present && OverwriteInPlace(target, before)});
    ++unpacked;
  }
  if (unpacked == 0) return false;
  // The files are unpacked together: the fraction is the whole unpacking's (set only now, so
  // that PG_VERSION read above does not count as all of it).
  archive.SetProgress([&](double fraction) {
    kb_.done = static_cast<std::uint64_t>(fraction * static_cast<double>(kb_.total));
    const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 100);
    if (percent != lastPercent) {
      lastPercent = percent;
      owner_.ZipProgress(percent);
    }
  });
  archive.ExtractFiles(files);

  // The current configuration files stay, and so does the replaced postgresql.auto.conf.
  for (const auto& l : current.FileRecords())
    if (l.group == 4) kept.insert(WithoutTrailingSlash(l.FullPath()));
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
                               ", тому повернуто попередні налаштування " + target +
                               "; налаштування архіву збережено в " + target + ".archive.");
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
