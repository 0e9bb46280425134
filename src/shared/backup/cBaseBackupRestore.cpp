/*
 * Shared groundwork for backing up and restoring a local PostgreSQL cluster. It reads the data
 * directory and the server commands from registry values, and locks the cluster so that only one
 * run works on it. It returns a server that a killed run left serving only itself, opens a
 * superuser session over the socket named in postmaster.pid, and stops and starts the server,
 * refusing to start while a restore marker is present. ServerControl objects come from Control(),
 * which is keyed on serverPath_, so ReadServerPath must run before any stop, start or status call.
 * TPrivateServing saves libpq's environment in Begin and puts it back in End; StartServer calls
 * End after a successful configured start. CheckArchive swaps in its own reader so that checksum
 * damage is named through GetArchiveEntryName.
 */
#include "shared/backup/cBaseBackupRestore.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/fs_tree.h"
#include "platform/pg_cluster.h"
#include "platform/pg_server_control.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/zip_archive.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/backup/cSysBaseParams.h"
#include "shared/uAssert.h"

namespace shared {

namespace db = platform::db;
namespace fs = std::filesystem;

namespace {

// A missing registry value becomes an empty command; ManagedByCommands counts a command as set
// only when it is non-blank after trimming.
platform::pg::ServerCommands ReadCommands(const std::string& registryKey) {
  const std::string key = "HKEY_LOCAL_MACHINE\\" + registryKey;
  platform::pg::ServerCommands commands;
  commands.status = platform::registry::ReadValue(key, "StatusCommand").value_or("");
  commands.stop = platform::registry::ReadValue(key, "StopCommand").value_or("");
  commands.start = platform::registry::ReadValue(key, "StartCommand").value_or("");
  return commands;
}

// Keeps "unset" apart from "set to an empty string", so that SetEnvironment can later restore
// exactly what was there.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// nullopt unsets the variable; any value, even an empty one, is set with overwrite.
void SetEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// Stops a server left serving a run that has ended and starts it as configured (postmaster.opts
// is read without the private options); the line for the operator.
std::string RestartAsConfigured(platform::pg::ServerControl& control, const std::string& socketFolder) {
  const std::string what =
      "Сервер БД працював лише для запуску програми, що не завершився (каталог сокета " + socketFolder + ")";
  bool runs = false;
  try {
    // Start is tried only after Stop succeeded, by short-circuit; either answering false gives the
    // failure line, with the start log appended when there is one.
    runs = control.Stop() && control.Start();
  } catch (const platform::fs::Error& e) {
    // Only filesystem errors become the operator line; any other exception from stop or start
    // propagates to the caller.
    return what + "; запустити його так, як налаштовано, не вдалося: " + e.what();
  }
  if (!runs) {
    return what + "; запустити його так, як налаштовано, не вдалося" +
           (control.StartLog().empty() ? std::string(".") : ". Журнал запуску: " + control.StartLog());
  }
  // Empty now: the server took its socket with it.
  ::rmdir(socketFolder.c_str());
  return what + ": його запущено знову так, як налаштовано.";
}

}  // namespace

// Each guard yields an empty answer: no PATH value, no data directory there, no private socket
// recorded, or a socket folder still held by a live run. Only the last case restarts the server.
std::string ReturnAbandonedPrivateStart(const std::string& registryKey) {
  const auto path = platform::registry::ReadValue("HKEY_LOCAL_MACHINE\\" + registryKey, "PATH");
  if (!path) return {};
  const std::string dataDirectory = platform::encoding::TrimBlanks(*path);
  if (!platform::pg::IsDataDirectory(dataDirectory)) return {};
  const std::string socket = platform::pg::PrivateSocketOf(dataDirectory);
  if (socket.empty() || !platform::pg::PrivateSocketFolder::Abandoned(socket)) return {};
  platform::pg::ServerControl control(dataDirectory, ReadCommands(registryKey));
  return RestartAsConfigured(control, socket);
}

// --- TPrivateServing ---

TPrivateServing::TPrivateServing() = default;

// Restores the session route and the environment on any exit, including unwinding, when serving is
// still active.
TPrivateServing::~TPrivateServing() { End(); }

std::string TPrivateServing::Folder() const { return folder_ ? folder_->Path() : std::string(); }

// End comes first so that a second Begin restores the environment saved by the first. Without it,
// the private values would be saved as the originals and would stay in the environment after End.
void TPrivateServing::Begin(std::unique_ptr<platform::pg::PrivateSocketFolder> folder, db::Session& main, int port) {
  End();
  folder_ = std::move(folder);
  main_ = &main;
  // The session gets the folder and the port as text, the same pair that PGHOST and PGPORT receive
  // below.
  main_->SetSocketRoute(folder_->Path(), std::to_string(port));
  pgHost_ = Environment("PGHOST");
  pgHostAddr_ = Environment("PGHOSTADDR");
  // PGHOSTADDR is dropped because libpq connects to a host address in preference to the host name,
  // which would bypass the socket folder.
  pgPort_ = Environment("PGPORT");
  ::setenv("PGHOST", folder_->Path().c_str(), 1);
  ::setenv("PGPORT", std::to_string(port).c_str(), 1);
  ::unsetenv("PGHOSTADDR");
}

// A no-op when inactive, so an explicit End followed by the destructor is harmless. The route and
// the environment are put back before the folder object is released.
void TPrivateServing::End() {
  if (!folder_) return;
  main_->SetSocketRoute({}, {});
  SetEnvironment("PGHOST", pgHost_);
  SetEnvironment("PGHOSTADDR", pgHostAddr_);
  SetEnvironment("PGPORT", pgPort_);
  folder_.reset();
  main_ = nullptr;
}

// --- TcBadArchivHandler ---

void TcBadArchivHandler::Clear() {
  // Clears fault_ as well, so Fault() reflects only what was recorded after this call.
  skipped_.clear();
  checksum_.clear();
  incomplete_.clear();
  fault_ = false;
}

// kCannotOpen (2) and kCannotCreate (3) get their own wording; any other reason code reads as
// "other error". Every call marks a fault.
void TcBadArchivHandler::SkipFile(int reason, const std::string& fileName) {
  const char* why = reason == kCannotOpen     ? " - помилка при спробі відкрити."
                    : reason == kCannotCreate ? " - помилка при створенні."
                                              : " - інша помилка.";
  skipped_.push_back(fileName + why);
  fault_ = true;
}

// With a reference set, the line is the entry's file name, and that call asserts that the index
// lies inside the open archive. Without one, the line carries only the index.
void TcBadArchivHandler::ChecksumError(int index) {
  checksum_.push_back(reference_ ? reference_->GetArchiveEntryName(index)
                                 : "Помилка в файлі архіву з індексом " + std::to_string(index));
  fault_ = true;
}

// Only modes 0, 1 and 2 are known; any other mode throws before fault_ is set.
void TcBadArchivHandler::IncompleteArchive(int mode) {
  switch (mode) {
    case 0:
      incomplete_.push_back("Не знайдено всіх файлів архіву");
      break;
    case 1:
      incomplete_.push_back("Файл архіву неповний");
      break;
    case 2:
      incomplete_.push_back("Файл архіву має не zip-формат");
      break;
    default:
      throw EAssertionFailed("No such IncopleteZipMode in procedure TDbBackup.DoInCompleteZip");
  }
  fault_ = true;
}

// Lines come out grouped as incomplete, then checksum, then skipped, whatever order they were
// recorded in.
void TcBadArchivHandler::Report(ILogMessageManager& log) {
  for (const auto* list : {&incomplete_, &checksum_, &skipped_}) {
    for (const std::string& line : *list) log.AddLogLine(line);
  }
}

// --- TcBaseBackupRestore ---

TcBaseBackupRestore::TcBaseBackupRestore(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect,
                                         IApplicationParams* params, IMinArchiveVersion* minVersion)
    : progress_(progress ? progress : &nullProgress_),
      connect_(std::move(connect)),
      params_(params),
      minVersion_(minVersion) {
  // progress_ already falls back to the own null display, so only connect and params are required.
  // The registry key is read once, here, and must be non-empty.
  Assert(connect_ != nullptr && params_ != nullptr);
  registryKey_ = params_->GetServerRegistryKey();
  Assert(!registryKey_.empty());
}

TcBaseBackupRestore::~TcBaseBackupRestore() = default;

std::string TcBaseBackupRestore::GetArchiveEntryName(int index) {
  // Answers from archive_, which during CheckArchive is the reader being checked.
  Assert(archive_ && archive_->IsOpen());
  const auto& entries = archive_->Entries();
  Assert(index >= 0 && index < static_cast<int>(entries.size()));
  return entries[static_cast<std::size_t>(index)].fileName;
}

std::string TcBaseBackupRestore::GetServiceName() {
  Assert(description_ && !description_->OracleSID().empty());
  return description_->OracleSID();
}

// The flag is turned into EZipCancel by CheckArchive's progress callback at its next percent
// change, and once more after TestAll returns.
void TcBaseBackupRestore::CancelArchiveOperation() {
  archiveValid_ = false;
  cancelRequested_ = true;
}

bool TcBaseBackupRestore::CheckArchive() {
  // The checked archive is the open one while the check runs, so that damage is named by entry.
  struct Swap {
    std::unique_ptr<platform::zip::Reader>& slot;
    std::unique_ptr<platform::zip::Reader> saved;
    // Runs on every exit from CheckArchive (false, throw or normal return): the caller's reader
    // goes back into archive_ and the checking reader is destroyed.
    ~Swap() { slot = std::move(saved); }
  } swap{archive_, std::move(archive_)};
  // archive_ is null here after the move, so the check always reads FileName with a fresh reader.
  archive_ = std::make_unique<platform::zip::Reader>();
  try {
    archive_->OpenFile(fileName_);
  } catch (const platform::zip::Error&) {
    // Any failure to open counts as "not a ZIP file" (mode 2), whatever its cause.
    badArchive_.IncompleteArchive(2);
    return false;
  }
  // Reset here so that a cancel left over from earlier work does not stop this check at once.
  cancelRequested_ = false;
  // Entries are streamed, never held whole: a relation segment may be a gigabyte.
  int lastPercent = -1;
  archive_->SetProgress([&](double fraction) {
    // The fraction is truncated and repeats are skipped: 0.256 and 0.259 both give 25, so
    // ZipProgress runs at most once per whole percent. A fault already recorded in the handler
    // makes ZipProgress set cancelRequested_, which ends the check here with EZipCancel.
    const int percent = static_cast<int>(fraction * 100);
    if (percent == lastPercent) return;
    lastPercent = percent;
    ZipProgress(percent);
    if (cancelRequested_) throw EZipCancel();
  });
  const std::vector<std::string> failed = archive_->TestAll();
  // Failed names are matched to entries by full name to get their indexes; every entry with a
  // matching name is reported.
  for (const auto& name : failed)
    for (const auto& e : archive_->Entries())
      if (e.fullName() == name) badArchive_.ChecksumError(e.index);
  // Catches a cancel requested after the last percent change, which the callback never saw.
  if (cancelRequested_) throw EZipCancel();
  return failed.empty();
}

std::string TcBaseBackupRestore::OracleHomeDrive() const {
  Assert(description_ != nullptr);
  return platform::pg::MountPointOf(description_->OracleHome());
}

std::string TcBaseBackupRestore::Localhost() const {
  Assert(description_ != nullptr);
  return description_->Localhost();
}

std::string TcBaseBackupRestore::OraVersion() const {
  Assert(description_ != nullptr);
  return description_->OraVersion();
}

bool TcBaseBackupRestore::IsOraXE() const {
  Assert(description_ != nullptr);
  return description_->IsOraXE();
}

bool TcBaseBackupRestore::ReadServerPath() {
  // When PATH is missing, serverPath_ stays empty. When PATH names no directory, serverPath_ keeps
  // the trimmed text and false is returned, so messages can still quote it.
  serverPath_.clear();
  const auto path = platform::registry::ReadValue("HKEY_LOCAL_MACHINE\\" + registryKey_, "PATH");
  if (!path) return false;
  serverPath_ = platform::encoding::TrimBlanks(*path);
  std::error_code ec;
  if (!fs::is_directory(serverPath_, ec)) return false;
  // Compared with the server's own paths and the archive's: a link in PATH must not count.
  serverPath_ = platform::fs::RealPath(serverPath_);
  // A restore the program left unfinished is still this cluster: a rerun completes it.
  return platform::pg::IsDataDirectory(serverPath_) || TRestoreMarker::Read(serverPath_).has_value();
}

std::string NoServerText(const std::string& path) {
  // An empty path counts as ENOENT. Only EACCES and EPERM lead to the access text; every other
  // error reads as "no server installed".
  const int error = path.empty() ? ENOENT : platform::pg::DataDirectoryError(path);
  if (error != EACCES && error != EPERM) return "На даному комп'ютері не встановлений сервер PostgreSQL";
  const passwd* me = ::getpwuid(::geteuid());
  // Falls back to the numeric effective uid when the account has no passwd entry.
  const std::string account = me ? me->pw_name : std::to_string(::geteuid());
  const std::string owner = platform::pg::OwnerOf(path).name;
  return "Обліковий запис " + account + " не має доступу до каталогу даних " + path + ": " + std::strerror(error) +
         ".\r\nЗапустіть програму від імені власника кластера" + (owner.empty() ? std::string() : " (" + owner + ")") +
         " або від імені root.";
}

// Errors are checked in this order: a file or zip error carrying both an errno and a path, then
// the DamagedArchive kinds, then DuplicateEntry, then what(). For example, a zip::Error with errno
// 0 falls through all of these and ends as its own what().
std::string DescribeFileFailure(const std::exception& e) {
  std::string path;
  int err = 0;
  if (const auto* f = dynamic_cast<const platform::fs::Error*>(&e)) {
    path = f->path();
    err = f->errorNumber();
  } else if (const auto* z = dynamic_cast<const platform::zip::Error*>(&e)) {
    path = z->path();
    err = z->errorNumber();
  }
  if (err != 0 && !path.empty()) return "помилка файлу " + path + ": " + std::strerror(err);
  if (const auto* d = dynamic_cast<const platform::zip::DamagedArchive*>(&e)) {
    switch (d->kind()) {
      case platform::zip::DamagedArchive::Kind::NotZip:
        return "файл не є zip-архівом";
      case platform::zip::DamagedArchive::Kind::Inconsistent:
        return "zip-архів пошкоджений: його зміст не відповідає його каталогу";
      default:
        return std::string("zip-архів пошкоджений: ") + e.what();
    }
  }
  if (const auto* d = dynamic_cast<const platform::zip::DuplicateEntry*>(&e))
    return "архів містить кілька записів з іменем " + d->name();
  return e.what();
}

bool TcBaseBackupRestore::LockCluster() {
  // The previous lock is dropped first, so a failure below leaves no lock held.
  clusterLock_.reset();
  try {
    clusterLock_ = platform::fs::FolderLock::TryAcquire(serverPath_);
  } catch (const platform::fs::Error& e) {
    Params().ShowError("Каталог даних недоступний: " + DescribeFileFailure(e));
    return false;
  }
  // A lock object that is not Held means the filesystem cannot lock directories. The run
  // continues, keeping that object, and only logs the risk.
  if (clusterLock_ && !clusterLock_->Held()) {
    Params().AddLogLine("Файлова система каталогу даних " + serverPath_ + " не блокує каталоги (" +
                        std::strerror(clusterLock_->Unsupported()) +
                        "): інший запуск програми з цим кластером одночасно не виключено.");
  }
  if (clusterLock_) {
    // A server serving only a run of the program: a live one's is left alone, a killed one's is
    // started as configured.
    const std::string socket = platform::pg::PrivateSocketOf(serverPath_);
    // Success when no private socket is recorded, or when the socket belongs to this run's own
    // serving.
    if (socket.empty() || (serving_ && serving_->Folder() == socket)) return true;
    if (platform::pg::PrivateSocketFolder::Abandoned(socket)) {
      Params().AddLogLine(RestartAsConfigured(Control(), socket));
      return true;
    }
    // A private socket held by a live run means another run owns the cluster: the lock is dropped
    // and the refusal below is shown. A null lock from TryAcquire reaches the same refusal.
    clusterLock_.reset();
  }
  Params().ShowError("З кластером PostgreSQL у каталозі " + serverPath_ +
                     " зараз працює інший запуск програми (резервне копіювання або відновлення). "
                     "Дочекайтеся його завершення і повторіть.");
  return false;
}

void TcBaseBackupRestore::ReleaseCluster() { clusterLock_.reset(); }

// The session object is created once and reused. With connect false, or when already connected, it
// is returned as it is. Otherwise postmaster.pid is reread each time, so a privately started
// server is reached on its own folder and port.
db::Session& TcBaseBackupRestore::GetSysSession(bool connect) {
  Assert(connect_ != nullptr);
  if (!sysSession_) sysSession_ = std::make_unique<db::Session>();
  if (!connect || sysSession_->IsConnected()) return *sysSession_;
  const auto postmaster = platform::pg::ReadPostmasterPid(serverPath_);
  if (!postmaster || postmaster->socketFolder.empty()) {
    throw db::Error("Сервер БД не запущений: " + serverPath_);
  }
  std::string user = platform::registry::ReadValue("HKEY_LOCAL_MACHINE\\" + registryKey_, "SysUser").value_or("");
  user = platform::encoding::TrimBlanks(user);
  // A blank SysUser falls back to the name of the data directory's owner.
  if (user.empty()) user = platform::pg::OwnerOf(serverPath_).name;
  sysSession_->SetConnectMode(db::ConnectMode::Normal);
  sysSession_->SetLogon(
      user, connect_->GetLogonPassword(connect_->GetPassword()),
      "host=" + platform::pg::ConnInfoValue(postmaster->socketFolder) +
                " port=" + std::to_string(postmaster->port) + " dbname=postgres");
  sysSession_->Connect();
  return *sysSession_;
}

bool TcBaseBackupRestore::CanConnectSys() {
  try {
    GetSysSession(true);
    // The answer is true only when the logged-on role is a superuser. Any db::Error, including a
    // failed connect, gives false; other exceptions propagate with the session left as it was.
    db::Query query(*sysSession_, "SELECT 1 AS a FROM pg_roles WHERE rolname = current_user AND rolsuper");
    query.Execute();
    const bool super = query.RowCount() > 0;
    sysSession_->Disconnect();
    return super;
  } catch (const db::Error&) {
    if (sysSession_) sysSession_->Disconnect();
    return false;
  }
}

// Disconnects on every path; errors that are not db::Error are rethrown after the disconnect.
bool TcBaseBackupRestore::EnsureSysPackage() {
  try {
    GetSysSession(true);
    const bool ok = InstallSysBaseParams(*sysSession_);
    sysSession_->Disconnect();
    return ok;
  } catch (const db::Error&) {
    if (sysSession_) sysSession_->Disconnect();
    return false;
  } catch (...) {
    if (sysSession_) sysSession_->Disconnect();
    throw;
  }
}

void TcBaseBackupRestore::DisconnectMainSession() {
  if (!connect_) return;
  // Remembered for ReconnectMainSession. An EZipCancel raised while disconnecting is dropped, and
  // the assert still requires the session to be down.
  mainWasConnected_ = connect_->IsConnected();
  try {
    connect_->Disconnect();
  } catch (const EZipCancel&) {
  }
  Assert(!connect_->IsConnected());
}

bool TcBaseBackupRestore::ReconnectMainSession() {
  const bool wanted = mainWasConnected_ && connect_;
  // Cleared before trying, so that a second call does nothing. Nothing to restore counts as
  // success; a failed logon is logged and answered with false.
  mainWasConnected_ = false;
  if (!wanted) return true;
  try {
    connect_->Connect();
    return true;
  } catch (const db::Error& e) {
    params_->AddLogLine(e.what());
    return false;
  }
}

platform::pg::ServerControl& TcBaseBackupRestore::Control() {
  // Remade, with the commands read again, only when serverPath_ has changed since the last call;
  // otherwise the cached commands stay in use.
  if (!control_ || controlPath_ != serverPath_) {
    control_ = std::make_unique<platform::pg::ServerControl>(serverPath_, ReadCommands(registryKey_));
    controlPath_ = serverPath_;
  }
  return *control_;
}

bool TcBaseBackupRestore::StopServer() {
  // Any status other than Running counts as already stopped, and no stop is tried.
  if (Control().Status() != platform::pg::ServerStatus::Running) return true;
  if (Control().Stop()) return true;
  params_->ShowError("Операцію перервано. Сервер не вдалося зупинити");
  return false;
}

bool TcBaseBackupRestore::StartServer(bool report) {
  const auto status = Control().Status();
  // Only a Stopped server is started: Running answers true, and any other status answers false
  // without trying.
  if (status != platform::pg::ServerStatus::Stopped) return status == platform::pg::ServerStatus::Running;
  auto tell = [&](const std::string& text) {
    if (report)
      params_->ShowError(text);
    else
      params_->AddLogLine(text);
  };
  if (TRestoreMarker::Read(serverPath_)) {
    tell("Сервер БД не запущено: відновлення каталогу даних " + serverPath_ + " не завершене (" +
         TRestoreMarker::PathFor(serverPath_) + ").");
    return false;
  }
  bool started = false;
  try {
    started = Control().Start();
  } catch (const platform::fs::Error& e) {
    tell("Не вдалося запустити сервер БД: " + DescribeFileFailure(e));
    return false;
  }
  // A failed start shows or logs the reason. A successful one ends private serving, because a
  // configured start replaces the private one.
  if (!started)
    tell(StartLog().empty() ? std::string("Не вдалося запустити сервер БД")
                            : "Не вдалося запустити сервер БД. Журнал запуску: " + StartLog());
  // Started as configured: the private socket is gone with the private server.
  else if (serving_)
    serving_->End();
  return started;
}

bool TcBaseBackupRestore::ManagedByCommands() const {
  const auto commands = ReadCommands(registryKey_);
  const auto set = [](const std::string& line) { return !platform::encoding::TrimBlanks(line).empty(); };
  return set(commands.status) || set(commands.stop) || set(commands.start);
}

bool TcBaseBackupRestore::StartServerPrivately() {
  Assert(serving_ != nullptr);
  // A const char* so that it can be joined with std::string below in both messages.
  const char* const failed = "Не вдалося запустити сервер БД лише для програми оновлення";
  std::unique_ptr<platform::pg::PrivateSocketFolder> folder;
  bool started = false;
  try {
    // The socket folder is made for the data directory's owner. If making it throws, folder stays
    // null, the error is shown, and only the configured start below is tried.
    folder = std::make_unique<platform::pg::PrivateSocketFolder>(platform::pg::OwnerOf(serverPath_));
    started = Control().StartPrivate(folder->Path());
  } catch (const platform::fs::Error& e) {
    params_->ShowError(std::string(failed) + ": " + DescribeFileFailure(e));
  }
  const auto postmaster = platform::pg::ReadPostmasterPid(serverPath_);
  // Success needs the start and also postmaster.pid naming this run's folder. folder-> is reached
  // only when started is true, which means the folder was made.
  if (started && postmaster && postmaster->socketFolder == folder->Path()) {
    serving_->Begin(std::move(folder), connect_->GetSession(), postmaster->port);
    return true;
  }
  if (folder) {
    params_->ShowError(StartLog().empty() ? std::string(failed)
                                          : std::string(failed) + ". Журнал запуску: " + StartLog());
    // Whatever came up there serves nobody: the cluster goes back as configured.
    if (ServerRuns()) Control().Stop();
  }
  StartServer();
  return false;
}

bool TcBaseBackupRestore::EndPrivateServing() {
  if (!serving_ || !serving_->Active()) return true;
  // Stopped by a restore that did not finish: it stays stopped, as the restore said.
  if (!ServerRuns()) {
    serving_->End();
    return true;
  }
  // The main session is dropped before the restart and reconnected after it. The answer reflects
  // only whether the server runs, not whether the reconnect worked.
  DisconnectMainSession();
  // A start as configured ends the private serving; a stop or start that fails ends it too, and
  // the next run finds the server its folder names no longer held.
  const bool runs = StopServer() && StartServer();
  // StartServer already ends serving on success; this call covers a stop or start that failed.
  serving_->End();
  ReconnectMainSession();
  return runs;
}

TServerStopGuard::~TServerStopGuard() {
  // Nothing to do once Start was called, or while files are not whole, so a half-replaced cluster
  // stays stopped.
  if (done_ || !whole_) return;
  try {
    // Only std::exception is caught and logged, so that it does not leave the destructor.
    owner_.StartServer();
  } catch (const std::exception& e) {
    owner_.Params().AddLogLine(e.what());
  }
}

bool TServerStopGuard::Start(bool report) {
  if (!whole_) return false;
  // done_ is set before the attempt, so the destructor never retries, even after a failed start.
  done_ = true;
  return owner_.StartServer(report);
}

bool TcBaseBackupRestore::ServerRuns() { return Control().Status() == platform::pg::ServerStatus::Running; }

const std::string& TcBaseBackupRestore::StartLog() const {
  // The static empty string lets a reference be returned before any control exists.
  static const std::string none;
  return control_ ? control_->StartLog() : none;
}

// Compares the text of the control file's state exactly.
bool TcBaseBackupRestore::IsCleanlyStopped() { return platform::pg::ControlState(serverPath_) == "shut down"; }

// True when the check ran, with its result in archiveValid_; false only on cancel, which leaves
// archiveValid_ false.
bool TcBaseBackupRestore::RunArchiveCheck() {
  try {
    archiveValid_ = CheckArchive();
    return true;
  } catch (const EZipCancel&) {
    params_->AddLogLine("Операцію перервано користувачем.");
    CancelArchiveOperation();
    return false;
  }
}

bool TcBaseBackupRestore::IsSupportedArchiveVersion(const std::string& version, bool isOraXE) {
  // When a description is loaded, its XE flag must match the archive's.
  if (description_ && isOraXE != description_->IsOraXE()) return false;
  // The version must begin with the data directory's major and a non-digit must follow it:
  // "15.4" and "15beta1" are major 15 (PG_VERSION "15"), "9.6.24" is 9.6, "150.1" is not 15.
  const std::string own = platform::pg::MajorVersionOf(serverPath_);
  // A data directory without a readable major version accepts no archive.
  return !own.empty() && version.rfind(own, 0) == 0 &&
         (version.size() == own.size() || !std::isdigit(static_cast<unsigned char>(version[own.size()])));
}

bool TcBaseBackupRestore::IsSqlPlusAvailable() {
  const std::string bin = platform::pg::BinFolder(platform::pg::MajorVersionOf(serverPath_));
  // Uses psql from the version's bin folder, or from PATH when none is found; any exit code other
  // than -1 counts as available.
  return platform::process::Run(bin.empty() ? "psql" : bin + "/psql", {"--version"}).exitCode != -1;
}

void TcBaseBackupRestore::ZipProgress(int percent) {
  // Asked in any case: a display that holds a cancel tells the operator so.
  if (progress_->IsCancelled() && interruptible_) throw EZipCancel();
  // A recorded fault cancels the archive work instead of moving the bars; CheckArchive's callback
  // then throws EZipCancel.
  if (badArchive_.Fault()) {
    CancelArchiveOperation();
    return;
  }
  // The derived class maps the stage and the percent onto the two bars.
  progress_->SetDetailPosition(DetailPercent(stage_, percent));
  progress_->SetTotalPosition(TotalPercent(stage_, percent));
}

}  // namespace shared
