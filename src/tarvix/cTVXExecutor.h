#pragma once
// The executors that run one patch file each, chosen by the file's extension, and the shared
// script component through which all of them report: the error list (every failure of the
// run) and the run log (output and timing, handed over after each version directory).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform::db {
class Session;
class Script;
}  // namespace platform::db

namespace tarvix {

// The content of a file as the executor receives it: scripts get text, the others bytes.
enum class TStreamKind { Text, Memory };
struct TExecutorStream {
  TStreamKind kind = TStreamKind::Memory;
  std::string data;
};

struct TrExecutorParams {
  TExecutorStream* stream = nullptr;  // not owned
  std::string name;                   // the entry's full name, or the header of a text the engine runs
};

// One per process, kept until the program ends (or FreeInstance). Every executor reaches the
// main session through it.
class TcOraScript {
 public:
  static TcOraScript& Instance();
  // Null while no component exists.
  static TcOraScript* Existing();
  static void FreeInstance();

  // The session the script runner works on; must outlive the binding.
  void Bind(platform::db::Session& session);
  bool IsBound() const { return session_ != nullptr; }
  // Internal consistency error when not bound.
  platform::db::Session& Session();
  platform::db::Script& Runner();

  // A script run starts: its failures are listed under header.
  void BeginScript(const std::string& header) {
    errorHeader_ = header;
    reportedLines_ = 0;
  }

  void AddError(const std::string& text) { errors_.push_back(text); }
  const std::vector<std::string>& Errors() const { return errors_; }
  // Every entry followed by CR LF.
  std::string ErrorText() const;
  void ClearErrors() { errors_.clear(); }

  void AddLog(std::string text) { runLog_.push_back(std::move(text)); }
  const std::vector<std::string>& RunLog() const { return runLog_; }
  std::string RunLogText() const;
  void ClearRunLog() { runLog_.clear(); }

  ~TcOraScript();

 private:
  TcOraScript();
  platform::db::Session* session_ = nullptr;
  std::unique_ptr<platform::db::Script> runner_;
  std::vector<std::string> errors_;
  std::vector<std::string> runLog_;
  std::string errorHeader_;
  std::size_t reportedLines_ = 0;
};

// "Час виконання < 1 хвилини\r\n" below 59.616 seconds, else "Час виконання: H:MM:SS\r\n".
std::string ElapsedTimeText(std::chrono::duration<double> elapsed);

class TcBaseExecutor {
 public:
  TcBaseExecutor() = default;
  virtual ~TcBaseExecutor() = default;
  TcBaseExecutor(const TcBaseExecutor&) = delete;
  TcBaseExecutor& operator=(const TcBaseExecutor&) = delete;

  // The base answers false after the header.
  virtual bool Execute(const TrExecutorParams& params);
  // Breaks any running statement, rolls back and adds message to the error list.
  virtual void Rollback(const std::string& message);
  // Commits and adds "Модифікація успішно виконана" to the run log.
  virtual void Commit();

  // The banner naming the file; a script's text goes to the script runner, not here.
  const std::vector<std::string>& ScriptLines() const { return scriptLines_; }

 protected:
  // Keeps the arguments and starts the script lines with the banner naming them.
  void Header(const TrExecutorParams& params);
  TcOraScript& Component() { return TcOraScript::Instance(); }

  TrExecutorParams params_;
  std::vector<std::string> scriptLines_;
  std::chrono::steady_clock::time_point startTime_{};
  std::chrono::steady_clock::time_point endTime_{};
};

// SQL scripts and PL blocks: the text runs through the script runner; every failing statement
// adds the output so far to the error list, and the run carries on.
class TcScriptExecutor : public TcBaseExecutor {
 public:
  bool Execute(const TrExecutorParams& params) override;
};

// Update libraries: shared objects exporting
//   extern "C" unsigned char IsUpdateComplete(const char* user, const char* password,
//                                            const char* database);
// that perform their update on a connection of their own and answer non-zero on success.
class TcDllExecutor : public TcBaseExecutor {
 public:
  TcDllExecutor();
  ~TcDllExecutor() override;
  bool Execute(const TrExecutorParams& params) override;
  const std::string& TempFolder() const { return tempFolder_; }
  // Where the last library was written.
  const std::string& LibraryPath() const { return libraryPath_; }

 private:
  bool RunLibrary(const std::string& path);
  std::string tempFolder_;
  std::string libraryPath_;
  int libraries_ = 0;
};

// Blob files: a ZIP with an XML description of target rows and columns and one ".vbv" entry
// per target; each target is written with one update whose key values and content are bound.
class TcBlobExecutor : public TcBaseExecutor {
 public:
  bool Execute(const TrExecutorParams& params) override;
};

// Report bundles: handed to the report import.
class TcRbzExecutor : public TcBaseExecutor {
 public:
  bool Execute(const TrExecutorParams& params) override;
};

}  // namespace tarvix
