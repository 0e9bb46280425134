#pragma once
// The parts of one Script::Execute(), for db_script*.cpp only. The run (db_script.cpp) walks the
// commands and hands statements to a batch plan, which sends each batch by one of two senders
// (db_script_send.cpp): as one simple-query message when it may, else pipelined. The script's
// own transaction block and the deferred-constraint checks are the block controller's
// (db_script_block.cpp); every line of the listing is written by the listing
// (db_script_listing.cpp).

#include <libpq-fe.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db_script.h"

namespace platform::db::script {

using Kind = ScriptCommand::Kind;
using TransactionControl = Script::TransactionControl;

inline constexpr const char* kSavepoint = "SAVEPOINT tvx_script";
inline constexpr const char* kRelease = "RELEASE SAVEPOINT tvx_script";
inline constexpr const char* kUndo = "ROLLBACK TO SAVEPOINT tvx_script; RELEASE SAVEPOINT tvx_script";
// Ends the savepoint of a batch that went through and opens the next batch's, in one round trip.
inline constexpr const char* kReleaseAndSavepoint = "RELEASE SAVEPOINT tvx_script; SAVEPOINT tvx_script";
inline constexpr size_t kNone = static_cast<size_t>(-1);

std::string Field(const PGresult* result, int code);
// Lines of value, the first prefixed by label.
void AppendLines(std::vector<std::string>& out, const std::string& label, std::string_view value);
void AppendDiagnostics(std::vector<std::string>& out, const PGresult* result, bool withContext);
bool Succeeded(const PGresult* result);
// Statements whose success removes our savepoint (RELEASE, ROLLBACK TO) or would lose theirs
// when ours is released (SAVEPOINT): ours is left alone after them.
bool KeepsSavepoint(const std::string& firstWord);
bool ContainsIgnoringCase(std::string_view text, std::string_view word);
// The statement as sent: with its ';' where it had one, as psql sends it.
const char* SqlFor(const ScriptCommand& command, std::string& buffer);
// The leading words of a statement in upper case, up to the first character that is neither a
// letter, a digit, '_' nor a blank; comments before the first word are skipped.
std::vector<std::string> LeadingWords(std::string_view text, size_t most);

// Where the listing stood, to forget what came after it when a batch runs again.
struct ListingMark {
  size_t lines = 0;
  size_t outcomes = 0;
  int commands = 0;
};

// Everything the script's output, outcomes and counts get; the errors that end the run are
// listed here, then thrown.
class Listing {
 public:
  Listing(Script& script, PGconn* conn) : script_(script), out_(script.output_), conn_(conn) {}

  std::vector<std::string>& Lines() { return out_; }
  script::ListingMark Mark() const;
  // Forgets the listing of a batch that runs again.
  void DropSince(const script::ListingMark& mark);
  // Notices read so far go under the command listed last.
  void FlushNotices();
  int NoticeCount() const { return script_.noticeCount_; }
  void CountCommand() { ++script_.commandCount_; }
  void CallOnError();
  // A Break() stopped the script before its end.
  void MarkCancelled() { script_.cancelled_ = true; }
  bool ControlsOwnBlock() const { return script_.control_ == TransactionControl::OwnBlock; }
  TransactionControl Control() const { return script_.control_; }
  db::Session& DbSession() { return script_.session_; }

  // A statement of many megabytes (a large literal) is listed by its beginning.
  void Echo(const ScriptCommand& command);
  void List(const ScriptCommand& command);
  void DropLastOutcome() { script_.outcomes_.pop_back(); }
  void Success(const ScriptCommand& command, const PGresult* result);
  void Done(const ScriptCommand& command, const char* tag, const char* warning = nullptr);
  // A line in place of a tag, which the outcome does not get.
  void Completed(const ScriptCommand& command, const char* line);
  // An error of the script's own, the server never having seen it; with detail after it.
  void Error(const ScriptCommand& command, const std::string& sqlState, const std::string& reason,
             const char* detail = nullptr);
  void Failure(const ScriptCommand& command, const PGresult* result);
  // A failure of a line of its own (an unclosed block), not of a statement's text.
  void FailureAt(const ScriptCommand& command, const std::string& reason);
  // Failures after which the script cannot go on: listed, then thrown. A null result stands for
  // the connection's own error.
  [[noreturn]] void FatalResult(const ScriptCommand& command, const PGresult* result, const std::string& note = {});
  // Lists an error thrown by the session and throws it on.
  [[noreturn]] void FatalError(const ScriptCommand& command, const db::Error& error);

  // The line psql names for a statement's error: the one it ends on.
  static int ErrorLine(const ScriptCommand& command);
  // While a failing COPY's error is listed: the line its data ends on (0: none).
  void SetCopyErrorLine(int line) { copyErrorLine_ = line; }

 private:
  std::string ErrorHead(const ScriptCommand& command, const std::string& sqlState) const;
  std::pair<std::string, std::string> ErrorLines(const ScriptCommand& command, const PGresult* result);
  void FinishFatal(const std::string& note);

  Script& script_;
  std::vector<std::string>& out_;
  PGconn* conn_;
  int copyErrorLine_ = 0;
};

// The connection as the senders use it: queries sent and their results read, COPY data given
// when the server asks for it.
class Wire {
 public:
  Wire(PGconn* conn, std::function<void()> awaitResult) : conn_(conn), awaitResult_(std::move(awaitResult)) {}

  PGconn* Conn() const { return conn_; }
  bool Connected() const { return PQstatus(conn_) == CONNECTION_OK; }
  bool Send(const char* sql);
  // Outside pipeline mode: sends sql and reads its result.
  ResultPtr Exec(const char* sql);
  // The same in the simple protocol, as psql sends a COPY: in the extended one, a COPY the server
  // refuses after asking for the data is answered twice (the Sync of the query and the one ending
  // the data), and every later answer comes one statement late.
  ResultPtr ExecCopy(const char* sql);
  // Simple protocol, for the runner's own statements.
  ResultPtr Simple(const char* sql) { return ResultPtr(PQexec(conn_, sql)); }
  // The result of the next query: its first error, else its last result; null when the
  // connection gave none.
  ResultPtr ReadQuery();
  // The next answer of a message of several statements; null after the last.
  ResultPtr NextAnswer();
  // Data for the next COPY FROM STDIN the server asks for; null: none, the COPY fails.
  void OfferCopyData(const std::string_view* data) { copyData_ = data; }
  // The server refused the COPY before it asked for the data offered.
  bool CopyDataUnread() const { return copyData_ != nullptr; }
  // Statements outside pipeline mode would wait forever for an answer.
  void RequirePipelineOff(const ScriptCommand& command, Listing& listing);

 private:
  PGconn* conn_;
  std::function<void()> awaitResult_;  // tells of lock waits before a read would block
  const std::string_view* copyData_ = nullptr;
};

// The script's own transaction block, and the constraints checked at commit where psql
// commits.
class BlockController {
 public:
  BlockController(Listing& listing, Wire& wire, std::function<void()> beginIfIdle)
      : listing_(listing), wire_(wire), beginIfIdle_(std::move(beginIfIdle)) {}

  bool Open() const { return blockLine_ != 0; }
  int Line() const { return blockLine_; }
  // The session's transaction runs; a failure to start it ends the run, listed as command's.
  void BeginIfIdle(const ScriptCommand& command);
  // Lists command as sent to the server, its transaction begun.
  void Prepare(const ScriptCommand& command);

  void Begin(const ScriptCommand& command, const std::string& modes);
  void Transaction(const ScriptCommand& command);
  // A block the script leaves open is rolled back; commands are the script's, for its BEGIN.
  void Unclosed(const std::vector<ScriptCommand>& commands);

  // Learns, before the first batch, whether the database defers any check already.
  void LearnDeferred(const ScriptCommand& command);
  bool DeferredKnown() const { return deferredKnown_; }
  // A statement may have deferred a check: from now on each one is checked.
  void MayDefer() { deferred_ = true; }
  // Outside the script's own block psql commits each statement, and its deferred constraints
  // are checked then: so is each statement here, once one may have been deferred.
  bool ChecksDeferred() const { return deferred_ && blockLine_ == 0 && listing_.ControlsOwnBlock(); }
  // Runs the deferred-constraint check as its own message; its failure is the statement's.
  ResultPtr CheckDeferredNow();
  // Runs one statement of the runner's own for command; a failure is listed as command's and
  // answers false.
  bool Own(const ScriptCommand& command, const char* sql);
  // Lists command's failure, then undoes its work with undo; a lost connection or an undo that
  // fails ends the script (note says what was left).
  void FailAndUndo(const ScriptCommand& command, const PGresult* failure, const char* undo, const char* note);

 private:
  void SessionTransaction(const ScriptCommand& command);

  Listing& listing_;
  Wire& wire_;
  std::function<void()> beginIfIdle_;
  int blockLine_ = 0;           // line of the BEGIN of the script's open block; 0: none
  bool deferredKnown_ = false;  // LearnDeferred has run
  bool deferred_ = false;       // a constraint may be checked at commit: statements are checked alone
};

// How statements are cut into batches, and what happens after a batch fails.
class BatchPlan {
 public:
  BatchPlan(std::vector<ScriptCommand>& commands, Listing& listing, Wire& wire, BlockController& block,
            const std::atomic<bool>& breakRequested);

  std::vector<ScriptCommand>& Commands() { return commands_; }
  bool BreakUnclaimed() const { return breakRequested_ && !cancelledAt_; }
  // One past the last command of the batch starting at the statement `first`.
  size_t End(size_t first);
  // A batch went through: the next ones may grow.
  void Grow();
  // A batch of one statement failed: the next ones start small.
  void Shrink() { limit_ = kBatchStatementsAfterFailure; }
  // Batches before this command go pipelined, not as one message.
  size_t PipelinedUntil() const { return pipelinedUntil_; }

  // The one re-run rule. A batch of several statements failed at `at`: it is undone (when its
  // savepoint is held) and its listing dropped. A failure that is the statement's own is final:
  // kept to be listed once the statements before it have run again, and never sent again; the
  // statements before it go again as a batch, then it alone. A failure that may not be its own
  // (only a message parsed whole can tell) answers kNone: the batch goes again pipelined.
  struct Failed {
    size_t at = 0;
    ResultPtr result;
    size_t lines = 0;  // where its listing starts
    bool own = false;
  };
  size_t RunAgain(size_t first, size_t last, Failed failed, const ListingMark& mark, bool savepointHeld,
                  bool parsedWhole);

  // A failure kept for the statement at index, if any.
  bool HasKept(size_t index) const { return kept_.count(index) != 0; }
  // Lists the kept failure at index; answers whether Break() caused it (the script stops).
  bool ListKept(size_t index);

  // A batch sent as one message that went through keeps its savepoint until the next such batch
  // releases it and opens its own in one round trip; anything else the server is sent after it
  // releases it first.
  void Hold(size_t last) { held_ = last; }
  bool Held() const { return held_ != kNone; }
  void ReleaseHeld();
  // Releases a held savepoint and opens the next one, or opens one; false when the server
  // refused it (an aborted transaction).
  bool OpenSavepoint(size_t first);

  // Commands the run found in place of command at: they follow it.
  void Insert(size_t at, std::vector<ScriptCommand> added);

 private:
  static constexpr size_t kBatchStatementsAfterFailure = 1;
  static constexpr size_t kBatchGrowth = 4;
  static constexpr size_t kBatchBytes = 1 << 20;

  // A statement that failed inside a batch of several: its error and its lines as listed the
  // first time.
  struct Kept {
    ResultPtr result;
    std::vector<std::string> lines;
  };

  std::vector<ScriptCommand>& commands_;
  Listing& listing_;
  Wire& wire_;
  BlockController& block_;
  const std::atomic<bool>& breakRequested_;
  std::vector<bool> alone_;  // per command: a statement that runs in a batch of its own
  size_t limit_ = Script::kBatchStatements;
  size_t failedAt_ = kNone;    // a statement that failed in a batch of several, still to run alone
  size_t pipelinedUntil_ = 0;
  size_t held_ = kNone;        // last statement of a batch whose savepoint is still open
  std::map<size_t, Kept> kept_;        // failures of statements not yet listed, by index
  std::optional<size_t> cancelledAt_;  // the kept failure Break() caused; the script stops after it
};

// Sends a batch as one simple-query message between a savepoint and its release.
class MessageSender {
 public:
  MessageSender(BatchPlan& plan, Listing& listing, Wire& wire) : plan_(plan), listing_(listing), wire_(wire) {}
  // Whether [first, last) may go as one message.
  bool Fits(size_t first, size_t last) const;
  // Answers the index to go on from, or kNone: the batch goes again pipelined.
  size_t Send(size_t first, size_t last);

 private:
  BatchPlan& plan_;
  Listing& listing_;
  Wire& wire_;
};

// Sends a batch pipelined: SAVEPOINT, the statements, RELEASE, sync; or, for a COPY, one
// statement at a time.
class PipelineSender {
 public:
  PipelineSender(BatchPlan& plan, Listing& listing, Wire& wire, BlockController& block)
      : plan_(plan), listing_(listing), wire_(wire), block_(block) {}
  // Answers the index to go on from.
  size_t Send(size_t first, size_t last);

 private:
  BatchPlan& plan_;
  Listing& listing_;
  Wire& wire_;
  BlockController& block_;
  std::string sql_;  // a statement as sent, when it differs from its text
};

}  // namespace platform::db::script
