#pragma once
// What backup and restore share: the caller's collaborators, the archive's descriptive
// values, the local cluster (its data directory from the registry stand-in, an own superuser
// session over its socket, stopping and starting it), the progress mapping of archive work
// and the watch over damaged archives.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db_session.h"
#include "shared/backup/cDBInformation.h"
#include "shared/cAppParams.h"
#include "shared/cShowProgress.h"
#include "shared/dataMain.h"

namespace platform::zip {
class Reader;
}
namespace platform::pg {
class ServerControl;
class PrivateSocketFolder;
}  // namespace platform::pg
namespace platform::fs {
class FolderLock;
}

namespace shared {

class IArchivFileReference {
 public:
  virtual ~IArchivFileReference() = default;
  // The file name (without path) of the open archive's entry; an index outside the archive is
  // an EAssertionFailed.
  virtual std::string GetArchiveEntryName(int index) = 0;
};

// An archive older than this cannot be restored onto another drive.
class IMinArchiveVersion {
 public:
  virtual ~IMinArchiveVersion() = default;
  virtual std::string GetMinArchiveVersion() = 0;
};

// Why the data directory at path does not lead to a cluster this account can work on: an account
// that may not look into it is told so (and whom to run as), not that there is no server.
std::string NoServerText(const std::string& path);

// A file's failure as the operator reads it: "помилка файлу <path>: <the system's reason>", an
// archive libzip will not read in words of its own; any other failure as its own text.
std::string DescribeFileFailure(const std::exception& e);

class TcBadArchivHandler {
 public:
  static constexpr int kCannotOpen = 2;
  static constexpr int kCannotCreate = 3;

  void Clear();
  void SetArchiveReference(IArchivFileReference* reference) { reference_ = reference; }
  void SkipFile(int reason, const std::string& fileName);
  void ChecksumError(int index);
  // 0 volume of several, 1 damaged, 2 not a ZIP file.
  void IncompleteArchive(int mode);
  bool Fault() const { return fault_; }
  // Shows what was collected as log lines (nothing when nothing was).
  void Report(ILogMessageManager& log);

  const std::vector<std::string>& Skipped() const { return skipped_; }
  const std::vector<std::string>& ChecksumErrors() const { return checksum_; }
  const std::vector<std::string>& Incomplete() const { return incomplete_; }

 private:
  std::vector<std::string> skipped_, checksum_, incomplete_;
  bool fault_ = false;
  IArchivFileReference* reference_ = nullptr;
};

// Thrown by the progress callback when the operator cancelled; ends the running archive work.
class EZipCancel : public std::runtime_error {
 public:
  EZipCancel() : std::runtime_error("Операцію відмінено") {}
};

// From a backup's stop until its update has ended, the cluster serves only this program: started
// on a socket folder of the run's own with no TCP, the main session and libpq's PGHOST and PGPORT
// (update libraries log on by themselves with libpq's environment) pointed there. Other programs
// then cannot commit what a restore after a failed update would take away. One object for a run's
// backup and restore: whichever starts the server as configured again ends it.
class TPrivateServing {
 public:
  TPrivateServing();
  // Points the session and the environment back.
  ~TPrivateServing();
  TPrivateServing(const TPrivateServing&) = delete;
  TPrivateServing& operator=(const TPrivateServing&) = delete;

  bool Active() const { return folder_ != nullptr; }
  std::string Folder() const;
  void Begin(std::unique_ptr<platform::pg::PrivateSocketFolder> folder, platform::db::Session& main, int port);
  // The session and the environment point where they did; the folder goes.
  void End();

 private:
  std::unique_ptr<platform::pg::PrivateSocketFolder> folder_;
  platform::db::Session* main_ = nullptr;
  std::optional<std::string> pgHost_, pgHostAddr_, pgPort_;
};

// A server that a run of the program left serving only itself (killed before it started the
// server as configured again; its private socket folder held by no run) is stopped and started
// as configured. The line for the operator; empty when there was no such server.
std::string ReturnAbandonedPrivateStart(const std::string& registryKey);

class TcBaseBackupRestore : public IArchivFileReference {
 public:
  // connect and params are required (EAssertionFailed otherwise); progress may be null.
  TcBaseBackupRestore(IShowProgress* progress, std::shared_ptr<IManageBaseConnect> connect, IApplicationParams* params,
                      IMinArchiveVersion* minVersion);
  ~TcBaseBackupRestore() override;
  TcBaseBackupRestore(const TcBaseBackupRestore&) = delete;
  TcBaseBackupRestore& operator=(const TcBaseBackupRestore&) = delete;

  virtual bool CheckTargetFile(const std::string& fileName) = 0;
  std::string GetArchiveEntryName(int index) override;
  // The cluster's name (OracleSID of the loaded description).
  virtual std::string GetServiceName();
  virtual int TotalPercent(int stage, int percent) = 0;
  virtual int DetailPercent(int stage, int percent) = 0;
  virtual void CancelArchiveOperation();
  // Reads every entry of FileName and checks its CRC; damage goes to the handler.
  virtual bool CheckArchive();

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) { fileName_ = v; }
  const std::string& Comment() const { return comment_; }
  void SetComment(const std::string& v) { comment_ = v; }
  const std::string& Date() const { return date_; }
  void SetDate(const std::string& v) { date_ = v; }
  const std::string& Time() const { return time_; }
  void SetTime(const std::string& v) { time_ = v; }
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& v) { version_ = v; }
  std::int64_t SizeMB() const { return sizeMB_; }
  void SetSizeMB(std::int64_t v) { sizeMB_ = v; }

  // From the loaded description (EAssertionFailed when none is loaded).
  std::string OracleHomeDrive() const;
  std::string Localhost() const;
  std::string OraVersion() const;
  bool IsOraXE() const;

  const std::string& ServerPath() const { return serverPath_; }
  // PATH of the server key; true when it names a data directory (a folder with PG_VERSION).
  bool ReadServerPath();
  // One run of the program at a time works on a cluster: a second backup or restore of the
  // same data directory is refused (shown) before it looks at anything. Held until
  // ReleaseCluster or the object's end; a process that dies releases it too.
  bool LockCluster();
  void ReleaseCluster();
  // The own superuser session to the local cluster over its socket (postmaster.pid), database
  // "postgres", user SysUser of the server key or the data directory's owner. Connecting throws
  // platform::db::Error when the server is not running or refuses.
  platform::db::Session& GetSysSession(bool connect);
  bool CanConnectSys();
  bool EnsureSysPackage();
  void DisconnectMainSession();
  // False when the main session was connected before and cannot log on again (a server that
  // did not start): the reason goes to the log, the caller's answer already says what failed.
  bool ReconnectMainSession();
  // Stop answers true when the cluster is stopped afterwards (shows "Операцію перервано.
  // Сервер не вдалося зупинити" otherwise); start answers true when it runs afterwards and
  // accepts connections (shows "Не вдалося запустити сервер БД" otherwise).
  bool StopServer();
  // Never starts a cluster whose restore is unfinished (its marker is there): says so instead.
  // Without report a failure is a log line: the caller has another way to try.
  bool StartServer(bool report = true);
  // The run's private serving; without one every start is as configured.
  void SetPrivateServing(std::shared_ptr<TPrivateServing> serving) { serving_ = std::move(serving); }
  bool HasPrivateServing() const { return serving_ != nullptr; }
  // Starts the stopped server serving only this program (see TPrivateServing). False (shown) when
  // it cannot: the server is then started as configured.
  bool StartServerPrivately();
  // When the cluster serves only this program: stops it and starts it as configured, the main
  // session pointed back (and connected again when it was). False (shown) when it does not run as
  // configured afterwards.
  bool EndPrivateServing();
  // The server key names commands that stop and start the server (a service manager's).
  bool ManagedByCommands() const;
  // The log of the last start the program made (in a folder of that run's own); empty before.
  const std::string& StartLog() const;
  // False while files are being replaced: a cancel or a signal then waits for the end.
  bool Interruptible() const { return interruptible_; }
  // The server runs (status answers so).
  bool ServerRuns();
  // The control file of the stopped cluster says "shut down".
  bool IsCleanlyStopped();
  bool RunArchiveCheck();
  bool IsSupportedArchiveVersion(const std::string& version, bool isOraXE);
  // psql can be started.
  bool IsSqlPlusAvailable();
  // The archive work's total percentage: cancel, fault, or the two bars.
  void ZipProgress(int percent);

  int Stage() const { return stage_; }
  void SetStage(int stage) { stage_ = stage; }
  bool Prepared() const { return prepared_; }
  bool ArchiveValid() const { return archiveValid_; }
  TcBadArchivHandler& BadArchivHandler() { return badArchive_; }
  IShowProgress& Progress() { return *progress_; }
  IApplicationParams& Params() { return *params_; }
  IManageBaseConnect& Connection() { return *connect_; }
  IMinArchiveVersion* MinVersion() { return minVersion_; }
  const TcParentDBInformation* Description() const { return description_.get(); }

 protected:
  // The server's control for the current data directory (remade when that changes).
  platform::pg::ServerControl& Control();
  // The archive the derived class works on (opened by it); CheckArchive reads FileName anew.
  platform::zip::Reader* OpenArchive() { return archive_.get(); }
  void SetDescription(std::unique_ptr<TcParentDBInformation> d) { description_ = std::move(d); }
  void SetPrepared(bool v) { prepared_ = v; }
  void SetInterruptible(bool v) { interruptible_ = v; }

  std::unique_ptr<platform::zip::Reader> archive_;
  bool cancelRequested_ = false;

 private:
  TNullShowProgress nullProgress_;
  IShowProgress* progress_;
  std::shared_ptr<IManageBaseConnect> connect_;
  IApplicationParams* params_;
  IMinArchiveVersion* minVersion_;
  std::string registryKey_;
  std::string serverPath_;
  std::unique_ptr<platform::db::Session> sysSession_;
  std::string fileName_, comment_, date_, time_, version_;
  std::int64_t sizeMB_ = 0;
  std::unique_ptr<TcParentDBInformation> description_;
  TcBadArchivHandler badArchive_;
  bool mainWasConnected_ = false;
  int stage_ = 0;
  bool prepared_ = false;
  bool archiveValid_ = false;
  bool interruptible_ = true;
  std::unique_ptr<platform::pg::ServerControl> control_;
  std::string controlPath_;
  std::unique_ptr<platform::fs::FolderLock> clusterLock_;
  std::shared_ptr<TPrivateServing> serving_;
};

// Releases the cluster at the end of a scope: always, or only when preparation failed.
class TClusterRelease {
 public:
  TClusterRelease(TcBaseBackupRestore& owner, bool onlyUnlessPrepared)
      : owner_(owner), onlyUnlessPrepared_(onlyUnlessPrepared) {}
  ~TClusterRelease() {
    if (!onlyUnlessPrepared_ || !owner_.Prepared()) owner_.ReleaseCluster();
  }
  TClusterRelease(const TClusterRelease&) = delete;
  TClusterRelease& operator=(const TClusterRelease&) = delete;

 private:
  TcBaseBackupRestore& owner_;
  bool onlyUnlessPrepared_;
};

// Owns "the server is stopped": from a successful StopServer on, whatever leaves the scope, the
// server is started again when its files are whole and left stopped when they are not.
class TServerStopGuard {
 public:
  explicit TServerStopGuard(TcBaseBackupRestore& owner) : owner_(owner) {}
  ~TServerStopGuard();
  TServerStopGuard(const TServerStopGuard&) = delete;
  TServerStopGuard& operator=(const TServerStopGuard&) = delete;

  // Files are being replaced (false) or whole again (true).
  void SetWhole(bool whole) { whole_ = whole; }
  bool Whole() const { return whole_; }
  // Starts the server now when the files are whole; answers whether it runs (see StartServer).
  bool Start(bool report = true);

 private:
  TcBaseBackupRestore& owner_;
  bool whole_ = true;
  bool done_ = false;
};

}  // namespace shared
