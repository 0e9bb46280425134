#include "shared/backup/cDBBackup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/filesystem.h"
#include "platform/pg_cluster.h"
#include "platform/zip_archive.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/backup/cSysBaseParams.h"
#include "shared/cCMDCommands.h"
#include "shared/uAssert.h"
#include "shared/uByteSize.h"

namespace shared {

namespace db = platform::db;
namespace fs = std::filesystem;

namespace {

std::uint64_t StatvfsFreeBytes(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec).parent_path();
  while (!folder.empty() && folder != folder.root_path() && !fs::exists(folder, ec)) folder = folder.parent_path();
  struct statvfs info {};
  if (statvfs(folder.empty() ? "/" : folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string Now(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64] = {};
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SystemIdentifier(db::Session& session) {
  db::Query query(session, "SELECT system_identifier::text FROM pg_control_system()");
  query.Execute();
  std::string id = query.Field(0, 0).AsString();
  session.Rollback();
  return id;
}

const char* const kWrongCluster =
    "Програма з'єднана з іншим кластером PostgreSQL, ніж сервер на цьому комп'ютері.\r\n"
    "Резервна копія цього сервера не зможе скасувати оновлення, тому оновлення не розпочато.";
const char* const kNotCleanlyStopped = "Сервер PostgreSQL зупинився не чисто, тому копію його файлів не створено.";
const char* const kStartedAgain = "\r\nСервер запущено знову.";


// The first tablespace lying inside the data directory or inside another tablespace, told for
// the operator; empty when none does.
std::string NestedTablespace(const platform::pg::ClusterPaths& paths) {
  for (const auto& t : paths.tablespaces) {
    std::string holder;
    if (platform::pg::IsUnderFolder(t.realLocation, paths.realDataDirectory))
      holder = "каталозі даних " + paths.realDataDirectory;
    for (const auto& other : paths.tablespaces)
      if (holder.empty() && other.oid != t.oid && platform::pg::IsUnderFolder(t.realLocation, other.realLocation))
        holder = "табличному просторі " + other.oid + " (" + other.realLocation + ")";
    if (!holder.empty())
      return "Табличний простір " + t.oid + " (" + t.location + ") лежить у " + holder +
             ": такий кластер резервна копія відтворити не може. Перенесіть табличний простір за межі каталогу "
             "даних (ALTER TABLE … SET TABLESPACE або новий табличний простір).";
  }
  return {};
}

}  // namespace

struct TcDBBackup::Impl {
  std::unique_ptr<TcLiveDBInformation> description;
  std::string pfileText;
  platform::pg::ClusterPaths paths;
  std::vector<int> ownPids;  // the main session's server process: closed and opened again by us
  bool archiveKept = false;
};

TcDBBackup::TcDBBackup(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect, IApplicationParams* params,
                       IMinArchiveVersion* minVersion)
    : TcBaseBackupRestore(progress, std::move(connect), params, minVersion), impl_(std::make_unique<Impl>()) {}

TcDBBackup::~TcDBBackup() = default;

std::vector<std::string> TcDBBackup::SessionsToCut() {
  std::vector<std::string> lines;
  try {
    lines = DescribeSessionsToCut(ReadSessionsToCut(GetSysSession(true), impl_->ownPids));
  } catch (const db::Error&) {
    GetSysSession(false).Disconnect();
    throw;
  }
  GetSysSession(false).Disconnect();
  return lines;
}

bool TcDBBackup::ArchiveKept() const { return impl_ && impl_->archiveKept; }

const platform::pg::ClusterPaths& TcDBBackup::Paths() const { return impl_->paths; }

std::int64_t TcDBBackup::SizeInMB(std::uint64_t bytes) {
  constexpr std::uint64_t kMB = 1024 * 1024;
  return static_cast<std::int64_t>((bytes + kMB - 1) / kMB);
}

bool TcDBBackup::HasRoomFor(std::int64_t sizeMB, std::int64_t freeMB) { return freeMB > sizeMB / 6; }

int TcDBBackup::TotalPercent(int stage, int percent) {
  switch (stage) {
    case 0:
      return 0;
    case 1:
      return percent * 70 / 100 + 5;
    case 2:
      return percent * 20 / 100 + 75;
    case 4:
      return 95;
    default:
      throw EAssertionFailed("Розробнику, не могли потрапити в case-else");
  }
}

void TcDBBackup::CancelArchiveOperation() { TcBaseBackupRestore::CancelArchiveOperation(); }

bool TcDBBackup::CheckTargetFile(const std::string& fileName) {
  const platform::fs::TargetKind kind = platform::fs::KindOfTarget(fileName);
  if (kind == platform::fs::TargetKind::Missing) return true;
  if (kind != platform::fs::TargetKind::RegularFile) {
    // Only a file can be replaced by the archive: asking would promise what cannot be done.
    Params().ShowError("Вказаний шлях " + fileName + " не є файлом: резервну копію туди записати неможливо.");
    return false;
  }
  return Params().AskQuestion("Вказаний файл вже існує. Замінити?") == 6;
}

bool TcDBBackup::IsPrepare(const std::string& fileName, const std::string& comment) {
  SetPrepared(false);
  Assert(!fileName.empty(), "Розробнику, файл повинен був бути вибраний ще до виклику PrepareBackUpDatabase");
  SetFileName(fileName);
  if (!impl_) impl_ = std::make_unique<Impl>();

  TClusterRelease release(*this, true);
  if (!ReadServerPath()) {
    Params().ShowError(NoServerText(ServerPath()));
    return false;
  }
  if (!LockCluster()) return false;
  if (const auto marker = TRestoreMarker::Read(ServerPath())) {
    // Stopping it would leave a directory that its own start refuses.
    Params().ShowError("Відновлення бази даних з резервної копії " + marker->archive +
                       " не завершено. Завершіть його командою -restore з тим самим файлом.");
    return false;
  }
  if (!CanConnectSys()) {
    Params().ShowError("Неможливо приєднатися до сервера PostgreSQL");
    return false;
  }
  impl_->description.reset();
  SetDescription(nullptr);
  if (!EnsureSysPackage()) {
    Params().ShowError("Неможливо виконати підготовчі дії для резервування");
    return false;
  }
  // A backup of another cluster could never undo this update. Without a main session (a backup
  // on its own) there is no update to undo.
  std::string own, main;
  impl_->ownPids.clear();
  if (Connection().IsConnected()) {
    try {
      own = SystemIdentifier(GetSysSession(true));
      main = SystemIdentifier(Connection().GetSession());
      impl_->ownPids.push_back(Connection().GetSession().BackendPid());
    } catch (const db::Error&) {
      main.clear();
    }
    if (own.empty() || own != main) {
      GetSysSession(false).Disconnect();
      Params().ShowError(kWrongCluster);
      return false;
    }
  }
  auto description = std::make_unique<TcLiveDBInformation>(Params(), GetSysSession(true));
  TcLiveDBInformation* live = description.get();
  SetDescription(std::move(description));
  (void)live;

  // The restore puts back files and tablespace links only: a copy without what such a link
  // leads to could never be started again.
  if (!Description()->ForeignLinks().empty()) {
    Params().ShowError("Каталог даних містить символьне посилання " + Description()->ForeignLinks().front() +
                       ",\r\nякого резервна копія не може відтворити. Резервну копію не створено.");
    return false;
  }
  // The archive is written while the server is stopped: a folder that cannot take it is found
  // while the server still runs.
  std::string folder = fs::path(FileName()).parent_path().string();
  if (folder.empty()) folder = ".";
  if (const int err = platform::fs::CreateErrorIn(folder)) {
    Params().ShowError("Неможливо створити файл резервної копії в каталозі " + folder + ": " + std::strerror(err) +
                       ".\r\nСервер не зупинявся, резервну копію не створено.");
    return false;
  }
  // Every place is compared by its real path: the cluster may be named through a link.
  try {
    impl_->paths = platform::pg::ResolveClusterPaths(ServerPath(), Description()->OracleHome());
    // Its files would be listed under both roots, and a restore would empty one into the other.
    if (const std::string nested = NestedTablespace(impl_->paths); !nested.empty()) {
      Params().ShowError(nested + "\r\nСервер не зупинявся, резервну копію не створено.");
      return false;
    }
    // A restore replaces what its roots hold: an archive there would be deleted by its own restore.
    const std::string root = impl_->paths.RootHolding(FileName());
    if (!root.empty()) {
      Params().ShowError("Файл резервної копії " + FileName() + " знаходиться в каталозі кластера " + root +
                         ":\r\nвідновлення з цієї копії видалило б її. Оберіть файл поза каталогами кластера.");
      return false;
    }
  } catch (const platform::fs::Error& e) {
    Params().ShowError("Неможливо визначити розташування файлів кластера: " + e.path() + ": " +
                       std::strerror(e.errorNumber()));
    return false;
  }
  Assert(!Description()->FileNames().empty());
  std::uint64_t bytes = 0;
  for (const std::string& path : Description()->FileNames()) {
    if (!path.empty() && path.back() == '/') continue;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    Assert(!ec, "Файл сервера не знайдено: " + path);
    bytes += size;
  }
  SetSizeMB(SizeInMB(bytes));

  Assert(SizeMB() > 0, "TcDBBackup.IsCheckNeedFreeSpace: Размер архива <= 0\r\n");
  const std::int64_t freeMB =
      static_cast<std::int64_t>((freeSpace_ ? freeSpace_(FileName()) : StatvfsFreeBytes(FileName())) >> 20);
  if (!HasRoomFor(SizeMB(), freeMB)) {
    // One report: what is needed, what is there, and on which disk.
    const auto needed = static_cast<std::uint64_t>(SizeMB() / 6 + 1) << 20;
    const auto available = static_cast<std::uint64_t>(std::max<std::int64_t>(freeMB, 0)) << 20;
    Params().ShowError("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: " + FormatByteSize(needed) +
                       "\r\nДоступно: " + FormatByteSize(available) + "\r\nНа жорсткому диску " +
                       platform::pg::MountPointOf(FileName()) + " недостатньо місця для створення архівної копії БД");
    return false;
  }

  SetDate(Now("%d.%m.%Y"));
  SetTime(Now("%H:%M:%S"));
  const auto& block = GetVersionBlock();
  SetVersion(block ? block->FileVersion : std::string());
  SetComment(comment);
  SetPrepared(true);
  GetSysSession(false).Disconnect();
  return true;
}

namespace {

std::string BackupInfText(TcDBBackup& backup, const TcParentDBInformation& d) {
  std::ostringstream out;
  out << "[BackUpInfo]\r\n"
      << "Date=" << backup.Date() << "\r\n"
      << "Time=" << backup.Time() << "\r\n"
      << "Drive=" << platform::pg::MountPointOf(d.OracleHome()) << "\r\n"
      << "Size(MByte)=" << backup.SizeMB() << "\r\n"
      << "Comment=" << backup.Comment() << "\r\n"
      << "Localhost=" << d.Localhost() << "\r\n"
      << "Version=" << backup.Version() << "\r\n"
      << "OraVersion=" << d.OraVersion() << "\r\n"
      << "IsOraXE=" << (d.IsOraXE() ? "-1" : "0") << "\r\n"
      << "OracleHome=" << d.OracleHome() << "\r\n"
      << "OracleSID=" << d.OracleSID() << "\r\n";
  for (int group = 0; group <= 4; ++group) {
    out << "[" << group << "]\r\n";
    for (const TFileLine& line : d.FileRecords())
      if (line.group == group) out << line.name << "=" << line.directory << "\r\n";
  }
  out << "[Tablespaces]\r\n";
  for (const auto& [oid, location] : d.Tablespaces()) out << oid << "=" << location << "\r\n";
  return out.str();
}

// Stored relative to "/".
std::string EntryName(const std::string& fullPath) {
  std::size_t from = 0;
  while (from < fullPath.size() && fullPath[from] == '/') ++from;
  return fullPath.substr(from);
}

}  // namespace

bool TcDBBackup::IsExecute() {
  Assert(Prepared(), "TcDBBackup.IsExecute визываем только после TcDBBackup.IsPrepare\r\n");
  TClusterRelease release(*this, false);
  bool result = false;
  impl_->archiveKept = false;
  IShowProgress& progress = Progress();
  progress.StartProgress("Створення резервної копії; сумарно", "");
  struct Finish {
    IShowProgress& p;
    ~Finish() { p.FinishProgress(); }
  } finish{progress};

  SetStage(0);
  progress.SetTotalRange(0, 100, 0);
  progress.SetDetailCaption("Ініціалізація");
  progress.SetDetailRange(0, 100, 50);
  DisconnectMainSession();
  progress.SetDetailRange(0, 100, 50);

  // The parameter text is written by the server process, into a folder its account may use.
  const std::string dataDirectory = Description()->OracleHome();
  impl_->pfileText.clear();
  bool havePfile = false;
  std::unique_ptr<platform::pg::ServerFolder> folder;
  std::string reason;
  try {
    folder = std::make_unique<platform::pg::ServerFolder>(platform::pg::OwnerOf(ServerPath()), "tarvix-pfile");
  } catch (const platform::fs::Error& e) {
    reason = e.what();
  }
  if (folder) {
    const std::string pfile = folder->Path() + "/pfile.ora";
    try {
      db::Session& sys = GetSysSession(true);
      db::Query query(sys, "SELECT pck_sys_base_params.create_pfile(:path)");
      query.SetVariable("path", pfile);
      query.Execute();
      sys.Commit();
    } catch (const db::Error& e) {
      reason = e.what();
    }
    GetSysSession(false).Disconnect();
    std::error_code ec;
    if (fs::is_regular_file(pfile, ec)) {
      impl_->pfileText = PortableParameterText(ReadAll(pfile), dataDirectory);
      havePfile = true;
    }
    // Read into memory: the folder is not left behind should the run be killed while it packs.
    folder.reset();
  }
  if (!havePfile) {
    Params().ShowError("Не вдалося підготовити файли для архівації" + (reason.empty() ? "." : ": " + reason) + "\r\n");
    return false;
  }

  // The stop's checkpoint then begins a segment of its own, so that the one segment the copy
  // needs holds little beyond it (as a base backup ends with a switch).
  try {
    db::Session& sys = GetSysSession(true);
    db::Query query(sys, "SELECT pg_switch_wal()");
    query.Execute();
    sys.Rollback();
  } catch (const db::Error& e) {
    // A server in recovery cannot switch: its copy merely carries more WAL.
    Params().AddLogLine(std::string("Перемикання WAL перед зупинкою не виконано: ") + e.what());
  }
  GetSysSession(false).Disconnect();

  // The operator learns whom the stop cuts off before it happens.
  try {
    const auto sessions = SessionsToCut();
    if (!sessions.empty()) {
      Params().AddLogLine("Зупинка сервера перерве сеанси (" + std::to_string(sessions.size()) + "):");
      for (const std::string& line : sessions) Params().AddLogLine("  " + line);
    }
  } catch (const db::Error& e) {
    Params().AddLogLine(std::string("Не вдалося прочитати сеанси сервера: ") + e.what());
  }

  progress.SetDetailCaption("Зупинка сервера");
  if (!StopServer()) return false;
  if (!IsCleanlyStopped()) {
    SetStage(4);
    // Only a server that runs again may be said to run again.
    const bool started = StartServer();
    Params().ShowError(std::string(kNotCleanlyStopped) + (started ? kStartedAgain : ""));
    ReconnectMainSession();
    return false;
  }

  // WAL and relation files change while the server runs: the list is final only now.
  auto* live = dynamic_cast<TcLiveDBInformation*>(const_cast<TcParentDBInformation*>(Description()));
  Assert(live != nullptr);
  // After a clean stop the server starts from its last checkpoint: older segments are spent and
  // later ones recycled, so only the segments that checkpoint needs are carried.
  const auto control = platform::pg::ControlData(ServerPath());
  live->RelistFiles(platform::pg::WalSegmentsNeededToStart(control));
  // Past the stop's checkpoint the segment holds recycled pages: carried as zeros, as the server
  // itself makes a new segment, they pack to almost nothing.
  std::string walEndPath;
  std::uint64_t walEndBytes = 0;
  if (const auto end = platform::pg::WalSegmentEnd(control)) {
    walEndPath = (fs::path(live->OracleHome()) / "pg_wal" / end->first).string();
    walEndBytes = end->second;
  }
  const std::string info = BackupInfText(*this, *live);
  BadArchivHandler().Clear();
  BadArchivHandler().SetArchiveReference(this);
  result = true;

  progress.SetTotalRange(0, 100, 5);
  progress.SetDetailCaption("Архівація");
  SetStage(1);
  progress.SetDetailRange(0, 100, 0);
  cancelRequested_ = false;

  bool packed = false;
  try {
    std::error_code ec;
    fs::remove(FileName(), ec);
    platform::zip::Writer writer(FileName());
    writer.SetCompressionLevel(6);
    // The whole cluster, password verifiers included: for the owner's eyes only, and on disk
    // before it is called saved.
    writer.SetFileMode(0600);
    writer.SetFlush(true);
    writer.SetProgress([this](double fraction) {
      try {
        ZipProgress(static_cast<int>(fraction * 100));
      } catch (const EZipCancel&) {
        CancelArchiveOperation();
      }
    });
    writer.SetCancel([this] { return cancelRequested_; });
    int files = 0;
    for (const std::string& path : live->FileNames()) {
      if (!path.empty() && path.back() == '/') {
        writer.AddDirectory(EntryName(path));
      } else if (path == walEndPath) {
        writer.AddFile(path, EntryName(path), walEndBytes);
        ++files;
      } else {
        writer.AddFile(path, EntryName(path));
        ++files;
      }
    }
    if (files > 0) {
      writer.AddMemory("backup.inf", info);
      writer.AddMemory("pfile.ora", impl_->pfileText);
      writer.Commit();
      packed = !cancelRequested_;
    }
  } catch (const platform::zip::Error& e) {
    // The detail names the file and the system's reason.
    if (!cancelRequested_) Params().AddLogLine("Не вдалося записати архів резервної копії: " + DescribeFileFailure(e));
    packed = false;
  }
  bool valid = false;
  if (!packed) {
    result = false;
    progress.SetTotalCaption(cancelRequested_ ? "Операцію відмінено" : "Операцію перервано. ");
    progress.SetDetailCaption("Дочекайтесь відновлення роботи сервера.");
  } else {
    progress.SetTotalRange(0, 100, 75);
    progress.SetDetailCaption("Перевірка цілісності");
    SetStage(2);
    progress.SetDetailRange(0, 100, 0);
    if (!RunArchiveCheck()) {
      // The operator's cancel is no fault of the archive.
      if (cancelRequested_) {
        progress.SetTotalCaption("Операцію відмінено");
        progress.SetDetailCaption("Дочекайтесь відновлення роботи сервера.");
      } else {
        Params().ShowError("Не вдалося створити цілісний архів.\r\n");
      }
      result = false;
    } else if (!ArchiveValid()) {
      result = false;
    } else {
      valid = true;
    }
  }
  impl_->archiveKept = valid;
  if (!valid) {
    std::error_code ec;
    fs::remove(FileName(), ec);
  }

  SetStage(4);
  progress.SetTotalRange(0, 100, 95);
  progress.SetDetailCaption("Відновлення роботи сервера");
  progress.SetDetailRange(0, 100, 50);
  // An update follows a good copy: until it ends, the cluster serves nobody else.
  const bool privately = valid && result && HasPrivateServing();
  if (!(privately ? StartServerPrivately() : StartServer())) {
    result = false;
    // The checked archive is a good copy of the stopped cluster: it stays, and the operator
    // is told where, so that no one takes the failed start for a failed backup.
    if (valid) Params().AddLogLine("Резервну копію БД створено і перевірено: " + FileName() + ".");
  }
  BadArchivHandler().Report(Params());
  ReconnectMainSession();
  return result;
}

}  // namespace shared
