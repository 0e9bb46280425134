/*
 * Tests relocating restore at four levels: the script generator that maps archived file paths onto
 * a cluster's current layout, the parameter-text helpers, the progress arithmetic of unpacking,
 * and full backups and restores on private clusters. Each generator test builds a generator from
 * archived and current file records, sets the roots, calls MakeScript and only then reads FileMap,
 * GetScript and the room check; asking for results first throws ENotScriptMaked. The
 * RelocatingRestore suite backs cluster A up once, and each test restores that archive onto a
 * fresh cluster of its own. The tests point the registry environment variable at the cluster they
 * drive, then check its data, settings and links, and check that A is unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "platform/zip_archive.h"
#include "shared/backup/backup_test_support.h"
#include "shared/backup/cDBBackup.h"
#include "shared/backup/cDBRestore.h"
#include "shared/backup/cDBRestoreImp.h"
#include "shared/backup/cOraSpfileCreator.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using testsupport::PrivateCluster;
using testsupport::RecordingParams;
using testsupport::RecordingProgress;
using testsupport::Records;
using testsupport::ScopedEnv;

// Reads the whole file in binary mode. A missing file yields an empty string, so a comparison
// against a later read still works.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two layouts on disk (the current files must exist) and an archive holding the archived ones.
class ScriptGeneratorLayouts : public ::testing::Test {
 protected:
  // The archive stores each path without its leading slash (root_.substr(1)), so an entry name is
  // the absolute path that a record's directory and file name give. Each archived data file is
  // 8192 bytes. The mount-point test relies on the stray /mnt entry, and the archive is opened
  // only after Commit.
  void SetUp() override {
    root_ = dir_.str();
    // Each current file holds the 7 bytes "current", which is one 4 KB block in the room count of
    // RoomIsCountedWhereTheFilesGo.
    for (const char* f :
         {"new/data/PG_VERSION", "new/data/base/1/100", "new/ts/PG_16_1/5/200", "new/etc/postgresql.conf"})
      dir_.write(f, "current");
    platform::zip::Writer writer(root_ + "/a.bkp");
    for (const char* f :
         {"old/data/PG_VERSION", "old/data/base/1/100", "old/ts/PG_16_1/5/200", "old/etc/postgresql.conf",
          "new/data/PG_VERSION", "new/data/base/1/100", "new/ts/PG_16_1/5/200"})
      writer.AddMemory(root_.substr(1) + "/" + f, std::string(8192, 'x'));
    writer.AddMemory("mnt/tvx-not-mounted/data/PG_VERSION", "16");
    writer.AddMemory("backup.inf", "x");
    writer.Commit();
    archive_.OpenFile(root_ + "/a.bkp");
  }

  // Builds file records as "name=directory,group". Group 0 is given to the data and tablespace
  // files and group 4 to the configuration file. The configuration line names a file absent from
  // the archive, which matches the room test's note that it is never unpacked.
  std::vector<std::string> Lines(const std::string& data, const std::string& ts, const std::string& etc) const {
    return {"PG_VERSION=" + data + ",0", "base/1/100=" + data + ",0", "PG_16_1/5/200=" + ts + ",0",
            "postgresql.conf=" + etc + ",4"};
  }
  std::vector<std::string> Current() const { return Lines(P("new/data"), P("new/ts"), P("new/etc")); }
  // The current cluster's roots are its data directory and one tablespace, OID 16400, located at
  // new/ts. Tests compare the archive's roots against these.
  shared::TClusterRoots CurrentRoots() const { return {P("new/data"), {{"16400", P("new/ts")}}}; }
  // Turns a path relative to the temporary folder into an absolute one. Expected maps and script
  // lines are built from it.
  std::string P(const std::string& relative) const { return root_ + "/" + relative; }

  testsupport::TempDir dir_;
  std::string root_;
  platform::zip::Reader archive_;
};

TEST_F(ScriptGeneratorLayouts, WhereEachFileGoesAndWhichLinksChange) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    shared::TClusterRoots roots;
    bool sameRoots;
    bool inPlace;
    // Keys and values are stripped of root_ and its slash before comparison, so the expected
    // entries stay short.
    std::map<std::string, std::string> map;  // archived -> target, relative to the test folder
    std::vector<std::string> script;
  };
  auto q = [](const std::string& s) { return "'" + s + "'"; };
  // With identical layouts nothing maps and no script is made. A moved data directory maps every
  // file, including the unchanged ones, yet needs no link. A moved tablespace also needs an "ln
  // -sfn" that points the current pg_tblspc/16400 link at the current location. Its archived root
  // is given with a trailing slash, and the expected file map shows it still matches the records'
  // old/ts. A configuration file elsewhere makes SameRoots false even though the roots passed are
  // the current ones.
  const Case cases[] = {
      {"identical layouts", Current(), CurrentRoots(), true, true, {}, {}},
      {"moved data directory",
       Lines(P("old/data"), P("new/ts"), P("new/etc")),
       {P("old/data"), {{"16400", P("new/ts")}}},
       false,
       false,
       {{"old/data/PG_VERSION", "new/data/PG_VERSION"},
        {"old/data/base/1/100", "new/data/base/1/100"},
        {"new/ts/PG_16_1/5/200", "new/ts/PG_16_1/5/200"},
        {"new/etc/postgresql.conf", "new/etc/postgresql.conf"}},
       {}},
      {"moved tablespace",
       Lines(P("new/data"), P("old/ts"), P("new/etc")),
       {P("new/data"), {{"16400", P("old/ts/")}}},
       false,
       false,
       {{"new/data/PG_VERSION", "new/data/PG_VERSION"},
        {"new/data/base/1/100", "new/data/base/1/100"},
        {"old/ts/PG_16_1/5/200", "new/ts/PG_16_1/5/200"},
        {"new/etc/postgresql.conf", "new/etc/postgresql.conf"}},
       {"ln -sfn " + q(P("new/ts")) + " " + q(P("new/data/pg_tblspc/16400"))}},
      {"configuration elsewhere",
       Lines(P("new/data"), P("new/ts"), P("old/etc")),
       CurrentRoots(),
       false,
       false,
       {{"new/data/PG_VERSION", "new/data/PG_VERSION"},
        {"new/data/base/1/100", "new/data/base/1/100"},
        {"new/ts/PG_16_1/5/200", "new/ts/PG_16_1/5/200"},
        {"old/etc/postgresql.conf", "new/etc/postgresql.conf"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new generator from the case's archived records and the current records. A
    // generator is not reused across cases.
    shared::TcScriptGenerator generator(&archive_, Records(c.lines), Records(Current()));
    // Reports 1 TiB free on every path, so HasRoomForTargets at the end of the loop is expected
    // true for every case.
    generator.SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return std::uint64_t{1} << 40; });
    generator.SetRoots(c.roots, CurrentRoots());
    EXPECT_EQ(generator.SameRoots(), c.sameRoots);
    EXPECT_EQ(generator.CanUnzipInPlace(), c.inPlace);
    EXPECT_TRUE(generator.MissingTablespaces().empty());
    generator.MakeScript();
    std::map<std::string, std::string> map;
    // Strips root_ plus the slash (root_.size() + 1 characters) from both sides of each pair.
    for (const auto& [from, to] : generator.FileMap()) map[from.substr(root_.size() + 1)] = to.substr(root_.size() + 1);
    EXPECT_EQ(map, c.map);
    std::vector<std::string> script;
    generator.GetScript(script);
    EXPECT_EQ(script, c.script);
    // IsScriptExists is true exactly when the case expects script lines. Only the moved-tablespace
    // case has one.
    EXPECT_EQ(generator.IsScriptExists(), !c.script.empty());
    EXPECT_TRUE(generator.HasRoomForTargets());
  }
}

TEST_F(ScriptGeneratorLayouts, AnArchiveRootOnAMountPointThatIsNotHere) {
  // The archived data directory lies on a mount point absent from this machine. The file must
  // still map onto the current data directory rather than be unpacked in place.
  const std::vector<std::string> lines = {"PG_VERSION=/mnt/tvx-not-mounted/data,0"};
  shared::TcScriptGenerator generator(&archive_, Records(lines), Records(Current()));
  generator.SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return std::uint64_t{1} << 50; });
  generator.SetRoots({"/mnt/tvx-not-mounted/data", {}}, CurrentRoots());
  EXPECT_FALSE(generator.CanUnzipInPlace());
  generator.MakeScript();
  // at() throws if the generator did not key the map by the full archived path.
  EXPECT_EQ(generator.FileMap().at("/mnt/tvx-not-mounted/data/PG_VERSION"), P("new/data/PG_VERSION"));
}

TEST_F(ScriptGeneratorLayouts, RoomIsCountedWhereTheFilesGo) {
  shared::TcScriptGenerator generator(&archive_, Records(Lines(P("old/data"), P("old/ts"), P("old/etc"))),
                                      Records(Current()));
  // All three roots differ from the current ones, so all three data files (the two data-directory
  // files and the tablespace file) are unpacked to their current places.
  generator.SetRoots({P("old/data"), {{"16400", P("old/ts")}}}, CurrentRoots());
  generator.MakeScript();
  // Three 8 KB files (two 4 KB blocks each) arrive; the four current files give back 4 KB each;
  // the configuration file is never unpacked.
  generator.SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return 7 * 1024; });
  EXPECT_FALSE(generator.HasRoomForTargets());
  generator.SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return 8 * 1024; });
  EXPECT_TRUE(generator.HasRoomForTargets());
}

TEST_F(ScriptGeneratorLayouts, LayoutsThatCannotBeRelocated) {
  {
    SCOPED_TRACE("a tablespace the current cluster lacks");
    shared::TcScriptGenerator generator(&archive_, Records(Current()), Records(Current()));
    // OID 16500 is in the archive's roots but not in CurrentRoots, so MissingTablespaces lists it.
    // The present 16400 is not listed.
    generator.SetRoots({P("new/data"), {{"16400", P("new/ts")}, {"16500", "/srv/other"}}}, CurrentRoots());
    EXPECT_EQ(generator.MissingTablespaces(), std::vector<std::string>{"16500"});
  }
  {
    SCOPED_TRACE("results asked before they are made");
    shared::TcScriptGenerator generator(&archive_, Records(Lines(P("old/data"), P("new/ts"), P("new/etc"))),
                                        Records(Current()));
    std::vector<std::string> out;
    // No MakeScript call has been made, so both queries throw instead of returning empty results.
    EXPECT_THROW(generator.GetFileMap(out), shared::ENotScriptMaked);
    EXPECT_THROW(generator.IsScriptExists(), shared::ENotScriptMaked);
  }
  {
    SCOPED_TRACE("a group that does not exist");
    // Group 7 is outside the expected groups, so MakeScript throws ENotEnableFileGroup with the
    // message for an unexpected file type.
    shared::TcScriptGenerator generator(&archive_, Records({"PG_VERSION=" + P("old/data") + ",7"}), Records(Current()));
    generator.SetRoots({P("old/data"), {}}, CurrentRoots());
    try {
      generator.MakeScript();
      FAIL() << "group 7 accepted";
    } catch (const shared::ENotEnableFileGroup& e) {
      EXPECT_STREQ(e.what(), "Розробнику. Тип файлу '7' не очікується");
    }
    std::vector<std::string> out;
    // The generator counts as made only after a successful MakeScript, so results are still
    // refused after a throw.
    EXPECT_THROW(generator.GetFileMap(out), shared::ENotScriptMaked) << "a failed generation is not made";
  }
  {
    SCOPED_TRACE("a file outside the archive's own roots");
    shared::TcScriptGenerator generator(&archive_, Records({"PG_VERSION=" + P("elsewhere") + ",0"}),
                                        Records(Current()));
    generator.SetRoots({P("old/data"), {}}, CurrentRoots());
    // The record's directory lies under neither the data root nor a tablespace root of the
    // archive, so MakeScript reports a bad backup structure.
    EXPECT_THROW(generator.MakeScript(), shared::EBadBackupStructure);
  }
}

TEST(ParameterText, MarkerAndSettingsThatStayWithTheMachine) {
  std::string text = "log_directory = '%ORACLE_HOME%/log'\ninclude_dir = '%ORACLE_HOME%/conf.d'\n";
  // Every occurrence of the home marker is replaced, not only the first, as the two lines show.
  shared::TcOraSpfileCreator::ReplaceHomeMarker(text, "/srv/pg/main");
  EXPECT_EQ(text, "log_directory = '/srv/pg/main/log'\ninclude_dir = '/srv/pg/main/conf.d'\n");
  // The kept output shows that the place settings named in the call are dropped, matched whole and
  // without regard to case (Data_Directory). The setting named portal_x is kept because "port"
  // matches only as the whole name. The commented "# port" line is kept, and "\r\n" endings come
  // back as "\n".
  const std::string kept = shared::TcOraSpfileCreator::WithoutPlaceSettings(
      "port = '5433'\r\nwork_mem = '4096'\r\nData_Directory = '/x'\nlisten_addresses = '*'\n"
      "unix_socket_directories = '/tmp'\nhba_file = '/x/h'\nident_file = '/x/i'\nconfig_file = '/x/c'\n"
      "portal_x = '1'\n# port = 1\n");
  EXPECT_EQ(kept, "work_mem = '4096'\nportal_x = '1'\n# port = 1\n");
}

// The kilobyte counters of an unpacking, and the bars they give.
TEST(RelocationProgress, BarsFollowTheKilobytesUnpacked) {
  RecordingParams params;
  platform::db::Session session;
  // The restore gets no progress and a session that is never logged on. It only carries the
  // implementation whose counters are set directly below.
  shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&session), &params, nullptr);
  shared::TcDBRestoreImp imp(restore);
  struct Case {
    const char* name;
    // Each counter triple is the total kilobytes to unpack, the kilobytes of finished entries, and
    // the size of the current entry.
    shared::TcDBRestoreImp::TKBCounters kb;
    int stage, percent, total, detail;
  };
  // Entries of 10 000, 30 000 and 60 000 KB.
  const Case cases[] = {
      {"first entry starts", {100000, 0, 10000}, 1, 0, 25, 0},
      {"first entry half done", {100000, 0, 10000}, 1, 50, 25, 5},
      {"third entry starts", {100000, 40000, 60000}, 1, 0, 53, 40},
      {"third entry half done", {100000, 40000, 60000}, 1, 50, 53, 70},
      {"third entry done", {100000, 40000, 60000}, 1, 100, 53, 100},
      {"all done", {100000, 100000, 0}, 1, 100, 95, 100},
      {"empty archive", {0, 0, 0}, 1, 100, 25, 0},
      {"archive check", {100000, 40000, 60000}, 2, 50, 15, 50},
      {"server start", {100000, 40000, 60000}, 4, 0, 95, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters() returns a reference, so assigning through it sets the state that both percent
    // methods read.
    imp.Counters() = c.kb;
    EXPECT_EQ(imp.TotalPercent(c.stage, c.percent), c.total);
    EXPECT_EQ(imp.DetailPercent(c.stage, c.percent), c.detail);
  }
  // Stage 3 has no band, and asking for one fails an assertion instead of returning a number.
  EXPECT_THROW(imp.TotalPercent(3, 0), shared::EAssertionFailed);
}

// Cluster A with a tablespace and rows, backed up once for the suite; each test restores it
// onto a cluster of its own whose files live elsewhere.
class RelocatingRestore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without private-cluster support the suite builds nothing. SetUp then skips every test before
    // it can touch the null a_.
    if (!testsupport::PrivateClusterTestsEnabled()) return;
    a_ = std::make_unique<PrivateCluster>();
    // The registry variable must name A's file while A is populated and backed up. Each test later
    // points it at its own cluster.
    ScopedEnv env("TARVIX_REGISTRY", a_->RegistryFile().c_str());
    auto& main = a_->MainSession();
    const std::string ts = testsupport::kPrivateTablespace;
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE kept (id int primary key, note text)",
             "INSERT INTO kept SELECT g, md5(g::text) FROM generate_series(1, 3000) g",
             "CREATE TABLE in_ts (id int, payload text) TABLESPACE " + ts,
             "INSERT INTO in_ts SELECT g, repeat(g::text, 50) FROM generate_series(1, 800) g",
             "CREATE INDEX in_ts_id ON in_ts (id) TABLESPACE " + ts,
         })
      main.ExecuteOutsideTransaction(sql);
    // A setting of A's that must arrive on the other cluster.
    a_->SuperuserExecute("ALTER SYSTEM SET work_mem = '3MB'");
    // The reload and checkpoint put the 3MB work_mem and the inserted rows on disk before the
    // checksums are taken and the backup reads the files.
    a_->SuperuserExecute("SELECT pg_reload_conf()");
    a_->SuperuserExecute("CHECKPOINT");
    // The checksums and the system identifier are the reference for every test: the restored
    // cluster must match them and A must keep them.
    sums_ = a_->TableChecksums();
    identifier_ = a_->SystemIdentifier();
    archiveDir_ = std::make_unique<testsupport::TempDir>();
    file_ = archiveDir_->str() + "/A.bkp";
    RecordingParams params;
    shared::TcDBBackup backup(nullptr, shared::TManageBaseConnect::Create(&main), &params, nullptr);
    // A failed backup is recorded here instead of asserted, and each test's SetUp reports it
    // through ASSERT_EQ.
    if (!backup.IsPrepare(file_, "") || !backup.IsExecute()) backupFailure_ = params.AllErrors();
  }
  static void TearDownTestSuite() {
    // The cluster is released before the folder that holds the archive.
    a_.reset();
    archiveDir_.reset();
  }
  void SetUp() override {
    if (!testsupport::PrivateClusterTestsEnabled()) GTEST_SKIP() << "no private cluster";
    ASSERT_TRUE(a_ != nullptr);
    ASSERT_EQ(backupFailure_, "") << "backup of A";
  }

  static std::string TablespaceOid(const PrivateCluster& c) {
    auto su = c.OpenSuperuser();
    platform::db::Query q(*su, "SELECT oid::text FROM pg_tablespace WHERE spcname = :n");
    q.SetVariable("n", platform::db::Value(std::string(testsupport::kPrivateTablespace)));
    q.Execute();
    // Returns an empty string when the cluster has no tablespace of that name, for example after
    // the DROP in the lacking-tablespace test.
    return q.RowCount() > 0 ? q.Field(0, 0).AsString() : std::string();
  }

  static std::string WorkMem(const PrivateCluster& c) {
    auto su = c.OpenSuperuser();
    platform::db::Query q(*su, "SELECT current_setting('work_mem')");
    q.Execute();
    return q.Field(0, 0).AsString();
  }

  // A's tables as cluster b holds them, read in A's schema owner's database.
  static std::map<std::string, std::string> ChecksumsOfAOn(const PrivateCluster& b) {
    // Checksums are read as A's schema owner, because after relocation the tables and their owner
    // come from A's catalogue.
    return b.TableChecksums(a_->OwnerRole());
  }

  void ExpectAUntouched() {
    // Restores that drive other clusters switch the registry variable, so A is checked with its
    // own registry set again.
    ScopedEnv env("TARVIX_REGISTRY", a_->RegistryFile().c_str());
    EXPECT_EQ(a_->PgCtl("status"), 0) << "A runs";
    EXPECT_EQ(a_->TableChecksums(), sums_);
    EXPECT_EQ(a_->SystemIdentifier(), identifier_);
  }

  // Static inline members share A, its archive and its reference values across every test of the
  // suite.
  static inline std::unique_ptr<PrivateCluster> a_;
  static inline std::unique_ptr<testsupport::TempDir> archiveDir_;
  static inline std::string file_, backupFailure_, identifier_;
  static inline std::map<std::string, std::string> sums_;
};

TEST_F(RelocatingRestore, OntoAClusterAtAnotherDataDirectoryAndTablespaceLocation) {
  PrivateCluster b;
  ScopedEnv env("TARVIX_REGISTRY", b.RegistryFile().c_str());
  // Fresh clusters give their first tablespace the same OID; the relocation matches by it.
  const std::string oid = TablespaceOid(b);
  // The relocation pairs tablespaces by OID, so equal OIDs are a precondition. The different
  // folders asserted next make the link rewrite observable.
  ASSERT_EQ(oid, TablespaceOid(*a_));
  ASSERT_NE(b.DataDirectory(), a_->DataDirectory());
  ASSERT_NE(b.TablespaceFolder(), a_->TablespaceFolder());
  // B's own 7MB setting makes visible both that the archive's 3MB replaces it and that the
  // previous file is kept as .bak.
  b.SuperuserExecute("ALTER SYSTEM SET work_mem = '7MB'");
  const std::string autoConf = b.DataDirectory() + "/postgresql.auto.conf";
  const std::string oldAutoConf = ReadFile(autoConf);
  ASSERT_NE(oldAutoConf.find("work_mem = '7MB'"), std::string::npos);

  RecordingParams params;
  RecordingProgress progress;
  // B's main session is not logged on: its schema owner is not in A's catalogue.
  platform::db::Session notLoggedOn;
  // The session is never logged on because A's schema owner is absent from B, and with it the
  // preparation is expected to choose relocating mode.
  shared::TcDBRestore restore(&progress, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(file_)) << params.AllErrors();
  ASSERT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
  // On failure the message adds every log line after the errors.
  ASSERT_TRUE(restore.IsExecute()) << params.AllErrors() << "\nlog:\n"
                                   << [&] {
                                        std::string all;
                                        for (const auto& l : params.log) all += l + "\n";
                                        return all;
                                      }();

  EXPECT_TRUE(b.AcceptsConnections());
  EXPECT_EQ(ChecksumsOfAOn(b), sums_);
  EXPECT_EQ(b.SystemIdentifier(), identifier_) << "B runs A's cluster now";
  const std::string link = b.DataDirectory() + "/pg_tblspc/" + oid;
  // The tablespace link in B's data directory must point at B's own tablespace folder, not at A's
  // location recorded in the archive.
  ASSERT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(stdfs::read_symlink(link).string(), b.TablespaceFolder());
  {
    auto su = b.OpenSuperuser();
    platform::db::Query q(*su, "SELECT pg_tablespace_location(" + oid + "), current_setting('work_mem')");
    q.Execute();
    EXPECT_EQ(q.Field(0, 0).AsString(), b.TablespaceFolder());
    EXPECT_EQ(q.Field(0, 1).AsString(), "3MB") << "A's settings came along";
  }
  // The pre-restore settings file survives byte for byte as .bak.
  EXPECT_EQ(ReadFile(autoConf + ".bak"), oldAutoConf);
  const std::string newAutoConf = ReadFile(autoConf);
  // The archived settings come without the port or any path into A's folders, so B keeps listening
  // where it did and refers to nothing of A.
  EXPECT_EQ(newAutoConf.find("port ="), std::string::npos) << newAutoConf;
  EXPECT_EQ(newAutoConf.find(a_->Folder()), std::string::npos) << "nothing points at A: " << newAutoConf;
  ExpectAUntouched();
  ASSERT_FALSE(progress.totals.empty());
  // 95 is the top of the unpacking band in the progress table, the value given when everything is
  // unpacked or the server starts.
  EXPECT_EQ(progress.totals.back(), 95);
}

TEST_F(RelocatingRestore, ATablespaceTheClusterLacksRefusesAndTouchesNothing) {
  PrivateCluster c;
  ScopedEnv env("TARVIX_REGISTRY", c.RegistryFile().c_str());
  // With the tablespace dropped, C lacks the OID that A's archive needs, so preparation must
  // refuse.
  c.SuperuserExecute(std::string("DROP TABLESPACE ") + testsupport::kPrivateTablespace);
  const auto before = c.TableChecksums();
  const std::string identifier = c.SystemIdentifier();
  const std::string autoConf = ReadFile(c.DataDirectory() + "/postgresql.auto.conf");

  RecordingParams params;
  shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&c.MainSession()), &params, nullptr);
  // Refusal happens in IsPrepare, before any stop. The checks below show the data, identifier and
  // settings file unchanged and no .bak written.
  EXPECT_FALSE(restore.IsPrepare(file_));
  EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kNotRestorable);
  // The expected error names the tablespace by A's OID followed by A's folder in parentheses.
  EXPECT_NE(params.AllErrors().find("Архів містить табличні простори, яких немає в поточному кластері: " +
                                    TablespaceOid(*a_) + " (" + a_->TablespaceFolder() + ")"),
            std::string::npos)
      << params.AllErrors();
  EXPECT_EQ(c.PgCtl("status"), 0);
  EXPECT_EQ(c.TableChecksums(), before);
  EXPECT_EQ(c.SystemIdentifier(), identifier);
  EXPECT_EQ(ReadFile(c.DataDirectory() + "/postgresql.auto.conf"), autoConf);
  EXPECT_FALSE(platform::fs::FileExists(c.DataDirectory() + "/postgresql.auto.conf.bak"));
  ExpectAUntouched();
}

// The archive's settings go into this cluster's postgresql.auto.conf: one naming a library
// missing here refuses the relocation while the server runs; one that is here does not.
TEST_F(RelocatingRestore, ArchivedSettingsNamingAMissingLibraryAreRefusedBeforeTheStop) {
  PrivateCluster c;
  ScopedEnv env("TARVIX_REGISTRY", c.RegistryFile().c_str());
  const auto before = c.TableChecksums();
  const std::string autoConf = ReadFile(c.DataDirectory() + "/postgresql.auto.conf");
  platform::zip::Reader archive;
  archive.OpenFile(file_);
  // Each case appends one shared_preload_libraries line to the archived parameter text and writes
  // it into a copy of the archive, so the shared archive stays intact.
  const std::string pfile = archive.ReadEntry("pfile.ora");
  struct Case {
    const char* name;
    std::string library;
    bool accepted;
  } cases[] = {{"missing", "tvx_no_such_library", false}, {"here", "pg_stat_statements", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string copy = testsupport::WithEntry(file_, archiveDir_->str() + "/" + k.name + ".bkp", "pfile.ora",
                                                    pfile + "shared_preload_libraries = '" + k.library + "'\n");
    RecordingParams params;
    platform::db::Session notLoggedOn;
    shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
    // Refused and accepted cases both stay in relocating mode; only IsPrepare's result differs.
    // Neither case writes the settings file or a .bak, which shows the library check runs in
    // preparation.
    EXPECT_EQ(restore.IsPrepare(copy), k.accepted) << params.AllErrors();
    EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
    if (!k.accepted) {
      // The missing library must be the one and only error, naming the setting and the library.
      ASSERT_EQ(params.errors.size(), 1u) << params.AllErrors();
      EXPECT_NE(params.errors[0].find("shared_preload_libraries: бібліотеки \"" + k.library + "\" немає"),
                std::string::npos)
          << params.errors[0];
    }
    // IsPrepare never stops the server, even when it accepts.
    EXPECT_EQ(c.PgCtl("status"), 0) << "the server runs";
    EXPECT_EQ(c.TableChecksums(), before);
    EXPECT_EQ(ReadFile(c.DataDirectory() + "/postgresql.auto.conf"), autoConf);
    EXPECT_FALSE(platform::fs::FileExists(c.DataDirectory() + "/postgresql.auto.conf.bak"));
  }
  ExpectAUntouched();
}

// A setting no check before the stop can judge (a value the server refuses) keeps the restored
// cluster from starting: its previous settings come back and it starts with them.
TEST_F(RelocatingRestore, AClusterThatDoesNotStartWithTheArchivedSettingsGetsItsOwnBack) {
  PrivateCluster b;
  ScopedEnv env("TARVIX_REGISTRY", b.RegistryFile().c_str());
  b.SuperuserExecute("ALTER SYSTEM SET work_mem = '7MB'");
  const std::string autoConf = b.DataDirectory() + "/postgresql.auto.conf";
  const std::string previous = ReadFile(autoConf);
  platform::zip::Reader archive;
  archive.OpenFile(file_);
  // An invalid max_connections value passes every check before the stop but keeps the server from
  // starting with the archive's settings.
  const std::string copy = testsupport::WithEntry(file_, archiveDir_->str() + "/unstartable.bkp", "pfile.ora",
                                                  archive.ReadEntry("pfile.ora") + "max_connections = 'tvx_many'\n");

  RecordingParams params;
  platform::db::Session notLoggedOn;
  shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(copy)) << params.AllErrors();
  ASSERT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
  // The restore succeeds although the first start fails. The failure is only logged, and the
  // previous settings bring the cluster up.
  EXPECT_TRUE(restore.IsExecute()) << params.AllErrors();
  // The first start's failure is no failure of the restore: only the log tells of it.
  EXPECT_TRUE(params.errors.empty()) << params.AllErrors();

  std::string log;
  for (const auto& line : params.log) log += line + "\n";
  EXPECT_NE(log.find("Сервер не запустився з налаштуваннями архіву (журнал запуску: "), std::string::npos) << log;
  // The expected log names the settings file that was put back and the .archive copy holding the
  // archive's version.
  EXPECT_NE(log.find("повернуто попередні налаштування " + autoConf + "; налаштування архіву збережено в " + autoConf +
                     ".archive."),
            std::string::npos)
      << log;
  // The previous settings are restored byte for byte, while the refused line survives only in the
  // .archive file.
  EXPECT_EQ(ReadFile(autoConf), previous);
  EXPECT_NE(ReadFile(autoConf + ".archive").find("max_connections = 'tvx_many'"), std::string::npos);
  EXPECT_TRUE(b.AcceptsConnections());
  EXPECT_EQ(ChecksumsOfAOn(b), sums_);
  // The data is A's, but the settings stay B's own 7MB, because the archive's settings were rolled
  // back.
  EXPECT_EQ(WorkMem(b), "7MB") << "the cluster's own settings";
  ExpectAUntouched();
}

// A relocation that breaks off while it unpacks (here a failure raised from its progress, as a
// failed write would) leaves a cluster nobody starts; the rerun completes it although the server
// that made the archive's settings file for this cluster cannot run any more.
TEST_F(RelocatingRestore, ABrokenOffRelocationIsCompletedByARerunWithTheArchivedSettings) {
  PrivateCluster b;
  ScopedEnv env("TARVIX_REGISTRY", b.RegistryFile().c_str());
  // The caption reports whether unpacking is under way. Once its detail passes 10 percent the
  // progress throws, which breaks the restore partway through the files.
  struct BreakingProgress : RecordingProgress {
    void SetDetailCaption(const std::string& text) override {
      RecordingProgress::SetDetailCaption(text);
      unpacking = text == "Розархівування";
    }
    void SetDetailPosition(int position) override {
      // This override never calls the base method, so positions are not recorded.
      if (unpacking && position > 10) throw std::runtime_error("tvx: the disk went away");
    }
    bool unpacking = false;
  };
  {
    RecordingParams params;
    BreakingProgress progress;
    platform::db::Session notLoggedOn;
    shared::TcDBRestore restore(&progress, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
    ASSERT_TRUE(restore.IsPrepare(file_)) << params.AllErrors();
    ASSERT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
    EXPECT_FALSE(restore.IsExecute());
    // Incomplete is true after the break, which is how a later run can tell that the cluster is
    // half relocated.
    EXPECT_TRUE(restore.Incomplete()) << params.AllErrors();
  }
  // A nonzero exit from pg_ctl start shows that the half-relocated cluster refuses to start.
  EXPECT_NE(b.PgCtl("start"), 0) << "a half-relocated cluster was started";

  RecordingParams params;
  platform::db::Session notLoggedOn;
  // A fresh restore on the same archive notices the unfinished relocation and reports Resuming.
  shared::TcDBRestore rerun(nullptr, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
  ASSERT_TRUE(rerun.IsPrepare(file_)) << params.AllErrors();
  EXPECT_TRUE(rerun.Resuming());
  EXPECT_TRUE(rerun.IsExecute()) << params.AllErrors();
  // The unfinished-restore marker is gone only once the rerun completes, and the cluster then runs
  // A's data with A's 3MB setting.
  EXPECT_FALSE(platform::fs::FileExists(b.DataDirectory() + "/tarvix_restore_unfinished"));
  EXPECT_TRUE(b.AcceptsConnections());
  EXPECT_EQ(ChecksumsOfAOn(b), sums_);
  EXPECT_EQ(WorkMem(b), "3MB") << "A's settings came along";
  ExpectAUntouched();
}

// The description's separators in the cluster's own folder names: a data directory and a
// tablespace location holding "," and "=" go through a backup, back in place and onto another
// cluster.
TEST(FolderNamesWithSeparators, BackupAndRestoreInPlaceAndRelocated) {
  if (!testsupport::PrivateClusterTestsEnabled()) GTEST_SKIP() << "no private cluster";
  PrivateCluster x;
  // The data directory keeps its last component, the cluster's name, so that another cluster
  // may take the archive.
  x.MoveFolders("pg,main=1/data", "ts=2,x");
  ScopedEnv env("TARVIX_REGISTRY", x.RegistryFile().c_str());
  auto& main = x.MainSession();
  const std::string ts = testsupport::kPrivateTablespace;
  for (const std::string& sql : std::vector<std::string>{
           "CREATE TABLE kept (id int primary key, note text)",
           "INSERT INTO kept SELECT g, md5(g::text) FROM generate_series(1, 2000) g",
           "CREATE TABLE in_ts (id int, payload text) TABLESPACE " + ts,
           "INSERT INTO in_ts SELECT g, repeat(g::text, 40) FROM generate_series(1, 600) g",
       })
    main.ExecuteOutsideTransaction(sql);
  const auto before = x.TableChecksums();
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/X.bkp";
  {
    RecordingParams params;
    shared::TcDBBackup backup(nullptr, shared::TManageBaseConnect::Create(&main), &params, nullptr);
    ASSERT_TRUE(backup.IsPrepare(file, "")) << params.AllErrors();
    ASSERT_TRUE(backup.IsExecute()) << params.AllErrors();
  }
  // The changes after the backup make the in-place restore observable: the checksums must return
  // to the backed-up values.
  main.ExecuteOutsideTransaction("DELETE FROM kept WHERE id <= 1000");
  main.ExecuteOutsideTransaction("INSERT INTO in_ts VALUES (-1, 'after the backup')");
  ASSERT_NE(x.TableChecksums(), before);

  {
    SCOPED_TRACE("in place");
    RecordingParams params;
    shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&main), &params, nullptr);
    ASSERT_TRUE(restore.IsPrepare(file)) << params.AllErrors();
    // The parsed records must keep the data directory whole, separators included, as a PG_VERSION
    // line in group 0. The tablespace folder must also appear whole.
    const auto& records = restore.ArchiveDescription()->FileRecords();
    const shared::TFileLine version{"PG_VERSION", x.DataDirectory(), 0};
    EXPECT_NE(std::find(records.begin(), records.end(), version), records.end());
    EXPECT_NE(std::find_if(records.begin(), records.end(),
                           [&](const shared::TFileLine& l) { return l.directory == x.TablespaceFolder(); }),
              records.end());
    // The session is logged on to the same cluster that made the archive, so preparation chooses
    // in-place mode.
    EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kInPlace);
    ASSERT_TRUE(restore.IsExecute()) << params.AllErrors();
    EXPECT_EQ(x.TableChecksums(), before);
  }
  {
    SCOPED_TRACE("onto another cluster");
    PrivateCluster b;
    ScopedEnv bEnv("TARVIX_REGISTRY", b.RegistryFile().c_str());
    RecordingParams params;
    platform::db::Session notLoggedOn;
    shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&notLoggedOn), &params, nullptr);
    ASSERT_TRUE(restore.IsPrepare(file)) << params.AllErrors();
    EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
    ASSERT_TRUE(restore.IsExecute()) << params.AllErrors();
    // B's tables, read as x's owner, must equal the backed-up state rather than x's later rows. B
    // now carries x's system identifier.
    EXPECT_EQ(b.TableChecksums(x.OwnerRole()), before);
    EXPECT_EQ(b.SystemIdentifier(), x.SystemIdentifier());
  }
}

}  // namespace
