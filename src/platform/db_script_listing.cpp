/*
 * Writes the script's listing: every method appends lines to the script's output and, for a listed
 * result, pushes a ScriptOutcome, counting errors and calling the script's error callback where a
 * failure is recorded. Notices gathered while a statement ran are flushed just before its result,
 * so they sit under the command listed last. Mark and DropSince cut output, outcomes and the
 * command count back to a saved point, so a batch that runs again is listed once. The fatal paths
 * list the error, add a line when the connection is gone, then throw.
 */
#include <algorithm>
#include <iterator>

#include "platform/db_script_run.h"

namespace platform::db::script {

// A null result or an absent field both give "", so callers test only for emptiness.
std::string Field(const PGresult* result, int code) {
  const char* value = result ? PQresultErrorField(result, code) : nullptr;
  return value ? value : "";
}

// A trailing '\n' adds no empty last line, and an empty value still gives one line, the label
// alone; "a\nb\n" with label "X: " gives "X: a" and "b".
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

// Each field is labelled with one space; context is optional, since some callers list it elsewhere
// or not at all.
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

namespace {

std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A message as libpq renders it ("ERROR:  text\nDETAIL:  more") in the listing's form;
// answers its first line.
std::string AppendRenderedMessage(std::vector<std::string>& out, const std::string& head, std::string message) {
  // Only the first matching severity is stripped, and only at the very start of the message.
  for (const char* severity : {"ERROR:  ", "FATAL:  ", "PANIC:  "}) {
    if (message.rfind(severity, 0) == 0) {
      message.erase(0, std::char_traits<char>::length(severity));
      break;
    }
  }
  // Taken after the severity is stripped, so the outcome's reason starts with the message itself.
  std::string primary = message.substr(0, message.find('\n'));
  std::vector<std::string> lines;
  AppendLines(lines, head, message);
  for (std::string& line : lines) {
    // libpq's labels carry two spaces; the second is erased, so "DETAIL:  more" becomes "DETAIL:
    // more", matching AppendDiagnostics.
    for (const char* label : {"DETAIL:  ", "HINT:  ", "CONTEXT:  "}) {
      if (line.rfind(label, 0) == 0) line.erase(std::char_traits<char>::length(label) - 1, 1);
    }
    out.push_back(std::move(line));
  }
  return primary;
}

}  // namespace

ListingMark Listing::Mark() const {
  return {out_.size(), script_.outcomes_.size(), script_.commandCount_};
}

// Notices still pending belong to the dropped batch, so they are discarded rather than flushed.
void Listing::DropSince(const ListingMark& mark) {
  out_.resize(mark.lines);
  script_.notices_.clear();
  script_.outcomes_.resize(mark.outcomes);
  script_.commandCount_ = mark.commands;
}

void Listing::FlushNotices() {
  if (script_.notices_.empty()) return;
  out_.insert(out_.end(), std::make_move_iterator(script_.notices_.begin()),
              std::make_move_iterator(script_.notices_.end()));
  script_.notices_.clear();
}

void Listing::CallOnError() {
  if (script_.onError_) script_.onError_(script_);
}

// The whole text in the listing would only copy it again into the run log and the error archive.
void Listing::Echo(const ScriptCommand& command) {
  // A CRLF becomes LF and a lone CR becomes LF, so "a\r\nb\rc" is listed as "a\nb\nc"; the copy
  // has no '\r', so the recursion goes one level deep.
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
  // The byte just past the cut is tested: while it is a UTF-8 continuation byte, the cut is moved
  // back. With a limit of 10 and a two-byte character at bytes 9 and 10, ten bytes become nine and
  // the count reports the rest.
  while (!shown.empty() && (static_cast<unsigned char>(command.text[shown.size()]) & 0xC0) == 0x80) {
    shown.remove_suffix(1);  // not inside a UTF-8 character
  }
  AppendLines(out_, "", shown);
  out_.push_back("... (" + std::to_string(command.text.size() - shown.size()) +
                 " more bytes of this statement not listed)");
}

void Listing::List(const ScriptCommand& command) {
  out_.push_back(command.text);
  // The text goes in as one entry, not split into lines, and its outcome carries no tag.
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, {}, {}, {}});
}

void Listing::Success(const ScriptCommand& command, const PGresult* result) {
  FlushNotices();
  // PQcmdStatus takes a non-const pointer; an empty tag is listed as "OK" while the outcome keeps
  // it empty.
  std::string tag = PQcmdStatus(const_cast<PGresult*>(result));
  out_.push_back(tag.empty() ? "OK" : tag);
  out_.emplace_back();
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, std::move(tag), {}, {}});
}

void Listing::Done(const ScriptCommand& command, const char* tag, const char* warning) {
  FlushNotices();
  if (warning) out_.push_back(std::string("WARNING: ") + warning);
  out_.push_back(tag);
  out_.emplace_back();
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, tag, {}, {}});
}

void Listing::Completed(const ScriptCommand& command, const char* line) {
  FlushNotices();
  out_.push_back(line);
  out_.emplace_back();
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, false, {}, {}, {}});
}

void Listing::Error(const ScriptCommand& command, const std::string& sqlState, const std::string& reason,
                            const char* detail) {
  AppendLines(out_, ErrorHead(command, sqlState), reason);
  if (detail) out_.push_back(detail);
  out_.emplace_back();
  ++script_.errorCount_;
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, sqlState, reason});
  CallOnError();
}

void Listing::FailureAt(const ScriptCommand& command, const std::string& reason) {
  out_.push_back("Error at line " + std::to_string(command.line) + ": " + reason);
  out_.emplace_back();
  ++script_.errorCount_;
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, {}, reason});
  CallOnError();
}

int Listing::ErrorLine(const ScriptCommand& command) {
  // An Unterminated or Invalid command names where its trouble starts.
  if (command.kind == ScriptCommand::Kind::Unterminated || command.kind == ScriptCommand::Kind::Invalid) {
    return command.line;
  }
  if (command.endLine > 0) return command.endLine;  // the splitter knows where the terminator stood
  return command.line + static_cast<int>(std::count(command.text.begin(), command.text.end(), '\n'));
}

std::string Listing::ErrorHead(const ScriptCommand& command, const std::string& sqlState) const {
  // While a failing COPY is listed, its data's last line replaces the statement's.
  return "Error at line " + std::to_string(copyErrorLine_ != 0 ? copyErrorLine_ : ErrorLine(command)) + ": " +
         (sqlState.empty() ? "" : sqlState + ": ");
}

// Error lines of a failed statement and its outcome; leaves out the closing empty line.
std::pair<std::string, std::string> Listing::ErrorLines(const ScriptCommand& command, const PGresult* result) {
  // The message falls back from the primary field to the result's whole message, then the
  // connection's, then fixed text, so the error line is never bare. The error callback is left to
  // callers.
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

void Listing::Failure(const ScriptCommand& command, const PGresult* result) {
  ErrorLines(command, result);
  out_.emplace_back();
}

// The thrown error carries the same message and SQLSTATE that were listed.
void Listing::FatalResult(const ScriptCommand& command, const PGresult* result, const std::string& note) {
  auto [sqlState, message] = ErrorLines(command, result);
  FinishFatal(note);
  throw db::Error(message, sqlState);
}

void Listing::FatalError(const ScriptCommand& command, const db::Error& error) {
  FlushNotices();
  std::string primary = AppendRenderedMessage(out_, ErrorHead(command, error.SqlState()), error.what());
  ++script_.errorCount_;
  script_.outcomes_.push_back(ScriptOutcome{command.kind, command.line, true, {}, error.SqlState(), primary});
  FinishFatal({});
  throw error;
}

// A connection no longer OK is noted before the caller's note; the empty line closes the entry.
void Listing::FinishFatal(const std::string& note) {
  if (PQstatus(conn_) != CONNECTION_OK) out_.push_back("The connection to the database was lost.");
  if (!note.empty()) out_.push_back(note);
  out_.emplace_back();
}

}  // namespace platform::db::script
