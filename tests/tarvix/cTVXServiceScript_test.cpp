/*
 * Tests TcServiceScripts: its built-in maintenance scripts, a table given as a count followed by
 * "name##script" entries, and the list's iterator. A PostgreSQL-backed fixture then runs the two
 * tablespace-moving scripts through TcScriptExecutor, as a patch run would. It checks the reasons
 * they log when a tablespace is missing or may not be used, and where each table and index is
 * stored afterwards.
 */
#include "tarvix/cTVXServiceScript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/db_session.h"
#include "shared/uAssert.h"
#include "support/pg_test_env.h"
#include "tarvix/cTVXExecutor.h"

namespace tarvix {
namespace {

// The current name is taken before HasMore is asked, so HasMore means that another entry follows.
// On an empty list this would give one empty name.
std::vector<std::string> Names(const TcServiceScripts& scripts) {
  std::vector<std::string> names;
  auto iterator = scripts.GetIterator();
  iterator->First();
  while (true) {
    names.push_back(iterator->CurrentName());
    if (!iterator->HasMore()) break;
    iterator->Next();
  }
  return names;
}

TEST(ServiceScriptsTest, BuiltInListHoldsSixScriptsInRunOrder) {
  const TcServiceScripts scripts;
  EXPECT_EQ(Names(scripts),
            (std::vector<std::string>{"850_move_index.sql", "851_move_blobfiled_into_other_tablespace.sql",
                                      "852_rebuild_all_index.sql", "930_obj_recompile.sql", "940_analyze_table_qv.sql",
                                      "960_purge_recyclebin.sql"}));
  // The name match ignores case, but it must be an exact name.
  EXPECT_TRUE(scripts.IsServiceScript("930_OBJ_RECOMPILE.SQL"));
  EXPECT_FALSE(scripts.IsServiceScript("931_obj_recompile.sql"));
  for (const auto& [name, script] : scripts.Scripts()) {
    EXPECT_EQ(script.find('\n'), std::string::npos) << name << " is one line";
  }
}

// The count includes its own line, so "5" reads the next four entries and C.sql is left out. "no
// separator" is skipped, and a.SQL replaces A.sql in its place, which leaves A (select 2) and B.
TEST(ServiceScriptsTest, TableRules) {
  const TcServiceScripts scripts(
      {"5", "A.sql##select 1", "no separator", "a.SQL##select 2", "B.sql##select 3", "C.sql##select 4"});
  // Entries past the count are not read; a later entry of the same name replaces the script.
  ASSERT_EQ(scripts.Count(), 2);
  EXPECT_EQ(scripts.Scripts()[0].second, "select 2");
  EXPECT_EQ(scripts.Scripts()[1].first, "B.sql");
  EXPECT_FALSE(scripts.IsServiceScript("C.sql"));

  // An entry with an empty script removes the script of that name, so Count falls to 0.
  const TcServiceScripts removed({"3", "A.sql##select 1", "a.sql##"});
  EXPECT_EQ(removed.Count(), 0);

  // A count that is not a number, or is empty, throws EConvertError.
  EXPECT_THROW(TcServiceScripts({"seven"}), shared::EConvertError);
  EXPECT_THROW(TcServiceScripts({""}), shared::EConvertError);
}

TEST(ServiceScriptsTest, IteratorOnAnEmptyListGivesNothing) {
  // A count of "1" covers only the count line itself, so no script is read.
  const TcServiceScripts empty({"1"});
  auto iterator = empty.GetIterator();
  iterator->First();
  EXPECT_FALSE(iterator->HasMore());
  EXPECT_EQ(iterator->CurrentName(), "");
  EXPECT_EQ(iterator->CurrentScript(), "");
}

// The maintenance scripts against a cluster that has (or lacks) the tablespaces they move into.
class ServiceScriptsDbTest : public testsupport::PgTest {
 protected:
  // The singleton is freed and bound again to this session, so no errors or log from earlier tests
  // carry over. documents.body concatenates 4000 hex digests of 32 characters each, 128000
  // characters in all, which is the one large value.
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetLogonOf(session_, Role());
    session_.Connect();
    TcOraScript::FreeInstance();
    TcOraScript::Instance().Bind(session_);
    // Short strings in text columns, small binary values, and one table that holds a large value.
    for (const char* sql : {
             "create table names (id int primary key, name text)",
             "insert into names values (1, 'short')",
             "create table flags (id int primary key, data bytea)",
             "insert into flags values (1, '\\x0102')",
             "create table documents (id int primary key, title varchar(40), body text)",
             "create index documents_title on documents (title)",
             "insert into documents select 1, 'report', string_agg(md5(g::text), '') from generate_series(1, 4000) g",
         }) {
      platform::db::Query(session_, sql).Execute();
    }
    session_.Commit();
  }

  // The order matters: the session is closed and rights are revoked before the base teardown drops
  // the role, and the tablespaces can only be dropped once the database holding their objects is
  // gone. Failures are recorded without stopping the cleanup.
  void TearDown() override {
    TcOraScript::FreeInstance();
    session_.Disconnect();
    // A role holding rights on a tablespace cannot be dropped.
    for (const auto& [name, folder] : tablespaces_) {
      try {
        Admin().ExecuteOutsideTransaction("revoke all on tablespace " + name + " from " + Role().name);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    PgTest::TearDown();  // drops the role's database, and with it whatever sits in the tablespaces
    for (const auto& [name, folder] : tablespaces_) {
      try {
        Admin().ExecuteOutsideTransaction("drop tablespace if exists " + name);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "tablespace " << name << " stays: " << e.what();
      }
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }

  // A tablespace in an empty folder of the server's OS user, beside the cluster's own folder.
  void CreateTablespace(const std::string& name) {
    // A tablespace left behind by an earlier run is dropped first. The process id in the folder
    // name keeps concurrent runs apart, and the folder is handed to the owner of the cluster's
    // folder so that the server can use it as a location.
    Admin().ExecuteOutsideTransaction("drop tablespace if exists " + name);
    const std::string folder = Cluster().host + "/ts-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    struct stat cluster {};
    ASSERT_EQ(stat(Cluster().host.c_str(), &cluster), 0);
    // ASSERT in this helper only leaves the helper, which is why the test checks HasFatalFailure
    // after the calls.
    ASSERT_EQ(chown(folder.c_str(), cluster.st_uid, cluster.st_gid), 0);
    tablespaces_.emplace_back(name, folder);
    Admin().ExecuteOutsideTransaction("create tablespace " + name + " location '" + folder + "'");
  }

  // Runs a built-in script as the patch run does and answers its run log; no failure is expected.
  std::string Run(const std::string& name) {
    // The script is picked by exact name; the run log is cleared first so that the returned text
    // belongs to this run alone, and the work is committed so that Placement sees it.
    std::string script;
    const TcServiceScripts scripts;
    for (const auto& [scriptName, text] : scripts.Scripts()) {
      if (scriptName == name) script = text;
    }
    TExecutorStream stream{TStreamKind::Text, script};
    TcOraScript::Instance().ClearRunLog();
    TcScriptExecutor executor;
    EXPECT_TRUE(executor.Execute(TrExecutorParams{&stream, name})) << name;
    EXPECT_TRUE(TcOraScript::Instance().Errors().empty()) << TcOraScript::Instance().ErrorText();
    session_.Commit();
    return TcOraScript::Instance().RunLogText();
  }

  // Where each relation is stored, as "name:tablespace" in name order.
  std::string Placement() {
    // Covers only tables and indexes in schema public; '-' stands for the default tablespace.
    platform::db::Query query(session_,
                              "select string_agg(c.relname || ':' || coalesce(t.spcname, '-'), ',' order by c.relname) "
                              "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                              "left join pg_tablespace t on t.oid = c.reltablespace "
                              "where n.nspname = 'public' and c.relkind in ('r', 'i')");
    query.Execute();
    return query.Field(0, 0).AsString();
  }

  platform::db::Session session_;
  std::vector<std::pair<std::string, std::string>> tablespaces_;
};

// Three stages on the same data: no tablespaces, tablespaces without CREATE rights, and
// tablespaces with them. In the first two stages each script only logs why it did nothing.
TEST_F(ServiceScriptsDbTest, TablespaceMovesNeedTheTablespaceAndTheRightToCreateInIt) {
  const std::string unmoved =
      "documents:-,documents_pkey:-,documents_title:-,flags:-,flags_pkey:-,names:-,names_pkey:-";
  {
    SCOPED_TRACE("no tablespaces");
    EXPECT_NE(Run("850_move_index.sql").find("Табличного простору krt_index немає"), std::string::npos);
    EXPECT_NE(Run("851_move_blobfiled_into_other_tablespace.sql").find("Табличного простору krt_blob немає"),
              std::string::npos);
    EXPECT_EQ(Placement(), unmoved);
  }

  // Tablespaces made for another database: the schema user may not create in them.
  CreateTablespace("krt_index");
  CreateTablespace("krt_blob");
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("no right to create");
    const std::string indexLog = Run("850_move_index.sql");
    EXPECT_NE(indexLog.find("Немає права створювати об'єкти в табличному просторі krt_index"), std::string::npos)
        << indexLog;
    const std::string blobLog = Run("851_move_blobfiled_into_other_tablespace.sql");
    EXPECT_NE(blobLog.find("Немає права створювати об'єкти в табличному просторі krt_blob"), std::string::npos)
        << blobLog;
    EXPECT_EQ(Placement(), unmoved);
  }

  Admin().ExecuteOutsideTransaction("grant create on tablespace krt_index to " + Role().name);
  Admin().ExecuteOutsideTransaction("grant create on tablespace krt_blob to " + Role().name);
  {
    SCOPED_TRACE("with the right");
    // A moved relation is reported in the log as a NOTICE line.
    const std::string indexLog = Run("850_move_index.sql");
    EXPECT_NE(indexLog.find("NOTICE: documents_pkey"), std::string::npos) << indexLog;
    const std::string blobLog = Run("851_move_blobfiled_into_other_tablespace.sql");
    EXPECT_NE(blobLog.find("NOTICE: documents"), std::string::npos) << blobLog;
    // Only the table holding a large value moves; short strings and small binaries stay.
    EXPECT_EQ(Placement(),
              "documents:krt_blob,documents_pkey:krt_index,documents_title:krt_index,flags:-,flags_pkey:krt_index,"
              "names:-,names_pkey:krt_index");
    // Nothing left to move on the next update.
    EXPECT_EQ(Run("850_move_index.sql").find("NOTICE:"), std::string::npos);
    EXPECT_EQ(Run("851_move_blobfiled_into_other_tablespace.sql").find("NOTICE:"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvix
