// End to end on a private cluster: the update run with the database's own snapshot as its
// safety net, the snapshot commands, and the program killed at each stage of such a run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

// This is the directory holding tarvix-pack and the update library, fixed at build time through
// TVX_BIN_DIR.
const std::string kBin = TVX_BIN_DIR;
const std::string kPackagePassword = "SNAPSHOT0PACKAGE0PASSWORD012";
// A second database in the same cluster, used to show that a run and a put-back leave other
// databases working and their rows intact.
const char* const kOtherDatabase = "tvx_neighbour";

// Each test packs an update program into its own temporary directory and runs it against the
// served database, which carries the schema owner's name. The helpers read the cluster as a
// superuser or as the owner to check the version, leftover databases and whether the served
// database still admits connections.
class SnapshotConsoleTest : public testing::ServedClusterTest {
 protected:
  void SetUp() override {
    ServedClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto admin = Cluster().OpenSuperuser();
    // The snapshot is a database copy made by the schema owner, so the owner needs CREATEDB; one
    // refusal case takes it away and gives it back.
    admin->ExecuteOutsideTransaction("alter role " + Cluster().OwnerRole() + " createdb");
    // Whatever an earlier test left: snapshots, failed copies, a closed database.
    platform::db::Query q(*admin,
                          "select datname from pg_database where datname like 'tvx\\_snap\\_%' or datname like "
                          "'tvx\\_failed\\_%'");
    q.Execute();
    std::vector<std::string> leftovers;
    for (int row = 0; row < q.RowCount(); ++row) leftovers.push_back(q.Field(row, 0).AsString());
    // The names are read first and the read transaction is ended, because DROP DATABASE cannot run
    // inside a transaction block.
    admin->Rollback();
    for (const std::string& name : leftovers) admin->ExecuteOutsideTransaction("drop database \"" + name + "\"");
    // A killed run may leave the served database closed to connections and carrying a marker
    // comment. Both are reset, so every test starts with the database open and unmarked.
    admin->ExecuteOutsideTransaction("alter database " + Served() + " allow_connections true");
    admin->ExecuteOutsideTransaction("comment on database " + Served() + " is null");
    platform::db::Query other(*admin, "select count(*) from pg_database where datname = :d");
    other.SetVariable("d", std::string(kOtherDatabase));
    other.Execute();
    const bool exists = other.Field(0, 0).AsInt() != 0;
    admin->Rollback();
    // The neighbour database is created once per cluster and then kept. Its rows only grow, so
    // tests compare counts taken before and after.
    if (!exists) {
      admin->ExecuteOutsideTransaction(std::string("create database ") + kOtherDatabase);
      auto neighbour = Cluster().OpenSuperuser(kOtherDatabase);
      neighbour->ExecuteOutsideTransaction("create table rows_of_others (n int, at timestamptz default now())");
    }
  }

  // The served database has the same name as the schema owner role.
  std::string Served() const { return Cluster().OwnerRole(); }

  // secondFails: the second directory fails after the first committed; firstFails: the first
  // one fails, so nothing is ever committed. sleep: seconds the second directory waits first.
  void Pack(bool secondFails, bool firstFails = false, int sleep = 0) {
    // Init.ini and the two update directories go under src. firstFails appends a failing insert to
    // the first directory's script, and sleep puts a pg_sleep in front of the second's: sleep 3
    // makes it begin with "select pg_sleep(3);", the text the tests look for in pg_stat_activity.
    dir_.write("src/Init.ini", InitIni(Cluster().OwnerRole()));
    auto files = UpdateFiles(secondFails);
    if (firstFails) files[0].second += "insert into no_such_table values (1);\n";
    if (sleep > 0) files[1].second = "select pg_sleep(" + std::to_string(sleep) + ");\n" + files[1].second;
    for (const auto& [name, text] : files) dir_.write("src/" + name, text);
    dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                 Cluster().OwnerRole() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                 "\nPackagePassword=" + kPackagePassword + "\nIsNeedVerify=0\n");
    // tarvix-pack builds program_ from src and params.ini. A nonzero exit is a fatal failure that
    // carries the packer's output.
    const auto r = platform::process::Run(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--params",
                                                                  dir_.str() + "/params.ini", "--output", program_});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
  }
  platform::process::Result Run(const std::vector<std::string>& args) {
    // The program refuses to run while the owner has another session, and a closed session's
    // server process lingers for a moment. Waiting for zero keeps the helpers' earlier sessions
    // from tripping that check.
    WaitForOwnerSessions(0);
    const auto r = platform::process::Run(program_, args);
    // Every run is also checked for the owner's password showing up in its console output.
    EXPECT_EQ(r.output.find(Cluster().OwnerPassword()), std::string::npos) << "password on the console";
    return r;
  }

  // Databases whose name begins with prefix.
  std::vector<std::string> Databases(const std::string& prefix) {
    auto admin = Cluster().OpenSuperuser();
    // starts_with matches the prefix literally, so the '_' in "tvx_snap_" is no wildcard, as it
    // would be with like. Ordering keeps element 0 stable.
    platform::db::Query q(*admin, "select datname from pg_database where starts_with(datname, :p) order by 1");
    q.SetVariable("p", prefix);
    q.Execute();
    std::vector<std::string> names;
    for (int row = 0; row < q.RowCount(); ++row) names.push_back(q.Field(row, 0).AsString());
    return names;
  }
  // Snapshots and failed copies.
  std::vector<std::string> Leftovers() {
    auto names = Databases("tvx_snap_");
    for (const std::string& name : Databases("tvx_failed_")) names.push_back(name);
    return names;
  }
  bool ServedAcceptsConnections() {
    try {
      // The owner session is opened and dropped at once; any exception, such as a refused
      // connection on a closed database, counts as not accepting.
      Cluster().OpenOwnerSession();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  int NeighbourRows() {
    auto neighbour = Cluster().OpenSuperuser(kOtherDatabase);
    platform::db::Query q(*neighbour, "select count(*) from rows_of_others");
    q.Execute();
    return static_cast<int>(q.Field(0, 0).AsInt());
  }
  std::string Text(const std::string& database, const std::string& sql) {
    auto admin = Cluster().OpenSuperuser(database);
    platform::db::Query q(*admin, sql);
    q.Execute();
    // No row and a NULL both read as "<null>", so a missing value never equals real text.
    return q.RowCount() == 0 || q.Field(0, 0).IsNull() ? "<null>" : q.Field(0, 0).AsString();
  }

  // dir_ is declared first, so it exists when program_ and errors_ build their paths from it.
  // errors_ is the path given after -execute.
  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string errors_ = dir_.str() + "/errors.zip";
};

TEST_F(SnapshotConsoleTest, AFailedUpdateIsPutBackWhileOthersWorkOnAndNobodyElseGetsIn) {
  // The second directory fails after sleeping 3 seconds, by which time the first has committed, so
  // only the snapshot can bring the tables back.
  Pack(true, false, 3);
  const auto before = Cluster().TableChecksums();
  const int neighbourBefore = NeighbourRows();

  // Another application works in another database during the whole run and tries the served one.
  std::atomic<bool> done{false};
  std::atomic<int> inserted{0}, servedRefused{0}, servedAdmitted{0};
  // The thread runs until done. Every 100 ms it commits one row in the neighbour database, and
  // while the update's sleep shows in pg_stat_activity it also tries to connect to the served
  // database as a superuser.
  std::thread other([&] {
    while (!done) {
      try {
        auto neighbour = Cluster().OpenSuperuser(kOtherDatabase);
        neighbour->ExecuteOutsideTransaction("insert into rows_of_others (n) values (1)");
        ++inserted;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the other database refused work: " << e.what();
      }
      // While the update runs (its second directory sleeps first).
      if (Text("postgres", "select count(*) from pg_stat_activity where query like 'select pg_sleep(3)%'") != "0") {
        try {
          // A superuser too: nobody but the program may connect.
          Cluster().OpenSuperuser(Served());
          ++servedAdmitted;
        } catch (const std::exception&) {
          ++servedRefused;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto r = Run({"-execute", errors_, "-snapshot"});
  // done is set only after Run returns, so the thread watched the whole run; the join comes before
  // its counters are read.
  done = true;
  other.join();

  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Знімок бази даних створено: tvx_snap_"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("-snapshot-restore tvx_snap_"), std::string::npos) << "the way back before the run";
  EXPECT_NE(r.output.find("базу даних повернуто до знімка, зробленого перед оновленням. База даних на версії 1.0.9.3."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Версія до оновлення: 1.0.9.3, після: 1.0.9.3."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Тривалість: 0 хв "), std::string::npos) << r.output;
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  // Table checksums equal to those taken before the run show that the data itself was restored,
  // not only the version stamp.
  EXPECT_EQ(Cluster().TableChecksums(), before);
  // Every row the other application committed meanwhile is still there.
  EXPECT_GT(inserted.load(), 5);
  // Every row the thread committed during the run must still be counted: 7 rows before and 20
  // inserts must give 27.
  EXPECT_EQ(NeighbourRows(), neighbourBefore + inserted.load());
  EXPECT_GT(servedRefused.load(), 0);
  EXPECT_EQ(servedAdmitted.load(), 0);
  // The snapshot became the database; the failed one was dropped.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(ServedAcceptsConnections());
}

TEST_F(SnapshotConsoleTest, NothingIsPutBackWhenNothingWasCommitted) {
  // The first directory fails, so nothing is ever committed: no restore takes place, the snapshot
  // is dropped and the database opens again.
  Pack(false, true);
  const auto r = Run({"-execute", errors_, "-snapshot"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("відновлювати нічого"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Відновлення не знадобилося"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("повернуто до знімка"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("оновлення нічого не змінило"), std::string::npos) << r.output;
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(ServedAcceptsConnections());
}

// An update library logs on by itself while the database is closed to others, and commits on its
// own connection: its directory's rollback does not undo that, so the snapshot is put back.
TEST_F(SnapshotConsoleTest, AnUpdateLibraryLogsOnDuringTheRunAndWhatItCommittedIsPutBack) {
  // The update library is packed into the first directory beside 001_first.sql, to which
  // Pack(false, true) appends a failing statement.
  dir_.write("src/UPD1.0.9.5/002_LIB.DLL", testsupport::ReadFile(kBin + "/libtvx_update_pg.so"));
  Pack(false, true);
  auto owner = Cluster().OpenOwnerSession();
  // DLL_UPDATE_DONE is removed first, so any later row can only come from this run. The owner
  // session is then closed, so that Run's wait for zero owner sessions can pass.
  owner->ExecuteOutsideTransaction("delete from dict_setting where setting_id = 'DLL_UPDATE_DONE'");
  owner.reset();
  const auto r = Run({"-execute", errors_, "-snapshot"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The absence of this message shows that the library managed to log on while the database was
  // closed to others.
  EXPECT_EQ(r.output.find("Функція \"IsUpdateComplete\""), std::string::npos) << "the library logged on: " << r.output;
  EXPECT_EQ(r.output.find("відновлювати нічого"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Базу даних повернуто до знімка"), std::string::npos) << r.output;
  EXPECT_EQ(Text(Served(), "select count(*) from dict_setting where setting_id = 'DLL_UPDATE_DONE'"), "0");
  // -1 is PostgreSQL's value for no connection limit, so after the run the database is left with
  // no limit.
  EXPECT_EQ(Text("postgres", "select datconnlimit from pg_database where datname = '" + Served() + "'"), "-1");
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SnapshotConsoleTest, ASuccessfulRunSaysWhatBecameOfTheSnapshotAndAKeptOneCanBePutBackLater) {
  Pack(false);
  auto r = Run({"-execute", errors_, "-snapshot", "-keep-snapshot"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Версія до оновлення: 1.0.9.3, після: 1.1.0.0."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Знімок бази даних збережено: tvx_snap_"), std::string::npos) << r.output;
  EXPECT_EQ(Version(), "1.1.0.0");
  const auto kept = Databases("tvx_snap_");
  ASSERT_EQ(kept.size(), 1u);

  r = Run({"-snapshots"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kept[0] + ": знімок, база даних \"" + Served() + "\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("версія 1.0.9.3"), std::string::npos) << r.output;

  r = Run({"-snapshot-restore", kept[0], "-keep-failed"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Version(), kInstalled);
  EXPECT_FALSE(TableExists("made_by_first"));
  const auto failed = Databases("tvx_failed_");
  ASSERT_EQ(failed.size(), 1u) << r.output;

  r = Run({"-snapshot-drop", failed[0]});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  r = Run({"-snapshot-drop", Served()});
  // Exit code 2 marks a refused command, as in the refusal test below.
  EXPECT_EQ(r.exitCode, 2) << "the served database is never a snapshot: " << r.output;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // Without -keep-snapshot the snapshot goes and the console says so.
  Pack(false);
  // SetUp does not run again within a test, so the version stamp and both update tables are reset
  // by hand before the second run. The session is then closed so that Run's wait can pass.
  auto owner = Cluster().OpenOwnerSession();
  owner->ExecuteOutsideTransaction(
      "update dict_setting set setting_value = '1.0.9.3' where setting_id = "
      "'PROGRAM_VERSION_LNDR'");
  owner->ExecuteOutsideTransaction("drop table if exists made_by_first");
  owner->ExecuteOutsideTransaction("drop table if exists made_by_second");
  owner.reset();
  r = Run({"-execute", errors_, "-snapshot"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Знімок бази даних tvx_snap_"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" видалено."), std::string::npos) << r.output;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SnapshotConsoleTest, TheDatabasesOwnSettingsAndPrivilegesSurviveAPutBack) {
  auto admin = Cluster().OpenSuperuser();
  const std::string db = Served();
  admin->ExecuteOutsideTransaction(
      "do $$ begin if not exists (select from pg_roles where rolname = 'tvx_reader') "
      "then create role tvx_reader login; end if; end $$");
  // A case changes a database-level property, checks one after the put-back, or both. A case with
  // an empty query is checked through another case's query, e.g. work_mem in the list setting's
  // row.
  struct Case {
    const char* name;
    std::string setup;
    std::string query;  // read in the postgres database after the put-back
    std::string expected;
  };
  // This subquery finds the served database's oid anew when each query runs in the postgres
  // database after the put-back.
  const std::string row = "(select d.oid from pg_database d where datname = '" + db + "')";
  // The list setting's expected row holds search_path and work_mem but not tvx.flag, which the run
  // reports as not carried over. The grant's expected list has no PUBLIC entry because of the
  // revoke, and the owner's three privileges appear explicitly once the ACL is no longer the
  // default.
  const Case cases[] = {
      {"a list setting", "alter database " + db + " set search_path = \"$user\", public, \"Odd Name\"",
       "select array_to_string(setconfig, '|') from pg_db_role_setting where setrole = 0 and setdatabase = " + row,
       "search_path=\"$user\", public, \"Odd Name\"|work_mem=12MB"},
      {"a plain setting", "alter database " + db + " set work_mem = '12MB'", "", ""},
      {"a custom setting", "alter database " + db + " set tvx.flag = 'it''s on'", "", ""},
      {"a role's setting", "alter role tvx_reader in database " + db + " set statement_timeout = '5s'",
       "select array_to_string(setconfig, '|') from pg_db_role_setting s join pg_roles r on r.oid = s.setrole "
       "where r.rolname = 'tvx_reader' and setdatabase = " +
           row,
       "statement_timeout=5s"},
      {"privileges", "revoke all on database " + db + " from public", "", ""},
      {"a grant", "grant connect on database " + db + " to tvx_reader with grant option",
       "select array_to_string(array(select coalesce(r.rolname, 'PUBLIC') || ':' || a.privilege_type || ':' || "
       "a.is_grantable from pg_database d, aclexplode(d.datacl) a left join pg_roles r on r.oid = a.grantee "
       "where d.datname = '" +
           db + "' order by 1), ',')",
       "" + db + ":CONNECT:false," + db + ":CREATE:false," + db + ":TEMPORARY:false,tvx_reader:CONNECT:true"},
      {"connection limit", "alter database " + db + " connection limit 40",
       "select datconnlimit from pg_database where datname = '" + db + "'", "40"},
      {"comment", "comment on database " + db + " is 'the served database; кирилиця'",
       "select shobj_description(" + row + ", 'pg_database')", "the served database; кирилиця"},
      {"owner", "", "select pg_get_userbyid(datdba) from pg_database where datname = '" + db + "'", db},
  };
  for (const Case& c : cases) {
    // The setups run in array order before the packed run; cases without a setup only check.
    if (!c.setup.empty()) admin->ExecuteOutsideTransaction(c.setup);
  }
  // The schema owner may set a role's setting only with CREATEROLE.
  admin->ExecuteOutsideTransaction("alter role " + db + " createrole");
  // The second directory fails, which forces a put-back that must carry every property above over
  // to the restored database.
  Pack(true);
  const auto r = Run({"-execute", errors_, "-snapshot"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Базу даних повернуто до знімка"), std::string::npos) << r.output;
  // A custom setting needs a superuser since 15: the data go back, and it is named.
  EXPECT_NE(r.output.find("не перенесено (потрібен суперкористувач): tvx.flag=it's on"), std::string::npos) << r.output;
  // The queries run in the postgres database, because the served database has been replaced by the
  // snapshot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.query.empty()) {
      EXPECT_EQ(Text("postgres", c.query), c.expected);
    }
  }
  // Put everything back as other tests expect it.
  admin->ExecuteOutsideTransaction("alter role " + db + " nocreaterole");
  admin->ExecuteOutsideTransaction("alter database " + db + " reset all");
  admin->ExecuteOutsideTransaction("alter role tvx_reader in database " + db + " reset all");
  admin->ExecuteOutsideTransaction("grant all on database " + db + " to public");
  admin->ExecuteOutsideTransaction("alter database " + db + " connection limit -1");
  admin->ExecuteOutsideTransaction("comment on database " + db + " is null");
}

TEST_F(SnapshotConsoleTest, ARunThatCannotTakeASnapshotIsRefusedBeforeAnyChange) {
  Pack(true);
  auto admin = Cluster().OpenSuperuser();
  struct Case {
    const char* name;
    std::string setup, undo;
    const char* said;
  };
  // Each case must be refused with exit code 2 before anything changes; the version, leftovers and
  // connectivity are checked after each one.
  const Case cases[] = {
      {"no CREATEDB", "alter role " + Served() + " nocreatedb", "alter role " + Served() + " createdb",
       "не має права створювати бази даних (CREATEDB)"},
      {"not the owner", "alter database " + Served() + " owner to " + Cluster().Superuser(),
       "alter database " + Served() + " owner to " + Served(), "не є власником бази даних"},
      {"the keep options alone", "", "", "діють лише разом з -snapshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setup.empty()) admin->ExecuteOutsideTransaction(c.setup);
    // The third case has no setup and tests the option check alone: -keep-snapshot without
    // -snapshot.
    const auto r =
        c.setup.empty() ? Run({"-execute", errors_, "-keep-snapshot"}) : Run({"-execute", errors_, "-snapshot"});
    // The undo runs straight after the program, so each case changes one thing only and later
    // cases start from the usual role and owner.
    if (!c.undo.empty()) admin->ExecuteOutsideTransaction(c.undo);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(Version(), kInstalled);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(ServedAcceptsConnections());
  }

  // Another session on the served database: the copy could not be taken without cutting it off.
  auto reader = Cluster().OpenSuperuser(Served());
  const auto r = Run({"-execute", errors_, "-snapshot"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("під'єднані інші сеанси"), std::string::npos) << r.output;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(Version(), kInstalled);
}

// SIGKILL at each stage; whatever is left, the command the run printed at its start (or the
// next run's hint) brings the database back as it was, and it opens again.
TEST_F(SnapshotConsoleTest, AKillAtAnyStageLeavesADatabaseThePrintedCommandPutsRight) {
  // The failing second directory sleeps 30 seconds, which keeps the run in its mid-update stage
  // long enough to be seen and killed.
  Pack(true, false, 30);
  const auto before = Cluster().TableChecksums();
  struct Stage {
    const char* name;
    // True once the run has reached the stage.
    std::function<bool()> reached;
  };
  // The database comment is the marker the first stage looks for: once a run has closed the
  // database, the comment starts with tarvix-snapshot.
  auto comment = [this] {
    return Text("postgres",
                "select coalesce(shobj_description(oid, 'pg_database'), '') from pg_database where "
                "datname = '" +
                    Served() + "'");
  };
  const Stage stages[] = {
      {"closed, before the copy", [&] { return comment().rfind("tarvix-snapshot", 0) == 0; }},
      {"copy made", [&] { return !Databases("tvx_snap_").empty(); }},
      {"mid-update, the first directory committed",
       [&] {
         return Text("postgres", "select count(*) from pg_stat_activity where query like 'select pg_sleep(30)%'") ==
                "1";
       }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    WaitForOwnerSessions(0);
    testsupport::ChildProcess child({program_, "-execute", errors_, "-snapshot"}, dir_.str() + "/run.txt");
    bool reached = false;
    // The stage gets up to 600 polls 20 ms apart, about 12 seconds, before the kill. The kill is
    // sent even if the stage never showed, and the assert comes after the child has been reaped.
    for (int i = 0; i < 600 && !reached; ++i) {
      reached = stage.reached();
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child.pid(), SIGKILL);
    child.WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(reached) << testsupport::ReadFile(dir_.str() + "/run.txt");
    // A copy under way goes on on the server after its client was killed.
    for (int i = 0; i < 250 && Text("postgres",
                                    "select count(*) from pg_stat_activity where state = 'active' and "
                                    "query ilike 'create database%'") != "0";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The next run cannot start, and says how to put things right; so does -plan. (The killed
    // run's server process may still be sleeping: no wait for the owner's sessions here.)
    const auto next = platform::process::Run(program_, {"-execute", errors_, "-snapshot"});
    // -plan is checked only when the kill left the served database closed; it must then refuse and
    // print the release command.
    if (!ServedAcceptsConnections()) {
      const auto plan = platform::process::Run(program_, {"-plan"});
      EXPECT_EQ(plan.exitCode, 2) << plan.output;
      EXPECT_NE(plan.output.find("-snapshot-release " + Served()), std::string::npos) << plan.output;
    }
    EXPECT_EQ(next.exitCode, 2) << next.output;
    const auto snapshots = Databases("tvx_snap_");
    // When a snapshot exists, the next run must name -snapshot-restore for it and the restore must
    // succeed. Otherwise both the hint and the fix are -snapshot-release on the served database.
    if (!snapshots.empty()) {
      ASSERT_EQ(snapshots.size(), 1u);
      EXPECT_NE(next.output.find("-snapshot-restore " + snapshots[0]), std::string::npos) << next.output;
      const auto r = platform::process::Run(program_, {"-snapshot-restore", snapshots[0]});
      EXPECT_EQ(r.exitCode, 0) << r.output;
    } else {
      EXPECT_NE(next.output.find("-snapshot-release " + Served()), std::string::npos) << next.output;
      const auto r = platform::process::Run(program_, {"-snapshot-release", Served()});
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    // Whichever way was taken, the database must open again with its pre-run version and
    // checksums, no comment and no leftover copies.
    EXPECT_TRUE(ServedAcceptsConnections());
    EXPECT_EQ(Version(), kInstalled);
    EXPECT_EQ(Cluster().TableChecksums(), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(comment(), "");
  }

  // Killed mid-update and released as it is: the rerun completes the update.
  {
    WaitForOwnerSessions(0);
    // The second directory now succeeds but still sleeps 30 seconds, so the kill lands after the
    // first directory has committed.
    Pack(false, false, 30);
    testsupport::ChildProcess child({program_, "-execute", errors_, "-snapshot"}, dir_.str() + "/run.txt");
    // stages[2] is the mid-update predicate, which waits for the pg_sleep(30) session.
    for (int i = 0; i < 600 && !stages[2].reached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child.pid(), SIGKILL);
    child.WaitForExit(std::chrono::seconds(10));
  }
  auto r = platform::process::Run(program_, {"-snapshot-release", Served()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Version(), "1.0.9.5");
  Pack(false);
  r = Run({"-execute", errors_, "-snapshot"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Version(), "1.1.0.0");
}

}  // namespace
}  // namespace tarvix
