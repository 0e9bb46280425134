#include <algorithm>

#include "platform/db_script_run.h"

namespace platform::db::script {

namespace {

// The script's own transaction block: a savepoint of its own inside the caller's transaction.
constexpr const char* kBlock = "SAVEPOINT tvx_block";
constexpr const char* kBlockRelease = "RELEASE SAVEPOINT tvx_block";
constexpr const char* kBlockUndo = "ROLLBACK TO SAVEPOINT tvx_block; RELEASE SAVEPOINT tvx_block";
// Checks the deferred constraints now, as a commit would, and puts their modes back (only a
// rolled-back subtransaction restores them; the checked events are checked again later).
constexpr const char* kDeferredCheckMessage =
    "SAVEPOINT tvx_check; SET CONSTRAINTS ALL IMMEDIATE; ROLLBACK TO SAVEPOINT tvx_check; RELEASE SAVEPOINT tvx_check";
// Whether the database has a constraint checked at commit to begin with.
constexpr const char* kAnyDeferred =
    "select exists (select from pg_catalog.pg_trigger t where t.tginitdeferred) as deferred";

}  // namespace

void BlockController::BeginIfIdle(const ScriptCommand& command) {
  try {
    beginIfIdle_();
  } catch (const Error& e) {
    listing_.FatalError(command, e);
  }
}

void BlockController::Prepare(const ScriptCommand& command) {
  BeginIfIdle(command);
  listing_.Echo(command);
  listing_.CountCommand();
}

void BlockController::FailAndUndo(const ScriptCommand& command, const PGresult* failure, const char* undo,
                                  const char* note) {
  if (!wire_.Connected()) listing_.FatalResult(command, failure);
  listing_.Failure(command, failure);
  listing_.SetCopyErrorLine(0);
  if (ResultPtr undone = wire_.Simple(undo); !Succeeded(undone.get())) listing_.FatalResult(command, undone.get(), note);
  listing_.CallOnError();
}

bool BlockController::Own(const ScriptCommand& command, const char* sql) {
  ResultPtr result = wire_.Simple(sql);
  if (Succeeded(result.get())) return true;
  if (!wire_.Connected()) listing_.FatalResult(command, result.get());
  listing_.Failure(command, result.get());
  listing_.CallOnError();
  return false;
}

// BEGIN opens the script's block: a savepoint inside the caller's transaction. Its modes are
// the server's to judge, as SET TRANSACTION inside the block: an isolation level cannot be
// set once the transaction has run a query, and the server says so.
void BlockController::Begin(const ScriptCommand& command, const std::string& modes) {
  Prepare(command);
  if (blockLine_ != 0) {
    listing_.Done(command, "BEGIN", "there is already a transaction in progress");
    return;
  }
  if (!Own(command, kBlock)) return;
  if (!modes.empty()) {
    const std::string set = "SET TRANSACTION " + modes;
    ResultPtr result = wire_.Simple(set.c_str());
    if (!Succeeded(result.get())) {
      FailAndUndo(command, result.get(), kBlockUndo, "The failed statement could not be rolled back.");
      return;
    }
  }
  blockLine_ = command.line;
  listing_.Done(command, "BEGIN");
}

namespace {

// COMMIT / ROLLBACK ... AND CHAIN (not AND NO CHAIN).
bool Chains(std::string_view text) {
  const std::vector<std::string> words = LeadingWords(text, 5);
  return words.size() >= 2 && words[words.size() - 2] == "AND" && words.back() == "CHAIN";
}

}  // namespace

// COMMIT releases the script's block and ROLLBACK undoes it; without one they do nothing, as
// in psql's autocommit. What is kept is committed by the caller, with the rest of its work.
void BlockController::Transaction(const ScriptCommand& command) {
  if (!listing_.ControlsOwnBlock()) {
    SessionTransaction(command);
    return;
  }
  Prepare(command);
  const bool commit = command.kind == Kind::Commit;
  const char* tag = commit ? "COMMIT" : "ROLLBACK";
  const bool chain = Chains(command.text);
  if (blockLine_ == 0) {
    if (chain) {
      listing_.Error(command, "25P01", std::string(tag) + " AND CHAIN can only be used in transaction blocks");
      return;
    }
    listing_.Done(command, tag, "there is no transaction in progress");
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
  listing_.Done(command, tag);
}

// COMMIT / ROLLBACK end the session's transaction; a block of the script goes with it.
void BlockController::SessionTransaction(const ScriptCommand& command) {
  listing_.Echo(command);
  listing_.CountCommand();
  try {
    if (command.kind == Kind::Commit) {
      listing_.DbSession().Commit();
    } else {
      listing_.DbSession().Rollback();
    }
  } catch (const Error& e) {
    blockLine_ = 0;
    listing_.FatalError(command, e);
  }
  blockLine_ = 0;
  listing_.Completed(command, command.kind == Kind::Commit ? "Commit complete." : "Rollback complete.");
}

// A block the script leaves open is rolled back, as psql's session loses it at its end; the
// script fails, since work it meant to keep is gone.
void BlockController::Unclosed(const std::vector<ScriptCommand>& commands) {
  const size_t begin = static_cast<size_t>(
      std::find_if(commands.begin(), commands.end(), [&](const ScriptCommand& c) { return c.line == blockLine_; }) -
      commands.begin());
  const ScriptCommand& command = commands[std::min(begin, commands.size() - 1)];
  blockLine_ = 0;
  if (ResultPtr undo = wire_.Simple(kBlockUndo); !Succeeded(undo.get())) {
    listing_.FatalResult(command, undo.get(), "The unclosed transaction block could not be rolled back.");
  }
  listing_.FailureAt(command, "the script ended inside the transaction block opened here: its work was rolled back");
}

void BlockController::LearnDeferred(const ScriptCommand& command) {
  deferredKnown_ = true;
  if (!listing_.ControlsOwnBlock()) return;
  BeginIfIdle(command);
  ResultPtr result = wire_.Simple(kAnyDeferred);
  if (!wire_.Connected()) listing_.FatalResult(command, result.get());
  // In a transaction the server aborted every statement fails alike; nothing to check then.
  deferred_ = PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
              std::string_view(PQgetvalue(result.get(), 0, 0)) == "t";
}

ResultPtr BlockController::CheckDeferredNow() { return wire_.Simple(kDeferredCheckMessage); }

}  // namespace platform::db::script
