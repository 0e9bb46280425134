#pragma once
// The database session of the system over libpq, and the query object that runs statements
// with named binds on it.
//
// Transactions follow the Oracle model the system was written for: nothing is committed until Commit(). The
// layer sends BEGIN before the first statement after a connect, commit or rollback. A failed
// statement aborts the open transaction (PostgreSQL ignores every later statement until
// Rollback()). Session settings that must survive a rollback go through
// ExecuteOutsideTransaction().
//
// Threads: a Session and its Query objects are used from one thread; only Break() may be
// called from another thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db_error.h"
#include "platform/db_value.h"

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace platform::db {

enum class ConnectMode {
  Normal,  // logs on with the logon user and password
  SysDba   // logs on as the cluster superuser over the local socket, without a password
};

struct ResultDeleter {
  void operator()(pg_result* result) const noexcept;
};
using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;

// Named values bound to a statement.
using Binds = std::vector<std::pair<std::string, Value>>;

class Session {
 public:
  Session();
  // Disconnects (rolling back open work); errors are ignored.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Database text: empty = the libpq defaults (PGHOST, PGPORT, PGDATABASE; the database name
  // defaults to the user name); a text holding '=' = a libpq connection string; a text starting
  // with "postgresql://" or "postgres://" = a libpq URI; otherwise "host:port/dbname", where
  // any part may be empty ("[::1]:5432/db" for an IPv6 address). The logon user and password
  // override those of a connection string. Takes effect at the next Connect().
  void SetLogon(std::string user, std::string password, std::string database);
  const std::string& UserName() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Database() const { return database_; }
  // Sends the next logons to this socket folder and port whatever the database text or libpq's
  // environment name (a cluster that serves only this program for a while); the database, user
  // and other settings stay. An empty folder ends it.
  void SetSocketRoute(std::string folder, std::string port);
  const std::string& SocketRoute() const { return routeFolder_; }

  // SysDba: user from the environment variable TVX_PG_SUPERUSER (default "postgres"), no
  // password, the host of a "host:port/dbname" text dropped so that the local socket is used.
  void SetConnectMode(ConnectMode mode) { mode_ = mode; }
  ConnectMode GetConnectMode() const { return mode_; }

  // Called after every successful logon, before Connect() returns, with no transaction open.
  // When it throws, the session is disconnected and Connect() passes the error on.
  void SetAfterLogon(std::function<void(Session&)> handler) { afterLogon_ = std::move(handler); }

  // Logs on (nothing happens when connected already). A refused logon throws Error with
  // Code() == kInvalidLogon; no error text holds the password. The logon gives up after libpq's
  // connect_timeout (PGCONNECT_TIMEOUT, or the keyword of a connection string), else after
  // kDefaultConnectTimeoutSeconds, counted for the whole logon, and at once when Break() is
  // called or the interrupt descriptor becomes readable meanwhile.
  void Connect();
  static constexpr int kDefaultConnectTimeoutSeconds = 30;
  // A descriptor that becomes readable, and stays so, when the program is told to stop (the
  // signal watch's); -1 for none. Not owned: reset it before the descriptor is closed.
  void SetInterruptFd(int fd) { interruptFd_ = fd; }

  // Where the latest logon went or tried to go, as libpq resolved it (environment, service
  // file and defaults included). An empty host means libpq's default socket folder.
  struct Target {
    std::string host;
    std::string port;
    std::string database;
    std::string user;
    bool IsSocket() const { return host.empty() || host[0] == '/' || host[0] == '@'; }
  };
  const Target& LogonTarget() const { return target_; }
  // Rolls back open work, then closes the connection. Never throws.
  void Disconnect() noexcept;
  bool IsConnected() const;

  // The role logged on (current_user at logon); empty when disconnected.
  const std::string& LogonUser() const { return logonUser_; }
  // PostgreSQL's version number (150018 for 15.18); 0 when disconnected.
  int ServerVersion() const;
  // Process id of the server process serving this session; 0 when disconnected.
  int BackendPid() const;

  // Commit() of an aborted transaction rolls it back and throws Error (SQLSTATE 25P02):
  // nothing was committed. Both are no-ops when no transaction is open.
  void Commit();
  void Rollback();
  bool InTransaction() const;
  // A command was sent and its result is not read yet (false between calls on the owning thread).
  bool IsBusy() const;

  // Runs one statement in autocommit mode, for settings that a later rollback must not
  // revert. Throws Error when a transaction is open.
  void ExecuteOutsideTransaction(const std::string& sql, const Binds& binds = {});

  // Called, on the session's thread, while a statement waits for a lock another session holds:
  // one Ukrainian line naming the blocking sessions, first after TARVIX_LOCK_NOTICE_SECONDS
  // (default 10) seconds, again when the blockers change or a while later. The blockers are
  // looked up over a second, short-lived connection with the same logon values; when it cannot
  // be opened the line says only that the statement waits. Break() still cancels the wait.
  // Exceptions from the handler are dropped: the statement is in flight.
  void SetWaitNotice(std::function<void(const std::string&)> handler) { waitNotice_ = std::move(handler); }

  // Asks the server to cancel the statement running on this session; the statement then
  // fails with SQLSTATE 57014. Thread-safe. A request arriving when nothing runs is ignored
  // by the server (a running Script still stops at its next command). Returns whether the
  // request was delivered.
  bool Break();

 private:
  friend class Query;
  friend class Script;

  struct LogonParams {
    std::vector<std::pair<const char*, std::string>> params;
    bool expand = false;  // the first value is a connection string or URI
  };
  LogonParams MakeLogonParams() const;
  void RequireConnected() const;
  // Returns once a result can be read without blocking (or the connection failed), telling
  // waitNotice_ about lock waits meanwhile. Does nothing without a handler.
  void AwaitResult();
  // One notice line about a statement waiting `seconds`; empty when it waits for no lock. `key`
  // gets what identifies the blockers, so that repeats can be told apart.
  std::string DescribeWait(int seconds, std::string& key) const;
  void BeginIfIdle();
  // Runs sql (binds already positional) and throws Error on failure.
  ResultPtr Run(const std::string& sql, const std::vector<const Value*>& params);
  [[noreturn]] void ThrowConnectionError(const std::string& context) const;
  // libpq's notice receiver: hands the server's notices to noticeHandler_, or drops them.
  static void ForwardNotice(void* session, const pg_result* notice);

  std::string user_;
  std::string password_;
  std::string database_;
  std::string routeFolder_, routePort_;
  ConnectMode mode_ = ConnectMode::Normal;
  std::function<void(Session&)> afterLogon_;

  struct ConnDeleter {
    void operator()(pg_conn* conn) const noexcept;
  };
  struct CancelDeleter {
    void operator()(pg_cancel* cancel) const noexcept;
  };
  std::unique_ptr<pg_conn, ConnDeleter> conn_;
  std::string logonUser_;
  // Guards cancel_ against Break() from another thread while Connect/Disconnect replace it.
  std::mutex cancelMutex_;
  std::unique_ptr<pg_cancel, CancelDeleter> cancel_;
  // Set while a Script runs, to list the notices its statements raise.
  std::function<void(const pg_result*)> noticeHandler_;
  std::function<void(const std::string&)> waitNotice_;
  // Set by Break(); a running Script stops at its next command.
  std::atomic<bool> breakRequested_{false};
  int interruptFd_ = -1;
  // Break() writes here while a logon is under way (connecting_, guarded by cancelMutex_).
  int wakeFd_ = -1;
  bool connecting_ = false;
  Target target_;
};

// The server of a logon target for an operator: "сервер db.example, порт 5432", or
// "Unix-сокет /run/postgresql, порт 5432" (libpq's default socket folder when the host is empty).
std::string DescribeAddress(const Session::Target& target);
// The whole target: the server, then "база даних …, користувач …". Never a password.
std::string DescribeTarget(const Session::Target& target);

// One statement with named binds (":name"), run inside the session's implicit transaction.
// Values are always sent as parameters, never pasted into the text.
class Query {
 public:
  explicit Query(Session& session, std::string sql = {});
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Replaces the text and drops the previous result; variables stay.
  void SetSql(std::string sql);
  const std::string& Sql() const { return sql_; }

  // Names compare without regard to ASCII case, with or without the leading ':'.
  void SetVariable(std::string_view name, Value value);
  // An output variable is read after Execute() from the like-named column of the first
  // row (null when there is no row). Used in the text, it binds its current value.
  void DeclareOutput(std::string_view name);
  // Value of a variable; throws Error for an unknown name.
  Value GetVariable(std::string_view name) const;
  void ClearVariables();

  // Throws Error for a failed statement, a bind without a value, or an output variable
  // without a like-named result column.
  void Execute();

  int RowCount() const;
  int FieldCount() const;
  std::string FieldName(int index) const;
  // Index of the column (ASCII case-insensitive), or -1.
  int FieldIndex(std::string_view name) const;
  // Column types map to values: int2/int4/int8/oid and integral numerics to Integer, float4/
  // float8 and other numerics to Double, bool to Integer 1/0, bytea to Bytes, the rest to Text
  // (dates and timestamps as the session's DateStyle renders them).
  Value Field(int row, int index) const;
  // Throws Error for an unknown column.
  Value Field(int row, std::string_view name) const;
  // Rows inserted, updated or deleted by the last statement (0 when it reports none).
  std::int64_t RowsAffected() const;

 private:
  struct Variable {
    std::string name;  // normalized
    Value value;
    bool isSet = false;
    bool isOutput = false;
  };
  Variable* Find(std::string_view name);
  const Variable* Find(std::string_view name) const;
  Variable& FindOrAdd(std::string_view name);
  void CheckCell(int row, int index) const;

  Session& session_;
  std::string sql_;
  std::vector<Variable> variables_;
  ResultPtr result_;
};

}  // namespace platform::db
