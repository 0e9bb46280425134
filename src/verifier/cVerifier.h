#pragma once
// The check runner of the verification library: loads the check rows carried by the library's
// own file, opens a session of its own with the caller's logon values and runs the rows that
// belong to the installed program version.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "verifier/Verifier.h"
#include "verifier/cCheckRows.h"

namespace platform::db {
class Session;
class Query;
}  // namespace platform::db

namespace verifier {

// A check that neither passed nor explained its failure: the update must not go on.
class TCheckRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called with the explanation of each failed check (never empty).
using TCheckResultEvent = std::function<void(const std::string&)>;

class TcVerifier {
 public:
  TcVerifier();
  // Ends the own connection (rolling back: the checks never commit).
  ~TcVerifier();
  TcVerifier(const TcVerifier&) = delete;
  TcVerifier& operator=(const TcVerifier&) = delete;

  // Copies the three logon values into the own session (created on first use); null does nothing.
  void SetSession(const TVerifierSession* session);
  void SetOnCheckResult(TCheckResultEvent handler);

  // Loads the check rows from the library's payloads, then connects the own session and prepares
  // the check statement. Throws with the text the operator is shown: a missing payload or a file
  // that cannot be written, rows that cannot be loaded, no session, a refused logon. The
  // extracted files are deleted again whether the rows loaded or not.
  void PrepareChecks();
  // Runs the checks of the installed version in row order. Without a recorded version the
  // operator is warned and nothing runs. A database error ends the run and propagates.
  void RunChecks();
  // RunChecks in parts, for a caller that runs the checks off its window's thread: the warning
  // (a dialog) and the checks of a recorded version, which show nothing themselves.
  static void WarnNoVersion();
  void RunChecksOf(int version);
  // The installed version with its dots removed (1.0.9.3 gives 1093), -1 when not recorded.
  int GetProgramVersion();
  // Runs one check statement: its first row's columns result (0 = passed) and res_data (the
  // explanation). A failing result with an explanation goes to the handler; anything else (no
  // row, no result or a null one, a result that is no integer, a failing one without an
  // explanation) throws TCheckRefused naming the check by id and what it returned.
  void RunCheck(const std::string& sql, const std::string& id);
  // Writes the payload named like fileName without its extension (case-insensitive) into the
  // library's folder as fileName, replacing it. Answers the full path, or empty when the file
  // is not there afterwards. A missing payload or an unwritable folder throws.
  std::string ExtractResource(const std::string& fileName);

  const TCheckRows& CheckRows() const { return checkRows_; }

  // From any thread: cancels the statement of the RunChecks() in progress, whichever runner
  // runs it, and keeps that run from starting another check; it then throws.
  static void CancelRunning();

 private:
  // Declared first so that it outlives the statement bound to it.
  std::unique_ptr<platform::db::Session> session_;
  std::unique_ptr<platform::db::Query> checkStatement_;
  TCheckRows checkRows_;
  TCheckResultEvent onCheckResult_;
};

// The file this code was loaded from: the library when it runs inside it, else the program.
std::string OwnModulePath();

}  // namespace verifier
