#pragma once
// The script runner: a multi-statement text of SQL statements and blocks, run on a session in
// the style of SQL*Plus.
//
// Splitting, as psql splits: statements end with ';' outside quotes, comments and parentheses,
// and outside the BEGIN ... END body of CREATE [OR REPLACE] FUNCTION / PROCEDURE (BEGIN ATOMIC;
// CASE ... END nests inside it). A line holding only '/' (blanks around it allowed) ends the
// statement in progress and does nothing when none is pending. Quoting that hides terminators:
// '...', E'...', "...", $tag$...$tag$, -- and /* */ comments (nested). E'...' takes backslash
// escapes; a plain '...' takes them while the script has standard_conforming_strings off (SET
// [SESSION | LOCAL] standard_conforming_strings, set_config('standard_conforming_strings', ...)
// with constants, RESET, a ROLLBACK of the script's own block
// undoing what it set; on at the start). Line ends may be LF, CR LF or a lone CR; they split
// and number lines alike, while statement texts and COPY data keep the bytes written (a CR
// inside a literal is data); the listing shows lines without a CR. A leading UTF-8 byte order mark is skipped.
// Comments and blanks between statements are dropped, so a statement starts at its first word.
// A text ending without a terminator still runs its last statement (an open parenthesis or
// BEGIN body included, as psql sends what is left at the end of a file). Blank lines inside a
// statement stay part of it. A comment, quote, quoted identifier or dollar-quoted body still
// open at the end of the text would hide the rest of the script: it becomes an Unterminated
// command, which fails without being sent.
// COPY ... FROM STDIN takes the lines after its terminator's line as its data, up to a line
// holding exactly "\." or the end of the text: they are never read as SQL. A NUL byte ends the
// list with an Invalid command: nothing from its line on is sent.
//
// A backslash outside quotes and comments starts a psql command, which takes the rest of its
// line. pg_dump's \restrict KEY and \unrestrict KEY, on a line of their own, only fence psql's own
// commands in between: they are Ignored. Any other is a PsqlCommand, together with the statement
// it stood in, if any: it fails without being sent, and the script goes on after its line.
//
// Tool commands are lines whose first word starts a command (nothing pending, only blanks
// before it on the line); they take the whole line and are never sent to the server:
//   PROMPT text                    echoes text;
//   REM / REMARK, SPOOL, WHENEVER,
//   EXIT, QUIT                     ignored (listed only; the script goes on after EXIT);
//   SET / SHOW                     ignored when the next word names a SQL*Plus setting (or its
//                                  abbreviation) not followed by '=' or TO: "SET DEFINE OFF",
//                                  "set serveroutput on size 100000;", "SHOW ERRORS". Any other
//                                  SET or SHOW is PostgreSQL's, on one line or over several:
//                                  "SET search_path = app;", "SET TIME ZONE 'UTC';", "SHOW ALL;".
// BEGIN [WORK | TRANSACTION] and START TRANSACTION, with transaction modes only, are Begin
// commands; COMMIT / END / ROLLBACK / ABORT, with WORK or TRANSACTION and AND [NO] CHAIN, are
// Commit / Rollback; "ROLLBACK TO [SAVEPOINT] x", a BEGIN that opens a PL block and anything
// else are ordinary statements.
//
// Running: as psql runs a file in autocommit with ON_ERROR_ROLLBACK, inside the caller's
// transaction, which the script never commits or ends (TransactionControl::OwnBlock; see
// SetTransactionControl for callers whose scripts commit the session). Each statement acts as if in its own
// savepoint: a failing one is rolled back alone, listed, and the next one runs. The script's
// own BEGIN / START TRANSACTION [modes] opens a block (SAVEPOINT tvx_block; the modes go as SET
// TRANSACTION, for the server to refuse an isolation level once the transaction has run a
// query); COMMIT / END releases it and ROLLBACK / ABORT undoes it (AND CHAIN opens the next).
// Without a block they list psql's warning and do nothing; BEGIN inside one likewise, and SET
// LOCAL, SET CONSTRAINTS and SET TRANSACTION outside one (psql's own transaction would end with
// them). A block left open at the end is rolled back and fails the script. Under OwnBlock,
// constraints checked at commit are checked where psql commits: once the database has one (or a
// statement names DEFERRED), each statement outside the block runs alone and is checked after
// it, the check's failure being the statement's; inside the block they are checked at its
// COMMIT, whose failure rolls the block back. Statements that cannot run inside a
// transaction block (VACUUM, CREATE DATABASE, ...) fail with the server's message.
// Statements go with their ';' (as psql sends them), in batches of up to kBatchStatements or
// 1 MiB inside one savepoint: as one message when they may, else pipelined. A statement runs
// once in a batch that goes through; notices are placed under their statement from the order of
// the answers (a "select" before a statement that may notice before its first answer marks
// where the previous one's end; an uncertain place is said so). A batch that fails is rolled back
// to its savepoint, its listing dropped, and the statements before the failing one run again as
// a batch; the failing one is listed with its first error and never sent again (a cancel, a
// deadlock or a lock timeout need not recur). What a rollback does not undo is then done twice, which only a
// caller that rolls back after a failure may accept; so PREPARE, DEALLOCATE, FETCH, MOVE,
// CLOSE, SAVEPOINT, RELEASE, ROLLBACK TO, COPY, DISCARD and statements naming advisory locks or dblink
// run alone. SET client_encoding / SET NAMES / set_config('client_encoding', ...) and PREPARE
// TRANSACTION fail without being sent. COPY ... FROM STDIN loads its CopyIn data; one given as a
// plain statement fails (no data); the rows of COPY TO STDOUT are dropped. Nothing is ever read
// from a terminal, and there is no substitution-variable prompting.
//
// Threads: as the session's. Session::Break() cancels the statement running, which fails with
// SQLSTATE 57014, and stops the script: no later command runs, Execute() returns false and
// Cancelled() answers true. The transaction is left open for the caller's Rollback().

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db_session.h"

namespace platform::db {

namespace script {
class Listing;
}

struct ScriptCommand {
  enum class Kind {
    Statement,     // sent to the server
    Begin,         // BEGIN / START TRANSACTION [options]: opens the script's own block
    Commit,        // COMMIT / END [...]: closes the script's block
    Rollback,      // ROLLBACK / ABORT [...] (not ROLLBACK TO): undoes the script's block
    CopyIn,        // COPY ... FROM STDIN with its data lines from the script in `data`
    Prompt,        // echoes `text` to the output
    Ignored,       // REM, SET and the like; listed in the output, nothing runs
    Unterminated,  // the rest of the text, left open by a quote or comment; fails, nothing runs
    Invalid,       // the rest of the text from a byte no server takes (NUL); fails, nothing runs
    PsqlCommand    // a psql backslash command (with the statement it stood in); fails, not sent
  };
  Kind kind = Kind::Statement;
  // The statement without its terminator, trimmed, comments inside kept; the PROMPT text;
  // the whole line of an ignored tool command; for Unterminated, the statement left pending
  // (if any) up to the end of the line where the open construct starts.
  std::string text;
  // 1-based line of the script where the command's first word stands; for Unterminated, the
  // line where the open construct starts; for Invalid, the line of the NUL byte.
  int line = 0;
  // Unterminated / Invalid / PsqlCommand only: what is wrong, in the server's words
  // ("unterminated /* comment").
  std::string error;
  // The terminator the statement ended with: ';' (sent with the statement, as psql sends it),
  // '/' for a slash line, 0 at the end of the text.
  char terminator = 0;
  // PsqlCommand: the command as written, from its backslash to the end of its line.
  // CopyIn: the data lines up to the "\." line (not included), each ending with '\n'.
  // When the server refuses the COPY before it reads data, psql reads these lines as SQL (see
  // SplitRefusedCopy).
  std::string data;
  // CopyIn split by SplitScriptInPlace: the data lines where they stand in the text, instead of
  // `data`.
  std::string_view dataInText = {};
  // The data lines of a CopyIn, wherever they are held.
  std::string_view Data() const { return dataInText.data() != nullptr ? dataInText : std::string_view(data); }
  // The line where the statement ends, which psql names in its error messages: its
  // terminator's, or the last line of the text when the text ends it; for other kinds, `line`. A CopyIn's data
  // starts on the line after it.
  int endLine = 0;
};

// Pure splitting; never throws. Unbalanced quotes and comments end the list with one
// Unterminated command.
std::vector<ScriptCommand> SplitScript(std::string_view text);
// As SplitScript, but COPY data in a text without CR is left where it stands (dataInText): the
// text must outlive the commands. A dump's bulk is then not held twice.
std::vector<ScriptCommand> SplitScriptInPlace(std::string_view text);

// The commands psql runs when the server refuses a CopyIn before reading its data: the data
// lines read as SQL, with the lines of the script. psql then reads the "\." line as a command
// of its own, which it does not know ("invalid command \.", line endLine of the COPY + the
// number of data lines + 1), unless a COPY among these commands took it as the end of its data.
std::vector<ScriptCommand> SplitRefusedCopy(const ScriptCommand& copy);

// The PsqlCommand commands of a text, as SplitScript finds them, without keeping the statements:
// a package is checked for them before it runs.
std::vector<ScriptCommand> FindPsqlCommands(std::string_view text);

// The name of a psql backslash command as written after its backslash ("copy" for "\copy t from ..").
std::string PsqlCommandName(std::string_view text);

// First word of a statement after blanks and comments, upper case ("" when it starts otherwise).
std::string FirstWord(std::string_view statement);

// What became of one command of the last Execute(), in script order.
struct ScriptOutcome {
  ScriptCommand::Kind kind = ScriptCommand::Kind::Statement;
  int line = 0;
  bool failed = false;
  std::string tag;       // the server's command tag ("INSERT 0 1"); empty for other kinds
  std::string sqlState;  // of a failure; empty when the error did not come from the server
  std::string message;   // primary message of a failure
};

class Script {
 public:
  explicit Script(Session& session);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Statements per batch when no failure came lately.
  static constexpr size_t kBatchStatements = 200;

  void SetText(std::string text) { text_ = std::move(text); }

  // What a script's COMMIT / ROLLBACK act on. OwnBlock (the patch program's directories): the
  // script's own block, as described above; the caller's transaction is never ended. Session:
  // COMMIT / END commit the session and ROLLBACK / ABORT roll it back ("Commit complete." /
  // "Rollback complete."), for callers whose scripts commit section by section.
  enum class TransactionControl { Session, OwnBlock };
  void SetTransactionControl(TransactionControl control) { control_ = control; }

  // A statement longer than this is listed by its first kEchoLimit bytes and a line
  // "... (N more bytes of this statement not listed)".
  static constexpr std::size_t kEchoLimit = 1 << 20;
  const std::string& Text() const { return text_; }

  // Called after each failing command that the script carries on after (or stops after, for
  // a Break, or ends with, for an Unterminated one), once its error lines are in the output.
  // Failures that throw do not call it.
  void SetOnError(std::function<void(Script&)> handler) { onError_ = std::move(handler); }

  // Clears the output and runs every command in order. Answers true when no command failed
  // and no Break stopped the script. Throws Error, after writing what happened to the output,
  // when the connection is lost (or was never there), when a failed statement cannot be
  // rolled back to its savepoint, and, under TransactionControl::Session, when
  // Session::Commit() or Rollback() fails (a COMMIT of a transaction the server aborted, a
  // deferred constraint); statement errors never throw.
  bool Execute();
  // Runs text as Execute() runs Text(), without keeping it (Text() is empty afterwards): a large
  // file is held once while it runs, as its commands, or, when it carries COPY data, as the text
  // the data stays in.
  bool ExecuteText(std::string text);
  // Runs commands already split (by SplitScript or otherwise) as Execute() runs Text()'s.
  bool ExecuteCommands(std::vector<ScriptCommand> commands);

  // The listing of the last Execute(). Per statement, BEGIN, COMMIT or ROLLBACK: its text as
  // written (each line; without the terminator), the server's notices while it ran ("NOTICE:
  // text", "WARNING: text"), one outcome line — the command tag ("CREATE TABLE", "INSERT 0 1",
  // "DO", "BEGIN", "COMMIT"), or "Error at line N: SQLSTATE: message", N being the line the
  // statement ends on as psql gives it, followed by the server's "DETAIL: ", "HINT: " and
  // "CONTEXT: " lines — and an empty line. An Unterminated
  // command lists its text, "Error at line N: unterminated ..." and "DETAIL: The rest of the
  // script was not run.". A PROMPT adds its
  // text, an ignored tool command its line. Rows of queries are not listed. A lost connection
  // adds "The connection to the database was lost." after its error line; a Break, a last line
  // "Cancelled: N command(s) not run.".
  const std::vector<std::string>& Output() const { return output_; }
  // The output lines joined with "\r\n".
  std::string OutputText() const;
  // Appends OutputText() to `into` and empties the output on the way: a large listing is not
  // held twice.
  void MoveOutputTextTo(std::string& into);
  // One entry per command the last Execute() reached, tool commands included.
  const std::vector<ScriptOutcome>& Outcomes() const { return outcomes_; }
  int ErrorCount() const { return errorCount_; }
  // Commands sent to the session (statements, COMMIT, ROLLBACK), failed ones included.
  int CommandCount() const { return commandCount_; }
  // A Break() stopped the last Execute() before its end.
  bool Cancelled() const { return cancelled_; }

 private:
  class Run;  // the state of one Execute()
  friend class script::Listing;  // what one Execute() writes to the output
  bool RunCommands(std::vector<ScriptCommand>& commands);

  Session& session_;
  std::string text_;
  std::function<void(Script&)> onError_;
  std::vector<std::string> output_;
  std::vector<ScriptOutcome> outcomes_;
  int errorCount_ = 0;
  int commandCount_ = 0;
  bool cancelled_ = false;
  TransactionControl control_ = TransactionControl::Session;
  int noticeCount_ = 0;                // notices received by the running Execute()
  std::vector<std::string> notices_;  // notices not yet listed under their command
};

}  // namespace platform::db
