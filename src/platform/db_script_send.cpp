#include <algorithm>
#include <optional>

#include "platform/db_script_run.h"

namespace platform::db::script {

namespace {

constexpr const char* kCopyInRefused = "COPY FROM STDIN is not supported in scripts";
// The same check as the block controller's, as statements of a pipeline.
constexpr const char* kDeferredCheck[] = {"SAVEPOINT tvx_check", "SET CONSTRAINTS ALL IMMEDIATE",
                                          "ROLLBACK TO SAVEPOINT tvx_check", "RELEASE SAVEPOINT tvx_check"};
// Ends a statement in a message of several that might raise a notice before its first answer:
// its answer stops libpq's reading, so that the notices read after it are the next statement's.
constexpr const char* kMarker = "select";
// Copy data goes out in pieces: libpq would otherwise hold a copy of all of it.
constexpr size_t kCopyChunk = 1 << 16;
constexpr const char* kNoticePlaceUncertain =
    "(The notices above were read with the next statement's first answer and may be its own.)";

// Errors the server may raise while parsing a message of several statements, before running any:
// syntax, names and literals, features, limits. A cancel, a deadlock, a serialization failure
// or a lock timeout are never among them.
bool MayComeFromParsing(const PGresult* result) {
  const std::string state = Field(result, PG_DIAG_SQLSTATE);
  const std::string_view cls = std::string_view(state).substr(0, 2);
  return state.size() != 5 || cls == "42" || cls == "22" || cls == "0A" || cls == "54";
}

// What a statement answers first in a message of several. Rows come after their columns; a
// notice may come before anything else, and libpq reads it together with the previous
// statement's answer.
enum class FirstAnswer { Columns, DataChange, Other };

FirstAnswer FirstAnswerOf(std::string_view text) {
  const std::vector<std::string> words = LeadingWords(text, 1);
  const std::string w = words.empty() ? std::string() : words.front();
  if (w == "SELECT" || w == "VALUES" || w == "TABLE" || w == "SHOW" || w == "EXPLAIN") return FirstAnswer::Columns;
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "WITH") return FirstAnswer::DataChange;
  return FirstAnswer::Other;
}

// Whether a statement answering `next` first needs a marker after one answering `previous`
// (none: it opens the message). Runs of data changes, the bulk of large scripts, go without:
// the cost of a marker each would be felt, and they rarely notice.
bool NeedsMarker(std::optional<FirstAnswer> previous, FirstAnswer next) {
  if (!previous || next == FirstAnswer::Columns) return false;
  return !(*previous == FirstAnswer::DataChange && next == FirstAnswer::DataChange);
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

// --- Wire ---

bool Wire::Send(const char* sql) {
  return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

ResultPtr Wire::Exec(const char* sql) {
  if (!Send(sql)) return nullptr;
  return ReadQuery();
}

ResultPtr Wire::ExecCopy(const char* sql) {
  if (PQsendQuery(conn_, sql) != 1) return nullptr;
  return ReadQuery();
}

ResultPtr Wire::NextAnswer() {
  awaitResult_();
  return ResultPtr(PQgetResult(conn_));
}

ResultPtr Wire::ReadQuery() {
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

void Wire::RequirePipelineOff(const ScriptCommand& command, Listing& listing) {
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
    listing.FatalResult(command, nullptr, "The connection could not leave pipeline mode.");
  }
}

// --- one message ---

// A SET or RESET changes how the server reads what follows it (standard_conforming_strings,
// search_path for later names), but the server parses a whole message before running any of
// it: such a statement may only end a batch that goes as one message.
bool MessageSender::Fits(size_t first, size_t last) const {
  const std::vector<ScriptCommand>& commands = plan_.Commands();
  size_t lastStatement = first;
  for (size_t i = first; i < last; ++i) {
    if (commands[i].kind == Kind::Statement) lastStatement = i;
  }
  for (size_t i = first; i < lastStatement; ++i) {
    if (commands[i].kind != Kind::Statement) continue;
    const std::string word = FirstWord(commands[i].text);
    if (word == "SET" || word == "RESET" || ContainsIgnoringCase(commands[i].text, "set_config")) return false;
  }
  return true;
}

// The cheapest way through a batch that does not fail: its statements as one simple-query
// message between a savepoint and its release, each answer matched to its statement in turn.
// Anything else — an error (the server parses the whole message first, so a syntax error
// anywhere stops all of it), answers that do not match our statements one for one — goes to
// the re-run rule. A Break() is kept as the pipeline's is.
size_t MessageSender::Send(size_t first, size_t last) {
  const std::vector<ScriptCommand>& commands = plan_.Commands();
  // A savepoint refused (an aborted transaction) is the pipeline's to list per statement.
  if (!plan_.OpenSavepoint(first)) return kNone;
  std::string text;
  std::optional<FirstAnswer> previous;
  for (size_t i = first; i < last; ++i) {
    if (commands[i].kind != Kind::Statement) continue;
    const FirstAnswer answer = FirstAnswerOf(commands[i].text);
    if (NeedsMarker(previous, answer)) {
      text += kMarker;
      text += ";\n";
    }
    previous = answer;
    text += commands[i].text;
    text += "\n;\n";  // on a line of its own: a statement may end in a -- comment
  }
  if (PQsendQuery(wire_.Conn(), text.c_str()) != 1) listing_.FatalResult(commands[first], nullptr);
  std::string().swap(text);

  const ListingMark mark = listing_.Mark();
  BatchPlan::Failed failed{first, nullptr, listing_.Lines().size(), false};
  bool matched = true;
  previous.reset();
  for (size_t i = first; i < last && matched; ++i) {
    const ScriptCommand& command = commands[i];
    if (command.kind != Kind::Statement) {
      listing_.List(command);
      continue;
    }
    const FirstAnswer answer = FirstAnswerOf(command.text);
    if (NeedsMarker(std::exchange(previous, answer), answer)) {
      // The marker's answer; the notices read with it are this statement's.
      ResultPtr marker = wire_.NextAnswer();
      if (!marker || PQresultStatus(marker.get()) != PGRES_TUPLES_OK) {
        matched = false;
        if (marker && !Succeeded(marker.get())) failed.result = std::move(marker);
        break;
      }
    }
    failed.at = i;
    failed.lines = listing_.Lines().size();
    listing_.Echo(command);
    listing_.CountCommand();
    const int noticesBefore = listing_.NoticeCount();
    ResultPtr result = wire_.NextAnswer();
    if (!result) {
      matched = false;
      break;
    }
    if (!Succeeded(result.get())) {
      failed.result = std::move(result);
      break;
    }
    // Notices read with this answer may be the next statement's when nothing of the next one
    // stands between them: said so, never found out by running anything again.
    if (listing_.NoticeCount() != noticesBefore) {
      size_t next = i + 1;
      while (next < last && commands[next].kind != Kind::Statement) ++next;
      const FirstAnswer nextAnswer = next < last ? FirstAnswerOf(commands[next].text) : FirstAnswer::Columns;
      if (nextAnswer == FirstAnswer::DataChange && !NeedsMarker(answer, nextAnswer)) {
        listing_.FlushNotices();
        listing_.Lines().push_back(kNoticePlaceUncertain);
      }
    }
    listing_.Success(command, result.get());
  }
  while (ResultPtr extra = wire_.NextAnswer()) {
    matched = false;
    if (!failed.result && !Succeeded(extra.get())) failed.result = std::move(extra);
  }
  if (!wire_.Connected()) listing_.FatalResult(commands[failed.at], failed.result.get());

  if (!failed.result && matched) {
    plan_.Hold(last - 1);
    plan_.Grow();
    return last;
  }
  // The message was parsed whole before any of it ran: a failure answering the first statement
  // may be a syntax error anywhere in it, unless no parser raises its kind. Answers matched one
  // for one up to a failure after a statement that ran: the failure is that statement's own.
  failed.own = failed.result && matched &&
               (failed.at > first || !MayComeFromParsing(failed.result.get()) || plan_.BreakUnclaimed());
  return plan_.RunAgain(first, last, std::move(failed), mark, true, true);
}

// --- pipelined ---

// The statements are sent ahead in pipeline mode inside one savepoint: SAVEPOINT, the
// statements, RELEASE, sync. A failure makes the server skip the rest up to the sync. A batch of
// one statement is the last word: its failure is listed and rolled back alone. A larger one goes
// to the re-run rule, so that the listing and the effects are those of running the statements
// one by one.
size_t PipelineSender::Send(size_t first, size_t last) {
  const std::vector<ScriptCommand>& commands = plan_.Commands();
  // COPY runs outside pipeline mode, where libpq can end the copy.
  const bool pipelined = !(last == first + 1 && FirstWord(commands[first].text) == "COPY");
  size_t statements = 0;
  for (size_t i = first; i < last; ++i) statements += commands[i].kind == Kind::Statement ? 1 : 0;
  const bool single = statements == 1;
  const bool keepSavepoint = single && KeepsSavepoint(FirstWord(commands[first].text));
  const bool check = single && !keepSavepoint && block_.ChecksDeferred();
  Pipeline pipeline(wire_.Conn());
  if (pipelined) {
    if (!pipeline.Enter()) listing_.FatalResult(commands[first], nullptr);
    bool sent = wire_.Send(kSavepoint);
    for (size_t i = first; i < last && sent; ++i) {
      if (commands[i].kind == Kind::Statement) sent = wire_.Send(SqlFor(commands[i], sql_));
    }
    for (const char* sql : kDeferredCheck) {
      if (check && sent) sent = wire_.Send(sql);
    }
    if (sent && !keepSavepoint) sent = wire_.Send(kRelease);
    if (!pipeline.Sync() || !sent) listing_.FatalResult(commands[first], nullptr);  // Sync lets Finish() read off
  }

  const ListingMark mark = listing_.Mark();
  auto next = [&](const char* sql) { return pipelined ? wire_.ReadQuery() : wire_.Exec(sql); };
  BatchPlan::Failed failed{first, nullptr, listing_.Lines().size(), false};
  bool savepointHeld = false;
  if (ResultPtr result = next(kSavepoint); !Succeeded(result.get())) {
    failed.result = std::move(result);
  } else {
    savepointHeld = true;
    for (size_t i = first; i < last; ++i) {
      const ScriptCommand& command = commands[i];
      if (command.kind != Kind::Statement) {
        listing_.List(command);
        continue;
      }
      failed.at = i;
      failed.lines = listing_.Lines().size();
      listing_.Echo(command);
      listing_.CountCommand();
      ResultPtr result = next(pipelined ? nullptr : SqlFor(command, sql_));
      if (!Succeeded(result.get())) {
        failed.result = std::move(result);
        failed.own = true;
        break;
      }
      for (const char* sql : kDeferredCheck) {
        if (!check || failed.result) break;
        if (ResultPtr checked = next(sql); !Succeeded(checked.get())) failed.result = std::move(checked);
      }
      if (failed.result) break;
      listing_.Success(command, result.get());
    }
    if (!failed.result && !keepSavepoint) {
      if (ResultPtr result = next(kRelease); !Succeeded(result.get())) {
        failed.result = std::move(result);
        if (single) {  // the statement fails after all
          listing_.Lines().resize(listing_.Lines().size() - 2);
          listing_.DropLastOutcome();
        }
      }
    }
  }

  if (failed.result || !savepointHeld) {
    const ScriptCommand& command = commands[failed.at];
    pipeline.Finish();
    if (!failed.result || !wire_.Connected()) listing_.FatalResult(command, failed.result.get());
    wire_.RequirePipelineOff(command, listing_);
    if (!single) {
      failed.own = failed.own || plan_.BreakUnclaimed();
      return plan_.RunAgain(first, last, std::move(failed), mark, savepointHeld, false);
    }
    listing_.Failure(command, failed.result.get());
    if (savepointHeld) {
      // Simple protocol: both in one round trip, RELEASE skipped when ROLLBACK TO fails.
      if (ResultPtr undo = wire_.Simple(kUndo); !Succeeded(undo.get())) {
        listing_.FatalResult(command, undo.get(), "The failed statement could not be rolled back.");
      }
    }
    plan_.Shrink();
    listing_.CallOnError();
    return failed.at + 1;
  }

  if (pipelined) {
    ResultPtr sync = wire_.NextAnswer();
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
      listing_.FatalResult(commands[last - 1], sync.get(), "The server's answers did not match the statements sent.");
    }
    pipeline.SyncReceived();
    pipeline.Finish();
    wire_.RequirePipelineOff(commands[last - 1], listing_);
  }
  plan_.Grow();
  return last;
}

}  // namespace platform::db::script
