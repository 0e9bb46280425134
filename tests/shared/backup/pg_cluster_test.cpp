#include "platform/pg_cluster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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
  for (const auto& c : cases) {
    dir.write("postmaster.opts", c.text);
    EXPECT_EQ(pg::ReadPostmasterOpts(dir.str()), c.options) << c.text;
  }
  EXPECT_TRUE(pg::ReadPostmasterOpts(dir.str() + "/nothing").empty());
}

TEST(PgClusterFiles, TablespaceLinksAreReadNotFollowed) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "pg_tblspc");
  fs::create_symlink("/srv/ts one", dir.path() / "pg_tblspc" / "16384");
  fs::create_symlink("../relative", dir.path() / "pg_tblspc" / "16390");
  dir.write("pg_tblspc/stray", "not a link");
  EXPECT_EQ(pg::TablespaceLinks(dir.str()),
            (std::map<std::string, std::string>{{"16384", "/srv/ts one"}, {"16390", "../relative"}}));
  EXPECT_TRUE(pg::TablespaceLinks(dir.str() + "/nothing").empty());
}

TEST(PgClusterFiles, MountPointHoldsTheDeepestExistingFolder) {
  EXPECT_EQ(pg::MountPointOf("/"), "/");
  EXPECT_EQ(pg::MountPointOf("/proc/self/no/such/file"), "/proc");
  testsupport::TempDir dir;
  for (const std::string& path : {dir.str(), dir.str() + "/not/yet/made.bkp"}) {
    const std::string mount = pg::MountPointOf(path);
    ASSERT_EQ(dir.str().rfind(mount == "/" ? "/" : mount + "/", 0), 0u) << mount;
    // Same device, and the folder above it is another one (or there is none).
    struct stat atMount {
    }, atDir{}, above{};
    ASSERT_EQ(stat(mount.c_str(), &atMount), 0);
    ASSERT_EQ(stat(dir.str().c_str(), &atDir), 0);
    EXPECT_EQ(atMount.st_dev, atDir.st_dev) << mount;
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
  EXPECT_EQ(pg::ControlState(data), "in production");
  EXPECT_EQ(pg::TablespaceLinks(data).size(), 1u);
  EXPECT_EQ(pg::TablespaceLinks(data).begin()->second, Cluster().TablespaceFolder());

  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  const std::string stopped = pg::ControlState(data);
  const bool pidGone = !pg::ReadPostmasterPid(data);
  ASSERT_EQ(Cluster().PgCtl("start"), 0);
  EXPECT_EQ(stopped, "shut down");
  EXPECT_TRUE(pidGone);
  EXPECT_EQ(pg::ControlState(Cluster().Folder()), "") << "not a data directory";
}

}  // namespace
