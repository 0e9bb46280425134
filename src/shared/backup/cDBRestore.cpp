/*
 * Restores a PostgreSQL cluster from a backup archive in two phases. IsPrepare reads and checks
 * everything while the server still runs; IsExecute stops the server and replaces the files.
 * IsPrepare parses the archive's backup.inf into archiveInfo_ and describes the current cluster:
 * live, from its disk, or as an unfinished restore's marker names it. CompareWith then picks the
 * mode: in place, or relocating through a TcScriptGenerator whose FileMap sends each archived path
 * to its new place. The mode picks the implementation imp_, which prepares settings, removes old
 * files and unzips. A TRestoreMarker is written before any file changes and removed only after
 * pg_control is put back. An interrupted restore can then be finished with the same archive.
 */
#include "shared/backup/cDBRestore.h"
#include "shared/backup/cDBRestoreImp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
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
#include "platform/process.h"
#include "platform/zip_archive.h"
#include "shared/backup/cOraSpfileCreator.h"
#include "shared/backup/cRestoreEntries.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/backup/cSettingsCheck.h"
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

// INI section of backup.inf that holds the archive's header values (size, comment, date, version,
// data directory, cluster name, host).
constexpr const char* kInfoSection = "BackUpInfo";
// INI section of backup.inf mapping each tablespace OID to its location; it becomes the archive
// description's tablespace map.
constexpr const char* kTablespaceSection = "Tablespaces";
// Shown when every file was restored and the server started, but ProbeReachable never saw it
// accept connections.
constexpr const char* kNotReachable =
    "Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n"
    " - використано непридатну для відновлення резервну копію;\r\n"
    " - некоректна робота сервера PostgreSQL (імовірно, потрібне перевстановлення).\r\n"
    "Можливі подальші дії:\r\n"
    " - спробувати відновити базу з цієї резервної копії ще раз;\r\n"
    " - взяти іншу резервну копію;\r\n"
    " - звернутися до служби підтримки.";
// Prefix of the version-mismatch message; callers append the installed major version when they
// know it.
constexpr const char* kOtherServer =
    "Архів зроблений на версії сервера, що відрізняється \r\nвід встановленого на комп'ютері ";

// The cluster of an unfinished restore, read from its disk while it cannot run: named as the
// restore's marker recorded it.
class TcResumedDBInformation : public TcOnDiskDBInformation {
 public:
  // Reads the data directory like TcOnDiskDBInformation, then lets the marker fill what the disk
  // cannot give. The marker's cluster name always wins when present. The marker's major version is
  // used only when PG_VERSION yielded nothing, e.g. when a restore stopped before that file was
  // written back.
  TcResumedDBInformation(ILogMessageManager& log, const std::string& dataDirectory, const TRestoreMarkerView& marker)
      : TcOnDiskDBInformation(log, dataDirectory) {
    if (!marker.cluster.empty()) oracleSID_ = marker.cluster;
    if (oraVersion_.empty()) oraVersion_ = marker.major;
  }
};

// Key form shared by every path map below, so that "/a/b/../c/" and "/a/c" find the same entry.
std::string NormalPath(const std::string& path) {
  return WithoutTrailingSlash(stdfs::path(path).lexically_normal().string());
}

// The cluster's files as the restore leaves them: what the archive puts down, the settings file
// a relocation writes, and below the cluster's folders nothing else but what the restore keeps;
// elsewhere the disk as it is.
class TRestoredFiles : public IFilesAfterRestore {
 public:
  TRestoredFiles(const platform::zip::Reader& archive, std::vector<std::string> dataRoots)
      : archive_(archive), dataRoots_(std::move(dataRoots)) {}

  // Directories are recorded only as existing (Missing accepts them); files keep their archive
  // index so that Text can read them lazily.
  void AddEntry(const std::string& target, const platform::zip::Entry& e) {
    if (e.isDirectory())
      folders_.insert(NormalPath(target));
    else
      entries_[NormalPath(target)] = e.index;
  }
  // Text set here overrides both the archive and the disk; it is used for the settings file a
  // relocation writes.
  void Replace(const std::string& path, const std::string& text) { replaced_[NormalPath(path)] = text; }
  // Marks a file below the cluster's roots that the restore leaves in place, so Removed does not
  // count it as deleted.
  void Keep(const std::string& path) { kept_.insert(NormalPath(path)); }

  // Lookup order decides which version wins: replaced text, then the archive entry, then the disk.
  // A path under a data root that none of these keep is treated as deleted. nullopt means no
  // readable regular file, including when the read fails.
  std::optional<std::string> Text(const std::string& path) const override {
    const std::string p = NormalPath(path);
    if (auto it = replaced_.find(p); it != replaced_.end()) return it->second;
    if (auto it = entries_.find(p); it != entries_.end()) return archive_.ReadEntry(it->second);
    if (Removed(p)) return std::nullopt;
    std::error_code ec;
    if (!stdfs::is_regular_file(p, ec)) return std::nullopt;
    try {
      return platform::fs::ReadFile(p);
    } catch (const platform::fs::Error&) {
      return std::nullopt;
    }
  }

  // An empty result means present or undecidable; otherwise the text is the reason for absence.
  // Only ENOENT and ENOTDIR count as absent. Any other stat failure is logged via Unchecked rather
  // than reported as missing.
  std::string Missing(const std::string& path) const override {
    const std::string p = NormalPath(path);
    if (replaced_.count(p) != 0 || entries_.count(p) != 0 || folders_.count(p) != 0) return {};
    if (Removed(p)) return "у резервній копії його немає, а решту файлів каталогів кластера відновлення видаляє";
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) return {};
    // errno still holds stat's failure here, since nothing between the call and this test resets
    // it.
    if (errno == ENOENT || errno == ENOTDIR) return std::strerror(errno);
    // Not to be seen from this account (a key readable by the server's group only): no verdict.
    unchecked_.insert(p + ": " + std::strerror(errno));
    return {};
  }

  // Paths whose presence could not be told, with the system's reason.
  const std::set<std::string>& Unchecked() const { return unchecked_; }

  // Collects full paths of *.conf files whose parent is exactly folder, merged from the archive,
  // the replacements and the disk. The set removes duplicates and sorts the paths, and files the
  // restore deletes are left out. The size test needs more than ".conf" itself, so a bare ".conf"
  // is not taken.
  std::vector<std::string> ConfFilesIn(const std::string& folder) const override {
    const std::string f = NormalPath(folder);
    std::set<std::string> names;
    auto take = [&](const std::string& p) {
      if (stdfs::path(p).parent_path().string() == f && p.size() > 5 && p.compare(p.size() - 5, 5, ".conf") == 0)
        names.insert(p);
    };
    for (const auto& [p, index] : entries_) take(p);
    for (const auto& [p, text] : replaced_) take(p);
    std::error_code ec;
    // A folder that cannot be listed just sets ec; the archive and replacement sources still
    // count.
    for (const auto& entry : stdfs::directory_iterator(f, ec)) {
      const std::string p = NormalPath(entry.path().string());
      if (!Removed(p) && entry.is_regular_file(ec)) take(p);
    }
    return {names.begin(), names.end()};
  }

 private:
  // Below the cluster's folders the restore leaves only the archive's files and those it keeps.
  bool Removed(const std::string& p) const {
    // RootOf non-null means the path lies under one of the cluster's folders; paths outside them
    // are never considered removed.
    return RootOf(p, dataRoots_) != nullptr && kept_.count(p) == 0 && replaced_.count(p) == 0 && entries_.count(p) == 0;
  }

  const platform::zip::Reader& archive_;
  std::vector<std::string> dataRoots_;
  std::map<std::string, int> entries_;
  std::set<std::string> folders_, kept_;
  std::map<std::string, std::string> replaced_;
  // Mutable because Missing is const but records the paths it could not decide.
  mutable std::set<std::string> unchecked_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TcDBRestore

TcDBRestore::TcDBRestore(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect,
                         IApplicationParams* params, IMinArchiveVersion* minVersion)
    : TcBaseBackupRestore(progress, std::move(connect), params, minVersion) {}

TcDBRestore::~TcDBRestore() = default;

bool TcDBRestore::CheckTargetFile(const std::string& fileName) { return platform::fs::FileExists(fileName); }

// Both percent mappings depend on the mode, so they are valid only after IsPrepare created imp_.
int TcDBRestore::TotalPercent(int stage, int percent) {
  Assert(imp_ != nullptr, "TcDBRestore: no restore implementation");
  return imp_->TotalPercent(stage, percent);
}

int TcDBRestore::DetailPercent(int stage, int percent) {
  Assert(imp_ != nullptr, "TcDBRestore: no restore implementation");
  return imp_->DetailPercent(stage, percent);
}

// Each call starts from a clean state, so a second preparation never inherits a mode, generator or
// marker from a previous archive. The steps run in a fixed order: the archive description before
// CheckUnfinishedRestore (which compares archive ids), the mode before the implementation and
// entry checks (relocation needs generator_). Every check that can refuse runs before the server
// is touched.
bool TcDBRestore::IsPrepare(const std::string& fileName) {
  SetPrepared(false);
  mode_ = kNotRestorable;
  imp_.reset();
  generator_.reset();
  resuming_.reset();
  incomplete_ = false;
  filesRestored_ = false;
  recreate_.clear();
  controlIndex_ = versionIndex_ = -1;
  if (!CheckTargetFile(fileName)) {
    Params().ShowError(platform::fs::FolderExists(fileName)
                           ? "Вказаний шлях " + fileName + " є каталогом, а не файлом резервної копії."
                           : std::string("Вказаного файлу не існує"));
    return false;
  }
  SetFileName(fileName);
  // Constructed with true here and with false in IsExecute; it stays alive until IsPrepare
  // returns.
  TClusterRelease release(*this, true);
  if (!ReadServerPath()) {
    Params().ShowError(NoServerText(ServerPath()));
    return false;
  }
  if (!LockCluster()) return false;
  archive_ = std::make_unique<platform::zip::Reader>();
  archive_->OpenFile(fileName);
  if (!LoadArchiveDescription()) return false;
  if (!CheckUnfinishedRestore()) return false;
  if (!ChooseMode()) return false;
  if (ArchiveInsideCluster()) return false;
  // After ChooseMode, mode_ is one of the accepted modes, so InstanceDBRestoreImplementator does
  // not reach its throwing default.
  imp_ = InstanceDBRestoreImplementator(mode_);
  if (!CheckEntries() || !CheckArchiveAgainstDescription()) return false;
  // A relocation's settings are made now, so that they are checked while the server runs.
  if (mode_ == kRelocating && CanConnectSys()) imp_->PrepareParameterFile();
  // An unfinished restore cannot be refused any more: only its end makes the cluster whole.
  if (!resuming_ && !CheckSettingsInForce()) return false;
  // Checked while the server still runs, so that a damaged archive touches nothing.
  BadArchivHandler().Clear();
  // The reference is set again after each Clear so that later reports still point at this archive.
  BadArchivHandler().SetArchiveReference(this);
  if (!RunArchiveCheck()) return false;
  if (!ArchiveValid()) {
    BadArchivHandler().Report(Params());
    Params().ShowError("Архів " + FileName() +
                       " пошкоджений: він не пройшов перевірку.\r\nВідновлення не виконувалось.");
    return false;
  }
  // Stamp of the file just verified; IsExecute skips a second full check while the stamp still
  // matches.
  checkedArchive_ = ArchiveStamp();
  BadArchivHandler().Clear();
  BadArchivHandler().SetArchiveReference(this);
  SetPrepared(true);
  // The system session is not kept open between preparation and execution.
  GetSysSession(false).Disconnect();
  return true;
}

// Builds the operator's instruction for finishing an interrupted restore. The program path comes
// from /proc/self/exe when it resolves. The archive is the one the marker recorded when resuming,
// else the real path of the current file. Both are shell-quoted so the line can be pasted as a
// command.
std::string TcDBRestore::CompletionHint() const {
  std::string program = "tarvix";
  std::error_code ec;
  const auto self = stdfs::read_symlink("/proc/self/exe", ec);
  if (!ec) program = self.string();
  const std::string archive =
      resuming_ && !resuming_->archive.empty() ? resuming_->archive : platform::fs::RealPath(FileName());
  return "Архів: " + archive + "\r\nЩоб завершити відновлення, виконайте з тим самим архівом: " + QuoteShell(program) +
         " -restore " + QuoteShell(archive);
}

namespace {
TRestoreMarkerView ViewOf(const TRestoreMarker& m) { return {m.archive, m.cluster, m.major, m.mode, m.settings}; }
}  // namespace

// With no marker, nothing is pending. A marker carrying a different archive id blocks the restore,
// since only that archive can complete the cluster. When the marker names its archive, resuming_
// is set just long enough for CompletionHint to cite it, then cleared. A matching id turns this
// run into a resume.
bool TcDBRestore::CheckUnfinishedRestore() {
  const auto marker = TRestoreMarker::Read(ServerPath());
  if (!marker) return true;
  if (marker->archiveId != archiveId_) {
    std::string text = "Відновлення каталогу даних " + ServerPath() +
                       " з іншого архіву не завершене, тому сервер БД не запускається.\r\n";
    if (!marker->archive.empty()) {
      resuming_ = ViewOf(*marker);
      text += CompletionHint();
      resuming_.reset();
    }
    Params().ShowError(text + "\r\nВідновлення не виконувалось.");
    return false;
  }
  resuming_ = ViewOf(*marker);
  Params().AddLogLine("Відновлення з цього архіву не було завершене: його буде завершено.");
  return true;
}

// Refuses an archive whose real path lies under any data root, including tablespaces to be
// recreated, since RemoveOldFiles could delete the archive while it is being read.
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

// Simulates the file set after the restore and asks whether the settings the server would then
// read name missing files. Archive entries are placed at their targets; for a relocation the
// current configuration files and top-level .conf files are kept, and the pending auto settings
// replace the current ones. Entries whose TargetOf is empty (own entries, configuration files in
// relocation) are not added.
bool TcDBRestore::CheckSettingsInForce() {
  const TcParentDBInformation& current = *Description();
  // Relative paths start at the data directory the data roots are named by.
  const std::string home = current.OracleHome();
  TRestoredFiles files(*archive_, DataRoots());
  for (const auto& e : archive_->Entries()) {
    const std::string target = TargetOf(e);
    if (!target.empty()) files.AddEntry(target, e);
  }
  if (mode_ == kRelocating) {
    // The current configuration files stay, and so do the .conf files beside them in the data
    // directory; postgresql.auto.conf becomes the archive's settings.
    for (const auto& l : current.FileRecords())
      if (l.group == 4) files.Keep(l.FullPath());
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(home, ec))
      if (IsTopLevelConf(entry.path().filename().string())) files.Keep(entry.path().string());
    if (const std::string* text = imp_->PendingSettingsFile()) files.Replace(current.GetSpFileName(), *text);
  }
  TSettingsSources sources;
  sources.configFile = current.GetInitFileName();
  sources.dataDirectory = home;
  sources.startOptions = platform::pg::ReadPostmasterOpts(ServerPath());
  // Used when the configuration does not name these files itself.
  sources.defaults = {{"hba_file", current.GetPasswordFileName()}, {"ident_file", current.GetIdentFileName()}};
  const TSettingsInForce settings = ReadSettingsInForce(sources, files);
  // An empty folder is only logged; settings that use $libdir are then not checked.
  const std::string libdir = ServerLibraryFolder();
  if (libdir.empty())
    Params().AddLogLine(
        "Каталог бібліотек сервера БД визначити не вдалося: бібліотеки з $libdir у налаштуваннях не перевірено.");
  const auto missing = MissingNamedBySettings(settings, home, libdir, files);
  for (const auto& path : files.Unchecked())
    Params().AddLogLine("Файл із налаштувань сервера БД перевірити не вдалося: " + path);
  if (missing.empty()) return true;
  std::string text = "Налаштування, з якими сервер БД працюватиме після відновлення, називають те, чого не буде:\r\n";
  for (const auto& line : missing) text += " - " + line + "\r\n";
  Params().ShowError(text + "Відновлення не виконувалось: сервер БД не зупинявся, його файли не змінено.");
  return false;
}

// Prefers the server's own answer through pg_config's PKGLIBDIR row, disconnecting on success and
// on error alike. It falls back to running pg_config --pkglibdir from the bin folder of the data
// directory's major version, or from PATH when that folder is unknown. Empty means both ways
// failed.
std::string TcDBRestore::ServerLibraryFolder() {
  if (CanConnectSys()) {
    platform::db::Session& sys = GetSysSession(true);
    try {
      platform::db::Query q(sys, "SELECT setting FROM pg_config WHERE name = 'PKGLIBDIR'");
      q.Execute();
      const std::string folder = q.RowCount() > 0 ? q.Field(0, 0).AsString() : std::string();
      sys.Disconnect();
      if (!folder.empty()) return folder;
    } catch (const platform::db::Error& e) {
      sys.Disconnect();
      Params().AddLogLine(std::string("Каталог бібліотек сервера БД не прочитано: ") + e.what());
    }
  }
  const std::string bin = platform::pg::BinFolder(platform::pg::MajorVersionOf(ServerPath()));
  const auto answer =
      platform::process::Run(bin.empty() ? std::string("pg_config") : bin + "/pg_config", {"--pkglibdir"});
  return answer.exitCode == 0 ? platform::encoding::TrimBlanks(answer.output) : std::string();
}

// Tablespaces the restore will recreate override or extend the current cluster's map under the
// same OID.
std::map<std::string, std::string> TcDBRestore::CurrentTablespaces() const {
  auto all = Description()->Tablespaces();
  for (const auto& [oid, location] : recreate_) all[oid] = location;
  return all;
}

// Includes the locations of tablespaces to be recreated, so that the entry and settings checks
// accept files placed there.
std::vector<std::string> TcDBRestore::DataRoots() const {
  std::vector<std::string> roots = Description()->DataRoots();
  for (const auto& [oid, location] : recreate_) roots.push_back(location);
  return roots;
}

// Empty for entries that are not cluster files. Outside relocation the archived target is used as
// is. In relocation the generator's FileMap gives the new place, and configuration files map to
// empty because the current ones are kept.
std::string TcDBRestore::TargetOf(const platform::zip::Entry& e) const {
  if (IsArchiveOwnEntry(e)) return {};
  const std::string key = TargetOfEntry(e);
  if (mode_ != kRelocating) return key;
  const auto& map = generator_->FileMap();
  auto it = map.find(key);
  if (it == map.end() || generator_->IsConfigurationFile(key)) return {};
  return it->second;
}

// Cross-checks the archive's entries against its own description in both directions: every stored
// file must be listed, and every listed file must be stored. Folder lines (name ending in "/") are
// not required as entries. The same pass records the archive indexes of pg_control and PG_VERSION,
// matched against both the server path and the description's home. PG_VERSION must then agree with
// the description, with the installed cluster and with the installed binaries.
bool TcDBRestore::CheckArchiveAgainstDescription() {
  auto refuse = [this](const std::string& why) {
    Params().ShowError(why + "\r\nВідновлення не виконувалось.");
    return false;
  };
  std::set<std::string> listed, present;
  for (const auto& l : archiveInfo_->FileRecords()) {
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
    // A type of 0 means the archive stored no Unix mode and is accepted as a file or folder.
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
      return refuse(
          "Архів містить запис, який не є звичайним файлом чи каталогом (символьне посилання, пристрій "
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
  // Both indexes start at -1 in IsPrepare, so a negative value means no entry matched.
  if (controlIndex_ < 0) return refuse("Архів не містить керуючого файла кластера global/pg_control.");
  if (versionIndex_ < 0) return refuse("Архів не містить файла PG_VERSION каталогу даних.");
  const std::string archived = platform::encoding::TrimBlanks(archive_->ReadEntry(versionIndex_));
  const std::string described = MajorOf(archiveInfo_->OraVersion());
  if (archived != described)
    return refuse("Версія файлів архіву (PG_VERSION " + archived + ") не відповідає його опису (" +
                  archiveInfo_->OraVersion() + ").");
  // When resuming, PG_VERSION on disk may be gone, so the marker's major version stands in.
  const std::string own =
      resuming_ && !resuming_->major.empty() ? resuming_->major : platform::pg::MajorVersionOf(ServerPath());
  if (archived != own) return refuse(std::string(kOtherServer) + own + " (PG_VERSION архіву " + archived + ").");
  // The binaries for the archived major must report that very version; empty means no pg_ctl was
  // found.
  const std::string binaries = platform::pg::BinariesMajor(platform::pg::BinFolder(archived));
  if (binaries != archived)
    return refuse(binaries.empty() ? "Не знайдено програм сервера PostgreSQL " + archived + " (pg_ctl)."
                                   : "Програми сервера PostgreSQL на цьому комп'ютері версії " + binaries +
                                         " не працюють з файлами версії " + archived + ".");
  return true;
}

// Identity of the archive file as size:mtime.nanoseconds:inode, e.g. "5000:12.5:77". It differs
// after any rewrite or replacement of the file. An empty result (stat failed) never equals a
// stored stamp unless that one was empty too.
std::string TcDBRestore::ArchiveStamp() const {
  struct stat st {};
  if (stat(FileName().c_str(), &st) != 0) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// Parses backup.inf into archiveInfo_. Exactly one description entry must exist and it must be
// non-empty. The archive id combines the file size (0 if stat fails) with the description text, so
// that a marker can recognise this archive. Defaults fill fields older archives omit. Any
// malformed field ends in EBadArchivIniFile, shown to the operator, with false returned.
bool TcDBRestore::LoadArchiveDescription() {
  archiveInfo_.reset();
  Assert(!FileName().empty(), "Розробнику. Не визначено ім'я файлу бекапу");
  if (!archive_ || !archive_->IsOpen()) {
    archive_ = std::make_unique<platform::zip::Reader>();
    archive_->OpenFile(FileName());
  }
  int found = -1;
  for (const auto& e : archive_->Entries()) {
    if (e.isDirectory() || !IsDescriptionEntry(e)) continue;
    if (found >= 0) {
      Params().ShowError("Архів містить кілька файлів опису backup.inf: він не є резервною копією цієї програми.");
      return false;
    }
    found = e.index;
  }
  const std::string text = found < 0 ? std::string() : archive_->ReadEntry(found);
  if (text.empty()) {
    Params().ShowError(found < 0 ? "Архів не містить файла опису backup.inf: він не є резервною копією цієї програми."
                                 : "Файл опису архіву backup.inf порожній: відновлювати нема чого.");
    return false;
  }
  {
    struct stat st {};
    archiveId_ =
        TRestoreMarker::IdOf(stat(FileName().c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0, text);
  }
  const auto ini = platform::ini::IniFile::FromText(text);

  try {
    const std::string sizeText = platform::encoding::TrimBlanks(ini.ReadString(kInfoSection, "Size(MByte)", ""));
    long long size = 0;
    try {
      std::size_t used = 0;
      size = std::stoll(sizeText, &used);
      // Trailing text or a value outside int gives 0, e.g. "12abc" becomes 0.
      if (used != sizeText.size() || size > INT_MAX || size < INT_MIN) size = 0;
    } catch (const std::exception&) {
      size = 0;
    }
    if (size < 0) {
      // Older archives wrote a byte count that overflowed 32 bits.
      const std::uint64_t bytes = static_cast<std::uint32_t>(static_cast<std::int32_t>(size));
      // Example: a stored -1 reinterprets to 4294967295 bytes; 4095 whole MB plus a non-zero
      // remainder rounds up to 4096 MB.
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
      // Missing or empty means true, "0" means false, and any other whole number means true.
      // Partly numeric text such as "1x" or non-numeric text also gives true.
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

    std::vector<std::string> lines;
    // Each numbered section becomes description lines "NAME=DIRECTORY,GROUP", the form
    // ParseFileLine reads, with the section number as group.
    for (int group = 0; group <= 4; ++group) {
      const std::string section = std::to_string(group);
      for (const auto& [key, value] : ini.Values(section)) lines.push_back(key + "=" + value + "," + section);
    }
    // A cluster's files cannot be matched to an archive that does not list them.
    if (lines.empty()) throw EBadArchivIniFile("Невірно сформовані секції файлу налаштування архіву");
    std::map<std::string, std::string> tablespaces;
    for (const auto& [key, value] : ini.Values(kTablespaceSection)) tablespaces[key] = value;
    try {
      archiveInfo_ = std::make_unique<TcStaticDBInformation>(Params(), lines, isXE, localhost, oraVersion, home, sid,
                                                             std::move(tablespaces));
    } catch (const EAssertionFailed& e) {
      throw EBadArchivIniFile(std::string("Невірно сформовані секції файлу налаштування архіву: ") + e.what());
    }
    if (!IsSupportedArchiveVersion(oraVersion, isXE))
      throw EBadArchivIniFile("Недопустима версія серверних файлів архіву");
  } catch (const EBadArchivIniFile& e) {
    Params().ShowError(e.what());
    return false;
  }
  return true;
}

// A server that cannot be reached is only accepted for an archive whose IsOraXE flag is set. The
// current cluster's description comes from the marker when resuming, from a live session when one
// connects and EnsureSysPackage succeeds, else from the disk. The archive's version is compared
// with the minimum as a case-insensitive prefix of the same length. Example: minimum "2.3",
// version "2.10.4", prefix "2.1" is less, so the archive is not recent. An old archive is still
// accepted in place when the current description has IsOraXE set.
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

// Returns a restore mode and leaves generator set only for kRelocating. The cluster name, the
// IsOraXE flag and the major version must match. For the same data directory, tablespaces dropped
// since the backup are validated and recreated where their place is free. Every archived
// tablespace must then have a current location. The restore is in place when the roots agree and
// the generator can unzip there; otherwise a script and file map are built and disk space is
// checked.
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
  generator = std::make_unique<TcScriptGenerator>(archive_.get(), archived.FileRecords(), current.FileRecords());
  if (freeSpace_ != nullptr) generator->SetFreeSpaceQuery(freeSpace_);
  auto currentTablespaces = current.Tablespaces();
  // The same cluster had a tablespace dropped since: it comes back where it was when that place
  // is free.
  if (platform::fs::RealPath(archived.OracleHome()) == platform::fs::RealPath(current.OracleHome())) {
    std::string refused;
    for (const auto& [oid, location] : archived.Tablespaces()) {
      if (currentTablespaces.count(oid) != 0) continue;
      // All dropped tablespaces are validated first and reported together, before any is
      // scheduled, so a refusal leaves recreate_ empty.
      if (const std::string why = WhyNotMadeAgain(current, oid, location); !why.empty())
        refused += (refused.empty() ? "" : ";\r\n") + oid + " (" + location + "): " + why;
    }
    if (!refused.empty()) {
      log.ShowError("Опис архіву називає табличні простори, яких відновлення не створюватиме:\r\n" + refused +
                    ".\r\nВідновлення не виконувалось.");
      return kNotRestorable;
    }
    for (const auto& [oid, location] : archived.Tablespaces()) {
      if (currentTablespaces.count(oid) != 0) continue;
      std::error_code ec;
      // Free means nothing exists at the path (a dangling link counts as existing) or an empty
      // directory. The parent must exist, since only the last folder is created. A tablespace
      // skipped here shows up below as missing.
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
  // Unzipping in place needs no generator, so it is dropped and the later code that reads
  // generator_ must check mode_ first.
  if (generator->SameRoots() && generator->CanUnzipInPlace() && current.IsOraXE()) {
    generator.reset();
    return kInPlace;
  }
  try {
    generator->MakeScript();
    // Called for its side effect of building the map; a failure of the script surfaces as
    // ENotScriptMaked.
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

// Reads the first stored file whose archived target equals target, or empty when none exists; used
// for pg_control and the tablespace catalogue.
std::string TcDBRestore::EntryText(const std::string& target) const {
  for (const auto& e : archive_->Entries())
    if (!e.isDirectory() && !IsArchiveOwnEntry(e) && TargetOfEntry(e) == target) return archive_->ReadEntry(e.index);
  return {};
}

// Returns an empty string when the tablespace may be recreated, else the reason. The location must
// be absolute and outside system folders, checked both as named and resolved. It must also be
// outside the cluster's roots. The archive's pg_control must carry this cluster's system
// identifier, a test that is skipped when resuming. Finally the OID must be a 32-bit number
// present in the archive's pg_tablespace catalogue.
std::string TcDBRestore::WhyNotMadeAgain(const TcParentDBInformation& current, const std::string& oid,
                                         const std::string& location) const {
  // The description is the archive author's word: a place is made only where a cluster's files
  // may lie, and only for a tablespace the archive's own catalogue holds.
  if (!stdfs::path(location).is_absolute()) return "шлях не абсолютний";
  const std::string named = NormalPath(location);
  const std::string real = platform::fs::RealPath(named);
  const unsigned ownerUid = platform::pg::OwnerOf(ServerPath()).uid;
  for (const std::string& path : {named, real})
    if (const std::string system = platform::fs::SystemFolderOf(path, ownerUid); !system.empty())
      return "це системний каталог " + system + " або його частина";
  std::vector<std::string> roots = current.DataRoots();
  roots.push_back(ServerPath());
  for (const auto& root : roots)
    if (IsUnder(real, platform::fs::RealPath(root))) return "лежить у каталозі кластера " + root;
  const std::string home = WithoutTrailingSlash(archiveInfo_->OracleHome());
  const auto archivedId = platform::pg::ControlSystemIdentifier(EntryText(Join(home, "global/pg_control")));
  std::optional<std::uint64_t> ownId;
  try {
    ownId = platform::pg::ControlSystemIdentifier(platform::fs::ReadFile(Join(ServerPath(), "global/pg_control")));
  } catch (const platform::fs::Error& e) {
    // An unfinished restore removed it; its first run made this check.
    if (!resuming_) return "керуючий файл кластера не прочитано: " + DescribeFileFailure(e);
  }
  // A pg_control that cannot be parsed in the archive refuses too, since an empty identifier never
  // matches.
  if (!resuming_ && (!archivedId || archivedId != ownId))
    return "архів зроблено не з цього кластера (системний ідентифікатор у global/pg_control інший)";
  std::uint32_t number = 0;
  try {
    std::size_t used = 0;
    const unsigned long parsed = std::stoul(oid, &used);
    if (used != oid.size() || parsed > UINT32_MAX) return "OID не є числом";
    number = static_cast<std::uint32_t>(parsed);
  } catch (const std::exception&) {
    return "OID не є числом";
  }
  const auto catalogue =
      platform::pg::TablespaceOidsOfCatalog(EntryText(Join(home, platform::pg::kTablespaceCatalogFile)));
  if (catalogue.count(number) == 0) return "каталог pg_tablespace в архіві такого табличного простору не містить";
  return {};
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

// Besides the data roots, the folders of the init, password and server-parameter files, which
// in-place restores write directly.
std::vector<std::string> TcDBRestore::AllowedRoots() const {
  std::vector<std::string> roots = DataRoots();
  for (const auto& path :
       {Description()->GetInitFileName(), Description()->GetPasswordFileName(), Description()->GetSpFileName()})
    if (!path.empty()) roots.push_back(stdfs::path(path).parent_path().string());
  return roots;
}

// Rejects the whole archive on the first entry that could land outside the cluster. The name must
// pass UnsafeName. The target, mapped when relocating, must lie under an allowed root, chosen as
// the longest matching one. It must not replace that root with a file, nor pass through a symbolic
// link below it. A relocation entry missing from FileMap is an internal inconsistency and throws.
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
      // Configuration files are not written in relocation, so they need no root.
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

// Stops the server, re-verifies the archive only if its stamp changed, and replaces the files.
// Until the marker is written, cancelling or a failed check restarts the cluster unchanged. After
// it, cancelling waits and any failure leaves the cluster marked unfinished and stopped. On
// success the server is started, imp_->Finish completes the mode's work, and ProbeReachable
// confirms that connections are accepted.
bool TcDBRestore::IsExecute() {
  Assert(mode_ != kNotRestorable && imp_ != nullptr, "TcDBRestore.IsExecute: режим відновлення не визначено");
  TClusterRelease release(*this, false);
  IShowProgress& progress = Progress();
  progress.StartProgress("Відновлення з резервної копії; сумарно", "");
  // Ends the progress display on every return path, including exceptions.
  struct Finisher {
    IShowProgress& p;
    ~Finisher() { p.FinishProgress(); }
  } finisher{progress};

  SetStage(0);
  progress.SetTotalRange(0, 100, 0);
  progress.SetDetailCaption("Ініціалізація");
  progress.SetDetailRange(0, 100, 50);
  DisconnectMainSession();
  // Done before the stop so that a cancel here still leaves the running server untouched.
  imp_->PrepareParameterFile();
  if (progress.IsCancelled()) {
    Params().AddLogLine("Операцію перервано користувачем; файли кластера не змінювались.");
    ReconnectMainSession();
    return false;
  }
  progress.SetDetailCaption("Зупинка сервера");
  progress.SetDetailRange(0, 100, 50);
  // Created only after a successful stop, so the guard handles restarting only a server this
  // method stopped.
  if (!StopServer()) return false;
  TServerStopGuard guard(*this);

  progress.SetTotalRange(0, 100, 5);
  progress.SetDetailCaption("Перевірка цілісності");
  SetStage(2);
  progress.SetDetailRange(0, 100, 0);
  // Checked already before the server stopped; read again only when the file has changed since.
  bool checked = false;
  try {
    // A read error of the archive is logged and treated like a failed check.
    checked = checkedArchive_ == ArchiveStamp() || (RunArchiveCheck() && ArchiveValid());
  } catch (const platform::zip::Error& e) {
    Params().AddLogLine("Архів не прочитано: " + DescribeFileFailure(e));
  }
  if (!checked || progress.IsCancelled()) {
    // Nothing is replaced yet: the cluster runs again as it was.
    if (checked) {
      Params().AddLogLine("Операцію перервано користувачем; файли кластера не змінювались.");
    } else {
      BadArchivHandler().Report(Params());
      Params().AddLogLine("Архів " + FileName() +
                          " змінився після перевірки і не пройшов її знову; файли кластера не змінювались.");
    }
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
  if (const std::string* settings = imp_->PendingSettingsFile()) marker.settings = *settings;
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(ServerPath());
  marker.Write(clusterOwner);
  // Tells the guard the cluster is no longer whole, so it does not start the server on this path.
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
        "Файли кластера замінюються: скасування чи переривання буде виконано після завершення відновлення.");
    RecreateTablespaces();
    imp_->RemoveOldFiles();
    imp_->SetUnzipOptions();
    // pg_control is written only after every other file, and the marker removed only after that;
    // an interruption in between still finds the marker.
    if (imp_->Unzip()) {
      WriteControlFile();
      TRestoreMarker::Remove(ServerPath());
      incomplete_ = false;
      guard.SetWhole(true);
    } else {
      failure = "Архів не містить файлів для відновлення.";
    }
  } catch (const std::exception& e) {
    // The detail names the file and the system's reason.
    failure = "Не вдалося замінити файли кластера: " + DescribeFileFailure(e);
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

  filesRestored_ = true;
  // A relocation whose start fails goes back to the previous settings: not a failure yet.
  const bool started = guard.Start(mode_ != kRelocating);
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

// Writes the archive's pg_control into global/, creating the folder with the cluster owner if
// needed, mode 0600, through a durable write.
void TcDBRestore::WriteControlFile() {
  const platform::pg::Owner clusterOwner = platform::pg::OwnerOf(ServerPath());
  const std::string global = Join(ServerPath(), "global");
  MakeFolders(global, ServerPath(), clusterOwner);
  platform::fs::WriteDurably(Join(global, "pg_control"), archive_->ReadEntry(controlIndex_), clusterOwner, 0600);
}

// For each tablespace scheduled by CompareWith, creates its folder (an existing empty one is
// accepted), sets the cluster owner and mode 0700, and replaces pg_tblspc/OID with a link to it.
// The link's owner is changed only when running as root, since only root can give it away.
// pg_tblspc is flushed at the end so that the links survive a crash.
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

// Uses the port and socket folder from postmaster.pid, or localhost when no socket folder is
// recorded. It polls 600 times at 100 ms, about a minute. Only an answer of Accepting succeeds;
// NoAttempt ends the wait at once, and other answers retry.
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

}  // namespace shared
