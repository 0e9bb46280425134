/*
 * Tests what describes a cluster's files for a backup. ParseFileLine splits a
 * "name=directory,group" line with the help of known root folders. Three description classes are
 * checked: one built from a data directory on disk, one from an archive's stored lines, and one
 * from a live server session. Each yields FileRecords and the matching full paths in FileNames,
 * index by index. The tests check which files land in which group, which runtime files stay out,
 * and which links are reported.
 */
#include "shared/backup/cDBInformation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/db_session.h"
#include "shared/backup/backup_test_support.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shared::EAssertionFailed;
using shared::ParseFileLine;
using testsupport::RecordingParams;

// A record as the description's line would write it.
std::string Text(const shared::TFileLine& l) { return l.name + "=" + l.directory + "," + std::to_string(l.group); }

TEST(FileLine, ParsesNameDirectoryAndGroup) {
  struct Case {
    std::string line;
    std::vector<std::string> roots;
    std::string name, directory;
    int group;
  } cases[] = {
      {"base/5/1259=/srv/data,0", {"/srv/data"}, "base/5/1259", "/srv/data", 0},
      {"base/5/1259=/srv/data,0", {}, "base/5/1259", "/srv/data", 0},
      {"pg_hba.conf=  /etc/pg/ ,  4 ", {}, "pg_hba.conf", "/etc/pg/", 4},
      {"global/pg_control=/srv/data/,2", {"/srv/data"}, "global/pg_control", "/srv/data/", 2},
      // "," and "=" in a root: the root the line ends with decides.
      {"base/5/1259=/srv/pg,main,0", {"/srv/pg,main"}, "base/5/1259", "/srv/pg,main", 0},
      {"pg_wal/000000010000000000000001=/srv/pg=1,1", {"/srv/pg=1"}, "pg_wal/000000010000000000000001", "/srv/pg=1", 1},
      {"PG_15_1/5/16385=/srv/t=s,1/,0", {"/srv/data", "/srv/t=s,1"}, "PG_15_1/5/16385", "/srv/t=s,1/", 0},
      {"a=b=/srv/x=y,0", {"/srv/x=y"}, "a=b", "/srv/x=y", 0},
      // Of two roots that fit, the longer.
      {"x=/b=/a,0", {"/a", "/b=/a"}, "x", "/b=/a", 0},
      // A configuration file's folder is any absolute folder; its name holds no "/".
      {"postgresql.conf=/etc/pg,x=1/16,4", {"/srv/data"}, "postgresql.conf", "/etc/pg,x=1/16", 4},
      {"my=pg.conf=/etc/pg,4", {}, "my=pg.conf", "/etc/pg", 4},
      // No root fits: the directory starts at the first "=/", else at the first "=".
      {"a=b=/x,1", {}, "a=b", "/x", 1},
      {"name=dir,0", {"/srv/data"}, "name", "dir", 0},
  };
  // Each case also re-parses the record's Text form with the same roots and must get the same
  // record back. For example, "pg_hba.conf=  /etc/pg/ ,  4 " is rewritten as
  // "pg_hba.conf=/etc/pg/,4" and still parses equal.
  for (const auto& c : cases) {
    const auto parsed = ParseFileLine(c.line, c.roots);
    EXPECT_EQ(parsed.name, c.name) << c.line;
    EXPECT_EQ(parsed.directory, c.directory) << c.line;
    EXPECT_EQ(parsed.group, c.group) << c.line;
    EXPECT_EQ(ParseFileLine(Text(parsed), c.roots), parsed) << c.line;
  }
}

TEST(FileLine, MalformedLinesAreInternalErrors) {
  // Each line lacks a part or has a group that is not a whole number.
  for (const char* line : {"no-equals-sign", "name=/dir", "name=  ,0", "name=/dir,", "name=/dir,  ", "name=/dir,x",
                           "name=/dir,1x", "name=/dir,y", ",0=/dir", ""}) {
    EXPECT_THROW(ParseFileLine(line, {"/dir"}), EAssertionFailed) << line;
  }
}

// A data directory on disk with a tablespace outside it, shaped as a cluster lays it out.
class OnDiskCluster : public ::testing::Test {
 protected:
  // PG_VERSION holds "15" and every other file a single byte. Runtime files such as postmaster.pid
  // and postmaster.opts, global/pg_internal.init, and stats and subtrans contents are included so
  // the test can see them dropped. The tablespace lives outside data and is reached through a
  // pg_tblspc symlink.
  void SetUp() override {
    data = dir.str() + "/data";
    ts = dir.str() + "/ts";
    for (const char* file : {"PG_VERSION", "postgresql.conf", "pg_hba.conf", "pg_ident.conf", "postgresql.auto.conf",
                             "base/1/1259", "base/5/1259", "global/1262", "global/pg_control",
                             "global/pg_internal.init", "pg_wal/000000010000000000000001", "pg_stat_tmp/global.stat",
                             "pg_subtrans/0000", "postmaster.pid", "postmaster.opts"}) {
      dir.write(std::string("data/") + file, std::string(file) == "PG_VERSION" ? "15\n" : "x");
    }
    fs::create_directories(data + "/pg_wal/archive_status");
    fs::create_directories(data + "/pg_tblspc");
    dir.write("ts/PG_15_202209061/5/16385", "rows");
    fs::create_symlink(ts, data + "/pg_tblspc/16384");
  }

  testsupport::TempDir dir;
  std::string data, ts;
  RecordingParams log;
};

TEST_F(OnDiskCluster, EveryFileKeepsItsOwnLineAndRuntimeStateStaysOut) {
  const shared::TcOnDiskDBInformation info(log, data);
  // With no server, the SID is the data folder's last component and the home is the data directory
  // itself.
  EXPECT_EQ(info.OracleSID(), "data");
  EXPECT_EQ(info.OraVersion(), "15");
  EXPECT_EQ(info.OracleHome(), data);
  EXPECT_TRUE(info.IsOraXE());
  // Tablespaces maps the link's name to its target.
  EXPECT_EQ(info.Tablespaces(), (std::map<std::string, std::string>{{"16384", ts}}));
  EXPECT_EQ(info.ForeignLinks(), std::vector<std::string>{}) << "tablespace links are carried apart";

  std::set<std::string> dataLines;
  std::vector<std::string> configLines;
  // The two lists run in parallel, so each record's FullPath must equal the name at the same
  // index.
  ASSERT_EQ(info.FileRecords().size(), info.FileNames().size());
  for (std::size_t i = 0; i < info.FileRecords().size(); ++i) {
    const auto& record = info.FileRecords()[i];
    EXPECT_EQ(record.FullPath(), info.FileNames()[i]);
    EXPECT_NE(record.group, 3) << "there are no temporary files";
    (record.group == 4 ? configLines.push_back(Text(record)) : (void)dataLines.insert(Text(record)));
  }
  // postmaster.pid, postmaster.opts, global/pg_internal.init and the files inside pg_stat_tmp and
  // pg_subtrans are absent. The configuration files appear only as group-4 lines.
  const std::set<std::string> expected{
      "PG_VERSION=" + data + ",0",
      "base/1/1259=" + data + ",0",
      "base/5/1259=" + data + ",0",
      "global/1262=" + data + ",0",
      // Folders a start needs but a cold copy leaves empty come back as folders.
      "pg_stat_tmp/=" + data + ",0",
      "pg_subtrans/=" + data + ",0",
      "pg_tblspc/=" + data + ",0",
      "pg_wal/000000010000000000000001=" + data + ",1",
      "pg_wal/archive_status/=" + data + ",1",
      "global/pg_control=" + data + ",2",
      "PG_15_202209061/5/16385=" + ts + ",0",
  };
  EXPECT_EQ(dataLines, expected);
  EXPECT_EQ(configLines,
            (std::vector<std::string>{"postgresql.conf=" + data + ",4", "pg_hba.conf=" + data + ",4",
                                      "pg_ident.conf=" + data + ",4", "postgresql.auto.conf=" + data + ",4"}));
}

TEST_F(OnDiskCluster, LinksACopyCannotCarryAreNamed) {
  // WAL moved to another disk (initdb --waldir) and a certificate linked in.
  fs::rename(data + "/pg_wal", dir.str() + "/wal");
  fs::create_symlink(dir.str() + "/wal", data + "/pg_wal");
  fs::create_symlink("/etc/ssl/certs/server.pem", data + "/server.crt");
  const shared::TcOnDiskDBInformation info(log, data);
  std::vector<std::string> links = info.ForeignLinks();
  // Sorted because the order of ForeignLinks is not checked.
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<std::string>{data + "/pg_wal", data + "/server.crt"}));
}

TEST(StaticDescription, ReadsTheArchivesLinesAgainstItsOwnRoots) {
  RecordingParams log;
  // No group-3 line: an empty group is legal. The roots hold "," and "=".
  const std::string data = "/srv/d,1=2", ts = "/srv/t=s,3";
  const std::vector<std::string> lines{"base/5/1259=" + data + ",0",
                                       "global/pg_control=" + data + ",2",
                                       "PG_15_1/5/16385=" + ts + ",0",
                                       "postgresql.conf=/etc/pg,4",
                                       "pg_hba.conf=/etc/pg,4",
                                       "pg_ident.conf=/etc/pg,4",
                                       "postgresql.auto.conf=" + data + ",4"};
  // The data directory and the tablespace map act as roots, so lines whose roots hold "," and "="
  // still split at the right place.
  const shared::TcStaticDBInformation info(log, lines, true, "host", "15.4", data, "main", {{"16384", ts}});
  EXPECT_EQ(info.FileRecords(), (std::vector<shared::TFileLine>{{"base/5/1259", data, 0},
                                                                {"global/pg_control", data, 2},
                                                                {"PG_15_1/5/16385", ts, 0},
                                                                {"postgresql.conf", "/etc/pg", 4},
                                                                {"pg_hba.conf", "/etc/pg", 4},
                                                                {"pg_ident.conf", "/etc/pg", 4},
                                                                {"postgresql.auto.conf", data, 4}}));
  EXPECT_EQ(info.FileNames(),
            (std::vector<std::string>{data + "/base/5/1259", data + "/global/pg_control", ts + "/PG_15_1/5/16385",
                                      "/etc/pg/postgresql.conf", "/etc/pg/pg_hba.conf", "/etc/pg/pg_ident.conf",
                                      data + "/postgresql.auto.conf"}));
  // The init, password and sp files are found among the group-4 records, wherever their folder is.
  EXPECT_EQ(info.GetInitFileName(), "/etc/pg/postgresql.conf");
  EXPECT_EQ(info.GetPasswordFileName(), "/etc/pg/pg_hba.conf");
  EXPECT_EQ(info.GetSpFileName(), data + "/postgresql.auto.conf");
  // The data directory comes first, then each tablespace target.
  EXPECT_EQ(info.DataRoots(), (std::vector<std::string>{data, ts}));

  // Clearing any one of host, version, data directory or name trips an assertion; the tablespace
  // map argument is left out of these calls.
  for (int empty = 0; empty < 4; ++empty) {
    std::string texts[4] = {"host", "15.4", data, "main"};
    texts[empty].clear();
    EXPECT_THROW(shared::TcStaticDBInformation(log, lines, true, texts[0], texts[1], texts[2], texts[3]),
                 EAssertionFailed)
        << empty;
  }
}

class LiveDescription : public testsupport::PrivateClusterTest {};

TEST_F(LiveDescription, DescribesTheRunningClusterAndLeavesTheSessionDisconnected) {
  auto session = Cluster().OpenSuperuser();
  RecordingParams log;
  // The constructor gathers everything it needs, and the session is found disconnected right after
  // it.
  const shared::TcLiveDBInformation info(log, *session);
  EXPECT_FALSE(session->IsConnected());

  const std::string data = Cluster().DataDirectory();
  EXPECT_EQ(info.OracleHome(), data);
  EXPECT_EQ(info.OracleSID(), "data") << "no cluster_name: the data directory's last component";
  std::string major = testsupport::ReadFile(data + "/PG_VERSION");
  major.erase(major.find_last_not_of("\n") + 1);
  // Only the major is compared: the version text up to its first "." must equal PG_VERSION without
  // its newline.
  EXPECT_EQ(info.OraVersion().substr(0, info.OraVersion().find('.')), major);
  EXPECT_TRUE(info.IsOraXE());
  char host[256] = {};
  // The buffer is zeroed and size minus one is passed, so the name stays terminated even if it is
  // truncated.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(info.Localhost(), host);
  EXPECT_EQ(info.DataRoots(), (std::vector<std::string>{data, Cluster().TablespaceFolder()}));

  // groups is indexed by record.group, so the counts cover groups 0 to 4. The live cluster is
  // expected to have many data files, some WAL files, one pg_control, no temporaries and four
  // configuration files.
  int groups[5] = {};
  for (const auto& record : info.FileRecords()) ++groups[record.group];
  EXPECT_GT(groups[0], 100);
  EXPECT_GT(groups[1], 0);
  EXPECT_EQ(groups[2], 1);
  EXPECT_EQ(groups[3], 0);
  EXPECT_EQ(groups[4], 4) << "postgresql.conf, pg_hba.conf, pg_ident.conf, postgresql.auto.conf";
  for (const std::string& path : info.FileNames()) {
    // Every listed path exists, and the lock file is never among them.
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_NE(fs::path(path).filename(), "postmaster.pid");
  }

  // cluster_name takes effect only after a restart. The description is taken while the name is
  // set, then the setting is reset and the server restarted before the check, so other tests see
  // the cluster as before.
  Cluster().SuperuserExecute("ALTER SYSTEM SET cluster_name = 'tvx_named'");
  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  ASSERT_EQ(Cluster().PgCtl("start"), 0);
  auto named = Cluster().OpenSuperuser();
  const shared::TcLiveDBInformation renamed(log, *named);
  Cluster().SuperuserExecute("ALTER SYSTEM RESET cluster_name");
  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  ASSERT_EQ(Cluster().PgCtl("start"), 0);
  EXPECT_EQ(renamed.OracleSID(), "tvx_named");
}

}  // namespace
