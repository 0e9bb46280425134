/*
 * Opens PostgreSQL sessions through libpq, runs statements on them and turns result cells into
 * Value objects. Session::Connect builds keyword/value pairs in MakeLogonParams, starts a
 * non-blocking logon and drives PQconnectPoll against a deadline; an interrupt descriptor and the
 * wake eventfd written by Break can stop that wait. Once connected it stores the connection, a
 * cancel handle and the logon user. Session::Run binds parameters and either executes at once or,
 * when a wait notice is set, sends the statement and waits in AwaitResult, which can open a second
 * connection to name the blocking sessions. Query rewrites named binds to positional ones, runs
 * through the session inside a transaction opened by BeginIfIdle and fills output variables from
 * the first row. cancelMutex_ guards cancel_ and connecting_, which Break shares with Connect and
 * Disconnect.
 */
#include "platform/db_session.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/db_sql_text.h"
#include "platform/encoding.h"

namespace platform::db {

namespace {

// Fixed PostgreSQL type OIDs. CellValue uses them to pick a Value kind for a column, and Run sends
// Bytes parameters typed as bytea.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// Takes its argument by value and pops CR and LF from the end only, so "x\r\n" becomes "x" while
// inner newlines stay.
std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not scanned
// again. An empty `what` returns at once, because find("") matches at every position and the loop
// would never end. For example, masking "pw" with "********" in "pw pw" gives two masks.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

// Accepts only digits and uppercase ASCII letters, the characters that make up SQLSTATE codes.
bool IsSqlStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A logon failure as libpq renders it with verbose errors: "...failed: FATAL:  28P01: text\n
// LOCATION:  ...". Takes out the last SQLSTATE and drops the SQLSTATE and LOCATION parts,
// which the default rendering does not show.
std::string ExtractSqlState(std::string& message) {
  std::string sqlState;
  size_t pos = 0;
  // Each colon followed by two spaces may come before a code. A match is five code characters
  // followed by ": ", so "FATAL:  28P01: bad password" yields "28P01" and leaves "FATAL:  bad
  // password". A later match overwrites an earlier one.
  while ((pos = message.find(":  ", pos)) != std::string::npos) {
    size_t start = pos + 3;
    if (start + 7 <= message.size() && message.compare(start + 5, 2, ": ") == 0 &&
        std::all_of(message.begin() + start, message.begin() + start + 5, IsSqlStateChar)) {
      sqlState = message.substr(start, 5);
      // Erases the five-character code and its ": ", seven characters in all.
      message.erase(start, 7);
    }
    // Scanning restarts at the point just past the separator, which after an erase already holds
    // the text that was shifted left, so none of it is skipped.
    pos = start;
  }
  std::string cleaned;
  size_t lineStart = 0;
  // Rebuilds the message line by line, leaving out each line that starts with "LOCATION:  ". Every
  // kept line gets a newline, and the newline after the last one is trimmed.
  while (lineStart < message.size()) {
    size_t lineEnd = message.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = message.size();
    std::string_view line(message.data() + lineStart, lineEnd - lineStart);
    if (line.rfind("LOCATION:  ", 0) != 0) {
      cleaned.append(line);
      cleaned += '\n';
    }
    lineStart = lineEnd + 1;
  }
  message = TrimTrailingNewlines(std::move(cleaned));
  return sqlState;
}

// A connection string or URI without where it goes (host, hostaddr, port): a hostaddr would
// otherwise win over a host given after it. The text as it was when libpq cannot read it.
std::string WithoutAddress(const std::string& text) {
  char* error = nullptr;
  // PQconninfoParse reads both the keyword=value form and URIs. It returns null when it cannot
  // parse the text, and its error text is freed unread.
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) return text;
  std::string out;
  // Writes back each option that has a value as keyword='value'. Single quotes and backslashes get
  // a backslash in front, which is libpq's quoting rule for connection strings.
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string keyword = o->keyword;
    if (keyword == "host" || keyword == "hostaddr" || keyword == "port") continue;
    out += (out.empty() ? "" : " ") + keyword + "='";
    for (const char* c = o->val; *c != '\0'; ++c) {
      if (*c == '\'' || *c == '\\') out += '\\';
      out += *c;
    }
    out += "'";
  }
  PQconninfoFree(options);
  // Never empty: the caller passes it as a connection string to expand.
  return out.empty() ? std::string("dbname=''") : out;
}

// A value containing '=' or starting with a PostgreSQL URI prefix is passed to libpq for
// expansion. Any other value is split by ParseHostPortDb.
bool IsConnectionString(const std::string& database) {
  return database.find('=') != std::string::npos || database.rfind("postgresql://", 0) == 0 ||
         database.rfind("postgres://", 0) == 0;
}

struct HostPortDb {
  std::string host, port, dbname;
};

// "host:port/dbname"; every part may be empty; an IPv6 host is written in brackets.
HostPortDb ParseHostPortDb(const std::string& text) {
  HostPortDb out;
  std::string address = text;
  // Everything after the first slash is the database name. For example, "db1:5433/sales" gives
  // host "db1", port "5433" and dbname "sales"; text with no slash has an empty dbname.
  if (size_t slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    out.dbname = text.substr(slash + 1);
  }
  // "[::1]:5432/x" gives host "::1" and port "5432". Without the brackets the split at the last
  // colon would cut the IPv6 address apart. A '[' with no closing ']' falls through to the colon
  // split.
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close != std::string::npos) {
      out.host = address.substr(1, close - 1);
      if (close + 1 < address.size() && address[close + 1] == ':') {
        out.port = address.substr(close + 2);
      }
      return out;
    }
  }
  // "h:" gives host "h" and an empty port, and Connect later drops the empty value.
  if (size_t colon = address.rfind(':'); colon != std::string::npos) {
    out.host = address.substr(0, colon);
    out.port = address.substr(colon + 1);
  } else {
    out.host = address;
  }
  return out;
}

// The role used in SysDba mode. It falls back to "postgres" when the variable is unset or empty.
std::string SuperUserName() {
  const char* name = std::getenv("TVX_PG_SUPERUSER");
  return name && *name ? name : "postgres";
}

// Seconds of libpq's connect_timeout for this connection (keyword or PGCONNECT_TIMEOUT), 0 = none.
int ConnectTimeoutSeconds(PGconn* conn) {
  int seconds = 0;
  PQconninfoOption* options = PQconninfo(conn);
  if (!options) return 0;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val) {
      // atoi gives 0 for text that is not a number, which means no timeout. Later entries
      // overwrite earlier ones.
      seconds = std::atoi(o->val);
      if (seconds > 0 && seconds < 2) seconds = 2;  // libpq's own minimum
    }
  }
  PQconninfoFree(options);
  return std::max(seconds, 0);
}

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The values libpq resolved for a connection being opened (environment and service file included).
Session::Target ResolvedTarget(PGconn* conn) {
  Session::Target target;
  PQconninfoOption* options = PQconninfo(conn);
  if (!options) return target;
  std::string hostaddr;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    const std::string keyword = o->keyword;
    if (keyword == "host") target.host = Text(o->val);
    if (keyword == "hostaddr") hostaddr = Text(o->val);
    if (keyword == "port") target.port = Text(o->val);
    if (keyword == "dbname") target.database = Text(o->val);
    if (keyword == "user") target.user = Text(o->val);
  }
  PQconninfoFree(options);
  // When only hostaddr is given, the numeric address stands in as the host. An empty dbname takes
  // the user name, as libpq itself does.
  if (target.host.empty()) target.host = hostaddr;
  if (target.database.empty()) target.database = target.user;
  return target;
}

// A statement's wait for the socket or for a stop: the descriptors to poll and what woke it.
struct LogonWait {
  int socket;
  short events;
  int interruptFd;
  int wakeFd;
};

// Polls until the socket is ready (1), the time is up (0) or a stop was asked for (-1).
int WaitDuringLogon(const LogonWait& wait, int timeoutMs) {
  // poll ignores entries with a negative descriptor, so the wait still works when the eventfd
  // could not be created.
  pollfd fds[3] = {{wait.socket, wait.events, 0}, {wait.interruptFd, POLLIN, 0}, {wait.wakeFd, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 3, timeoutMs);
    // A signal that interrupts poll restarts it with the same timeout.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw Error(std::string("poll failed: ") + std::strerror(errno));
    if (ready == 0) return 0;
    // A stop wins over socket readiness when both are reported in the same call.
    if (fds[1].revents != 0 || fds[2].revents != 0) return -1;
    return 1;
  }
}

// Seconds a statement may wait before the wait is told, and between looks at its blockers.
int LockNoticeSeconds() {
  // A missing, zero, negative or non-numeric value gives the default of 10 seconds.
  const char* text = std::getenv("TARVIX_LOCK_NOTICE_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 10;
}

// An unchanged wait is told again after this many looks.
constexpr int kLooksBetweenRepeats = 6;

// The blockers' lookup must not hold up the wait it reports on for long.
constexpr const char* kLookupConnectTimeout = "3";

// pg_blocking_pids lists the backends that block the given pid. The left join keeps a pid that has
// no activity row, so its details come back null. host() renders client_addr without a netmask,
// and ordering by pid keeps the key built from the rows stable from one look to the next.
constexpr const char* kBlockersSql =
    "select b.pid, a.usename, a.application_name, host(a.client_addr) "
    "from unnest(pg_blocking_pids($1::int)) as b(pid) left join pg_stat_activity a on a.pid = b.pid "
    "order by b.pid";

// Deleter that hands the buffer from PQunescapeBytea back to PQfreemem.
struct FreeMem {
  void operator()(void* p) const noexcept { PQfreemem(p); }
};

// Results are requested in text format, so every cell arrives as text. The column's type OID
// decides how that text is converted, and a NULL cell becomes an empty Value.
Value CellValue(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return {};
  const char* raw = PQgetvalue(result, row, column);
  const std::string_view text(raw, static_cast<size_t>(PQgetlength(result, row, column)));
  const Oid type = PQftype(result, column);
  switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      // Integer types are parsed through Value's own AsInt on the text.
      return Value(Value(std::string(text)).AsInt());
    case kFloat4Oid:
    case kFloat8Oid:
      return Value(Value(std::string(text)).AsDouble());
    case kNumericOid: {
      // Integral numerics (the usual NUMBER columns of the served schema) read as integers.
      std::int64_t integer = 0;
      // Integer form is used only when from_chars consumes the whole text. "42" gives the integer
      // 42, while "42.50" stops at the '.' and becomes the double 42.5. A value outside the int64
      // range also falls back to a double.
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), integer);
      if (ec == std::errc() && ptr == text.data() + text.size()) return Value(integer);
      return Value(Value(std::string(text)).AsDouble());
    }
    case kBoolOid:
      // Booleans arrive in text format as "t" or "f", so any other text reads as 0.
      return Value(text == "t" ? 1 : 0);
    case kByteaOid: {
      size_t length = 0;
      std::unique_ptr<unsigned char, FreeMem> bytes(
          PQunescapeBytea(reinterpret_cast<const unsigned char*>(raw), &length));
      if (!bytes) throw Error("Out of memory while reading a bytea value");
      return Value(Bytes{std::string(reinterpret_cast<const char*>(bytes.get()), length)});
    }
    default:
      // Every other type, dates and text included, is kept as its text.
      return Value(std::string(text));
  }
}

}  // namespace

// Builds the user-facing Ukrainian phrase for where the session goes. A non-socket target names
// its host. A socket target with no host refers to libpq's default socket folder, and otherwise it
// names the socket folder. The port is added only when it is known.
std::string DescribeAddress(const Session::Target& target) {
  std::string text;
  if (!target.IsSocket()) {
    text = "сервер " + target.host;
  } else if (target.host.empty()) {
    text = "Unix-сокет у типовому каталозі libpq";
  } else {
    text = "Unix-сокет " + target.host;
  }
  if (!target.port.empty()) text += ", порт " + target.port;
  return text;
}

// Adds the database and the user to the address, with "?" for either one that is unknown.
std::string DescribeTarget(const Session::Target& target) {
  return DescribeAddress(target) + ", база даних " + (target.database.empty() ? "?" : target.database) +
         ", користувач " + (target.user.empty() ? "?" : target.user);
}

// Deleters for unique_ptr, so that results, connections and cancel handles are released by their
// libpq functions.
void ResultDeleter::operator()(pg_result* result) const noexcept { PQclear(result); }
void Session::ConnDeleter::operator()(pg_conn* conn) const noexcept { PQfinish(conn); }
void Session::CancelDeleter::operator()(pg_cancel* cancel) const noexcept { PQfreeCancel(cancel); }

// The eventfd is non-blocking, so Connect's drain loop stops once the counter is empty. It is
// close-on-exec as well. If eventfd fails, wakeFd_ is negative and Break cannot wake a logon that
// is in progress.
Session::Session() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Disconnect runs before the descriptor is closed, so an open transaction is rolled back first.
Session::~Session() {
  Disconnect();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Session::SetLogon(std::string user, std::string password, std::string database) {
  user_ = std::move(user);
  password_ = std::move(password);
  database_ = std::move(database);
}

bool Session::IsConnected() const { return conn_ && PQstatus(conn_.get()) == CONNECTION_OK; }

int Session::ServerVersion() const { return IsConnected() ? PQserverVersion(conn_.get()) : 0; }

int Session::BackendPid() const { return IsConnected() ? PQbackendPID(conn_.get()) : 0; }

void Session::RequireConnected() const {
  if (!IsConnected()) throw Error("The database session is not connected");
}

// The port is kept only together with a folder, so clearing the folder clears the port too.
void Session::SetSocketRoute(std::string folder, std::string port) {
  routeFolder_ = std::move(folder);
  routePort_ = routeFolder_.empty() ? std::string() : std::move(port);
}

// Order matters here because libpq lets a later keyword override an expanded connection string.
// When a socket route is set, it replaces every address the database text gives: a connection
// string loses host, hostaddr and port through WithoutAddress, and the host:port/db form keeps
// only its dbname. SysDba mode sends no host, so libpq's default is used, and it sends the
// superuser name and no password.
Session::LogonParams Session::MakeLogonParams() const {
  const bool sysDba = mode_ == ConnectMode::SysDba;
  LogonParams out;
  auto& params = out.params;
  if (IsConnectionString(database_)) {
    // With expand set, libpq reads this dbname value as a whole connection string.
    params.emplace_back("dbname", routeFolder_.empty() ? database_ : WithoutAddress(database_));
    out.expand = true;
  } else if (!database_.empty()) {
    HostPortDb parts = ParseHostPortDb(database_);
    // Empty host or port values are dropped later in Connect, so libpq's defaults apply.
    if (!sysDba && routeFolder_.empty()) params.emplace_back("host", parts.host);
    if (routeFolder_.empty()) params.emplace_back("port", parts.port);
    params.emplace_back("dbname", parts.dbname);
  }
  if (!routeFolder_.empty()) {
    params.emplace_back("host", routeFolder_);
    params.emplace_back("port", routePort_);
  }
  // After the expanded connection string, so that the logon values win over its own.
  params.emplace_back("user", sysDba ? SuperUserName() : user_);
  if (!sysDba) params.emplace_back("password", password_);
  // fallback_application_name is used only when nothing else sets application_name.
  params.emplace_back("client_encoding", "UTF8");
  params.emplace_back("fallback_application_name", "tarvix");
  return out;
}

void Session::Connect() {
  if (IsConnected()) return;
  Disconnect();  // drops a handle whose connection broke

  const LogonParams logon = MakeLogonParams();
  const auto& params = logon.params;
  const bool expand = logon.expand;

  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : params) {
    if (value.empty()) continue;  // empty = the libpq default
    keywords.push_back(keyword);
    values.push_back(value.c_str());
  }
  // libpq expects both arrays to end with a null pointer.
  keywords.push_back(nullptr);
  values.push_back(nullptr);

  // PQconnectStartParams returns before the logon finishes. It returns null only when it is out of
  // memory.
  std::unique_ptr<pg_conn, ConnDeleter> conn(PQconnectStartParams(keywords.data(), values.data(), expand ? 1 : 0));
  if (!conn) throw Error("Out of memory while opening a database session");

  // Verbose errors are the only way libpq lets a logon failure show its SQLSTATE.
  PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
  // Read before the wait starts, so a timeout or failure message can name the target.
  target_ = ResolvedTarget(conn.get());
  // A logon libpq refused before it settled its options (a service that is not defined) still
  // names what was asked for.
  if (target_.user.empty()) target_.user = user_;
  if (target_.database.empty()) target_.database = database_.empty() ? target_.user : database_;
  // CONNECTION_BAD right after the start means libpq refused the options, so the wait is skipped
  // and the error is reported below.
  if (PQstatus(conn.get()) != CONNECTION_BAD) {
    // libpq leaves the timeout of a non-blocking logon to its caller. A server that accepts the
    // connection and never answers would otherwise hold the program for ever.
    int timeoutSeconds = ConnectTimeoutSeconds(conn.get());
    if (timeoutSeconds <= 0) timeoutSeconds = kDefaultConnectTimeoutSeconds;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, and each wait gets only the time left. A connect_timeout of 5
    // therefore bounds the whole logon to 5 s, however many round trips it takes.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    {
      std::lock_guard lock(cancelMutex_);
      std::uint64_t stale = 0;
      // Empties counts that an earlier Break left in the eventfd, so they cannot stop this logon.
      // This happens under the same lock that sets connecting_, so a Break that comes later is
      // sure to find connecting_ set.
      while (wakeFd_ >= 0 && ::read(wakeFd_, &stale, sizeof stale) > 0) {
      }
      connecting_ = true;
    }
    // Clears connecting_ on every way out of this block, throws included, so a later Break cancels
    // through cancel_ instead of writing the eventfd.
    struct Connecting {
      Session* self;
      ~Connecting() {
        std::lock_guard lock(self->cancelMutex_);
        self->connecting_ = false;
      }
    } connecting{this};
    // libpq's non-blocking logon starts by waiting for the socket to become writable before the
    // first PQconnectPoll.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
      const int socket = PQsocket(conn.get());
      // A negative socket ends the loop, and the status check below reports the failure.
      if (socket < 0) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready =
          left <= 0 ? 0
                    : WaitDuringLogon({socket, static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                                       interruptFd_, wakeFd_},
                                      static_cast<int>(std::min<long long>(left, 1LL << 30)));
      // A stop is reported with SQLSTATE 57014 (query_canceled) and a timeout with 08001. Both
      // messages are Ukrainian and user-facing.
      if (ready < 0) {
        throw Error("Вхід до бази даних перервано: програма отримала сигнал завершення.", "57014");
      }
      if (ready == 0) {
        throw Error("Сервер бази даних (" + DescribeAddress(target_) + ") не відповів за " +
                        std::to_string(timeoutSeconds) +
                        " с, вхід не виконано. Час очікування задає змінна середовища PGCONNECT_TIMEOUT.",
                    "08001");
      }
      state = PQconnectPoll(conn.get());
    }
  }
  // Covers a refused start, a failed poll and a socket lost during the logon.
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn.get());
    std::string sqlState = ExtractSqlState(message);
    if (message.empty()) message = "Could not connect to the database";
    // libpq names the server, not always the database and user the logon was for.
    message += "\nВхід до: " + DescribeTarget(target_);
    // The password is masked wherever it appears in the message.
    if (!password_.empty()) ReplaceAll(message, password_, "********");
    // The server asked for a password and none was given: a refused logon as well.
    if (sqlState.empty() && PQconnectionNeedsPassword(conn.get())) {
      throw Error(message, sqlState, kInvalidLogon);
    }
    throw Error(message, sqlState);
  }
  // Statement errors go back to the default rendering once the logon has succeeded.
  PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
  // Server notices reach noticeHandler_ through ForwardNotice, with this session as the context
  // pointer.
  PQsetNoticeReceiver(conn.get(), &Session::ForwardNotice, this);

  conn_ = std::move(conn);
  // The values the connection settled on: the host of a list that answered, the socket folder.
  target_ =
      Target{Text(PQhost(conn_.get())), Text(PQport(conn_.get())), Text(PQdb(conn_.get())), Text(PQuser(conn_.get()))};
  {
    std::lock_guard lock(cancelMutex_);
    // The cancel handle is replaced under the mutex because Break reads it.
    cancel_.reset(PQgetCancel(conn_.get()));
  }
  try {
    // Run needs conn_, so this comes after the move. Any failure here, the afterLogon_ hook
    // included, disconnects and rethrows, so Connect ends with either a fully set-up session or
    // none.
    ResultPtr user = Run("SELECT current_user", {});
    logonUser_ = PQgetvalue(user.get(), 0, 0);
    if (afterLogon_) afterLogon_(*this);
  } catch (...) {
    Disconnect();
    throw;
  }
}

void Session::Disconnect() noexcept {
  if (conn_) {
    {
      // cancel_ is dropped first, so Break cannot send a cancel for a connection that is being
      // closed.
      std::lock_guard lock(cancelMutex_);
      cancel_.reset();
    }
    // An open or failed transaction is rolled back before PQfinish. The result is ignored because
    // this method is noexcept.
    if (PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      ResultPtr ignored(PQexec(conn_.get(), "ROLLBACK"));
    }
    conn_.reset();
  }
  logonUser_.clear();
}

// PQTRANS_ACTIVE means a command is still running on the connection.
bool Session::IsBusy() const { return IsConnected() && PQtransactionStatus(conn_.get()) == PQTRANS_ACTIVE; }

// Failed and active transactions count as open too, so ExecuteOutsideTransaction refuses in those
// states as well.
bool Session::InTransaction() const {
  if (!IsConnected()) return false;
  PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// Opens a transaction only from the idle state. Query statements therefore run in a transaction
// that only Commit or Rollback ends. It does not check the connection itself, and Query::Execute
// checks it first.
void Session::BeginIfIdle() {
  if (PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) Run("BEGIN", {});
}

// An idle session returns without doing anything. A failed transaction is rolled back, and so is a
// COMMIT whose command tag comes back as ROLLBACK, which is the server's answer for an aborted
// transaction. Either way the caller gets 25P02.
void Session::Commit() {
  RequireConnected();
  const PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  if (status == PQTRANS_IDLE) return;
  bool rolledBack = false;
  if (status == PQTRANS_INERROR) {
    Run("ROLLBACK", {});
    rolledBack = true;
  } else {
    ResultPtr result = Run("COMMIT", {});
    rolledBack = std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0;
  }
  if (rolledBack) {
    throw Error(
        "The transaction was aborted by an earlier error and has been rolled back; nothing was "
        "committed",
        "25P02");
  }
}

// Does nothing when the session is disconnected or idle.
void Session::Rollback() {
  if (!IsConnected() || PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) return;
  Run("ROLLBACK", {});
}

// Runs the statement without BeginIfIdle. Each positional name is looked up among the binds by
// normalized name, and the first match wins when a name is given twice. A missing bind throws
// before anything is sent.
void Session::ExecuteOutsideTransaction(const std::string& sql, const Binds& binds) {
  RequireConnected();
  if (InTransaction()) {
    throw Error("A statement that must stay outside a transaction was given while one is open");
  }
  PositionalSql positional = RewriteBinds(sql);
  std::vector<const Value*> params;
  for (const std::string& name : positional.names) {
    auto found = std::find_if(binds.begin(), binds.end(),
                              [&](const auto& bind) { return NormalizeBindName(bind.first) == name; });
    if (found == binds.end()) throw Error("No value is given for the bind variable :" + name);
    params.push_back(&found->second);
  }
  Run(positional.sql, params);
}

// Static callback for PQsetNoticeReceiver. It does nothing when no handler is set.
void Session::ForwardNotice(void* session, const pg_result* notice) {
  auto* self = static_cast<Session*>(session);
  if (self->noticeHandler_) self->noticeHandler_(notice);
}

// breakRequested_ is set in every case. During a logon it writes the eventfd, which wakes
// WaitDuringLogon. Otherwise it sends a cancel request through the cancel handle. It returns false
// when there is neither, or when the write or the request fails. libpq's error text is discarded.
bool Session::Break() {
  breakRequested_ = true;
  std::lock_guard lock(cancelMutex_);
  if (connecting_ && wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    return ::write(wakeFd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
  }
  if (!cancel_) return false;
  char error[256];
  return PQcancel(cancel_.get(), error, sizeof error) == 1;
}

// Opens its own short-lived connection with the same logon parameters, plus a 3 s connect timeout,
// and asks which backends block this session's pid. key becomes "?" when the lookup fails, and an
// empty string with an empty text when nothing blocks. Otherwise it becomes the pids joined with
// commas, for example "123,456,".
std::string Session::DescribeWait(int seconds, std::string& key) const {
  const std::string waits = "Запит чекає вже " + std::to_string(seconds) + " с";
  LogonParams logon = MakeLogonParams();
  logon.params.emplace_back("connect_timeout", kLookupConnectTimeout);
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : logon.params) {
    if (value.empty()) continue;
    keywords.push_back(keyword);
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // A blocking logon, so the connect_timeout added above limits how long it can take.
  std::unique_ptr<pg_conn, ConnDeleter> lookup(PQconnectdbParams(keywords.data(), values.data(), logon.expand));
  ResultPtr rows;
  if (lookup && PQstatus(lookup.get()) == CONNECTION_OK) {
    const std::string pid = std::to_string(BackendPid());
    const char* param = pid.c_str();
    rows.reset(PQexecParams(lookup.get(), kBlockersSql, 1, nullptr, &param, nullptr, nullptr, 0));
  }
  // PQresultStatus on a null result returns PGRES_FATAL_ERROR, so a failed logon also takes this
  // path.
  if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
    key = "?";
    return waits + "; які сесії його блокують, дізнатися не вдалося";
  }
  const int n = PQntuples(rows.get());
  key.clear();
  if (n == 0) return {};
  std::string text = waits + (n == 1 ? ": його блокує сесія " : ": його блокують сесії ");
  for (int row = 0; row < n; ++row) {
    const std::string pid = PQgetvalue(rows.get(), row, 0);
    key += pid + ",";
    std::string details;
    // Columns 1 to 3 are the user, the application and the client address. Each one is added only
    // when it is neither null nor empty.
    static const std::pair<int, const char*> kColumns[] = {{1, "користувач "}, {2, "програма "}, {3, "адреса "}};
    for (const auto& [column, label] : kColumns) {
      if (PQgetisnull(rows.get(), row, column) || PQgetlength(rows.get(), row, column) == 0) continue;
      details += (details.empty() ? "" : ", ") + std::string(label) + PQgetvalue(rows.get(), row, column);
    }
    // For example, two blockers give "...: pid 10 (...); pid 11" when the second one has no
    // details.
    text += (row > 0 ? "; pid " : "pid ") + pid + (details.empty() ? "" : " (" + details + ")");
  }
  return text;
}

// Waits for the statement's result by polling the socket. Every LockNoticeSeconds() it looks at
// the blockers and reports them through waitNotice_ when the blocker key changed or after
// kLooksBetweenRepeats looks. With a 10 s step and the key "42,", the first report comes at 10 s,
// the looks at 20 to 60 s stay silent, and the seventh look at 70 s reports again. An empty text
// is never reported.
void Session::AwaitResult() {
  if (!waitNotice_ || !conn_) return;
  using Clock = std::chrono::steady_clock;
  PGconn* conn = conn_.get();
  const auto step = std::chrono::seconds(LockNoticeSeconds());
  const Clock::time_point start = Clock::now();
  Clock::time_point nextLook = start + step;
  std::string toldKey;
  int looksSinceTold = 0;
  while (PQisBusy(conn)) {
    const int fd = PQsocket(conn);
    if (fd < 0) return;
    const Clock::time_point now = Clock::now();
    if (now >= nextLook) {
      const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
      std::string key;
      std::string text = DescribeWait(seconds, key);
      ++looksSinceTold;
      if (!text.empty() && (key != toldKey || looksSinceTold >= kLooksBetweenRepeats)) {
        toldKey = key;
        looksSinceTold = 0;
        try {
          // Exceptions from the callback are swallowed so the wait goes on.
          waitNotice_(text);
        } catch (...) {
        }
      }
      // The next look is timed from the end of the lookup, which may itself take up to its connect
      // timeout.
      nextLook = Clock::now() + step;
      continue;
    }
    // The extra millisecond keeps a remainder that rounds down to 0 ms from turning into a busy
    // loop of polls that return at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - now).count() + 1;
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    // On any other poll error the method returns, and PQgetResult then waits in its usual blocking
    // way.
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && PQconsumeInput(conn) == 0) return;  // PQgetResult reports the broken connection
  }
}

// Prefers libpq's connection message and falls back to the given context only when that message is
// empty.
void Session::ThrowConnectionError(const std::string& context) const {
  std::string message = TrimTrailingNewlines(conn_ ? PQerrorMessage(conn_.get()) : "");
  throw Error(message.empty() ? context : message);
}

// NULL values are sent as null pointers. Bytes values are sent in binary form, typed as bytea and
// with an explicit length. Everything else goes as text with type 0. texts is sized once before
// the loop, so the pointers taken into it stay valid until the call returns.
ResultPtr Session::Run(const std::string& sql, const std::vector<const Value*>& params) {
  RequireConnected();
  const size_t n = params.size();
  std::vector<Oid> types(n, 0);  // 0: the server infers the type from the context
  std::vector<const char*> values(n, nullptr);
  std::vector<int> lengths(n, 0);
  std::vector<int> formats(n, 0);
  std::vector<std::string> texts(n);
  for (size_t i = 0; i < n; ++i) {
    const Value& value = *params[i];
    switch (value.GetKind()) {
      case Value::Kind::Null:
        break;
      case Value::Kind::Bytes:
        texts[i] = value.AsString();
        types[i] = kByteaOid;
        formats[i] = 1;
        lengths[i] = static_cast<int>(texts[i].size());
        values[i] = texts[i].data();
        break;
      default:
        texts[i] = value.AsString();
        values[i] = texts[i].c_str();
        break;
    }
  }
  ResultPtr result;
  // Without a wait notice the statement runs synchronously, with no look at its blockers.
  if (!waitNotice_) {
    result.reset(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(n), types.data(), values.data(),
                              lengths.data(), formats.data(), 0));
  } else if (PQsendQueryParams(conn_.get(), sql.c_str(), static_cast<int>(n), types.data(), values.data(),
                               lengths.data(), formats.data(), 0) == 1) {
    // As PQexecParams: the first error, else the last result; a COPY hands over at once.
    while (true) {
      // AwaitResult returns once PQgetResult will not block, unless it gave up because of a socket
      // error.
      AwaitResult();
      ResultPtr next(PQgetResult(conn_.get()));
      if (!next) break;
      const ExecStatusType status = PQresultStatus(next.get());
      const bool copy = status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
      const bool keptFailed = result && PQresultStatus(result.get()) == PGRES_FATAL_ERROR;
      if (!keptFailed) result = std::move(next);
      if (copy) break;
    }
  }
  // A null result means the statement was never sent, or the connection broke while it ran.
  if (!result) ThrowConnectionError("The statement could not be sent to the database");
  switch (PQresultStatus(result.get())) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
      return result;
    case PGRES_COPY_IN:
      // Ending COPY IN with an error message makes the server abort the COPY. The remaining
      // results are drained so the connection can take the next statement.
      PQputCopyEnd(conn_.get(), "COPY FROM STDIN is not supported here");
      while (ResultPtr rest{PQgetResult(conn_.get())}) {
      }
      throw Error("COPY FROM STDIN is not supported by the database session");
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH: {
      char* buffer = nullptr;
      while (PQgetCopyData(conn_.get(), &buffer, 0) > 0) PQfreemem(buffer);
      while (ResultPtr rest{PQgetResult(conn_.get())}) {
      }
      throw Error("COPY TO STDOUT is not supported by the database session");
    }
    default: {
      // A server error carries its SQLSTATE, while a local libpq failure may not, and then the
      // state is passed as empty.
      const char* sqlState = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      std::string message = TrimTrailingNewlines(PQresultErrorMessage(result.get()));
      if (message.empty()) message = TrimTrailingNewlines(PQerrorMessage(conn_.get()));
      throw Error(message, sqlState ? sqlState : "");
    }
  }
}

// Holds a reference to the session, which must outlive the Query.
Query::Query(Session& session, std::string sql) : session_(session), sql_(std::move(sql)) {}

Query::~Query() = default;

// The old result is dropped and the variables are kept.
void Query::SetSql(std::string sql) {
  sql_ = std::move(sql);
  result_.reset();
}

// Both the stored names and the looked-up name are normalized, so spellings that differ only in
// the ways NormalizeBindName removes find the same variable.
Query::Variable* Query::Find(std::string_view name) {
  const std::string key = NormalizeBindName(name);
  for (Variable& v : variables_) {
    if (v.name == key) return &v;
  }
  return nullptr;
}

const Query::Variable* Query::Find(std::string_view name) const { return const_cast<Query*>(this)->Find(name); }

// A new variable starts unset and not marked as output. A reference from this method is valid only
// until another variable is added, because the vector may reallocate.
Query::Variable& Query::FindOrAdd(std::string_view name) {
  if (Variable* v = Find(name)) return *v;
  std::string key = NormalizeBindName(name);
  if (key.empty()) throw Error("A bind variable needs a name");
  variables_.push_back(Variable{std::move(key), {}, false, false});
  return variables_.back();
}

void Query::SetVariable(std::string_view name, Value value) {
  Variable& v = FindOrAdd(name);
  v.value = std::move(value);
  v.isSet = true;
}

// An output variable need not be set before Execute, and it is bound with its current value, Null
// at first.
void Query::DeclareOutput(std::string_view name) { FindOrAdd(name).isOutput = true; }

Value Query::GetVariable(std::string_view name) const {
  const Variable* v = Find(name);
  if (!v) throw Error("Unknown bind variable :" + NormalizeBindName(name));
  return v->value;
}

void Query::ClearVariables() { variables_.clear(); }

// Checks every bind before touching the session, then opens a transaction if the session is idle,
// runs the statement and copies row 0 into each output variable.
void Query::Execute() {
  result_.reset();
  PositionalSql positional = RewriteBinds(sql_);
  std::vector<const Value*> params;
  for (const std::string& name : positional.names) {
    const Variable* v = Find(name);
    if (!v || (!v->isSet && !v->isOutput)) {
      throw Error("No value is given for the bind variable :" + name);
    }
    params.push_back(&v->value);
  }
  session_.RequireConnected();
  session_.BeginIfIdle();
  result_ = session_.Run(positional.sql, params);
  for (Variable& v : variables_) {
    if (!v.isOutput) continue;
    // With no rows, each output variable becomes Null.
    if (RowCount() == 0) {
      v.value = Value();
      continue;
    }
    // The output column is matched to the variable's normalized name without regard to ASCII case.
    int index = FieldIndex(v.name);
    if (index < 0) throw Error("The result has no column for the output variable :" + v.name);
    v.value = Field(0, index);
  }
}

// Without a result, for example after SetSql or a failed Execute, the row and field counts are 0.
int Query::RowCount() const { return result_ ? PQntuples(result_.get()) : 0; }

int Query::FieldCount() const { return result_ ? PQnfields(result_.get()) : 0; }

std::string Query::FieldName(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw Error("Column index " + std::to_string(index) + " is out of range");
  }
  return PQfname(result_.get(), index);
}

// Returns the first column whose name matches without regard to ASCII case, or -1 when none does.
int Query::FieldIndex(std::string_view name) const {
  for (int i = 0; i < FieldCount(); ++i) {
    if (encoding::EqualsIgnoreCaseAscii(PQfname(result_.get(), i), name)) return i;
  }
  return -1;
}

void Query::CheckCell(int row, int index) const {
  if (row < 0 || row >= RowCount()) {
    throw Error("Row " + std::to_string(row) + " is out of range");
  }
  if (index < 0 || index >= FieldCount()) {
    throw Error("Column index " + std::to_string(index) + " is out of range");
  }
}

Value Query::Field(int row, int index) const {
  CheckCell(row, index);
  return CellValue(result_.get(), row, index);
}

Value Query::Field(int row, std::string_view name) const {
  int index = FieldIndex(name);
  if (index < 0) throw Error("The result has no column " + std::string(name));
  return Field(row, index);
}

// PQcmdTuples gives "3" for "UPDATE 3" and an empty string for commands without a count.
// from_chars then parses nothing and the count stays 0.
std::int64_t Query::RowsAffected() const {
  if (!result_) return 0;
  const char* tuples = PQcmdTuples(result_.get());
  std::int64_t count = 0;
  std::from_chars(tuples, tuples + std::strlen(tuples), count);
  return count;
}

}  // namespace platform::db
