/*
 * Guards one update run with a copy of the connected database made on the same server.
 * PrepareBackup finds the database's name, opens a maintenance session and builds the snapshot
 * object on it, refuses when an earlier run's lock marker remains or the snapshot object answers a
 * refusal, then waits for the maintenance session's server process to leave. MakeBackup locks the
 * database, copies it to a new snapshot and logs the main session on again. RestoreBackup puts the
 * snapshot back in place of the updated database, and FinishRun releases it and then keeps or
 * drops the snapshot. state_ moves through None, Locked, Copied and PutBack; while it is Copied
 * the helper is the external logon hook, so OpenForLogon and CloseAfterLogon briefly admit logons,
 * and the destructor reopens a database still Locked or Copied.
 */
#include "tarvix/cSnapshotBackupHelper.h"

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/db_session.h"
#include "shared/cCMDCommands.h"
#include "shared/uByteSize.h"
#include "tarvix/cCMDSnapshot.h"

namespace tarvix {

namespace db = platform::db;

namespace {

// Only a Unix socket or a loopback host counts as local, since only then can statvfs on this
// machine see the server's data folder.
bool IsLocalServer(const db::Session::Target& target) {
  return target.IsSocket() || target.host == "localhost" || target.host == "127.0.0.1" || target.host == "::1";
}

// Seconds since start, as an operator reads them: "0,045 с".
std::string SecondsSince(std::chrono::steady_clock::time_point start) {
  // Example: 2045 ms gives "2,045 с"; with %03lld, 45 ms gives "0,045 с".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%03lld с", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

// The running executable's path from /proc/self/exe, or ParamStr(0) when that link cannot be read,
// so the printed commands name this program.
std::string ProgramPath() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return shared::ParamStr(0);
}

}  // namespace

// The operator's way back; it is logged before the copy starts and again when a restore fails.
std::string SnapshotRestoreCommand(const std::string& snapshot) {
  return ProgramPath() + " -snapshot-restore " + snapshot;
}

TSnapshotBackupHelper::TSnapshotBackupHelper(db::Session& main, shared::IApplicationParams* params,
                                             TSnapshotChoice choice, VersionQuery version)
    : main_(main), params_(params), choice_(choice), version_(std::move(version)) {}

TSnapshotBackupHelper::~TSnapshotBackupHelper() {
  // Cleared first, so no logon reaches a helper that is being destroyed.
  shared::SetExternalLogonHook(nullptr);
  if (state_ == State::Locked || state_ == State::Copied) {
    // A run that ends without its end (an exception past the workflow) must not leave the
    // database closed: it is opened as the update left it, and the snapshot stays.
    try {
      snapshot_->Release(record_);
      params_->AddLogLine("Базу даних \"" + database_ + "\" відкрито для інших сеансів; знімок " + record_.snapshot +
                          " збережено.");
    } catch (const std::exception& e) {
      params_->AddLogLine("Базу даних \"" + database_ +
                          "\" не вдалося відкрити для інших сеансів: " + std::string(e.what()));
    }
  }
}

std::string TSnapshotBackupHelper::NetDescription() const {
  return "знімок бази даних \"" + database_ + "\" на тому ж сервері";
}

// The first call opens a maintenance session with the main session's user, password, host and
// port; later calls log the same object on again, because snapshot_ was built on *admin_.
void TSnapshotBackupHelper::ConnectAdmin() {
  if (admin_) {
    // The snapshot object holds this session: it is logged on again, never replaced.
    admin_->Connect();
    return;
  }
  const db::Session::Target& target = main_.LogonTarget();
  try {
    admin_ = shared::OpenMaintenanceSession(main_.UserName(), main_.Password(), target.host, target.port);
  } catch (const db::Error& e) {
    throw db::Error("Неможливо під'єднатися до службової бази даних сервера (postgres, template1) для знімка: " +
                    std::string(e.what()));
  }
}

bool TSnapshotBackupHelper::PrepareBackup() {
  try {
    {
      db::Query q(main_, "select pg_catalog.current_database()");
      q.Execute();
      database_ = q.Field(0, 0).AsString();
      // Ends the transaction the query opened on the main session.
      main_.Rollback();
    }
    ConnectAdmin();
    snapshot_ = std::make_unique<shared::TcDBSnapshot>(*admin_, database_);
    // -1 means unknown. It stays so for a remote server, an empty folder or a failing statvfs, and
    // then only a log line gives the snapshot's size.
    std::int64_t freeBytes = -1;
    if (IsLocalServer(main_.LogonTarget())) {
      const std::string folder = snapshot_->DatabaseFolder();
      struct statvfs fs {};
      if (!folder.empty() && ::statvfs(folder.c_str(), &fs) == 0)
        freeBytes = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
    }
    // A run interrupted while it opened the database for its own logon left its marker: the
    // comment is not the database's own, and the operator decides what becomes of that run.
    if (const auto marker = snapshot_->Marker(database_);
        marker && marker->kind == shared::TSnapshotRecord::Kind::Locked) {
      params_->ShowError(InterruptedSnapshotHint(main_));
      return false;
    }
    // The main session's pid is passed so that it does not count among the sessions.
    const std::string refusal = snapshot_->Refusal({main_.BackendPid()}, freeBytes);
    if (!refusal.empty()) {
      params_->ShowError(refusal);
      return false;
    }
    if (freeBytes < 0)
      params_->AddLogLine(
          "Вільне місце на диску сервера перевірити неможливо (сервер віддалений або роль не бачить "
          "його каталогів); знімок займе " +
          shared::FormatByteSize(static_cast<std::uint64_t>(snapshot_->DatabaseSize())) + ".");
    // The check for other sessions of the patch user comes next: this one must not count, and
    // its server process leaves a moment after the disconnect.
    const int adminPid = admin_->BackendPid();
    admin_->Disconnect();
    // Up to 200 polls 25 ms apart, about 5 seconds. pg_stat_clear_snapshot drops the cached
    // statistics, so each pass reads pg_stat_activity afresh. When the process is still there
    // after the last poll, the loop ends without an error.
    for (int attempt = 0; attempt < 200; ++attempt) {
      db::Query(main_, "select pg_catalog.pg_stat_clear_snapshot()").Execute();
      db::Query q(main_, "select count(*) from pg_catalog.pg_stat_activity where pid = :p");
      q.SetVariable("p", static_cast<std::int64_t>(adminPid));
      q.Execute();
      const bool gone = q.Field(0, 0).AsInt() == 0;
      main_.Rollback();
      if (gone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
  } catch (const std::exception& e) {
    params_->ShowError("Знімок бази даних зробити неможливо: " + std::string(e.what()));
    return false;
  }
}

// Drops the copy only in state Copied and goes on when the drop fails. Release may throw, so its
// callers catch. The main session is logged on again only if it is disconnected.
void TSnapshotBackupHelper::Abandon() {
  try {
    if (state_ == State::Copied) snapshot_->Drop(record_.snapshot);
  } catch (const std::exception& e) {
    params_->AddLogLine("Знімок " + record_.snapshot + " не видалено: " + std::string(e.what()));
  }
  snapshot_->Release(record_);
  state_ = State::None;
  if (!main_.IsConnected()) main_.Connect();
}

bool TSnapshotBackupHelper::ReconnectMain() {
  // A negative count skips the check below.
  const std::int64_t openedBefore = snapshot_->SessionsOpened();
  // Room for the main session alone; a superuser is not held by the limit, hence the count below.
  snapshot_->OpenFor(1);
  try {
    main_.Connect();
  } catch (...) {
    // Closed again even when the logon fails, so the database is never left open.
    snapshot_->Close(record_);
    throw;
  }
  snapshot_->Close(record_);
  auto others = snapshot_->Sessions({main_.BackendPid()});
  // pg_stat_force_next_flush exists from PostgreSQL 15 (150000). The count may grow by one for the
  // main session itself. Example: 40 before and 42 after refuses, with a pid-0 entry standing for
  // the session that already ended.
  if (openedBefore >= 0 && others.empty() && main_.ServerVersion() >= 150000) {
    // A session that came and went while the database was open may have written after the
    // copy: the statistics count it once it has ended, and the main session's own once forced.
    db::Query(main_, "select pg_catalog.pg_stat_force_next_flush()").Execute();
    main_.Rollback();
    if (snapshot_->SessionsOpened() > openedBefore + 1) {
      others.push_back({0, database_, "(сеанс уже завершився)", "", ""});
    }
  }
  if (others.empty()) return true;
  std::string text = "Поки програма знову під'єднувалася до бази даних \"" + database_ +
                     "\", під'єдналися інші сеанси; оновлення не розпочато:";
  for (const std::string& line : shared::DescribeSessionsToCut(others)) text += "\r\n  " + line;
  params_->ShowError(text);
  return false;
}

bool TSnapshotBackupHelper::MakeBackup() {
  ConnectAdmin();
  // Steps in order: name the snapshot, read properties, ask for the version (a failure leaves it
  // empty), take the server's time. The restore command is logged before Lock, so an interrupted
  // run has it.
  record_ = {};
  record_.database = database_;
  record_.snapshot = snapshot_->NewName("tvx_snap");
  record_.properties = snapshot_->ReadProperties();
  if (version_) {
    try {
      record_.version = version_();
    } catch (const std::exception&) {
    }
  }
  {
    db::Query q(*admin_, "select pg_catalog.to_char(pg_catalog.now(), 'YYYY-MM-DD HH24:MI:SS')");
    q.Execute();
    record_.created = q.Field(0, 0).AsString();
    admin_->Rollback();
  }
  params_->AddLogLine("Знімок бази даних \"" + database_ + "\": " + record_.snapshot +
                      ". До кінця оновлення інші сеанси до неї не під'єднаються. Якщо запуск буде перервано, поверніть "
                      "базу даних до стану перед оновленням командою: " +
                      SnapshotRestoreCommand(record_.snapshot));
  const auto copyStarted = std::chrono::steady_clock::now();
  // From here on, every exit goes through Abandon, or through the destructor if an exception
  // escapes.
  snapshot_->Lock(record_);
  state_ = State::Locked;
  try {
    const auto others = snapshot_->Sessions({main_.BackendPid()});
    if (!others.empty()) {
      std::string text = "До бази даних \"" + database_ + "\" під'єдналися інші сеанси; оновлення не розпочато:";
      for (const std::string& line : shared::DescribeSessionsToCut(others)) text += "\r\n  " + line;
      params_->ShowError(text);
      Abandon();
      return false;
    }
    main_.Rollback();
    // The main session is closed for the copy; ReconnectMain logs it on again.
    main_.Disconnect();
    snapshot_->Copy(record_);
    state_ = State::Copied;
    if (!ReconnectMain()) {
      Abandon();
      return false;
    }
  } catch (const std::exception& e) {
    params_->ShowError("Знімок бази даних не створено: " + std::string(e.what()));
    try {
      Abandon();
    } catch (const std::exception& again) {
      params_->AddLogLine("Базу даних \"" + database_ + "\" не вдалося відкрити знову: " + std::string(again.what()));
    }
    return false;
  }
  // From now on, logons by the library go through OpenForLogon and CloseAfterLogon.
  shared::SetExternalLogonHook(this);
  params_->AddLogLine("Знімок бази даних створено: " + record_.snapshot + " (" + SecondsSince(copyStarted) + ").");
  return true;
}

bool TSnapshotBackupHelper::RestoreBackup() {
  // Acts only after a completed copy. The hook is cleared so that no logon opens the database
  // during the swap.
  if (state_ != State::Copied) return false;
  shared::SetExternalLogonHook(nullptr);
  try {
    main_.Disconnect();
    const std::string failed = snapshot_->NewName("tvx_failed");
    const auto started = std::chrono::steady_clock::now();
    // The updated database is kept under the name failed, and choice_.keepFailed decides whether
    // it stays.
    snapshot_->PutBack(record_, failed);
    state_ = State::PutBack;
    for (const std::string& setting : snapshot_->NotCarried())
      params_->AddLogLine("Налаштування бази даних не перенесено (потрібен суперкористувач): " + setting);
    params_->AddLogLine("Базу даних \"" + database_ + "\" повернуто до знімка " + record_.snapshot +
                        " (стан перед оновленням; заміна " + SecondsSince(started) + ").");
    if (choice_.keepFailed) {
      params_->AddLogLine("Базу даних після невдалого оновлення збережено як " + failed +
                          " (закрита для під'єднань; видалити: " + ProgramPath() + " -snapshot-drop " + failed + ").");
    } else {
      try {
        snapshot_->Drop(failed);
        params_->AddLogLine("Базу даних після невдалого оновлення (" + failed + ") видалено.");
      } catch (const std::exception& e) {
        params_->AddLogLine("Базу даних після невдалого оновлення (" + failed +
                            ") не видалено: " + std::string(e.what()));
      }
    }
    main_.Connect();
    return true;
  } catch (const std::exception& e) {
    // State None with restoreFailed_ keeps the destructor and FinishRun from releasing the
    // database, so it stays closed for the printed command.
    restoreFailed_ = true;
    // The database stays closed and the snapshot stays: the command named below needs both.
    state_ = State::None;
    params_->ShowError("Базу даних не повернуто до знімка: " + std::string(e.what()) +
                       "\r\nБаза даних закрита для під'єднань. Поверніть її до стану перед оновленням командою: " +
                       SnapshotRestoreCommand(record_.snapshot));
    return false;
  }
}

std::string TSnapshotBackupHelper::FinishRun(bool succeeded) {
  shared::SetExternalLogonHook(nullptr);
  // Cases are checked in order: the snapshot was put back, the restore failed, no copy exists
  // (empty answer), and otherwise release, then keep or drop.
  if (state_ == State::PutBack) {
    state_ = State::None;
    return "Знімок " + record_.snapshot + " став базою даних \"" + database_ + "\".";
  }
  if (restoreFailed_) {
    return "Знімок " + record_.snapshot + " збережено, база даних \"" + database_ +
           "\" закрита для під'єднань: " + SnapshotRestoreCommand(record_.snapshot);
  }
  if (state_ != State::Copied) return {};
  try {
    snapshot_->Release(record_);
  } catch (const std::exception& e) {
    return "Базу даних \"" + database_ + "\" не вдалося відкрити для інших сеансів: " + std::string(e.what());
  }
  // Set only after Release succeeds, so on failure the destructor tries to release it again.
  state_ = State::None;
  if (choice_.keepSnapshot) {
    return "Знімок бази даних збережено: " + record_.snapshot +
           " (повернути: " + SnapshotRestoreCommand(record_.snapshot) + "; видалити: " + ProgramPath() +
           " -snapshot-drop " + record_.snapshot + ").";
  }
  try {
    snapshot_->Drop(record_.snapshot);
  } catch (const std::exception& e) {
    return "Знімок " + record_.snapshot + " не видалено: " + std::string(e.what());
  }
  return std::string("Знімок бази даних ") + record_.snapshot + " видалено" +
         (succeeded ? "" : ": оновлення нічого не змінило") + ".";
}

// Runs before a library logon while the hook is installed.
void TSnapshotBackupHelper::OpenForLogon() {
  if (state_ != State::Copied) return;
  // The main session and the library's own.
  snapshot_->OpenFor(2);
}

// Never throws. It closes the database again and only logs sessions that came in meanwhile; the
// run is not refused for them.
void TSnapshotBackupHelper::CloseAfterLogon() noexcept {
  if (state_ != State::Copied) return;
  try {
    snapshot_->Close(record_);
    const auto others = snapshot_->Sessions({main_.BackendPid()});
    if (!others.empty()) {
      std::string text = "Поки бібліотека під'єднувалася до бази даних, були відкриті й інші сеанси:";
      for (const std::string& line : shared::DescribeSessionsToCut(others)) text += "\r\n  " + line;
      params_->AddLogLine(text);
    }
  } catch (const std::exception& e) {
    params_->AddLogLine("Базу даних \"" + database_ + "\" не вдалося знову закрити: " + std::string(e.what()));
  }
}

}  // namespace tarvix
