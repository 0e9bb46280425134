#include "platform/db_script.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "platform/db_sql_lexer.h"
#include "platform/encoding.h"

namespace platform::db {

namespace {

using Kind = ScriptCommand::Kind;
using TransactionControl = Script::TransactionControl;

constexpr const char* kSavepoint = "SAVEPOINT tvx_script";
constexpr const char* kRelease = "RELEASE SAVEPOINT tvx_script";
constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT tvx_script; RELEASE SAVEPOINT tvx_script";
// Ends the savepoint of a batch that went through and opens the next batch's, in one round trip.
constexpr const char* kReleaseAndSavepoint = "RELEASE SAVEPOINT tvx_script; SAVEPOINT tvx_script";
// Checks the deferred constraints now, as a commit would, and puts their modes back (only a
// rolled-back subtransaction restores them; the checked events are checked again later).
constexpr const char* kDeferredCheck[] = {"SAVEPOINT tvx_check", "SET CONSTRAINTS ALL IMMEDIATE",
                                          "ROLLBACK TO SAVEPOINT tvx_check", "RELEASE SAVEPOINT tvx_check"};
constexpr const char* kDeferredCheckMessage =
    "SAVEPOINT tvx_check; SET CONSTRAINTS ALL IMMEDIATE; ROLLBACK TO SAVEPOINT tvx_check; RELEASE SAVEPOINT tvx_check";
// Whether the database has a constraint checked at commit to begin with.
constexpr const char* kAnyDeferred =
    "select exists (select from pg_catalog.pg_trigger t where t.tginitdeferred) as deferred";
constexpr const char* kCopyInRefused = "COPY FROM STDIN is not supported in scripts";
// The script's own transaction block: a savepoint of its own inside the caller's transaction.
constexpr const char* kBlock = "SAVEPOINT tvx_block";
constexpr const char* kBlockRelease = "RELEASE SAVEPOINT tvx_block";
constexpr const char* kBlockUndo = "ROLLBACK TO SAVEPOINT tvx_block; RELEASE SAVEPOINT tvx_block";
// Ends a statement in a message of several that might raise a notice before its first answer:
// its answer stops libpq's reading, so that the notices read after it are the next statement's.
constexpr const char* kMarker = "select";
// Copy data goes out in pieces: libpq would otherwise hold a copy of all of it.
constexpr size_t kCopyChunk = 1 << 16;
constexpr const char* kNoticePlaceUncertain =
    "(The notices above were read with the next statement's first answer and may be its own.)";
// A batch is one savepoint, its statements and one sync. After a failure the next batches
// start at one statement and grow again, so that a script failing throughout (a patch run a
// second time) sends each statement once, as a batch of its own.
constexpr size_t kBatchStatementsAfterFailure = 1;
constexpr size_t kBatchGrowth = 4;
constexpr size_t kBatchBytes = 1 << 20;
constexpr size_t kNone = static_cast<size_t>(-1);

std::string Field(const PGresult* result, int code) {
  const char* value = result ? PQresultErrorField(result, code) : nullptr;
  return value ? value : "";
}

std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Lines of value, the first prefixed by label.
void AppendLines(std::vector<std::string>& out, const std::string& label, std::string_view value) {
  bool first = true;
  while (true) {
    const size_t eol = value.find('\n');
    std::string_view line = value.substr(0, eol);
    out.push_back(first ? label + std::string(line) : std::string(line));
    first = false;
    if (eol == std::string_view::npos) break;
    value.remove_prefix(eol + 1);
    if (value.empty()) break;
  }
}

void AppendDiagnostics(std::vector<std::string>& out, const PGresult* result, bool withContext) {
  if (std::string detail = Field(result, PG_DIAG_MESSAGE_DETAIL); !detail.empty()) {
    AppendLines(out, "DETAIL: ", detail);
  }
  if (std::string hint = Field(result, PG_DIAG_MESSAGE_HINT); !hint.empty()) AppendLines(out, "HINT: ", hint);
  if (withContext) {
    if (std::string context = Field(result, PG_DIAG_CONTEXT); !context.empty()) {
      AppendLines(out, "CONTEXT: ", context);
    }
  }
}

// A message as libpq renders it ("ERROR:  text\nDETAIL:  more") in the listing's form;
// answers its first line.
std::string AppendRenderedMessage(std::vector<std::string>& out, const std::string& head, std::string message) {
  for (const char* severity : {"ERROR:  ", "FATAL:  ", "PANIC:  "}) {
    if (message.rfind(severity, 0) == 0) {
      message.erase(0, std::char_traits<char>::length(severity));
      break;
    }
  }
  std::string primary = message.substr(0, message.find('\n'));
  std::vector<std::string> lines;
  AppendLines(lines, head, message);
  for (std::string& line : lines) {
    for (const char* label : {"DETAIL:  ", "HINT:  ", "CONTEXT:  "}) {
      if (line.rfind(label, 0) == 0) line.erase(std::char_traits<char>::length(label) - 1, 1);
    }
    out.push_back(std::move(line));
  }
  return primary;
}

// Errors the server may raise while parsing a message of several statements, before running any:
// syntax, names and literals, features, limits. A cancel, a deadlock, a serialization failure
// or a lock timeout are never among them.
bool MayComeFromParsing(const PGresult* result) {
  const std::string state = Field(result, PG_DIAG_SQLSTATE);
  const std::string_view cls = std::string_view(state).substr(0, 2);
  return state.size() != 5 || cls == "42" || cls == "22" || cls == "0A" || cls == "54";
}

bool Succeeded(const PGresult* result) {
  if (!result) return false;
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// Statements whose success removes our savepoint (RELEASE, ROLLBACK TO) or would lose theirs
// when ours is released (SAVEPOINT): ours is left alone after them.
bool KeepsSavepoint(const std::string& firstWord) {
  return firstWord == "SAVEPOINT" || firstWord == "RELEASE" || firstWord == "ROLLBACK";
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; }) != text.end();
}

// Statements that run in a batch of their own. A failure in a batch undoes the batch and sends
// its statements again, so a statement whose effect a rollback to a savepoint does not undo
// would act twice: prepared statements (PREPARE, DEALLOCATE) and cursor positions (FETCH,
// MOVE, CLOSE) outlive it, session advisory locks stay taken, dblink acts on another server,
// and DISCARD SEQUENCES forgets lastval() for the statements sent again.
// SAVEPOINT, RELEASE and ROLLBACK TO work on the savepoint stack the batch's own savepoint is
// part of. COPY runs outside pipeline mode, where libpq can end the copy.
bool RunsAlone(const ScriptCommand& command) {
  const std::string word = FirstWord(command.text);
  return KeepsSavepoint(word) || word == "COPY" || word == "PREPARE" || word == "DEALLOCATE" || word == "FETCH" ||
         word == "DISCARD" ||
         word == "MOVE" || word == "CLOSE" || ContainsIgnoringCase(command.text, "advisory") ||
         ContainsIgnoringCase(command.text, "dblink");
}

// The leading words of a statement in upper case, up to the first character that is neither a
// letter, a digit, '_' nor a blank; comments before the first word are skipped.
std::vector<std::string> LeadingWords(std::string_view text, size_t most) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (words.empty() && text.substr(i, 2) == "--") {
      i = std::min(text.find('\n', i), text.size());
    } else if (words.empty() && text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      if (words.size() == most) break;
      const size_t start = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      words.push_back(encoding::UpperAscii(text.substr(start, i - start)));
    } else {
      break;
    }
  }
  return words;
}

// BEGIN [WORK | TRANSACTION] [modes] or START TRANSACTION [modes]: the modes as written ("" for
// none); nullopt for any other statement. A bare "begin" opening an Oracle-style block is not
// one: what follows it must be a transaction mode.
std::optional<std::string> TransactionModes(std::string_view text) {
  const std::vector<std::string> words = LeadingWords(text, 2);
  size_t skip = 0;
  if (!words.empty() && words[0] == "BEGIN") {
    skip = words.size() > 1 && (words[1] == "WORK" || words[1] == "TRANSACTION") ? 2 : 1;
  } else if (words.size() == 2 && words[0] == "START" && words[1] == "TRANSACTION") {
    skip = 2;
  } else {
    return std::nullopt;
  }
  // The modes start after the skipped words.
  size_t at = 0;
  for (size_t k = 0; k < skip; ++k) {
    at = text.find_first_not_of(" \t\r\n", at);
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
  }
  std::string modes(text.substr(std::min(at, text.size())));
  modes.erase(0, std::min(modes.find_first_not_of(" \t\r\n"), modes.size()));
  const std::vector<std::string> rest = LeadingWords(modes, 1);
  if (modes.empty()) return modes;
  if (rest.empty()) return std::nullopt;
  const std::string& first = rest.front();
  if (first == "ISOLATION" || first == "READ" || first == "DEFERRABLE" || first == "NOT") return modes;
  return std::nullopt;
}

// COMMIT / ROLLBACK ... AND CHAIN (not AND NO CHAIN).
bool Chains(std::string_view text) {
  const std::vector<std::string> words = LeadingWords(text, 5);
  return words.size() >= 2 && words[words.size() - 2] == "AND" && words.back() == "CHAIN";
}

// Why a statement is not sent at all; empty when it may be. The program declared the text's
// encoding at logon: a script that changes it would have its later text read as another one.
// PREPARE TRANSACTION would end the caller's transaction from inside the script.
// Whether a client_encoding setting names the encoding the program declared (every pg_dump
// output says so): letters and digits of its value, quotes, '-' and '_' left out.
bool NamesUtf8(std::string_view value) {
  std::string letters;
  for (const char c : value) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letters += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return letters == "UTF8" || letters == "UNICODE";
}

std::string Refusal(std::string_view text) {
  constexpr const char* kEncodingRefused = "a script may not change client_encoding: the program sends its text as UTF8";
  const std::vector<std::string> words = LeadingWords(text, 3);
  if (words.empty()) return {};
  if (words[0] == "SET") {
    size_t k = 1;
    if (k < words.size() && (words[k] == "SESSION" || words[k] == "LOCAL")) ++k;
    if (k < words.size() && (words[k] == "CLIENT_ENCODING" || words[k] == "NAMES")) {
      // The value follows the name, after '=' or TO.
      const std::string upper = encoding::UpperAscii(text);
      size_t at = upper.find(words[k]) + words[k].size();
      std::string_view value = text.substr(std::min(at, text.size()));
      if (const size_t to = encoding::UpperAscii(value).find(" TO "); to != std::string_view::npos && value.find('=') == std::string_view::npos) {
        value.remove_prefix(to + 4);
      } else if (const size_t eq = value.find('='); eq != std::string_view::npos) {
        value.remove_prefix(eq + 1);
      }
      return NamesUtf8(value) ? std::string() : kEncodingRefused;
    }
  }
  if (ContainsIgnoringCase(text, "set_config") && ContainsIgnoringCase(text, "client_encoding")) {
    const bool utf8 = ContainsIgnoringCase(text, "'utf8'") || ContainsIgnoringCase(text, "'utf-8'") ||
                      ContainsIgnoringCase(text, "'unicode'");
    return utf8 ? std::string() : kEncodingRefused;
  }
  if (words.size() >= 2 && words[0] == "PREPARE" && words[1] == "TRANSACTION") {
    return "PREPARE TRANSACTION would end the update's own transaction";
  }
  return {};
}

// Settings that last to the end of the transaction: outside a block psql's autocommit ends it with
// the statement, so they change nothing but psql's warning. The tag and the warning; null for any
// other statement.
const char* OnlyInABlock(std::string_view text, const char*& tag) {
  const std::vector<std::string> words = LeadingWords(text, 2);
  if (words.size() < 2 || words[0] != "SET") return nullptr;
  tag = "SET";
  if (words[1] == "LOCAL") return "SET LOCAL can only be used in transaction blocks";
  if (words[1] == "TRANSACTION") return "SET TRANSACTION can only be used in transaction blocks";
  if (words[1] == "CONSTRAINTS") {
    tag = "SET CONSTRAINTS";
    return "SET CONSTRAINTS can only be used in transaction blocks";
  }
  return nullptr;
}

// What a statement answers first in a message of several. Rows come after their columns; a
// notice may come before anything else, and libpq reads it together with the previous
// statement's answer.
enum class FirstAnswer { Columns, DataChange, Other };

FirstAnswer FirstAnswerOf(std::string_view text);

// Whether a statement answering `next` first needs a marker after one answering `previous`
// (none: it opens the message). Runs of data changes, the bulk of large scripts, go without:
// the cost of a marker each would be felt, and they rarely notice.
bool NeedsMarker(std::optional<FirstAnswer> previous, FirstAnswer next) {
  if (!previous || next == FirstAnswer::Columns) return false;
  return !(*previous == FirstAnswer::DataChange && next == FirstAnswer::DataChange);
}

FirstAnswer FirstAnswerOf(std::string_view text) {
  const std::vector<std::string> words = LeadingWords(text, 1);
  const std::string w = words.empty() ? std::string() : words.front();
  if (w == "SELECT" || w == "VALUES" || w == "TABLE" || w == "SHOW" || w == "EXPLAIN") return FirstAnswer::Columns;
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "WITH") return FirstAnswer::DataChange;
  return FirstAnswer::Other;
}

// The statement as sent: with its ';' where it had one, as psql sends it (the server's message
// may name it). A last line holding "--" may end in a comment, so the ';' goes on a line of its
// own. A statement of more than kLongStatement bytes goes as it is: a copy of megabytes for the
// sake of an end-of-input message is not worth it.
constexpr size_t kLongStatement = 1 << 20;

const char* SqlFor(const ScriptCommand& command, std::string& buffer) {
  if (command.terminator != ';' || command.text.size() > kLongStatement) return command.text.c_str();
  const size_t lastLine = command.text.rfind('\n');
  const std::string_view tail =
      std::string_view(command.text).substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  buffer.assign(command.text);
  buffer += tail.find("--") == std::string_view::npos ? ";" : "\n;";
  return buffer.c_str();
}

// Pipeline mode of the connection for one batch; leaves it, results read, on every path.
class Pipeline {
 public:
  explicit Pipeline(PGconn* conn) : conn_(conn) {}
  ~Pipeline() { Finish(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool Enter() { return active_ = PQenterPipelineMode(conn_) == 1; }
  bool Sync() { return syncPending_ = PQpipelineSync(conn_) == 1; }
  void SyncReceived() { syncPending_ = false; }

  // Reads and drops whatever is left up to the sync, then leaves pipeline mode. On a dead
  // connection the handle may stay in pipeline mode; the next Connect() replaces it.
  void Finish() noexcept {
    if (!active_) return;
    int nulls = 0;  // two in a row: nothing is queued any more
    while (syncPending_ && nulls < 2 && PQstatus(conn_) == CONNECTION_OK) {
      ResultPtr result(PQgetResult(conn_));
      if (!result) {
        ++nulls;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) syncPending_ = false;
    }
    PQexitPipelineMode(conn_);
    active_ = false;
  }

 private:
  PGconn* conn_;
  bool active_ = false;
  bool syncPending_ = false;
};

}  // namespace

class Script::Run {
 public:
  Run(Script& script, PGconn* conn, const std::atomic<bool>& breakRequested, std::function<void()> beginIfIdle,
      std::function<void()> awaitResult, std::vector<ScriptCommand>& commands)
      : script_(script),
        out_(script.output_),
        conn_(conn),
        breakRequested_(breakRequested),
        beginIfIdle_(std::move(beginIfIdle)),
        awaitResult_(std::move(awaitResult)),
        commands_(commands) {
    alone_.reserve(commands_.size());
    for (const ScriptCommand& command : commands_) {
      alone_.push_back(command.kind == Kind::Statement && RunsAlone(command));
    }
  }

  void All() {
    Commands();
    // After a Break() the cancel may still be on its way to the server and would hit the
    // release; the savepoint left open goes with the transaction the caller ends.
    if (breakRequested_) return;
    ReleaseHeld();
    if (blockLine_ != 0) UnclosedBlock();
  }

 private:
  void Commands() {
    size_t i = 0;
    while (i < commands_.size()) {
      if (const auto kept = kept_.find(i); kept != kept_.end()) {
        ListKept(kept);
        if (cancelledAt_ == i) {
          Stop(i + 1);
          return;
        }
        ++i;
        continue;
      }
      if (breakRequested_ && !cancelledAt_) {
        Stop(i);
        return;
      }
      const ScriptCommand& command = commands_[i];
      if (!deferredKnown_ && (command.kind == Kind::Statement || command.kind == Kind::CopyIn)) LearnDeferred(command);
      switch (command.kind) {
        case Kind::Prompt:
        case Kind::Ignored:
          List(command);
          ++i;
          break;
        case Kind::Begin:
          Begin(command, TransactionModes(command.text).value_or(""));
          ++i;
          break;
        case Kind::Commit:
        case Kind::Rollback:
          Transaction(command);
          ++i;
          break;
        case Kind::CopyIn:
          if (std::vector<ScriptCommand> asSql = CopyIn(command); !asSql.empty()) InsertAfter(i, std::move(asSql));
          ++i;
          break;
        case Kind::Statement:
          if (const std::string reason = Refusal(command.text); !reason.empty()) {
            Refuse(command, reason);
            ++i;
          } else if (const auto modes = TransactionModes(command.text)) {
            Begin(command, *modes);
            ++i;
          } else if (const char* tag = nullptr, *warning = OnlyInABlock(command.text, tag);
                     warning && blockLine_ == 0 && script_.control_ == TransactionControl::OwnBlock) {
            Prepare(command);
            Done(command, tag, warning);
            ++i;
          } else {
            const size_t next = Batch(i, BatchEnd(i));
            // A batch that went through is listed and never sent again: its texts would only
            // double a large script's memory beside its listing.
            for (size_t k = i; k < next; ++k) {
              std::string().swap(commands_[k].text);
              std::string().swap(commands_[k].data);
              commands_[k].dataInText = {};
            }
            i = next;
          }
          break;
        case Kind::PsqlCommand:
          Refuse(command, command.error);
          ++i;
          break;
        case Kind::Unterminated:
        case Kind::Invalid:
          Unterminated(command);  // nothing after it can be told apart from it
          return;
      }
    }
  }

  // A batch sent as one message that went through keeps its savepoint until the next such batch
  // releases it and opens its own in one round trip; anything else the server is sent after it
  // releases it first.
  void ReleaseHeld() {
    if (held_ == kNone) return;
    const size_t by = std::exchange(held_, kNone);
    if (ResultPtr result(Exec(kRelease)); !Succeeded(result.get())) FatalResult(commands_[by], result.get());
  }

  // A statement that failed inside a batch of several: the batch is undone, the statements
  // before it run again, and then it is listed as it failed, without running again. Its error
  // is final: sent again, a cancel, a deadlock or a lock timeout might not recur.
  struct Kept {
    ResultPtr result;
    std::vector<std::string> lines;  // its text and notices as listed the first time
  };

  // Keeps the failure of the statement at `index`, listed from out_[lines] on, for ListKept.
  void Keep(size_t index, ResultPtr failure, size_t lines) {
    FlushNotices();
    kept_[index] = Kept{std::move(failure), {out_.begin() + static_cast<std::ptrdiff_t>(lines), out_.end()}};
    if (breakRequested_ && !cancelledAt_) cancelledAt_ = index;
  }

  // One past the last command of the batch starting at the statement `first`: statements and
  // tool commands up to the limits, never a COMMIT or ROLLBACK, nor a statement that runs
  // alone. After a failed batch, its statements before the failing one form the next batch
  // whatever the limit, as they ran whole before; the failing one runs alone.
  size_t BatchEnd(size_t first) {
    if (failedAt_ != kNone && failedAt_ < first) failedAt_ = kNone;
    if (alone_[first] || failedAt_ == first || ChecksDeferred()) return first + 1;
    const bool redo = failedAt_ != kNone;
    size_t statements = 0, bytes = 0, end = first;
    for (size_t i = first; i < commands_.size(); ++i) {
      const ScriptCommand& command = commands_[i];
      if (command.kind != Kind::Statement && command.kind != Kind::Prompt && command.kind != Kind::Ignored) break;
      if (command.kind == Kind::Statement) {
        if (i == failedAt_ || alone_[i] || kept_.count(i) != 0 || !Refusal(command.text).empty() ||
            TransactionModes(command.text)) {
          break;
        }
        if (const char* tag = nullptr; OnlyInABlock(command.text, tag) && i > first) break;
        if (!redo && (statements == limit_ || (statements > 0 && bytes + command.text.size() > kBatchBytes))) break;
        ++statements;
        bytes += command.text.size();
        end = i + 1;
        // After a statement that may defer a check, each statement is checked as psql's commit would.
        if (script_.control_ == TransactionControl::OwnBlock && ContainsIgnoringCase(command.text, "deferred")) {
          deferred_ = true;
          break;
        }
      }
    }
    return end;
  }

  // Outside the script's own block psql commits each statement, and its deferred constraints are
  // checked then: so is each statement here, once one may have been deferred.
  bool ChecksDeferred() const {
    return deferred_ && blockLine_ == 0 && script_.control_ == TransactionControl::OwnBlock;
  }

  // Learns, before the first batch, whether the database defers any check already.
  void LearnDeferred(const ScriptCommand& command) {
    deferredKnown_ = true;
    if (script_.control_ != TransactionControl::OwnBlock) return;
    try {
      beginIfIdle_();
    } catch (const Error& e) {
      FatalError(command, e);
    }
    ResultPtr result(PQexec(conn_, kAnyDeferred));
    if (PQstatus(conn_) != CONNECTION_OK) FatalResult(command, result.get());
    // In a transaction the server aborted every statement fails alike; nothing to check then.
    deferred_ = PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
                std::string_view(PQgetvalue(result.get(), 0, 0)) == "t";
  }

  // Runs the deferred-constraint check as its own message; its failure is the statement's.
  ResultPtr CheckDeferredNow() { return ResultPtr(PQexec(conn_, kDeferredCheckMessage)); }

  bool Pipelined(size_t first, size_t last) const {
    return !(last == first + 1 && FirstWord(commands_[first].text) == "COPY");
  }

  // Runs commands [first, last); answers the index to go on from. The statements are sent
  // ahead in pipeline mode inside one savepoint: SAVEPOINT, the statements, RELEASE, sync. A
  // failure makes the server skip the rest up to the sync. A batch of one statement is the
  // last word: its failure is listed and rolled back alone. A larger one is rolled back whole,
  // its listing dropped, and run again from its first statement (see BatchEnd), so that the
  // listing and the effects are those of running the statements one by one.
  size_t Batch(size_t first, size_t last) {
    try {
      beginIfIdle_();
    } catch (const Error& e) {
      FatalError(commands_[first], e);
    }
    const bool pipelined = Pipelined(first, last);
    size_t statements = 0;
    for (size_t i = first; i < last; ++i) statements += commands_[i].kind == Kind::Statement ? 1 : 0;
    const bool single = statements == 1;
    if (!single && pipelined && first >= pipelinedUntil_ && OneMessageFits(first, last)) {
      if (const size_t next = OneMessage(first, last); next != kNone) return next;
    }
    ReleaseHeld();
    const bool keepSavepoint = single && KeepsSavepoint(FirstWord(commands_[first].text));
    const bool check = single && !keepSavepoint && ChecksDeferred();
    Pipeline pipeline(conn_);
    if (pipelined) {
      if (!pipeline.Enter()) FatalResult(commands_[first], nullptr);
      bool sent = Send(kSavepoint);
      for (size_t i = first; i < last && sent; ++i) {
        if (commands_[i].kind == Kind::Statement) sent = Send(SqlFor(commands_[i], sql_));
      }
      for (const char* sql : kDeferredCheck) {
        if (check && sent) sent = Send(sql);
      }
      if (sent && !keepSavepoint) sent = Send(kRelease);
      if (!pipeline.Sync() || !sent) FatalResult(commands_[first], nullptr);  // Sync lets Finish() read off
    }

    const size_t outMark = out_.size(), outcomeMark = script_.outcomes_.size();
    const int commandMark = script_.commandCount_;
    auto next = [&](const char* sql) { return pipelined ? ReadQuery() : Exec(sql); };
    ResultPtr failure;
    size_t failedAt = first, failedLines = out_.size();
    bool savepointHeld = false, statementFailed = false;
    if (ResultPtr result = next(kSavepoint); !Succeeded(result.get())) {
      failure = std::move(result);
    } else {
      savepointHeld = true;
      for (size_t i = first; i < last; ++i) {
        const ScriptCommand& command = commands_[i];
        if (command.kind != Kind::Statement) {
          List(command);
          continue;
        }
        failedAt = i;
        failedLines = out_.size();
        Echo(command);
        ++script_.commandCount_;
        ResultPtr result = next(pipelined ? nullptr : SqlFor(command, sql_));
        if (!Succeeded(result.get())) {
          failure = std::move(result);
          statementFailed = true;
          break;
        }
        for (const char* sql : kDeferredCheck) {
          if (!check || failure) break;
          if (ResultPtr checked = next(sql); !Succeeded(checked.get())) failure = std::move(checked);
        }
        if (failure) break;
        Success(command, result.get());
      }
      if (!failure && !keepSavepoint) {
        if (ResultPtr result = next(kRelease); !Succeeded(result.get())) {
          failure = std::move(result);
          if (single) {  // the statement fails after all
            out_.resize(out_.size() - 2);
            script_.outcomes_.pop_back();
          }
        }
      }
    }

    if (failure || !savepointHeld) {
      const ScriptCommand& command = commands_[failedAt];
      pipeline.Finish();
      if (!failure || PQstatus(conn_) != CONNECTION_OK) FatalResult(command, failure.get());
      RequirePipelineOff(command);
      if (!single) {
        if (statementFailed || (breakRequested_ && !cancelledAt_)) Keep(failedAt, std::move(failure), failedLines);
        DropListing(outMark, outcomeMark, commandMark);
      } else {
        Failure(command, failure.get());
      }
      if (savepointHeld) {
        // Simple protocol: both in one round trip, RELEASE skipped when ROLLBACK TO fails.
        ResultPtr undo(PQexec(conn_, kUndo));
        if (!Succeeded(undo.get())) {
          const char* note = single ? "The failed statement could not be rolled back."
                                    : "The failed batch of statements could not be rolled back.";
          FatalResult(command, undo.get(), note);
        }
      }
      limit_ = kBatchStatementsAfterFailure;
      if (!single) {
        failedAt_ = failedAt;
        return first;
      }
      if (script_.onError_) script_.onError_(script_);
      return failedAt + 1;
    }

    if (pipelined) {
      awaitResult_();
      ResultPtr sync(PQgetResult(conn_));
      if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
        FatalResult(commands_[last - 1], sync.get(), "The server's answers did not match the statements sent.");
      }
      pipeline.SyncReceived();
      pipeline.Finish();
      RequirePipelineOff(commands_[last - 1]);
    }
    limit_ = std::min(Script::kBatchStatements, limit_ * kBatchGrowth);
    return last;
  }

  // A SET or RESET changes how the server reads what follows it (standard_conforming_strings,
  // search_path for later names), but the server parses a whole message before running any of
  // it: such a statement may only end a batch that goes as one message.
  bool OneMessageFits(size_t first, size_t last) const {
    size_t lastStatement = first;
    for (size_t i = first; i < last; ++i) {
      if (commands_[i].kind == Kind::Statement) lastStatement = i;
    }
    for (size_t i = first; i < lastStatement; ++i) {
      if (commands_[i].kind != Kind::Statement) continue;
      const std::string word = FirstWord(commands_[i].text);
      if (word == "SET" || word == "RESET" || ContainsIgnoringCase(commands_[i].text, "set_config")) return false;
    }
    return true;
  }

  // The cheapest way through a batch that does not fail: its statements as one simple-query
  // message between a savepoint and its release, each answer matched to its statement in turn.
  // Anything else — an error (the server parses the whole message first, so a syntax error
  // anywhere stops all of it), answers that do not match our statements one for one — rolls
  // the batch back, drops its listing and answers kNone: the caller sends it again in pipeline
  // mode, which tells exactly which statement failed. A Break() is kept as the pipeline's is.
  size_t OneMessage(size_t first, size_t last) {
    if (held_ != kNone) {
      // Right after a batch that went through: nothing but a lost connection makes this fail.
      const size_t by = std::exchange(held_, kNone);
      if (ResultPtr result(PQexec(conn_, kReleaseAndSavepoint)); !Succeeded(result.get())) {
        FatalResult(commands_[by], result.get());
      }
    } else if (ResultPtr result(Exec(kSavepoint)); !Succeeded(result.get())) {
      // A savepoint refused (an aborted transaction) is the pipeline's to list per statement.
      if (PQstatus(conn_) != CONNECTION_OK) FatalResult(commands_[first], result.get());
      return kNone;
    }
    std::string text;
    std::optional<FirstAnswer> previous;
    for (size_t i = first; i < last; ++i) {
      if (commands_[i].kind != Kind::Statement) continue;
      const FirstAnswer answer = FirstAnswerOf(commands_[i].text);
      if (NeedsMarker(previous, answer)) {
        text += kMarker;
        text += ";\n";
      }
      previous = answer;
      text += commands_[i].text;
      text += "\n;\n";  // on a line of its own: a statement may end in a -- comment
    }
    if (PQsendQuery(conn_, text.c_str()) != 1) FatalResult(commands_[first], nullptr);
    std::string().swap(text);

    const size_t outMark = out_.size(), outcomeMark = script_.outcomes_.size();
    const int commandMark = script_.commandCount_;
    ResultPtr failure;
    bool matched = true;
    size_t failedAt = first, failedLines = out_.size();
    previous.reset();
    for (size_t i = first; i < last && matched; ++i) {
      const ScriptCommand& command = commands_[i];
      if (command.kind != Kind::Statement) {
        List(command);
        continue;
      }
      const FirstAnswer answer = FirstAnswerOf(command.text);
      if (NeedsMarker(std::exchange(previous, answer), answer)) {
        // The marker's answer; the notices read with it are this statement's.
        ResultPtr marker = NextAnswer();
        if (!marker || PQresultStatus(marker.get()) != PGRES_TUPLES_OK) {
          matched = false;
          if (marker && !Succeeded(marker.get())) failure = std::move(marker);
          break;
        }
      }
      failedAt = i;
      failedLines = out_.size();
      Echo(command);
      ++script_.commandCount_;
      const int noticesBefore = script_.noticeCount_;
      ResultPtr result = NextAnswer();
      if (!result) {
        matched = false;
        break;
      }
      if (!Succeeded(result.get())) {
        failure = std::move(result);
        break;
      }
      // Notices read with this answer may be the next statement's when nothing of the next one
      // stands between them: said so, never found out by running anything again.
      if (script_.noticeCount_ != noticesBefore) {
        size_t next = i + 1;
        while (next < last && commands_[next].kind != Kind::Statement) ++next;
        const FirstAnswer nextAnswer = next < last ? FirstAnswerOf(commands_[next].text) : FirstAnswer::Columns;
        if (nextAnswer == FirstAnswer::DataChange && !NeedsMarker(answer, nextAnswer)) {
          FlushNotices();
          out_.push_back(kNoticePlaceUncertain);
        }
      }
      Success(command, result.get());
    }
    while (ResultPtr extra = NextAnswer()) {
      matched = false;
      if (!failure && !Succeeded(extra.get())) failure = std::move(extra);
    }
    if (PQstatus(conn_) != CONNECTION_OK) FatalResult(commands_[failedAt], failure.get());

    if (!failure && matched) {
      held_ = last - 1;
      limit_ = std::min(Script::kBatchStatements, limit_ * kBatchGrowth);
      return last;
    }
    // The message was parsed whole before any of it ran: a failure answering the first statement
    // may be a syntax error anywhere in it, unless no parser raises its kind.
    const bool own = failure && matched && (failedAt > first || !MayComeFromParsing(failure.get()) ||
                                            (breakRequested_ && !cancelledAt_));
    if (own) Keep(failedAt, std::move(failure), failedLines);
    DropListing(outMark, outcomeMark, commandMark);
    if (ResultPtr undo(PQexec(conn_, kUndo)); !Succeeded(undo.get())) {
      FatalResult(commands_[failedAt], undo.get(), "The failed batch of statements could not be rolled back.");
    }
    // Answers matched one for one up to a failure after a statement that ran: the message was
    // parsed whole, so the failure is that statement's own. The statements before it go again as
    // one message, then it alone; no pipeline round needed to find it. A batch with a failure is
    // sent again only because the failure dooms the caller's transaction: nothing that ran twice
    // outlives it but what no rollback undoes.
    if (own) {
      limit_ = kBatchStatementsAfterFailure;
      failedAt_ = failedAt;
      return first;
    }
    pipelinedUntil_ = last;
    return kNone;
  }

  // The next answer of a message of several statements; null after the last.
  ResultPtr NextAnswer() {
    awaitResult_();
    return ResultPtr(PQgetResult(conn_));
  }

  // Lists a statement whose failure was kept, once the batch before it has run again.
  void ListKept(std::map<size_t, Kept>::iterator kept) {
    ReleaseHeld();
    const ScriptCommand& command = commands_[kept->first];
    out_.insert(out_.end(), kept->second.lines.begin(), kept->second.lines.end());
    ++script_.commandCount_;
    Failure(command, kept->second.result.get());
    kept_.erase(kept);
    if (script_.onError_) script_.onError_(script_);
  }

  // Statements outside pipeline mode would wait forever for an answer.
  void RequirePipelineOff(const ScriptCommand& command) {
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
      FatalResult(command, nullptr, "The connection could not leave pipeline mode.");
    }
  }

  bool Send(const char* sql) { return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1; }

  // Outside pipeline mode: sends sql and reads its result.
  ResultPtr Exec(const char* sql) {
    if (!Send(sql)) return nullptr;
    return ReadQuery();
  }

  // The result of the next query: its first error, else its last result; null when the
  // connection gave none.
  ResultPtr ReadQuery() {
    ResultPtr kept;
    while (true) {
      awaitResult_();
      ResultPtr result{PQgetResult(conn_)};
      if (!result) break;
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_COPY_IN) {
        if (!copyData_) {
          PQputCopyEnd(conn_, kCopyInRefused);  // the server answers with the COPY's error
          continue;
        }
        const std::string_view data = *std::exchange(copyData_, nullptr);
        bool sent = true;
        for (size_t at = 0; at < data.size() && sent; at += kCopyChunk) {
          const std::string_view piece = data.substr(at, kCopyChunk);
          sent = PQputCopyData(conn_, piece.data(), static_cast<int>(piece.size())) == 1;
        }
        // A refused piece leaves the connection broken; the next result says why.
        if (sent) PQputCopyEnd(conn_, nullptr);
        continue;
      }
      if (status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        char* buffer = nullptr;
        while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
        continue;
      }
      const bool isError = !Succeeded(result.get());
      if (!kept || (isError && Succeeded(kept.get()))) kept = std::move(result);
      if (status == PGRES_PIPELINE_SYNC) break;  // ends no query; never followed by null
    }
    return kept;
  }

  // A statement of many megabytes (a large literal) is listed by its beginning: its whole text
  // in the listing would only copy it again into the run log and the error archive.
  void Echo(const ScriptCommand& command) {
    if (command.text.find('\r') != std::string::npos) {  // the listing's lines end without one
      ScriptCommand listed;
      listed.text = command.text;
      for (size_t cr = listed.text.find('\r'); cr != std::string::npos; cr = listed.text.find('\r', cr)) {
        if (cr + 1 < listed.text.size() && listed.text[cr + 1] == '\n') {
          listed.text.erase(cr, 1);
        } else {
          listed.text[cr] = '\n';
        }
      }
      Echo(listed);
      return;
    }
    if (command.text.size() <= Script::kEchoLimit) {
      AppendLines(out_, "", command.text);
      return;
    }
    std::string_view shown(command.text.data(), Script::kEchoLimit);
    while (!shown.empty() && (static_cast<unsigned char>(command.text[shown.size()]) & 0xC0) == 0x80) {
      shown.remove_suffix(1);  // not inside a UTF-8 character
    }
    AppendLines(out_, "", shown);
    out_.push_back("... (" + std::to_string(command.text.size() - shown.size()) +
                   " more bytes of this statement not listed)");
  }

  void List(const ScriptCommand& command) {
    out_.push_back(command.text);
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, {}, {}, {}});
  }

  void Success(const ScriptCommand& command, const PGresult* result) {
    FlushNotices();
    std::string tag = PQcmdStatus(const_cast<PGresult*>(result));
    out_.push_back(tag.empty() ? "OK" : tag);
    out_.emplace_back();
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, std::move(tag), {}, {}});
  }

  // The line psql names for a statement's error: the one it ends on. An Unterminated or
  // Invalid command names where its trouble starts.
  static int ErrorLine(const ScriptCommand& command) {
    if (command.kind == Kind::Unterminated || command.kind == Kind::Invalid) return command.line;
    if (command.endLine > 0) return command.endLine;  // the splitter knows where the terminator stood
    return command.line + static_cast<int>(std::count(command.text.begin(), command.text.end(), '\n'));
  }

  std::string ErrorHead(const ScriptCommand& command, const std::string& sqlState) const {
    return "Error at line " + std::to_string(copyErrorLine_ != 0 ? copyErrorLine_ : ErrorLine(command)) + ": " + (sqlState.empty() ? "" : sqlState + ": ");
  }

  // Error lines of a failed statement and its outcome; leaves out the closing empty line.
  std::pair<std::string, std::string> ErrorLines(const ScriptCommand& command, const PGresult* result) {
    FlushNotices();
    std::string sqlState = Field(result, PG_DIAG_SQLSTATE);
    std::string message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty() && result) message = TrimTrailingNewlines(PQresultErrorMessage(result));
    if (message.empty()) message = TrimTrailingNewlines(PQerrorMessage(conn_));
    if (message.empty()) message = "The server gave no answer";
    AppendLines(out_, ErrorHead(command, sqlState), message);
    AppendDiagnostics(out_, result, true);
    ++script_.errorCount_;
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, sqlState, message});
    return {sqlState, message};
  }

  void Failure(const ScriptCommand& command, const PGresult* result) {
    ErrorLines(command, result);
    out_.emplace_back();
  }

  // Failures after which the script cannot go on: listed, then thrown. A null result stands for
  // the connection's own error.
  [[noreturn]] void FatalResult(const ScriptCommand& command, const PGresult* result, const std::string& note = {}) {
    auto [sqlState, message] = ErrorLines(command, result);
    FinishFatal(note);
    throw Error(message, sqlState);
  }

  // Lists an error thrown by the session and throws it on.
  [[noreturn]] void FatalError(const ScriptCommand& command, const Error& error) {
    FlushNotices();
    std::string primary = AppendRenderedMessage(out_, ErrorHead(command, error.SqlState()), error.what());
    ++script_.errorCount_;
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, error.SqlState(), primary});
    FinishFatal({});
    throw error;
  }

  void FinishFatal(const std::string& note) {
    if (PQstatus(conn_) != CONNECTION_OK) out_.push_back("The connection to the database was lost.");
    if (!note.empty()) out_.push_back(note);
    out_.emplace_back();
  }

  // Notices read so far go under the command listed last.
  void FlushNotices() {
    if (script_.notices_.empty()) return;
    out_.insert(out_.end(), std::make_move_iterator(script_.notices_.begin()),
                std::make_move_iterator(script_.notices_.end()));
    script_.notices_.clear();
  }

  // Forgets the listing of a batch that runs again.
  void DropListing(size_t outMark, size_t outcomeMark, int commandMark) {
    out_.resize(outMark);
    script_.notices_.clear();
    script_.outcomes_.resize(outcomeMark);
    script_.commandCount_ = commandMark;
  }

  void Done(const ScriptCommand& command, const char* tag, const char* warning = nullptr) {
    FlushNotices();
    if (warning) out_.push_back(std::string("WARNING: ") + warning);
    out_.push_back(tag);
    out_.emplace_back();
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, tag, {}, {}});
  }

  // A failure of the script's own that the server never saw.
  void Refuse(const ScriptCommand& command, const std::string& reason) {
    ReleaseHeld();
    Echo(command);
    ++script_.commandCount_;
    AppendLines(out_, ErrorHead(command, {}), reason);
    out_.emplace_back();
    ++script_.errorCount_;
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, {}, reason});
    if (script_.onError_) script_.onError_(script_);
  }

  // Lists command's failure, then undoes its work with undo; a lost connection or an undo that
  // fails ends the script (note says what was left).
  void FailAndUndo(const ScriptCommand& command, const PGresult* failure, const char* undo, const char* note) {
    if (PQstatus(conn_) != CONNECTION_OK) FatalResult(command, failure);
    Failure(command, failure);
    copyErrorLine_ = 0;
    if (ResultPtr undone(PQexec(conn_, undo)); !Succeeded(undone.get())) FatalResult(command, undone.get(), note);
    if (script_.onError_) script_.onError_(script_);
  }

  // Runs one statement of the runner's own (savepoints of the block) for command; a failure is
  // listed as command's and answers false.
  bool Own(const ScriptCommand& command, const char* sql) {
    ResultPtr result(PQexec(conn_, sql));
    if (Succeeded(result.get())) return true;
    if (PQstatus(conn_) != CONNECTION_OK) FatalResult(command, result.get());
    Failure(command, result.get());
    if (script_.onError_) script_.onError_(script_);
    return false;
  }

  void Prepare(const ScriptCommand& command) {
    ReleaseHeld();
    try {
      beginIfIdle_();
    } catch (const Error& e) {
      FatalError(command, e);
    }
    Echo(command);
    ++script_.commandCount_;
  }

  // BEGIN opens the script's block: a savepoint inside the caller's transaction. Its modes are
  // the server's to judge, as SET TRANSACTION inside the block: an isolation level cannot be
  // set once the transaction has run a query, and the server says so.
  void Begin(const ScriptCommand& command, const std::string& modes) {
    Prepare(command);
    if (blockLine_ != 0) {
      Done(command, "BEGIN", "there is already a transaction in progress");
      return;
    }
    if (!Own(command, kBlock)) return;
    if (!modes.empty()) {
      const std::string set = "SET TRANSACTION " + modes;
      ResultPtr result(PQexec(conn_, set.c_str()));
      if (!Succeeded(result.get())) {
        FailAndUndo(command, result.get(), kBlockUndo, "The failed statement could not be rolled back.");
        return;
      }
    }
    blockLine_ = command.line;
    Done(command, "BEGIN");
  }

  // COMMIT releases the script's block and ROLLBACK undoes it; without one they do nothing, as
  // in psql's autocommit. What is kept is committed by the caller, with the rest of its work.
  void Transaction(const ScriptCommand& command) {
    if (script_.control_ == TransactionControl::Session) {
      SessionTransaction(command);
      return;
    }
    Prepare(command);
    const bool commit = command.kind == Kind::Commit;
    const char* tag = commit ? "COMMIT" : "ROLLBACK";
    const bool chain = Chains(command.text);
    if (blockLine_ == 0) {
      if (chain) {
        const std::string reason = std::string(tag) + " AND CHAIN can only be used in transaction blocks";
        AppendLines(out_, ErrorHead(command, "25P01"), reason);
        out_.emplace_back();
        ++script_.errorCount_;
        script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, "25P01", reason});
        if (script_.onError_) script_.onError_(script_);
        return;
      }
      Done(command, tag, "there is no transaction in progress");
      return;
    }
    if (commit && deferred_) {
      // psql's COMMIT checks the deferred constraints; failing, the block is rolled back.
      if (ResultPtr checked = CheckDeferredNow(); !Succeeded(checked.get())) {
        blockLine_ = 0;
        FailAndUndo(command, checked.get(), kBlockUndo, "The failed transaction block could not be rolled back.");
        return;
      }
    }
    if (!Own(command, commit ? kBlockRelease : kBlockUndo)) return;
    blockLine_ = 0;
    if (chain && !Own(command, kBlock)) return;
    if (chain) blockLine_ = command.line;
    Done(command, tag);
  }

  // COMMIT / ROLLBACK end the session's transaction; a block of the script goes with it.
  void SessionTransaction(const ScriptCommand& command) {
    ReleaseHeld();
    Echo(command);
    ++script_.commandCount_;
    try {
      if (command.kind == Kind::Commit) {
        script_.session_.Commit();
      } else {
        script_.session_.Rollback();
      }
    } catch (const Error& e) {
      blockLine_ = 0;
      FatalError(command, e);
    }
    blockLine_ = 0;
    FlushNotices();
    out_.push_back(command.kind == Kind::Commit ? "Commit complete." : "Rollback complete.");
    out_.emplace_back();
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, {}, {}, {}});
  }

  // A block the script leaves open is rolled back, as psql's session loses it at its end; the
  // script fails, since work it meant to keep is gone.
  void UnclosedBlock() {
    const size_t begin = static_cast<size_t>(std::find_if(commands_.begin(), commands_.end(), [&](const ScriptCommand& c) {
                                                return c.line == blockLine_;
                                              }) - commands_.begin());
    const ScriptCommand& command = commands_[std::min(begin, commands_.size() - 1)];
    blockLine_ = 0;
    if (ResultPtr undo(PQexec(conn_, kBlockUndo)); !Succeeded(undo.get())) {
      FatalResult(command, undo.get(), "The unclosed transaction block could not be rolled back.");
    }
    const std::string reason = "the script ended inside the transaction block opened here: its work was rolled back";
    out_.push_back("Error at line " + std::to_string(command.line) + ": " + reason);
    out_.emplace_back();
    ++script_.errorCount_;
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, {}, reason});
    if (script_.onError_) script_.onError_(script_);
  }

  // COPY ... FROM STDIN with the script's data: alone, in a savepoint of its own.
  // Answers the data lines as commands when the server refused the COPY before it read them:
  // psql then reads them as SQL, and so does the script.
  std::vector<ScriptCommand> CopyIn(const ScriptCommand& command) {
    Prepare(command);
    if (!Own(command, kSavepoint)) return {};
    const std::string_view data = command.Data();
    copyData_ = &data;
    ResultPtr result = Exec(SqlFor(command, sql_));
    const bool dataUnread = copyData_ != nullptr;
    copyData_ = nullptr;
    if (Succeeded(result.get()) && ChecksDeferred()) {
      if (ResultPtr checked = CheckDeferredNow(); !Succeeded(checked.get())) result = std::move(checked);
    }
    if (!Succeeded(result.get())) {
      // psql has read the data by then and names the line of its end ("\.").
      if (!dataUnread) {
        copyErrorLine_ = ErrorLine(command) + static_cast<int>(std::count(data.begin(), data.end(), '\n')) + 1;
      }
      FailAndUndo(command, result.get(), kUndo, "The failed statement could not be rolled back.");
      return dataUnread && !data.empty() ? SplitRefusedCopy(command) : std::vector<ScriptCommand>{};
    }
    if (ResultPtr release(PQexec(conn_, kRelease)); !Succeeded(release.get())) FatalResult(command, release.get());
    Success(command, result.get());
    return {};
  }

  void InsertAfter(size_t at, std::vector<ScriptCommand> added) {
    const auto where = static_cast<std::ptrdiff_t>(at + 1);
    std::vector<bool> addedAlone;
    addedAlone.reserve(added.size());
    for (const ScriptCommand& c : added) addedAlone.push_back(c.kind == Kind::Statement && RunsAlone(c));
    alone_.insert(alone_.begin() + where, addedAlone.begin(), addedAlone.end());
    if (pipelinedUntil_ > at) pipelinedUntil_ += added.size();
    commands_.insert(commands_.begin() + where, std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
  }

  // Counts as a failed command, though the server never sees it.
  void Unterminated(const ScriptCommand& command) {
    ReleaseHeld();
    Echo(command);
    AppendLines(out_, ErrorHead(command, {}), command.error);
    out_.push_back("DETAIL: The rest of the script was not run.");
    out_.emplace_back();
    ++script_.errorCount_;
    script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, {}, command.error});
    if (script_.onError_) script_.onError_(script_);
  }

  void Stop(size_t from) {
    const auto left =
        std::count_if(commands_.begin() + static_cast<std::ptrdiff_t>(from), commands_.end(),
                      [](const ScriptCommand& c) { return c.kind != Kind::Prompt && c.kind != Kind::Ignored; });
    if (left == 0) return;
    script_.cancelled_ = true;
    out_.push_back("Cancelled: " + std::to_string(left) + " command(s) not run.");
  }

  Script& script_;
  std::vector<std::string>& out_;
  PGconn* conn_;
  const std::atomic<bool>& breakRequested_;
  std::function<void()> beginIfIdle_;
  std::function<void()> awaitResult_;  // tells of lock waits before a read would block
  std::vector<ScriptCommand>& commands_;  // texts are dropped once listed and never sent again
  std::vector<bool> alone_;  // per command: a statement that runs in a batch of its own
  size_t limit_ = Script::kBatchStatements;
  size_t failedAt_ = kNone;    // a statement that failed in a batch of several, still to run alone
  size_t pipelinedUntil_ = 0;  // batches before this command go in pipeline mode, not as one message
  size_t held_ = kNone;        // last statement of a batch whose savepoint is still open
  std::map<size_t, Kept> kept_;        // failures of statements not yet listed, by index
  std::optional<size_t> cancelledAt_;  // the kept failure Break() caused; the script stops after it
  bool deferredKnown_ = false;  // LearnDeferred has run
  bool deferred_ = false;       // a constraint may be checked at commit: statements are checked alone
  int blockLine_ = 0;                     // line of the BEGIN of the script's open block; 0: none
  int copyErrorLine_ = 0;  // the line a failing COPY's data ends on, while its error is listed
  const std::string_view* copyData_ = nullptr;  // data for the COPY FROM STDIN being sent
  std::string sql_;                        // a statement as sent, when it differs from its text
};

Script::Script(Session& session) : session_(session) {}

Script::~Script() = default;

void Script::MoveOutputTextTo(std::string& into) {
  size_t size = 0;
  for (const std::string& line : output_) size += line.size() + 2;
  into.reserve(into.size() + size);
  for (size_t i = 0; i < output_.size(); ++i) {
    if (i > 0) into += "\r\n";
    into += output_[i];
    std::string().swap(output_[i]);
  }
  std::vector<std::string>().swap(output_);
}

std::string Script::OutputText() const {
  std::string text;
  size_t size = 0;
  for (const std::string& line : output_) size += line.size() + 2;
  text.reserve(size);
  for (size_t i = 0; i < output_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += output_[i];
  }
  return text;
}

bool Script::Execute() {
  std::vector<ScriptCommand> commands = SplitScript(text_);
  return RunCommands(commands);
}

bool Script::ExecuteCommands(std::vector<ScriptCommand> commands) {
  text_.clear();
  return RunCommands(commands);
}

bool Script::ExecuteText(std::string text) {
  text_.clear();
  // COPY data stays in the text, which then lives while the commands run; without any, the
  // statements are copies and the text goes at once.
  std::vector<ScriptCommand> commands = SplitScriptInPlace(text);
  if (std::none_of(commands.begin(), commands.end(), [](const ScriptCommand& c) { return c.dataInText.data() != nullptr; })) {
    std::string().swap(text);
  }
  return RunCommands(commands);
}

bool Script::RunCommands(std::vector<ScriptCommand>& commands) {
  output_.clear();
  outcomes_.clear();
  errorCount_ = 0;
  commandCount_ = 0;
  cancelled_ = false;
  if (!session_.IsConnected()) {
    const std::string message = "The database session is not connected";
    output_.push_back("Error: " + message);
    throw Error(message);
  }

  // Notices go to the listing while the script runs, and nowhere afterwards.
  struct NoticeRoute {
    Session& session;
    std::function<void(const pg_result*)> previous;
    ~NoticeRoute() { session.noticeHandler_ = std::move(previous); }
  } route{session_, std::exchange(session_.noticeHandler_, [this](const pg_result* notice) {
            ++noticeCount_;
            const std::string severity = Field(notice, PG_DIAG_SEVERITY);
            AppendLines(notices_, (severity.empty() ? std::string("NOTICE") : severity) + ": ",
                        Field(notice, PG_DIAG_MESSAGE_PRIMARY));
            AppendDiagnostics(notices_, notice, false);
          })};
  session_.breakRequested_ = false;
  outcomes_.reserve(commands.size());
  output_.reserve(commands.size() * 3);  // text, outcome, blank line

  Run run(
      *this, session_.conn_.get(), session_.breakRequested_, [this] { session_.BeginIfIdle(); },
      [this] { session_.AwaitResult(); }, commands);
  notices_.clear();
  // Notices no command claimed (after a Break, or at a lost connection) still go to the listing.
  struct Unclaimed {
    Script& script;
    ~Unclaimed() {
      script.output_.insert(script.output_.end(), script.notices_.begin(), script.notices_.end());
      script.notices_.clear();
    }
  } unclaimed{*this};
  run.All();
  return errorCount_ == 0 && !cancelled_;
}

}  // namespace platform::db
