/*
 * Tests the console command layer. A process-wide registry always lists help first. RunCommandLine
 * matches the first program argument against the registered commands, runs the one it finds and
 * reports its exit code. Help prints its text and then waits for a line of input. Other checks
 * tell unknown commands and bad window-start parameters apart. The fixture redirects console
 * output and input to string streams, sets a version block, and frees the registry before and
 * after each test, because a second registry is refused.
 */
#include "shared/cCMDCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <future>
#include <sstream>

#include <unistd.h>

#include "shared/uAssert.h"

namespace shared {
namespace {

// The static name, description and help are what CommandClassOf picks up. runs and destroyed are
// static so the test can read them after the command object is gone.
class Probe : public TCustomCMDCommand {
 public:
  static std::string GetName() { return "probe"; }
  static std::string GetDescription() { return "проба "; }
  static void PrintHelp() {
    TCustomCMDCommand::PrintHelp();
    WriteConsoleLine("probe help");
  }
  static inline int runs = 0;
  static inline bool destroyed = false;
  ~Probe() override { destroyed = true; }
  void Execute() override {
    ++runs;
    // ParamStr(1) is the command word, so ParamStr(2) is its first parameter. "throw" throws and
    // "fail" sets exit code 1.
    if (ParamStr(2) == "throw") throw std::runtime_error("boom");
    SetExitCode(ParamStr(2) == "fail" ? 1 : 0);
  }
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale is fixed, so the output does not depend on the machine the tests run on.
    std::setlocale(LC_ALL, "C.UTF-8");
    // Any registry left from earlier is dropped, so Instance builds a fresh one that holds only
    // help.
    TCMDCommandsList::FreeInstance();
    SetConsoleStreams(&out_, &in_);
    SetVersionBlock(TVersionBlock{"", "2.0.1.0", ""});
    Probe::runs = 0;
    Probe::destroyed = false;
  }
  void TearDown() override {
    // Null streams give the console its default streams back.
    SetConsoleStreams(nullptr, nullptr);
    SetVersionBlock(std::nullopt);
    TCMDCommandsList::FreeInstance();
  }
  // A program path is put first, and help prints its file name in capitals as X.EXE.
  bool Run(std::vector<std::string> args, int* code = nullptr) {
    args.insert(args.begin(), "/opt/x.exe");
    SetProgramArgs(args);
    return RunCommandLine(code);
  }
  std::ostringstream out_;
  // The input holds exactly one line, so help's wait for Enter ends at once. tellg then shows how
  // much of it was read.
  std::istringstream in_{"\n"};
};

// Help prints the commands in capitals; written so, they run.
TEST_F(CommandsTest, IsCommandNeedsPrefixAndTheNameInAnyCase) {
  // Only '-' or '/' followed by the name in any case counts. A missing prefix, a double dash, a
  // trailing blank, an empty word, a bare dash or a longer name do not.
  static const struct {
    const char* param;
    bool isHelp;
  } cases[] = {{"-help", true},   {"/help", true},   {"-HELP", true}, {"/Help", true}, {"help", false},
               {"--help", false}, {"-help ", false}, {"", false},     {"-", false},    {"-helpx", false}};
  for (const auto& c : cases) {
    SetProgramArgs({"x", c.param});
    EXPECT_EQ(TCustomCMDCommand::IsCommand(1, "help"), c.isHelp) << c.param;
  }
  SetProgramArgs({"x"});
  // An index past the last argument is simply not the command.
  EXPECT_FALSE(TCustomCMDCommand::IsCommand(5, "help"));
}

TEST_F(CommandsTest, RegistryBeginsWithHelpAndIsSingle) {
  RegisterCommand(CommandClassOf<Probe>());
  auto& registry = TCMDCommandsList::Instance();
  // Registering one command makes two entries, with help always in place 0.
  ASSERT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.Item(0).GetName(), "help");
  EXPECT_EQ(registry.Item(1).GetName(), "probe");
  try {
    // While one registry exists, constructing a second one fails the assertion with this message
    // and leaves Instance unchanged.
    TCMDCommandsList second;
    FAIL() << "a second registry was created";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Single using only");
  }
  EXPECT_EQ(&TCMDCommandsList::Instance(), &registry);
}

TEST_F(CommandsTest, HelpListsCommandsExactly) {
  RegisterCommand(CommandClassOf<Probe>());
  int code = -1;
  // Run answers true because a command ran, and help reports exit code 0.
  ASSERT_TRUE(Run({"-help"}, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out_.str(),
            " [Версія 2.0.1.0]\n"
            "\n"
            "\n"
            "\n"
            "Виконання операцій у консольному режимі.\n"
            "\n"
            "Інформація\n"
            "\n"
            "X.EXE -COMMAND [-PARAMS]\n"
            "\n"
            "Ключ -COMMAND одна з операцій: \n"
            "  -HELP   інформація про режими роботи консольного режиму\n"
            "  -PROBE   проба \n"
            "\n"
            "\n"
            "Для завершення натисніть [Enter]\n");
  // Position 1 means exactly the single newline was read.
  EXPECT_EQ(in_.tellg(), 1) << "help waits for one input line";
}

TEST_F(CommandsTest, HelpForOneCommand) {
  // The topic "help" prints help's own page, which lists the forms the command accepts.
  ASSERT_TRUE(Run({"/help", "help"}));
  const std::string out = out_.str();
  EXPECT_NE(out.find("Інформація\n\nX.EXE -HELP [-PARAMS]\n"
                     "\n"
                     "Інформація про можливості використання програми у консольному режимі.\n"
                     "\n"
                     "Без параметрів:\n"
                     " друк списку доступних команд\n"
                     "Параметр \"назва команди\":\n"
                     " друк інформації про певну команду\n"
                     "Параметр \"HELP\":\n"
                     " друк цієї сторінки\n"
                     "\n\n\nДля завершення натисніть [Enter]\n"),
            std::string::npos)
      << out;
}

// A topic is named as the list prints it, as the command is written, or plainly; anything else
// is refused as an unknown command would be.
TEST_F(CommandsTest, HelpTopicsInAnyCaseWithOrWithoutTheirDash) {
  // A double dash is refused with code 2, as an unknown command is. Only the first line of that
  // message is checked for it.
  RegisterCommand(CommandClassOf<Probe>());
  static const struct {
    const char* topic;
    int code;
    const char* shown;
  } cases[] = {
      {"probe", 0, "X.EXE -PROBE [-PARAMS]\nprobe help\n"},
      {"PROBE", 0, "X.EXE -PROBE [-PARAMS]\nprobe help\n"},
      {"-probe", 0, "X.EXE -PROBE [-PARAMS]\nprobe help\n"},
      {"/Probe", 0, "X.EXE -PROBE [-PARAMS]\nprobe help\n"},
      {"-nosuch", 2,
       "Команда -nosuch не підтримується.\n"
       "Скористайтесь командою HELP щоб дізнатись які команди доступні в командному режимі.\n"},
      {"--probe", 2, "Команда --probe не підтримується.\n"},
  };
  for (const auto& c : cases) {
    // Output is emptied and input rewound, so each run's wait finds its line again. clear first
    // drops any end-of-input state so that seekg can rewind.
    out_.str("");
    in_.clear();
    in_.seekg(0);
    int code = -1;
    ASSERT_TRUE(Run({"-HELP", c.topic}, &code)) << c.topic;
    EXPECT_EQ(code, c.code) << c.topic;
    EXPECT_NE(out_.str().find(c.shown), std::string::npos) << c.topic << "\n" << out_.str();
  }
}

TEST_F(CommandsTest, NonCommandsRunNothing) {
  RegisterCommand(CommandClassOf<Probe>());
  // No argument, a near miss of help, a window word and a word without a prefix all leave Run
  // false. Nothing is printed and Probe never runs.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-HELPS"}, {"-fast"}, {"probe"}}) {
    EXPECT_FALSE(Run(args));
  }
  EXPECT_EQ(Probe::runs, 0);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CommandsTest, UnknownCommandsAreToldApartFromWindowStarts) {
  RegisterCommand(CommandClassOf<Probe>());
  static const struct {
    std::vector<std::string> args;
    bool unknown;
  } cases[] = {
      {{}, false},        {{"-probe"}, false}, {{"/help"}, false}, {{"-fast"}, false}, {{"window.ini"}, false},
      {{"-bogus"}, true}, {{"/bogus"}, true},  {{"-HELP"}, false}, {{"-"}, false},     {{"--probe"}, true},
      {{"-FAST"}, false}, {{"-Probe"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/opt/x.exe");
    SetProgramArgs(args);
    // A prefixed word that is neither a registered command nor a window word ("fast" here) is
    // unknown. No argument, a bare dash, a word without a prefix and any case of a known name are
    // not unknown.
    EXPECT_EQ(IsUnknownCommand(1, {"fast"}), c.unknown) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// A window start takes its own word first and then the toolkit's options with their values; a
// plain word, an extra parameter or an option without its value is refused.
TEST_F(CommandsTest, WindowStartsTakeOnlyTheirWordAndTheToolkitsOptions) {
  // The window's own words, the toolkit's options, and the toolkit options that take a value.
  const std::vector<std::string> own = {"fast"};
  const std::vector<std::string> values = {"platform", "style"};
  const std::vector<std::string> toolkit = {"platform", "style", "reverse"};
  static const struct {
    std::vector<std::string> args;
    const char* refused;
  } cases[] = {
      {{}, ""},
      {{"-fast"}, ""},
      {{"/fast"}, ""},
      {{"-platform", "offscreen"}, ""},
      {{"-fast", "-platform", "offscreen", "-style", "fusion", "-reverse"}, ""},
      {{"-style=fusion"}, ""},
      {{"-platform", "-fast"}, ""},  // a value is the toolkit's to judge
      {{"plan"}, "plan"},
      {{"execute", "e.zip"}, "execute"},
      {{"-fast", "extra"}, "extra"},
      {{"-fast", "-fast"}, "-fast"},
      {{"-platform", "offscreen", "extra"}, "extra"},
      {{"-reverse", "-fast"}, "-fast"},
      {{"-platform"}, "-platform"},
      {{"-fast", "-style"}, "-style"},
      {{"-reverse=1"}, "-reverse=1"},
      {{"-bogus"}, "-bogus"},
      {{"-"}, "-"},
      {{"/platform", "offscreen"}, "/platform"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/opt/x");
    SetProgramArgs(args);
    // The first refused parameter comes back, or an empty string when every one is accepted. The
    // window word is taken once and only first. Toolkit options need a '-' prefix. A value is
    // taken as it stands, even "-fast". An inline =value is accepted only for an option that takes
    // one, so -reverse=1 is refused.
    EXPECT_EQ(RefusedWindowParameter(own, toolkit, values), c.refused) << shown;
  }
  WriteRefusedWindowParameter("plan");
  EXPECT_NE(out_.str().find("Параметр plan не підтримується: нічого не виконано."), std::string::npos) << out_.str();
}

// Only an operator at a terminal is waited for; redirected input in tests stands in for one.
TEST(ConsoleInput, WaitForEnterReadsNothingFromANonTerminal) {
  SetConsoleStreams(nullptr, nullptr);
  // At a terminal, WaitForEnter is meant to wait, so the check cannot run there.
  if (::isatty(STDIN_FILENO) == 1) GTEST_SKIP() << "standard input is a terminal";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  // The read end of an empty pipe becomes standard input, so any read would block.
  ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  // The pipe stays open and empty: a read would block until something is written.
  auto waited = std::async(std::launch::async, [] { WaitForEnter(); });
  if (waited.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "waited for Enter on a pipe";
    // After a timeout, a newline unblocks the read so that get can return.
    EXPECT_EQ(::write(fds[1], "\n", 1), 1);
  }
  // get also rethrows anything WaitForEnter threw.
  waited.get();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(CommandsTest, CommandExitCodeAndCleanupOnThrow) {
  RegisterCommand(CommandClassOf<Probe>());
  int code = -1;
  // The command's exit code comes back through Run, and the command object is destroyed after it
  // ran.
  ASSERT_TRUE(Run({"-probe", "fail"}, &code));
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Probe::destroyed);

  Probe::destroyed = false;
  // An exception from Execute leaves RunCommandLine, and the command object is still destroyed.
  EXPECT_THROW(Run({"-probe", "throw"}), std::runtime_error);
  EXPECT_TRUE(Probe::destroyed);
}

TEST_F(CommandsTest, NoBannerWithoutVersionBlock) {
  SetVersionBlock(std::nullopt);
  RegisterCommand(CommandClassOf<Probe>());
  ASSERT_TRUE(Run({"-probe"}));
  // Without a version block no banner is printed; only a newline is left.
  EXPECT_EQ(out_.str(), "\n");
}

}  // namespace
}  // namespace shared
