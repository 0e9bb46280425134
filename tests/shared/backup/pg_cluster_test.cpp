/*
 * Tests the platform::pg helpers that read a cluster's state from its files. These cover
 * postmaster.pid and postmaster.opts, pg_controldata fields that give the WAL needed after a clean
 * stop, real-path and mount-point resolution, data-directory access errors and tablespace links.
 * The later tests use a private cluster fixture: they compare these readings with a running and a
 * stopped server and resolve a cluster named through a symlink.
 */
#include "platform/pg_cluster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/filesystem.h"

#include "support/private_cluster.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pg = platform::pg;
using testsupport::PrivateClusterTest;

TEST(PgClusterFiles, PostmasterPidGivesTheSocketAndPort) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string text;
    bool present;
    long pid;
    int port;
    std::string socket;
  } cases[] = {
      {"running server", "4242\n/srv/data\n1700000000\n5433\n/run/pg sock\n*\n  1234\nready\n", true, 4242, 5433,
       "/run/pg sock"},
      {"no socket line", "17\n/srv/data\n1700000000\n5432\n", true, 17, 5432, ""},
      {"too short", "17\n/srv/data\n1700000000\n", false, 0, 0, ""},
      {"not a number", "pid\n/srv/data\n1700000000\n5432\n/tmp\n", false, 0, 0, ""},
  };
  // The lines are pid, data directory, start time, port and socket folder. Fewer than four lines,
  // or a pid that is not a number, gives no value. The socket line may be missing and keeps
  // embedded blanks.
  for (const auto& c : cases) {
    dir.write("postmaster.pid", c.text);
    const auto info = pg::ReadPostmasterPid(dir.str());
    ASSERT_EQ(info.has_value(), c.present) << c.what;
    if (!info) continue;
    EXPECT_EQ(info->pid, c.pid) << c.what;
    EXPECT_EQ(info->dataDirectory, "/srv/data") << c.what;
    EXPECT_EQ(info->port, c.port) << c.what;
    EXPECT_EQ(info->socketFolder, c.socket) << c.what;
  }
  // A missing file gives no value.
  EXPECT_FALSE(pg::ReadPostmasterPid(dir.str() + "/nothing"));
}

TEST(PgClusterFiles, PostmasterOptsWithoutProgramAndDataDirectory) {
  testsupport::TempDir dir;
  struct Case {
    std::string text;
    std::vector<std::string> options;
  } cases[] = {
      {"/usr/lib/postgresql/15/bin/postgres \"-D\" \"/srv/data\" \"-c\" \"config_file=/etc/a b.conf\"\n",
       {"-c", "config_file=/etc/a b.conf"}},
      {"/usr/bin/postgres \"-D/srv/data\" \"-p\" \"5433\"\n", {"-p", "5433"}},
      {"/usr/bin/postgres\n", {}},
  };
  // Options are the quoted words after the program. -D and its value are removed whether given as
  // two words or joined; quotes are stripped and inner spaces kept.
  for (const auto& c : cases) {
    dir.write("postmaster.opts", c.text);
    EXPECT_EQ(pg::ReadPostmasterOpts(dir.str()), c.options) << c.text;
  }
  EXPECT_TRUE(pg::ReadPostmasterOpts(dir.str() + "/nothing").empty());
}

TEST(PgClusterFiles, PostmasterOptsGiveTheDataDirectoryTheServerWasStartedWith) {
  testsupport::TempDir dir;
  struct Case {
    std::string text;
    std::optional<std::string> data;
  } cases[] = {
      {"/usr/lib/postgresql/15/bin/postgres \"-D\" \"/srv/da ta\" \"-p\" \"5433\"\n", "/srv/da ta"},
      {"/usr/bin/postgres \"-D/srv/data\"\n", "/srv/data"},
      {"/usr/bin/postgres \"-D\" \"/x/link\" \"-D\" \"/srv/data\"\n", "/srv/data"},
      {"/usr/bin/postgres \"-c\" \"config_file=/etc/pg.conf\"\n", std::nullopt},
  };
  // The last -D wins, as in the third case; no -D gives nullopt, as does a missing file.
  for (const auto& c : cases) {
    dir.write("postmaster.opts", c.text);
    EXPECT_EQ(pg::PostmasterDataOption(dir.str()), c.data) << c.text;
  }
  EXPECT_FALSE(pg::PostmasterDataOption(dir.str() + "/nothing"));
}

TEST(PgClusterFiles, WalSegmentsNeededAfterACleanStop) {
  // With 16 MB (0x1000000) segments, location 0/5000060 lies in segment 0x5000060 / 0x1000000 = 5.
  // Timeline 1, high word 0 and low word 5 name the file 000000010000000000000005.
  const std::map<std::string, std::string> base{{"Latest checkpoint location", "0/5000060"},
                                                {"Latest checkpoint's REDO location", "0/5000060"},
                                                {"Latest checkpoint's REDO WAL file", "000000010000000000000005"},
                                                {"Latest checkpoint's TimeLineID", "1"},
                                                {"Bytes per WAL segment", "16777216"},
                                                {"WAL block size", "8192"}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    std::vector<std::string> names;
  } cases[] = {
      {"the redo segment alone", {}, {"000000010000000000000005"}},
      {"a record near the segment's end reaches into the next",
       {{"Latest checkpoint location", "0/5FFFFD0"}},
       {"000000010000000000000005", "000000010000000000000006"}},
      {"past 4 GB the high word counts",
       {{"Latest checkpoint location", "1/A0000028"},
        {"Latest checkpoint's REDO WAL file", "0000000300000001000000A0"},
        {"Latest checkpoint's TimeLineID", "3"}},
       {"0000000300000001000000A0"}},
      {"64 MB segments",
       {{"Bytes per WAL segment", "67108864"},
        {"Latest checkpoint location", "0/8000028"},
        {"Latest checkpoint's REDO WAL file", "000000010000000000000002"}},
       {"000000010000000000000002"}},
      {"no redo file", {{"Latest checkpoint's REDO WAL file", ""}}, {}},
      {"an unreadable location", {{"Latest checkpoint location", "5000060"}}, {}},
      {"a segment size that does not divide 4 GB", {{"Bytes per WAL segment", "1000"}}, {}},
  };
  // 0/5FFFFD0 is 0x30 bytes before segment 6, so a record there reaches into 6. For 1/A0000028,
  // 0x1A0000028 / 0x1000000 = 0x1A0; 256 segments per 4 GB give high 1 and low 0xA0. With 64 MB
  // segments, 0x8000028 / 0x4000000 = 2. A size of 1000 does not divide 4 GB, so no names are
  // returned.
  for (const auto& c : cases) {
    auto fields = base;
    for (const auto& [key, value] : c.changes) fields[key] = value;
    EXPECT_EQ(pg::WalSegmentsNeededToStart(fields), c.names) << c.what;
  }
}

TEST(PgClusterFiles, WalEndsInItsSegmentAfterTheShutdownCheckpoint) {
  const std::map<std::string, std::string> base{{"Latest checkpoint location", "0/5000060"},
                                                {"Latest checkpoint's REDO location", "0/5000060"},
                                                {"Latest checkpoint's REDO WAL file", "000000010000000000000005"},
                                                {"Latest checkpoint's TimeLineID", "1"},
                                                {"Bytes per WAL segment", "16777216"},
                                                {"WAL block size", "8192"}};
  using End = std::optional<std::pair<std::string, std::uint64_t>>;
  // The pair is a segment name and a byte length to keep from it; nullopt means no length is
  // given, as when the segment is kept whole.
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    End end;
  } cases[] = {
      {"record at a segment's start: its page and the next", {}, End{{"000000010000000000000005", 16384}}},
      {"record on a page boundary",
       {{"Latest checkpoint location", "0/5002000"}, {"Latest checkpoint's REDO location", "0/5002000"}},
       End{{"000000010000000000000005", 16384}}},
      {"record mid-segment",
       {{"Latest checkpoint location", "0/5123458"}, {"Latest checkpoint's REDO location", "0/5123458"}},
       End{{"000000010000000000000005", 0x126000}}},
      {"record in the last page: kept whole",
       {{"Latest checkpoint location", "0/5FFE010"}, {"Latest checkpoint's REDO location", "0/5FFE010"}},
       std::nullopt},
      {"an online checkpoint: its redo point lies before it",
       {{"Latest checkpoint's REDO location", "0/5000028"}},
       std::nullopt},
      {"unreadable control data", {{"Bytes per WAL segment", ""}}, std::nullopt},
  };
  // The lengths equal the record's offset rounded up to an 8192-byte page, plus one page. 0x60
  // gives 0x2000 + 0x2000 = 16384; 0x2000 gives the same; 0x123458 gives 0x124000 + 0x2000 =
  // 0x126000. For 0xFFE010 this passes the 16 MB segment's end, so nullopt. A redo point before
  // the checkpoint also gives nullopt.
  for (const auto& c : cases) {
    auto fields = base;
    for (const auto& [key, value] : c.changes) fields[key] = value;
    EXPECT_EQ(pg::WalSegmentEnd(fields), c.end) << c.what;
  }
}

TEST(PgClusterFiles, RealPathsResolveLinksAndKeepWhatDoesNotExistYet) {
  testsupport::TempDir dir;
  // The temporary folder itself may lie under a link, so expected paths are built from its
  // canonical form.
  const std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(dir.path() / "data" / "base");
  fs::create_symlink(dir.path() / "data", dir.path() / "link");
  struct Case {
    std::string path, real;
  } cases[] = {
      {dir.str() + "/link", real + "/data"},
      {dir.str() + "/link/base/", real + "/data/base"},
      {dir.str() + "/link/not/yet.bkp", real + "/data/not/yet.bkp"},
      {dir.str() + "/link/../data/./base", real + "/data/base"},
  };
  // Existing parts are resolved through links, "." and ".." are folded, a trailing slash is
  // dropped, and parts that do not exist yet are kept as written.
  for (const auto& c : cases) EXPECT_EQ(pg::RealPath(c.path), c.real) << c.path;
  // A link to itself gives an fs::Error with ELOOP that carries the path as passed.
  fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
  try {
    pg::RealPath(dir.str() + "/loop/x");
    ADD_FAILURE() << "a link loop resolved";
  } catch (const platform::fs::Error& e) {
    EXPECT_EQ(e.errorNumber(), ELOOP);
    EXPECT_EQ(e.path(), dir.str() + "/loop/x");
  }
}

TEST(PgClusterFiles, AnAccountThatCannotLookInsideIsToldSo) {
  testsupport::TempDir dir;
  dir.write("data/PG_VERSION", "15\n");
  const std::string data = dir.str() + "/data";
  // 0 for a folder holding PG_VERSION, ENOENT for a folder without it or a missing path, ENOTDIR
  // for a file.
  EXPECT_EQ(pg::DataDirectoryError(data), 0);
  EXPECT_EQ(pg::DataDirectoryError(dir.str()), ENOENT);
  EXPECT_EQ(pg::DataDirectoryError(dir.str() + "/none"), ENOENT);
  EXPECT_EQ(pg::DataDirectoryError(data + "/PG_VERSION"), ENOTDIR);
  ::chmod(data.c_str(), 0700);
  // root reads every folder: the check runs as nobody in a child.
  int seen = -1;
  // Root ignores permission bits, so a forked child drops to group and user 65534 and returns the
  // result as its exit status; 200 signals a failed drop. As any other user, the folder's mode is
  // cleared for the check and restored afterwards.
  if (::geteuid() == 0) {
    ::chmod(dir.str().c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
      ::_exit(pg::DataDirectoryError(data));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status carries the errno value, which is small enough to survive in its eight bits.
    seen = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    ::chmod(data.c_str(), 0);
    seen = pg::DataDirectoryError(data);
    ::chmod(data.c_str(), 0700);
  }
  EXPECT_EQ(seen, EACCES);
}

TEST(PgClusterFiles, TablespaceLinksAreReadNotFollowed) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "pg_tblspc");
  fs::create_symlink("/srv/ts one", dir.path() / "pg_tblspc" / "16384");
  fs::create_symlink("../relative", dir.path() / "pg_tblspc" / "16390");
  dir.write("pg_tblspc/stray", "not a link");
  // Targets are returned as stored, relative ones and missing targets included, and the plain file
  // is skipped.
  EXPECT_EQ(pg::TablespaceLinks(dir.str()),
            (std::map<std::string, std::string>{{"16384", "/srv/ts one"}, {"16390", "../relative"}}));
  // A missing folder gives an empty map.
  EXPECT_TRUE(pg::TablespaceLinks(dir.str() + "/nothing").empty());
}

TEST(PgClusterFiles, MountPointHoldsTheDeepestExistingFolder) {
  EXPECT_EQ(pg::MountPointOf("/"), "/");
  // The result is the deepest existing folder that is a mount point.
  EXPECT_EQ(pg::MountPointOf("/proc/self/no/such/file"), "/proc");
  testsupport::TempDir dir;
  for (const std::string& path : {dir.str(), dir.str() + "/not/yet/made.bkp"}) {
    const std::string mount = pg::MountPointOf(path);
    // The mount must be a prefix of the temporary folder's path that ends at a component boundary.
    ASSERT_EQ(dir.str().rfind(mount == "/" ? "/" : mount + "/", 0), 0u) << mount;
    // Same device, and the folder above it is another one (or there is none).
    struct stat atMount {
    }, atDir{}, above{};
    ASSERT_EQ(stat(mount.c_str(), &atMount), 0);
    ASSERT_EQ(stat(dir.str().c_str(), &atDir), 0);
    EXPECT_EQ(atMount.st_dev, atDir.st_dev) << mount;
    // A mount point shares the folder's device while its parent is on another device; "/" has no
    // parent to compare.
    if (mount != "/") {
      ASSERT_EQ(stat(fs::path(mount).parent_path().c_str(), &above), 0);
      EXPECT_NE(above.st_dev, atMount.st_dev) << mount;
    }
  }
}

class PgClusterFacts : public PrivateClusterTest {};

TEST_F(PgClusterFacts, FixtureServesTheOwnerAndTheTablespace) {
  auto& main = Cluster().MainSession();
  main.ExecuteOutsideTransaction("CREATE TABLE fixture_probe (id int) TABLESPACE tvx_ts");
  main.ExecuteOutsideTransaction("INSERT INTO fixture_probe VALUES (1), (2)");
  const auto sums = Cluster().TableChecksums();
  // Two rows were inserted, so the table's checksum text is expected to start with "2:".
  ASSERT_EQ(sums.count("public.fixture_probe"), 1u);
  EXPECT_EQ(sums.at("public.fixture_probe").substr(0, 2), "2:");
  main.ExecuteOutsideTransaction("DROP TABLE fixture_probe");
}

TEST_F(PgClusterFacts, RunningAndStoppedClusterAsItsFilesTellIt) {
  const std::string data = Cluster().DataDirectory();
  EXPECT_TRUE(pg::IsDataDirectory(data));
  EXPECT_FALSE(pg::IsDataDirectory(Cluster().Folder()));
  const auto postmaster = pg::ReadPostmasterPid(data);
  ASSERT_TRUE(postmaster);
  EXPECT_EQ(postmaster->socketFolder, Cluster().Folder());
  EXPECT_EQ(std::to_string(postmaster->port), Cluster().Port());
  EXPECT_EQ(fs::canonical(postmaster->dataDirectory), fs::canonical(data));
  EXPECT_EQ(pg::OwnerOf(data).name, Cluster().OsOwner());
  // Read from the control data while the server runs.
  EXPECT_EQ(pg::ControlState(data), "in production");
  EXPECT_EQ(pg::TablespaceLinks(data).size(), 1u);
  EXPECT_EQ(pg::TablespaceLinks(data).begin()->second, Cluster().TablespaceFolder());

  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  const std::string stopped = pg::ControlState(data);
  // Both readings are taken while stopped, and the server is restarted before the expectations so
  // a failed check does not leave the shared cluster down.
  const bool pidGone = !pg::ReadPostmasterPid(data);
  ASSERT_EQ(Cluster().PgCtl("start"), 0);
  EXPECT_EQ(stopped, "shut down");
  EXPECT_TRUE(pidGone);
  // A folder that is not a data directory gives an empty state.
  EXPECT_EQ(pg::ControlState(Cluster().Folder()), "") << "not a data directory";
}

TEST_F(PgClusterFacts, AClusterNamedThroughALinkIsResolvedToItsRealFoldersAndStartPath) {
  testsupport::TempDir links;
  const std::string link = links.str() + "/link";
  fs::create_symlink(Cluster().DataDirectory(), link);
  const pg::ClusterPaths paths = pg::ResolveClusterPaths(link, "/unused");
  const std::string data = fs::canonical(Cluster().DataDirectory()).string();
  const std::string tablespace = fs::canonical(Cluster().TablespaceFolder()).string();
  // dataDirectory keeps the link as given, while realDataDirectory and the tablespace locations
  // are canonical.
  EXPECT_EQ(paths.dataDirectory, link);
  EXPECT_EQ(paths.realDataDirectory, data);
  // The start path is compared after canonicalizing, since the server was started with the real
  // folder and not with the link.
  EXPECT_EQ(fs::canonical(paths.startDirectory).string(), data) << "the server was started with the real path";
  EXPECT_NE(paths.startDirectory, link);
  ASSERT_EQ(paths.tablespaces.size(), 1u);
  EXPECT_EQ(paths.tablespaces[0].realLocation, tablespace);
  EXPECT_EQ(paths.RealRoots(), (std::vector<std::string>{data, tablespace}));
  struct Case {
    std::string path, root;
  } cases[] = {
      {link + "/self.bkp", data},
      {Cluster().DataDirectory() + "/base/x.bkp", data},
      {Cluster().TablespaceFolder() + "/x.bkp", tablespace},
      {links.str() + "/x.bkp", ""},
      {data + "2/x.bkp", ""},
  };
  // The root holding a path is found whether the path goes through the link, the real folder or
  // the tablespace. A path outside, or a sibling whose name only starts with the data path
  // ("data2"), gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(paths.RootHolding(c.path), c.root) << c.path;
}

}  // namespace
