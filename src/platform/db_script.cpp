#include "platform/db_script.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/db_script_run.h"
#include "platform/db_sql_lexer.h"
#include "platform/encoding.h"

namespace platform::db {

namespace script {

bool Succeeded(const PGresult* result) {
  if (!result) return false;
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

bool KeepsSavepoint(const std::string& firstWord) {
  return firstWord == "SAVEPOINT" || firstWord == "RELEASE" || firstWord == "ROLLBACK";
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; }) != text.end();
}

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

namespace {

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

}  // namespace

// --- batches ---

BatchPlan::BatchPlan(std::vector<ScriptCommand>& commands, Listing& listing, Wire& wire, BlockController& block,
                     const std::atomic<bool>& breakRequested)
    : commands_(commands), listing_(listing), wire_(wire), block_(block), breakRequested_(breakRequested) {
  alone_.reserve(commands_.size());
  for (const ScriptCommand& command : commands_) alone_.push_back(command.kind == Kind::Statement && RunsAlone(command));
}

// Statements and tool commands up to the limits, never a COMMIT or ROLLBACK, nor a statement
// that runs alone. After a failed batch, its statements before the failing one form the next
// batch whatever the limit, as they ran whole before; the failing one runs alone.
size_t BatchPlan::End(size_t first) {
  if (failedAt_ != kNone && failedAt_ < first) failedAt_ = kNone;
  if (alone_[first] || failedAt_ == first || block_.ChecksDeferred()) return first + 1;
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
      if (listing_.ControlsOwnBlock() && ContainsIgnoringCase(command.text, "deferred")) {
        block_.MayDefer();
        break;
      }
    }
  }
  return end;
}

void BatchPlan::Grow() { limit_ = std::min(Script::kBatchStatements, limit_ * kBatchGrowth); }

// A batch with a failure is sent again only because the failure dooms the caller's transaction:
// nothing that ran twice outlives it but what no rollback undoes (see RunsAlone).
size_t BatchPlan::RunAgain(size_t first, size_t last, Failed failed, const ListingMark& mark, bool savepointHeld,
                           bool parsedWhole) {
  if (failed.own) {
    listing_.FlushNotices();
    std::vector<std::string>& lines = listing_.Lines();
    kept_[failed.at] = Kept{std::move(failed.result),
                            {lines.begin() + static_cast<std::ptrdiff_t>(failed.lines), lines.end()}};
    if (BreakUnclaimed()) cancelledAt_ = failed.at;
  }
  listing_.DropSince(mark);
  if (savepointHeld) {
    // Simple protocol: both in one round trip, RELEASE skipped when ROLLBACK TO fails.
    if (ResultPtr undo = wire_.Simple(kUndo); !Succeeded(undo.get())) {
      listing_.FatalResult(commands_[failed.at], undo.get(), "The failed batch of statements could not be rolled back.");
    }
  }
  if (failed.own || !parsedWhole) {
    Shrink();
    failedAt_ = failed.at;
    return first;
  }
  pipelinedUntil_ = last;
  return kNone;
}

bool BatchPlan::ListKept(size_t index) {
  ReleaseHeld();
  const auto kept = kept_.find(index);
  const ScriptCommand& command = commands_[index];
  std::vector<std::string>& lines = listing_.Lines();
  lines.insert(lines.end(), kept->second.lines.begin(), kept->second.lines.end());
  listing_.CountCommand();
  listing_.Failure(command, kept->second.result.get());
  kept_.erase(kept);
  listing_.CallOnError();
  return cancelledAt_ == index;
}

void BatchPlan::ReleaseHeld() {
  if (held_ == kNone) return;
  const size_t by = std::exchange(held_, kNone);
  if (ResultPtr result = wire_.Exec(kRelease); !Succeeded(result.get())) listing_.FatalResult(commands_[by], result.get());
}

bool BatchPlan::OpenSavepoint(size_t first) {
  if (held_ != kNone) {
    // Right after a batch that went through: nothing but a lost connection makes this fail.
    const size_t by = std::exchange(held_, kNone);
    if (ResultPtr result = wire_.Simple(kReleaseAndSavepoint); !Succeeded(result.get())) {
      listing_.FatalResult(commands_[by], result.get());
    }
    return true;
  }
  if (ResultPtr result = wire_.Exec(kSavepoint); !Succeeded(result.get())) {
    if (!wire_.Connected()) listing_.FatalResult(commands_[first], result.get());
    return false;
  }
  return true;
}

void BatchPlan::Insert(size_t at, std::vector<ScriptCommand> added) {
  const auto where = static_cast<std::ptrdiff_t>(at + 1);
  std::vector<bool> addedAlone;
  addedAlone.reserve(added.size());
  for (const ScriptCommand& c : added) addedAlone.push_back(c.kind == Kind::Statement && RunsAlone(c));
  alone_.insert(alone_.begin() + where, addedAlone.begin(), addedAlone.end());
  if (pipelinedUntil_ > at) pipelinedUntil_ += added.size();
  commands_.insert(commands_.begin() + where, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace script

using namespace script;

// The state of one Execute(): walks the commands, each to the part that runs it.
class Script::Run {
 public:
  Run(Script& script, PGconn* conn, const std::atomic<bool>& breakRequested, std::function<void()> beginIfIdle,
      std::function<void()> awaitResult, std::vector<ScriptCommand>& commands)
      : listing_(script, conn),
        wire_(conn, std::move(awaitResult)),
        block_(listing_, wire_, std::move(beginIfIdle)),
        plan_(commands, listing_, wire_, block_, breakRequested),
        message_(plan_, listing_, wire_),
        pipeline_(plan_, listing_, wire_, block_),
        commands_(commands),
        breakRequested_(breakRequested) {}

  void All() {
    Commands();
    // After a Break() the cancel may still be on its way to the server and would hit the
    // release; the savepoint left open goes with the transaction the caller ends.
    if (breakRequested_) return;
    plan_.ReleaseHeld();
    if (block_.Open()) block_.Unclosed(commands_);
  }

 private:
  void Commands() {
    size_t i = 0;
    while (i < commands_.size()) {
      if (plan_.HasKept(i)) {
        if (plan_.ListKept(i)) {
          Stop(i + 1);
          return;
        }
        ++i;
        continue;
      }
      if (plan_.BreakUnclaimed()) {
        Stop(i);
        return;
      }
      const ScriptCommand& command = commands_[i];
      if (!block_.DeferredKnown() && (command.kind == Kind::Statement || command.kind == Kind::CopyIn)) {
        block_.LearnDeferred(command);
      }
      switch (command.kind) {
        case Kind::Prompt:
        case Kind::Ignored:
          listing_.List(command);
          ++i;
          break;
        case Kind::Begin:
          plan_.ReleaseHeld();
          block_.Begin(command, TransactionModes(command.text).value_or(""));
          ++i;
          break;
        case Kind::Commit:
        case Kind::Rollback:
          plan_.ReleaseHeld();
          block_.Transaction(command);
          ++i;
          break;
        case Kind::CopyIn:
          if (std::vector<ScriptCommand> asSql = CopyIn(command); !asSql.empty()) plan_.Insert(i, std::move(asSql));
          ++i;
          break;
        case Kind::Statement:
          i = Statement(i);
          break;
        case Kind::PsqlCommand:
          Refuse(command, command.error);
          ++i;
          break;
        case Kind::Unterminated:
        case Kind::Invalid:
          // Nothing after it can be told apart from it: it fails, and the script ends.
          plan_.ReleaseHeld();
          listing_.Echo(command);
          listing_.Error(command, {}, command.error, "DETAIL: The rest of the script was not run.");
          return;
      }
    }
  }

  // Answers the index to go on from.
  size_t Statement(size_t i) {
    const ScriptCommand& command = commands_[i];
    if (const std::string reason = Refusal(command.text); !reason.empty()) {
      Refuse(command, reason);
      return i + 1;
    }
    if (const auto modes = TransactionModes(command.text)) {
      plan_.ReleaseHeld();
      block_.Begin(command, *modes);
      return i + 1;
    }
    if (const char* tag = nullptr, *warning = OnlyInABlock(command.text, tag);
        warning && !block_.Open() && listing_.ControlsOwnBlock()) {
      plan_.ReleaseHeld();
      block_.Prepare(command);
      listing_.Done(command, tag, warning);
      return i + 1;
    }
    const size_t next = Batch(i, plan_.End(i));
    // A batch that went through is listed and never sent again: its texts would only double a
    // large script's memory beside its listing.
    for (size_t k = i; k < next; ++k) {
      std::string().swap(commands_[k].text);
      std::string().swap(commands_[k].data);
      commands_[k].dataInText = {};
    }
    return next;
  }

  // Runs commands [first, last), as one message when it may, else pipelined; answers the index
  // to go on from.
  size_t Batch(size_t first, size_t last) {
    block_.BeginIfIdle(commands_[first]);
    const bool copy = last == first + 1 && FirstWord(commands_[first].text) == "COPY";
    size_t statements = 0;
    for (size_t i = first; i < last; ++i) statements += commands_[i].kind == Kind::Statement ? 1 : 0;
    if (statements > 1 && !copy && first >= plan_.PipelinedUntil() && message_.Fits(first, last)) {
      if (const size_t next = message_.Send(first, last); next != kNone) return next;
    }
    plan_.ReleaseHeld();
    return pipeline_.Send(first, last);
  }

  // A failure of the script's own that the server never saw.
  void Refuse(const ScriptCommand& command, const std::string& reason) {
    plan_.ReleaseHeld();
    listing_.Echo(command);
    listing_.CountCommand();
    listing_.Error(command, {}, reason);
  }

  // COPY ... FROM STDIN with the script's data: alone, in a savepoint of its own.
  // Answers the data lines as commands when the server refused the COPY before it read them:
  // psql then reads them as SQL, and so does the script.
  std::vector<ScriptCommand> CopyIn(const ScriptCommand& command) {
    plan_.ReleaseHeld();
    block_.Prepare(command);
    if (!block_.Own(command, kSavepoint)) return {};
    const std::string_view data = command.Data();
    wire_.OfferCopyData(&data);
    ResultPtr result = wire_.ExecCopy(SqlFor(command, sql_));
    const bool dataUnread = wire_.CopyDataUnread();
    wire_.OfferCopyData(nullptr);
    if (Succeeded(result.get()) && block_.ChecksDeferred()) {
      if (ResultPtr checked = block_.CheckDeferredNow(); !Succeeded(checked.get())) result = std::move(checked);
    }
    if (!Succeeded(result.get())) {
      // psql has read the data by then and names the line of its end ("\.").
      if (!dataUnread) {
        listing_.SetCopyErrorLine(Listing::ErrorLine(command) +
                                  static_cast<int>(std::count(data.begin(), data.end(), '\n')) + 1);
      }
      block_.FailAndUndo(command, result.get(), kUndo, "The failed statement could not be rolled back.");
      return dataUnread && !data.empty() ? SplitRefusedCopy(command) : std::vector<ScriptCommand>{};
    }
    if (ResultPtr release = wire_.Simple(kRelease); !Succeeded(release.get())) {
      listing_.FatalResult(command, release.get());
    }
    listing_.Success(command, result.get());
    return {};
  }

  void Stop(size_t from) {
    const auto left =
        std::count_if(commands_.begin() + static_cast<std::ptrdiff_t>(from), commands_.end(),
                      [](const ScriptCommand& c) { return c.kind != Kind::Prompt && c.kind != Kind::Ignored; });
    if (left == 0) return;
    listing_.MarkCancelled();
    listing_.Lines().push_back("Cancelled: " + std::to_string(left) + " command(s) not run.");
  }

  Listing listing_;
  Wire wire_;
  BlockController block_;
  BatchPlan plan_;
  MessageSender message_;
  PipelineSender pipeline_;
  std::vector<ScriptCommand>& commands_;  // texts are dropped once listed and never sent again
  const std::atomic<bool>& breakRequested_;
  std::string sql_;  // a statement as sent, when it differs from its text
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
