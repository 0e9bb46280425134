#pragma once
// Update runs with their backup, on a private cluster of the test's own: the served schema in
// the schema owner's database at version 1.0.9.3, the patch program's session pointed at the
// cluster (PGHOST, PGPORT), and a patch whose first directory commits and whose second may fail,
// so that only a restore brings the database back to where it was.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db_session.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/served_schema.h"

namespace tarvix::testing {

class ServedClusterTest : public testsupport::PrivateClusterTest {
 protected:
  static constexpr const char* kInstalled = "1.0.9.3";

  // Every suite has a cluster of its own.
  static void SetUpTestSuite() {
    PrivateClusterTest::SetUpTestSuite();
    served_ = false;
  }

  void SetUp() override {
    PrivateClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto& cluster = Cluster();
    if (!served_) {
      const testsupport::PgCluster where{cluster.Folder(), cluster.Port(), cluster.Superuser(), ""};
      const testsupport::PgRole owner{cluster.OwnerRole(), cluster.OwnerPassword(), cluster.OwnerRole()};
      testsupport::InstallServedSchema(where, owner);
      served_ = true;
    }
    host_.emplace("PGHOST", cluster.Folder().c_str());
    port_.emplace("PGPORT", cluster.Port().c_str());
    database_.emplace("PGDATABASE", nullptr);
    auto owner = cluster.OpenOwnerSession();
    owner->ExecuteOutsideTransaction("delete from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'");
    owner->ExecuteOutsideTransaction(std::string("insert into dict_setting values ('PROGRAM_VERSION_LNDR', '") +
                                     kInstalled + "')");
    for (const char* table : {"made_by_first", "made_by_second"}) {
      owner->ExecuteOutsideTransaction(std::string("drop table if exists ") + table);
    }
    owner->ExecuteOutsideTransaction("create table if not exists kept_rows (n int, body text) tablespace " +
                                     std::string(testsupport::kPrivateTablespace));
    owner->ExecuteOutsideTransaction("truncate kept_rows");
    owner->ExecuteOutsideTransaction("insert into kept_rows select n, md5(n::text) from generate_series(1, 500) n");
  }
  void TearDown() override {
    host_.reset();
    port_.reset();
    database_.reset();
    PrivateClusterTest::TearDown();
  }

  // Init.ini of the patch for the schema owner.
  static std::string InitIni(const std::string& owner) {
    return "<?xml version=\"1.0\"?>\n<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>" +
           Upper(owner) +
           "</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>"
           "<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>"
           "<ALGORITHM><VER_DIR MASK=\"UPD*\">20</VER_DIR></ALGORITHM></PATCH>";
  }
  // The update's files: the first directory commits its changes; the second fails when asked to.
  static std::vector<std::pair<std::string, std::string>> UpdateFiles(bool secondFails) {
    return {{"UPD1.0.9.5/001_first.sql",
             "create table made_by_first (n int);\ninsert into kept_rows values (-1, 'by the update');\n"
             "delete from kept_rows where n <= 100;\n"},
            {"UPD1.1.0.0/001_second.sql", std::string("create table made_by_second (n int);\n") +
                                              (secondFails ? "insert into no_such_table values (1);\n" : "")}};
  }

  std::string Version() {
    auto owner = Cluster().OpenOwnerSession();
    platform::db::Query q(*owner, "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'");
    q.Execute();
    return q.RowCount() == 0 ? "<none>" : q.Field(0, 0).AsString();
  }
  // A closed session's server process goes a moment later; the update's single-session check
  // must not see it.
  void WaitForOwnerSessions(int count) {
    auto admin = Cluster().OpenSuperuser();
    for (int attempt = 0; attempt < 400; ++attempt) {
      platform::db::Query(*admin, "select pg_stat_clear_snapshot()").Execute();
      platform::db::Query q(*admin, "select count(*) from pg_stat_activity where usename = :name");
      q.SetVariable("name", Cluster().OwnerRole());
      q.Execute();
      if (q.Field(0, 0).AsInt() <= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the schema owner still has more than " << count << " sessions";
  }
  bool TableExists(const std::string& name) {
    auto owner = Cluster().OpenOwnerSession();
    platform::db::Query q(*owner, "select count(*) from pg_tables where tablename = :t");
    q.SetVariable("t", name);
    q.Execute();
    return q.Field(0, 0).AsInt() != 0;
  }

 private:
  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  static inline bool served_ = false;
  std::optional<testsupport::ScopedEnv> host_, port_, database_;
};

}  // namespace tarvix::testing
