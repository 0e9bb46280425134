/*
 * Keeps the program's parameters, console streams, version block and the single command registry
 * as file-level state, and routes a console start through them. RunCommandLine matches parameter 1
 * against each registered class name, and RunCommand creates that command, writes the banner and
 * runs it. The help command reads the same registry to list or describe commands. IsUnknownCommand
 * and RefusedWindowParameter let a window start decide whether the parameters are its own before
 * anything runs. SetProgramArgs must come before any ParamStr use, and the registry comes into
 * being on first use with help as its first entry.
 */
#include "shared/cCMDCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/encoding.h"
#include "shared/uAssert.h"

namespace shared {
namespace {

// Held as a function-local static, so it is constructed on first call whatever order the
// translation units' static initializers run in.
std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

// Null means std::cout and std::cin respectively; SetConsoleStreams replaces both together.
std::ostream* g_out = nullptr;
std::istream* g_in = nullptr;
std::optional<TVersionBlock> g_versionBlock;
// The one live TCMDCommandsList: its constructor sets this pointer and its destructor clears it.
TCMDCommandsList* g_registry = nullptr;

std::string ProgramFileName() { return std::filesystem::path(ParamStr(0)).filename().string(); }

// "%s -%s [-Params]" with the program's file name and a key word, upper-cased by the ASCII rule.
std::string UsageLine(const std::string& keyword) {
  // Example: program path /opt/x/patch and keyword plan give "PATCH -PLAN [-PARAMS]", because the
  // whole line is upper-cased, the literal part included.
  return platform::encoding::UpperAscii(ProgramFileName() + " -" + keyword + " [-Params]");
}

}  // namespace

bool ConsoleRunFlag = false;

void SetProgramArgs(std::vector<std::string> args) { Args() = std::move(args); }

std::string ParamStr(int index) {
  // A negative or out-of-range index answers an empty string instead of throwing, so callers probe
  // ParamStr(2) without checking ParamCount first.
  if (index < 0 || static_cast<std::size_t>(index) >= Args().size()) return {};
  return Args()[static_cast<std::size_t>(index)];
}

// Index 0 is the program path, so {path, -plan, x} gives 2, and an empty list gives 0 rather than
// -1.
int ParamCount() { return Args().empty() ? 0 : static_cast<int>(Args().size()) - 1; }

void SetConsoleStreams(std::ostream* out, std::istream* in) {
  g_out = out;
  g_in = in;
}

void WriteConsoleLine(const std::string& text) {
  std::ostream& out = g_out ? *g_out : std::cout;
  // Flushed after every line so that a prompt is visible before WaitForEnter blocks on input.
  out << platform::encoding::ToConsole(text) << '\n';
  out.flush();
}

void WriteConsoleText(const std::string& text) {
  std::size_t start = 0;
  // Splits on LF and drops one trailing CR per line, so "a\r\nb\n" writes "a" and "b" with no
  // extra empty line at the end, "a\n\nb" keeps its empty middle line, and an empty text writes
  // nothing.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    WriteConsoleLine(line);
    start = end + 1;
  }
}

namespace {
// A redirected input is always read; otherwise only a terminal on standard input is waited for, so
// a pipe or /dev/null never blocks the run.
bool AwaitsEnter() { return g_in != nullptr || ::isatty(STDIN_FILENO) == 1; }
}  // namespace

void WaitForEnter() {
  if (!AwaitsEnter()) return;
  std::istream& in = g_in ? *g_in : std::cin;
  std::string line;
  std::getline(in, line);
}

void PromptForEnter() {
  if (!AwaitsEnter()) return;
  WriteConsoleLine("Для завершення натисніть [Enter]");
  WaitForEnter();
}

void SetVersionBlock(std::optional<TVersionBlock> block) { g_versionBlock = std::move(block); }
const std::optional<TVersionBlock>& GetVersionBlock() { return g_versionBlock; }

void WriteVersionBanner() {
  if (!g_versionBlock) return;
  // Example: ProductName "Patch" and FileVersion "1.2" give "Patch [Версія 1.2]", followed by the
  // company name on a line of its own.
  WriteConsoleLine(g_versionBlock->ProductName + " [Версія " + g_versionBlock->FileVersion + "]");
  WriteConsoleLine(g_versionBlock->CompanyName);
}

bool TCustomCMDCommand::IsCommand(int number, const std::string& name) {
  const std::string p = ParamStr(number);
  // An empty parameter, or one without a leading "/" or "-", never matches. Otherwise the rest is
  // compared with name after ASCII lower-casing both, so -PLAN, /plan and -Plan all match "plan".
  if (p.empty() || (p[0] != '/' && p[0] != '-')) return false;
  // Help prints the commands in capitals: they are taken as printed.
  return platform::encoding::LowerAscii(std::string_view(p).substr(1)) == platform::encoding::LowerAscii(name);
}

TCMDCommandsList::TCMDCommandsList() {
  // A second construction while one registry is alive fails the assertion; g_registry is set only
  // after the check passes.
  Assert(g_registry == nullptr, "Single using only");
  g_registry = this;
  // Help is added by the constructor, so it is item 0 and is tried before any registered command.
  Add(CommandClassOf<TCMDHelpCommand>());
}

TCMDCommandsList::~TCMDCommandsList() {
  // Cleared only when it points here; after FreeInstance, the next Instance call builds a fresh
  // registry that again begins with help.
  if (g_registry == this) g_registry = nullptr;
}

TCMDCommandsList& TCMDCommandsList::Instance() {
  // The constructor stores itself in g_registry, which owns the object until FreeInstance deletes
  // it.
  if (!g_registry) new TCMDCommandsList();  // registers itself in g_registry
  return *g_registry;
}

bool TCMDCommandsList::Exists() { return g_registry != nullptr; }

// Deleting a null pointer does nothing, so calling this when no registry exists has no effect.
void TCMDCommandsList::FreeInstance() { delete g_registry; }

void RegisterCommand(const TCMDCommandClass& cls) { TCMDCommandsList::Instance().Add(cls); }

bool RunCommandLine(int* exitCode) {
  auto& registry = TCMDCommandsList::Instance();
  // The first match in registration order wins, so with duplicate names the earlier class runs.
  for (int i = 0; i < registry.Count(); ++i) {
    if (TCustomCMDCommand::IsCommand(1, registry.Item(i).GetName())) {
      const int code = RunCommand(i);
      // exitCode may be null; the return value still tells whether a command ran.
      if (exitCode) *exitCode = code;
      return true;
    }
  }
  return false;
}

bool IsUnknownCommand(int number, const std::vector<std::string>& otherWords) {
  const std::string p = ParamStr(number);
  // Needs at least the sign and one character, so a bare "-" or "/" is not treated as a command
  // word.
  if (p.size() < 2 || (p[0] != '/' && p[0] != '-')) return false;
  const auto& registry = TCMDCommandsList::Instance();
  for (int i = 0; i < registry.Count(); ++i) {
    if (TCustomCMDCommand::IsCommand(number, registry.Item(i).GetName())) return false;
  }
  // Words the window start accepts are not unknown either. Example: with registry {help, plan} and
  // otherWords {style}, "-style" answers false and "-exec" answers true.
  return std::none_of(otherWords.begin(), otherWords.end(),
                      [number](const std::string& word) { return TCustomCMDCommand::IsCommand(number, word); });
}

void WriteUnknownCommand(const std::string& command) {
  WriteConsoleLine("Команда " + command + " не підтримується.");
  WriteConsoleLine("Скористайтесь командою HELP щоб дізнатись які команди доступні в командному режимі.");
}

std::string RefusedWindowParameter(const std::vector<std::string>& firstWords, const std::vector<std::string>& toolkitWords,
                                   const std::vector<std::string>& valueWords) {
  const auto among = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  // When parameter 1 is one of firstWords written as a command, scanning starts at parameter 2. A
  // first word anywhere later in the list is refused.
  int i = 1;
  if (std::any_of(firstWords.begin(), firstWords.end(),
                  [](const std::string& word) { return TCustomCMDCommand::IsCommand(1, word); }))
    ++i;
  for (; i <= ParamCount(); ++i) {
    const std::string p = ParamStr(i);
    // A parameter that does not start with "-" is refused, including "/word" and a bare value;
    // only dash options can be toolkit options.
    if (p.size() < 2 || p[0] != '-') return p;
    const std::size_t equals = p.find('=');
    // The word is the text between the dash and any "=": "-style=fusion" gives "style", and
    // "-reverse" gives "reverse".
    const std::string word = p.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    // A value word written without "=" consumes the next parameter as its value. So "-style" as
    // the last parameter is refused, because ++i passes ParamCount.
    if (among(valueWords, word)) {
      // The value is the toolkit's to judge; only its absence is refused here.
      if (equals == std::string::npos && ++i > ParamCount()) return p;
    } else if (equals != std::string::npos || !among(toolkitWords, word)) {
      // A word outside valueWords is refused when it carries "=" or is not in toolkitWords. For
      // example, "-reverse=1" is refused even when reverse is a toolkit word.
      return p;
    }
  }
  // An empty answer means every parameter was taken, which includes the case of no parameters at
  // all.
  return {};
}

void WriteRefusedWindowParameter(const std::string& parameter) {
  WriteConsoleLine("Параметр " + parameter + " не підтримується: нічого не виконано.");
  WriteConsoleLine("Команда консольного режиму пишеться з \"-\" на початку, наприклад -plan або -execute.");
  WriteConsoleLine("Скористайтесь командою HELP щоб дізнатись які команди доступні в командному режимі.");
}

int RunCommand(int index) {
  // Item uses at(), so an out-of-range index throws before the banner is written.
  std::unique_ptr<TCustomCMDCommand> command = TCMDCommandsList::Instance().Item(index).Create();
  WriteVersionBanner();
  WriteConsoleLine();
  command->Execute();
  // Stays 0 unless Execute called SetExitCode.
  return command->ExitCode();
}

void TCMDHelpCommand::PrintHelp() {
  // Calls the base PrintHelp first, as every descendant does.
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Інформація про можливості використання програми у консольному режимі.");
  WriteConsoleLine();
  WriteConsoleLine("Без параметрів:");
  WriteConsoleLine(" друк списку доступних команд");
  WriteConsoleLine("Параметр \"назва команди\":");
  WriteConsoleLine(" друк інформації про певну команду");
  WriteConsoleLine("Параметр \"HELP\":");
  WriteConsoleLine(" друк цієї сторінки");
}

void TCMDHelpCommand::Execute() {
  const auto& registry = TCMDCommandsList::Instance();
  WriteConsoleLine();
  WriteConsoleLine("Виконання операцій у консольному режимі.");
  WriteConsoleLine();
  WriteConsoleLine("Інформація");
  WriteConsoleLine();

  // A topic is named as the command is written, or without its dash: -plan, /PLAN, plan.
  std::string wanted = ParamStr(2);
  // Strips one leading "-" or "/", so -plan, /PLAN and plan all name the same topic.
  if (!wanted.empty() && (wanted[0] == '-' || wanted[0] == '/')) wanted.erase(0, 1);
  // Tests the raw parameter, so a lone "-" counts as a topic. It is stripped to "" above, matches
  // no name, and is reported as unknown.
  if (ParamStr(2).empty()) {
    WriteConsoleLine(UsageLine("COMMAND"));
    WriteConsoleLine();
    WriteConsoleLine("Ключ -COMMAND одна з операцій: ");
    for (int i = 0; i < registry.Count(); ++i)
      WriteConsoleLine("  -" + platform::encoding::UpperAscii(registry.Item(i).GetName()) + "   " +
                       registry.Item(i).GetDescription());
  } else {
    const TCMDCommandClass* found = nullptr;
    // The topic lookup is ASCII case-insensitive and stops at the first match.
    for (int i = 0; i < registry.Count() && !found; ++i)
      if (platform::encoding::LowerAscii(registry.Item(i).GetName()) == platform::encoding::LowerAscii(wanted))
        found = &registry.Item(i);
    if (!found) {
      WriteUnknownCommand(ParamStr(2));
      // Exit code 2 marks an unknown topic; the page still ends with the blank lines and the
      // prompt.
      SetExitCode(2);
    } else {
      WriteConsoleLine(UsageLine(found->GetName()));
      found->PrintHelp();
      WriteConsoleLine();
    }
  }
  WriteConsoleLine();
  WriteConsoleLine();
  // Waits only where an operator can answer, as AwaitsEnter decides.
  PromptForEnter();
}

}  // namespace shared
