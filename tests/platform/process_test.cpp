/*
 * Tests platform::process. Run starts a program with verbatim arguments and an optional working
 * folder, and returns its exit code, its stdout and stderr merged, and a failure text; a start
 * failure or a death by signal gives exitCode -1. Child starts a program with environment changes,
 * an output file and its own process group, and throws std::system_error when the start fails.
 * SignalWatcher and IgnoreBrokenPipe change how this process handles signals, while programs
 * started afterwards must still get the default handling.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace process = platform::process;

namespace {

TEST(Process, ExitCodeAndMergedOutput) {
  // stdout and stderr land in one stream in the order written. An empty failure marks a normal
  // exit, even with a nonzero code.
  const auto result = process::Run("sh", {"-c", "echo x; echo y >&2; exit 3"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, "x\ny\n");
  EXPECT_TRUE(result.failure.empty());
}

TEST(Process, ArgumentsArePassedVerbatim) {
  static const struct {
    const char* name;
    std::string argument;
  } cases[] = {
      {"spaces", "a b  c"},
      {"double quotes", "say \"hi\""},
      {"single quotes", "it's"},
      {"shell characters", "$HOME; echo no | cat `x` *"},
      {"empty", ""},
      {"cyrillic", "Ліндар"},
  };
  for (const auto& c : cases) {
    // printf with the format [%s] echoes the argument between brackets, so any quoting, splitting
    // or shell expansion would show in the output.
    const auto result = process::Run("printf", {"[%s]", c.argument});
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.output, "[" + c.argument + "]") << c.name;
  }
}

TEST(Process, WorkingFolder) {
  testsupport::TempDir dir;
  dir.write("marker.txt", "here");
  const auto result = process::Run("cat", {"marker.txt"}, dir.str());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "here");

  // A working folder that does not exist is a start failure: exitCode is -1, and the failure text
  // names the folder.
  const auto missing = process::Run("cat", {"marker.txt"}, dir.str() + "/missing");
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_NE(missing.failure.find("missing"), std::string::npos) << missing.failure;
}

TEST(Process, StandardInputIsEmpty) {
  // cat copies its standard input, so an immediate exit with no output shows that the child's
  // input is empty.
  const auto result = process::Run("cat", {});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "");
}

TEST(Process, MissingProgram) {
  const auto result = process::Run("tvx-no-such-program-here", {"x"});
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_NE(result.failure.find("tvx-no-such-program-here"), std::string::npos) << result.failure;
  EXPECT_NE(result.failure.find("No such file"), std::string::npos) << result.failure;
}

TEST(Process, EndedBySignal) {
  // The shell kills itself after its echo. The output written before the signal is kept, and the
  // failure names signal 15, the number of SIGTERM.
  const auto result = process::Run("sh", {"-c", "echo before; kill -TERM $$"});
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.output, "before\n");
  EXPECT_NE(result.failure.find("signal 15"), std::string::npos) << result.failure;
}

// The watcher takes the signals that would end the process (a hang-up as well) and hands them
// to a thread, waking whatever polls its descriptor, while programs started meanwhile still end
// on them as usual.
TEST(Process, SignalWatcherTurnsSignalsIntoCallsAndChildrenKeepTheDefault) {
  static const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> seen{0};
    {
      // The watcher lives only in this block, so its destructor runs before the mask check below.
      process::SignalWatcher watcher([&](int signal) { seen = signal; });
      EXPECT_FALSE(watcher.Received());
      pollfd wake{watcher.WakeFd(), POLLIN, 0};
      // A zero timeout makes poll only look, and a result of 0 means the descriptor is not
      // readable yet.
      EXPECT_EQ(::poll(&wake, 1, 0), 0) << "readable before any signal";
      ::kill(::getpid(), c.signal);
      // The handler runs on another thread, so up to 100 waits of 20 ms give it two seconds.
      for (int i = 0; i < 100 && seen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(seen, c.signal);
      EXPECT_TRUE(watcher.Received());
      // Stays readable: a wait that begins after the signal ends at once too.
      for (int look = 0; look < 2; ++look) EXPECT_EQ(::poll(&wake, 1, 0), 1);

      // The shell sends itself the watched signal. Because the child has default handling, it dies
      // before it can echo survived.
      const auto child = process::Run("sh", {"-c", std::string("kill -") + c.name + " $$; echo survived"});
      EXPECT_EQ(child.output, "") << "the child ignored the signal";
      EXPECT_NE(child.failure.find("signal " + std::to_string(c.signal)), std::string::npos) << child.failure;
    }
    sigset_t blocked;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, c.signal)) << "the mask is restored";
  }
}

// A program whose reader went away gets EPIPE instead of dying; programs it starts get the
// default back.
TEST(Process, ABrokenPipeIsIgnoredHereButNotInChildren) {
  process::IgnoreBrokenPipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  errno = 0;
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  // The child sends itself SIGPIPE, and dying by signal 13 shows that the ignore was not
  // inherited.
  const auto child = process::Run("sh", {"-c", "kill -PIPE $$; echo survived"});
  EXPECT_EQ(child.output, "");
  EXPECT_NE(child.failure.find("signal 13"), std::string::npos) << child.failure;
  // Restores the default so that later tests in this process see SIGPIPE as usual.
  std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace

namespace {

// Waits for a child without blocking forever.
bool WaitEnded(process::Child& child) {
  // 500 looks 10 ms apart allow five seconds, so a stuck child fails the test instead of hanging
  // it.
  for (int i = 0; i < 500; ++i) {
    if (child.Ended()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessChild, RunsWithItsOwnEnvironmentOutputFileAndProcessGroup) {
  testsupport::TempDir dir;
  ::setenv("TVX_CHILD_KEPT", "kept", 1);
  ::setenv("TVX_CHILD_DROPPED", "dropped", 1);
  ::setenv("TVX_CHILD_CHANGED", "old", 1);
  const std::string out = dir.str() + "/out.log";
  // The environment argument pairs variables to add or change with names to remove. The child
  // reads its process group from the fifth field of /proc/$$/stat.
  process::Child child("/bin/sh",
                      {"-c", "echo \"$TVX_CHILD_KEPT/${TVX_CHILD_DROPPED-none}/$TVX_CHILD_CHANGED/$TVX_CHILD_NEW\"; "
                             "echo err >&2; read -r _ _ _ _ group _ < /proc/$$/stat; echo \"group $group\"; exit 3"},
                      {{{"TVX_CHILD_CHANGED", "new"}, {"TVX_CHILD_NEW", "added"}}, {"TVX_CHILD_DROPPED"}}, out);
  ASSERT_TRUE(WaitEnded(child));
  EXPECT_EQ(child.ExitCode(), 3);
  const std::string text = testsupport::ReadFile(out);
  // rfind at 0 tests a prefix: the kept, removed, changed and added variables in that order, then
  // stderr in the same file.
  EXPECT_EQ(text.rfind("kept/none/new/added\nerr\n", 0), 0u) << text;
  // A Ctrl+C on the terminal reaches the coordinator alone.
  EXPECT_NE(text.find("group " + std::to_string(child.Pid()) + "\n"), std::string::npos) << text;
  // The changes apply only to the child, and this process still has the old value.
  EXPECT_EQ(::getenv("TVX_CHILD_CHANGED"), std::string("old"));
  ::unsetenv("TVX_CHILD_KEPT");
  ::unsetenv("TVX_CHILD_DROPPED");
  ::unsetenv("TVX_CHILD_CHANGED");
}

TEST(ProcessChild, ASignalEndsItAndAFailedStartIsThrown) {
  testsupport::TempDir dir;
  process::Child child("/bin/sleep", {"30"}, {}, dir.str() + "/out.log");
  EXPECT_FALSE(child.Ended());
  // After Signal, ExitCode is -1 and TermSignal names the signal that ended the child.
  child.Signal(SIGTERM);
  ASSERT_TRUE(WaitEnded(child));
  EXPECT_EQ(child.ExitCode(), -1);
  EXPECT_EQ(child.TermSignal(), SIGTERM);

  try {
    // A program that cannot be found throws std::system_error with ENOENT and the path in its
    // message.
    process::Child("/no/such/program", {}, {}, dir.str() + "/out2.log");
    ADD_FAILURE() << "started";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("/no/such/program"), std::string::npos) << e.what();
  }
  try {
    // An output file that cannot be created also throws, naming the file.
    process::Child("/bin/true", {}, {}, dir.str() + "/no/such/folder/out.log");
    ADD_FAILURE() << "started";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("/no/such/folder/out.log"), std::string::npos) << e.what();
  }
}

}  // namespace
