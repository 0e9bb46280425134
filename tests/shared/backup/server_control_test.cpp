/*
 * Tests how the server control reads a PostgreSQL server's state and stops and starts it.
 * Command-line splitting and status are checked with tables of cases that need no server: a
 * configured status command is judged by its exit code, and otherwise the data directory's
 * postmaster.pid is read. Tests on a private cluster stop the running server through ServerControl
 * and start it again. They check that it comes back with the options it had, that its log goes to
 * a fresh 0700 folder under TMPDIR owned by the cluster owner, and that the log folders of ended
 * servers are removed. Each cluster test ends with the server started again.
 */
#include "platform/pg_server_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/filesystem.h"
#include "platform/pg_cluster.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace pg = platform::pg;
using testsupport::PrivateClusterTest;

// Opens a new superuser session on every call and reads one setting with current_setting. The name
// is pasted into the SQL text, and the tests here pass only fixed setting names.
std::string Show(testsupport::PrivateCluster& cluster, const std::string& setting) {
  auto session = cluster.OpenSuperuser();
  platform::db::Query q(*session, "SELECT current_setting('" + setting + "') AS v");
  q.Execute();
  // The query returns one row with one column, so row 0, field 0 is the value.
  return q.Field(0, 0).AsString();
}

// A file that cannot be opened yields an empty string, because the stream then gives no
// characters.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs of blanks and tabs separate words, and double quotes keep a blank inside one word. A pair
// of empty quotes still yields an empty word, and an empty line yields no words.
TEST(ServerCommandLine, QuotesGroupWordsAndBlanksSeparateThem) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"systemctl stop postgresql@15-main", {"systemctl", "stop", "postgresql@15-main"}},
      {"  /opt/pg ctl\t\"/srv/my data\"  -m fast ", {"/opt/pg", "ctl", "/srv/my data", "-m", "fast"}},
      {"run \"\" last", {"run", "", "last"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::SplitCommand(c.line), c.words) << c.line;
}

// A configured status command answers in pg_ctl's codes; anything else is not "stopped".
TEST(ServerCommandLine, ConfiguredStatusIsReadByItsExitCode) {
  const struct {
    const char* command;
    pg::ServerStatus status;
  } cases[] = {
      {"/bin/sh -c \"exit 0\"", pg::ServerStatus::Running},       {"/bin/sh -c \"exit 3\"", pg::ServerStatus::Stopped},
      {"/bin/sh -c \"exit 4\"", pg::ServerStatus::NoCluster},     {"/bin/sh -c \"exit 1\"", pg::ServerStatus::Unknown},
      {"/nonexistent/status-command", pg::ServerStatus::Unknown},
  };
  for (const auto& c : cases) {
    // Only the first entry of the command list is filled, and these cases show that Status runs
    // it. The data directory does not exist, so the exit code alone decides the status.
    pg::ServerControl control("/nonexistent/data", {c.command, "", ""});
    EXPECT_EQ(control.Status(), c.status) << c.command;
  }
}

// pg_ctl's reading of postmaster.pid: its first line names a live process, or the server is
// not running (a pid file left by a server that died included).
TEST(ServerStatusFromPidFile, ALivePidIsARunningServer) {
  // A child that exits at once and is reaped leaves a pid with no live process behind it, as a
  // server that died would.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // The test's own pid is sure to be alive, so a pid file naming it must read as a running server.
  // The minus form, written by a single-user backend, must count too.
  const std::string self = std::to_string(::getpid());
  const struct {
    const char* what;
    std::optional<std::string> pidFile;
    pg::ServerStatus status;
  } cases[] = {
      {"live postmaster", self + "\n/srv/data\n1700000000\n5432\n", pg::ServerStatus::Running},
      {"single-user backend", "-" + self + "\n/srv/data\n", pg::ServerStatus::Running},
      {"left by a server that died", std::to_string(gone) + "\n/srv/data\n1700000000\n5432\n",
       pg::ServerStatus::Stopped},
      {"no pid file", std::nullopt, pg::ServerStatus::Stopped},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh folder with PG_VERSION, so it counts as a cluster and only the pid
    // file differs.
    testsupport::TempDir data;
    data.write("PG_VERSION", "15\n");
    if (c.pidFile) data.write("postmaster.pid", *c.pidFile);
    EXPECT_EQ(pg::ServerControl(data.str(), {}).Status(), c.status) << c.what;
  }
  // A folder without PG_VERSION is no cluster at all, whatever else it holds.
  testsupport::TempDir empty;
  EXPECT_EQ(pg::ServerControl(empty.str(), {}).Status(), pg::ServerStatus::NoCluster);
}

class ServerControlOnCluster : public PrivateClusterTest {};

// The restart keeps what the server ran with, and its log goes to a new folder of the run's
// own: a file another account left under a name that could be guessed changes nothing.
TEST_F(ServerControlOnCluster, RestartKeepsTheServersOptionsAndLogsIntoAFolderOfItsOwn) {
  // Sticky and writable by everyone, as /tmp is, so another account could have planted files here.
  testsupport::TempDir tmp;
  ::chmod(tmp.str().c_str(), 01777);
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  // This read-only file has a name that could be guessed. The test later checks that the log went
  // elsewhere and that this file is unchanged.
  const std::string guessable = tmp.str() + "/tarvix-pg-data.log";
  { std::ofstream(guessable) << "left by someone else\n"; }
  ::chmod(guessable.c_str(), 0444);
  // Started by hand with an option only postmaster.opts remembers.
  const pg::Owner owner = pg::OwnerOf(Cluster().DataDirectory());
  // The pg_ctl used belongs to the cluster's own major version.
  const std::string pgCtl = pg::BinFolder(pg::MajorVersionOf(Cluster().DataDirectory())) + "/pg_ctl";
  // The fixture's server is stopped so that it can be started by hand with an extra -o option.
  // Only postmaster.opts records that option.
  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  const auto byHand = pg::RunAsOwner(owner, pgCtl,
                                     {"start", "-D", Cluster().DataDirectory(), "-w", "-l",
                                      Cluster().Folder() + "/by-hand.log", "-o", "-c work_mem=7777kB"});
  ASSERT_EQ(byHand.exitCode, 0) << byHand.output;
  ASSERT_EQ(Show(Cluster(), "work_mem"), "7777kB");
  const std::string port = Show(Cluster(), "port");
  const std::string dataDirectory = Show(Cluster(), "data_directory");

  // An empty command list makes the control work from the data directory alone.
  pg::ServerControl control(Cluster().DataDirectory(), {});
  ASSERT_EQ(control.Status(), pg::ServerStatus::Running);
  ASSERT_TRUE(control.Stop());
  EXPECT_EQ(control.Status(), pg::ServerStatus::Stopped);
  // A clean stop removes postmaster.pid, which is why Status reads Stopped.
  EXPECT_FALSE(stdfs::exists(Cluster().DataDirectory() + "/postmaster.pid"));
  // If the start fails, the start log is printed with the failure.
  ASSERT_TRUE(control.Start()) << ReadAll(control.StartLog());
  EXPECT_EQ(control.Status(), pg::ServerStatus::Running);
  // The restart must reuse the port, the -o option and the data directory the hand-started server
  // ran with.
  EXPECT_EQ(Show(Cluster(), "port"), port);
  EXPECT_EQ(Show(Cluster(), "work_mem"), "7777kB");
  EXPECT_EQ(Show(Cluster(), "data_directory"), dataDirectory);

  const std::string log = control.StartLog();
  const std::string folder = stdfs::path(log).parent_path().string();
  // The log's folder sits directly under TMPDIR.
  EXPECT_EQ(stdfs::path(folder).parent_path().string(), tmp.str());
  EXPECT_NE(log, guessable);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Only the permission bits are compared, so a folder readable by other accounts fails the test.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, pg::OwnerOf(Cluster().DataDirectory()).uid);
  // The server's own output must reach this log.
  EXPECT_NE(ReadAll(log).find("database system is ready"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(ReadAll(guessable), "left by someone else\n");
}

// Each start logs into a folder of its own; once a server has ended, its folder has no use.
TEST_F(ServerControlOnCluster, OnlyTheLogFoldersOfRunningServersStay) {
  testsupport::TempDir tmp;
  ::chmod(tmp.str().c_str(), 01777);
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  // Two names have the shape of the control's log folders, and one does not. The ended folder
  // holds a log that no process writes.
  const std::string ended = tmp.str() + "/tarvix-pg-ended1", held = tmp.str() + "/tarvix-pg-held01",
                    other = tmp.str() + "/unrelated";
  for (const auto& folder : {ended, held, other}) stdfs::create_directory(folder);
  { std::ofstream(ended + "/postgresql.log") << "an ended server's log\n"; }
  // Another cluster's server still writes this one.
  std::ofstream writing(held + "/postgresql.log");
  pg::ServerControl control(Cluster().DataDirectory(), {});
  ASSERT_TRUE(control.Stop());
  ASSERT_TRUE(control.Start()) << ReadAll(control.StartLog());
  const std::string first = stdfs::path(control.StartLog()).parent_path().string();
  // The first start already removed the ended server's folder.
  EXPECT_FALSE(stdfs::exists(ended));
  ASSERT_TRUE(control.Stop());
  ASSERT_TRUE(control.Start()) << ReadAll(control.StartLog());
  const std::string second = stdfs::path(control.StartLog()).parent_path().string();
  EXPECT_NE(first, second);
  // The second start removed the first run's folder, because that server had been stopped.
  EXPECT_FALSE(stdfs::exists(first));
  EXPECT_TRUE(stdfs::exists(control.StartLog()));
  // The held folder and the unrelated name must both survive the cleanup.
  EXPECT_TRUE(stdfs::exists(held + "/postgresql.log"));
  EXPECT_TRUE(stdfs::exists(other));
}

// A start that fails leaves its reason in the log the caller names.
TEST_F(ServerControlOnCluster, AFailedStartLeavesItsReasonInTheStartLog) {
  const std::string conf = Cluster().DataDirectory() + "/postgresql.auto.conf";
  // The file's text is kept so it can be put back after the broken start.
  const std::string saved = ReadAll(conf);
  pg::ServerControl control(Cluster().DataDirectory(), {});
  ASSERT_TRUE(control.Stop());
  { std::ofstream(conf, std::ios::app) << "shared_buffers = 'plenty'\n"; }
  const bool started = control.Start();
  { std::ofstream(conf, std::ios::trunc) << saved; }
  EXPECT_FALSE(started);
  EXPECT_EQ(control.Status(), pg::ServerStatus::Stopped);
  ASSERT_FALSE(control.StartLog().empty());
  EXPECT_NE(ReadAll(control.StartLog()).find("shared_buffers"), std::string::npos) << ReadAll(control.StartLog());
  // With the configuration restored, the same control object must start the server again. This
  // leaves the cluster running.
  EXPECT_TRUE(control.Start()) << ReadAll(control.StartLog());
}

}  // namespace
