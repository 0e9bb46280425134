#pragma once
// Console command mode: a process-wide registry of command classes, the command base
// class, the program's parameters, the console writer and the help command.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shared {

// --- program parameters (ParamStr(0) is the program path) ---
void SetProgramArgs(std::vector<std::string> args);
std::string ParamStr(int index);  // empty when absent
int ParamCount();                 // number of parameters after the program path

// --- console ---
// Lines go to out (std::cout by default); WaitForEnter reads one line from in (std::cin).
// Tests redirect both.
void SetConsoleStreams(std::ostream* out, std::istream* in);
void WriteConsoleLine(const std::string& text = {});
// Writes a multi-line text (CR LF, LF) line by line.
void WriteConsoleText(const std::string& text);
// Reads one line from the redirected input, or from standard input when it is a terminal: an
// input that no operator types into (a pipe, /dev/null, a file) is not waited for.
void WaitForEnter();
// "Для завершення натисніть [Enter]" and the wait, only where an operator can answer it.
void PromptForEnter();

// The program's version block; a program without one writes no banner.
struct TVersionBlock {
  std::string ProductName;
  std::string FileVersion;
  std::string CompanyName;
};
void SetVersionBlock(std::optional<TVersionBlock> block);
const std::optional<TVersionBlock>& GetVersionBlock();
void WriteVersionBanner();

// Set by a console update run for its duration; the patch window reads it to keep
// message boxes away from an unattended run.
extern bool ConsoleRunFlag;

// --- commands ---
class TCustomCMDCommand {
 public:
  virtual ~TCustomCMDCommand() = default;
  virtual void Execute() = 0;
  // Exit code of the process after this command; 0 unless the command failed.
  int ExitCode() const { return exitCode_; }

  // True when program parameter number begins with "/" or "-" and the rest equals name
  // exactly (case-sensitive, no trimming).
  static bool IsCommand(int number, const std::string& name);
  // Each descendant's PrintHelp first calls this one, which writes nothing.
  static void PrintHelp() {}

 protected:
  void SetExitCode(int code) { exitCode_ = code; }

 private:
  int exitCode_ = 0;
};

// A class reference: the class-level operations of one command class.
struct TCMDCommandClass {
  std::string (*GetName)();
  std::string (*GetDescription)();
  void (*PrintHelp)();
  std::unique_ptr<TCustomCMDCommand> (*Create)();
};

template <class T>
TCMDCommandClass CommandClassOf() {
  return TCMDCommandClass{&T::GetName, &T::GetDescription, &T::PrintHelp,
                          []() -> std::unique_ptr<TCustomCMDCommand> { return std::make_unique<T>(); }};
}

class TCMDCommandsList {
 public:
  // The registry is created by the first registration and always begins with help.
  static TCMDCommandsList& Instance();
  static bool Exists();
  // Frees the registry (program end; tests start afresh with it).
  static void FreeInstance();

  TCMDCommandsList();  // a second live registry is an internal consistency error
  ~TCMDCommandsList();
  TCMDCommandsList(const TCMDCommandsList&) = delete;
  TCMDCommandsList& operator=(const TCMDCommandsList&) = delete;

  void Add(const TCMDCommandClass& cls) { classes_.push_back(cls); }
  int Count() const { return static_cast<int>(classes_.size()); }
  const TCMDCommandClass& Item(int index) const { return classes_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<TCMDCommandClass> classes_;
};

void RegisterCommand(const TCMDCommandClass& cls);

// Runs the command named by parameter 1, if any: true when one ran; exitCode receives
// the command's exit code.
bool RunCommandLine(int* exitCode = nullptr);
// True when program parameter number is written as a command ("-word" or "/word") that the
// registry does not hold and that is none of otherWords (words the window start accepts).
bool IsUnknownCommand(int number, const std::vector<std::string>& otherWords = {});
// Says that the command is not supported and how to list the commands (help's own two lines).
void WriteUnknownCommand(const std::string& command);
// The first program parameter that a window start does not take; empty when it takes them all.
// A start takes one of firstWords as parameter 1 only, then toolkit options ("-word"); those of
// them in valueWords take a value, the next parameter or after "=" ("-style=fusion").
std::string RefusedWindowParameter(const std::vector<std::string>& firstWords, const std::vector<std::string>& toolkitWords,
                                   const std::vector<std::string>& valueWords);
// Says that the parameter is not taken and how a console command is written.
void WriteRefusedWindowParameter(const std::string& parameter);

// Creates the command at that registry index, writes the banner and an empty line, and
// executes it; the command object is freed even when Execute throws.
int RunCommand(int index);

class TCMDHelpCommand : public TCustomCMDCommand {
 public:
  static std::string GetName() { return "help"; }
  static std::string GetDescription() { return "інформація про режими роботи консольного режиму"; }
  static void PrintHelp();
  void Execute() override;
};

}  // namespace shared
