// An update wrapped in the cluster backup: from the backup's stop until the update has ended the
// cluster serves only the patch program, and afterwards it is reached as configured again, also
// when the program was killed in between.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/pg_cluster.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tarvix/served_cluster.h"

namespace tarvix {
namespace {

const std::string kBin = TVX_BIN_DIR;

class PrivateServingTest : public testing::ServedClusterTest {
 protected:
  // The second directory sleeps (while the test knocks), then fails when asked to.
  void Pack(const std::string& second) {
    dir_.write("src/Init.ini", InitIni(Cluster().OwnerRole()));
    dir_.write("src/UPD1.0.9.5/001_first.sql", UpdateFiles(false)[0].second);
    dir_.write("src/UPD1.1.0.0/001_second.sql", "create table made_by_second (n int);\n" + second);
    dir_.write("params.ini", "[Form]\nProgName=АС \"Ліндар\"\nFormCaption=Оновлення АС \"Ліндар\"\nSchemeLogin=" +
                                 Cluster().OwnerRole() + "\nSchemePassword=" + Cluster().OwnerPassword() +
                                 "\nPackagePassword=PRIVATE0SERVING0PASSWORD0123\nIsNeedVerify=0\n");
    const auto r = platform::process::Run(kBin + "/tarvix-pack", {"--source", dir_.str() + "/src", "--params",
                                                                  dir_.str() + "/params.ini", "--output", program_});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.failure;
  }

  // Another program's logon as the schema owner to the database postgres, over TCP or the
  // cluster's configured socket; the error text when refused or unreachable.
  std::string Knock(bool tcp) const {
    const char* tcpHost = std::getenv("TVX_PG_TCP_HOST");
    const std::string host = tcp ? std::string(tcpHost && *tcpHost ? tcpHost : "127.0.0.1") : Cluster().Folder();
    platform::db::Session other;
    other.SetLogon(Cluster().OwnerRole(), Cluster().OwnerPassword(),
                   "host=" + host + " port=" + Cluster().Port() + " dbname=postgres connect_timeout=5");
    try {
      other.Connect();
      platform::db::Query(other, "select 1").Execute();
      other.Disconnect();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // The cluster as configured: both ways in take logons, the server's socket is the configured
  // one, and nothing the program reads to start it again holds a private start's options.
  void ExpectConfigured() {
    EXPECT_EQ(Knock(true), "") << "TCP";
    EXPECT_EQ(Knock(false), "") << "socket";
    const auto pid = platform::pg::ReadPostmasterPid(Cluster().DataDirectory());
    ASSERT_TRUE(pid.has_value());
    EXPECT_EQ(pid->socketFolder, Cluster().Folder());
    ExpectNoPrivateOptions();
  }
  void ExpectNoPrivateOptions() {
    const std::string opts = testsupport::ReadFile(Cluster().DataDirectory() + "/postmaster.opts");
    EXPECT_EQ(opts.find(platform::pg::kPrivateSocketPrefix), std::string::npos) << opts;
    EXPECT_EQ(opts.find("listen_addresses"), std::string::npos) << opts;
  }

  // Starts the update and returns once its backup is made and the update runs.
  std::unique_ptr<testsupport::ChildProcess> StartUpdate() {
    WaitForOwnerSessions(0);
    // A killed run cannot remove its temporary folder (the backup inside): it goes with the
    // test's. The cluster's account makes its private socket folder there too.
    const std::string tmp = dir_.str() + "/tmp";
    std::filesystem::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    ::chmod(dir_.str().c_str(), 0711);
    testsupport::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    auto run = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{program_, "-execute", errors_, "-backup"}, console_);
    for (int i = 0; i < 6000 && !Said("Підготовлено резервну копію БД."); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return run;
  }
  bool Said(const std::string& text) const {
    try {
      return testsupport::ReadFile(console_).find(text) != std::string::npos;
    } catch (const std::exception&) {
      return false;
    }
  }

  void PutOtherRow() {
    Cluster().SuperuserExecute("create table if not exists other_rows (body text)");
    Cluster().SuperuserExecute("truncate other_rows");
    Cluster().SuperuserExecute("insert into other_rows values ('committed before the backup')");
    Cluster().SuperuserExecute("grant insert, select on other_rows to public");
  }
  std::string OtherRows() {
    auto admin = Cluster().OpenSuperuser();
    platform::db::Query q(*admin, "select coalesce(string_agg(body, ',' order by body), '') from other_rows");
    q.Execute();
    return q.Field(0, 0).AsString();
  }

  testsupport::TempDir dir_;
  std::string program_ = dir_.str() + "/patch_1.1.0.0";
  std::string errors_ = dir_.str() + "/errors.zip";
  std::string console_ = dir_.str() + "/console.txt";
};

struct EndCase {
  const char* name;
  bool fails;
};

class PrivateServingEndTest : public PrivateServingTest, public ::testing::WithParamInterface<EndCase> {};

// Whether the update fails (restored from the archive) or succeeds, nobody else gets in while
// it runs, and the cluster is as configured afterwards.
TEST_P(PrivateServingEndTest, NobodyElseGetsInUntilTheUpdateEnds) {
  const EndCase& c = GetParam();
  // An update library logs on by itself with libpq's environment: it must find the private socket.
  dir_.write("src/UPD1.1.0.0/002_LIB.DLL", testsupport::ReadFile(kBin + "/libtvx_update_pg.so"));
  Pack(std::string("select pg_sleep(3);\n") + (c.fails ? "insert into no_such_table values (1);\n" : ""));
  PutOtherRow();
  ExpectConfigured();

  auto run = StartUpdate();
  ASSERT_TRUE(Said("Підготовлено резервну копію БД.")) << testsupport::ReadFile(console_);
  // The update runs now: the server serves the program alone, on a socket of the program's own.
  const auto during = platform::pg::ReadPostmasterPid(Cluster().DataDirectory());
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(platform::pg::IsPrivateSocketFolder(during->socketFolder)) << during->socketFolder;
  EXPECT_NE(Knock(true), "") << "another program got in over TCP during the update";
  EXPECT_NE(Knock(false), "") << "another program got in over the socket during the update";
  const auto still = platform::pg::ReadPostmasterPid(Cluster().DataDirectory());
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->socketFolder, during->socketFolder) << "the update ended before the knocks";

  ASSERT_TRUE(run->WaitForExit(std::chrono::minutes(3)));
  const std::string output = testsupport::ReadFile(console_);
  ASSERT_TRUE(WIFEXITED(run->status())) << output;
  EXPECT_EQ(WEXITSTATUS(run->status()), c.fails ? 1 : 0) << output;
  if (c.fails) {
    EXPECT_NE(output.find("Базу даних успішно відновлено з резервної копії."), std::string::npos) << output;
    EXPECT_EQ(Version(), kInstalled);
  } else {
    EXPECT_EQ(Version(), "1.1.0.0");
    auto owner = Cluster().OpenOwnerSession();
    platform::db::Query q(*owner, "select count(*) from dict_setting where setting_id = 'DLL_UPDATE_DONE'");
    q.Execute();
    EXPECT_EQ(q.Field(0, 0).AsInt(), 1) << "the library reached the server: " << output;
  }
  ExpectConfigured();
  EXPECT_EQ(OtherRows(), "committed before the backup");
  EXPECT_FALSE(std::filesystem::exists(during->socketFolder)) << during->socketFolder;
}

INSTANTIATE_TEST_SUITE_P(Ends, PrivateServingEndTest,
                         ::testing::Values(EndCase{"Failed", true}, EndCase{"Succeeded", false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

struct KillCase {
  const char* name;
  bool nextRun;  // the program's next run brings the cluster back, otherwise the owner's pg_ctl restart
};

class PrivateServingKillTest : public PrivateServingTest, public ::testing::WithParamInterface<KillCase> {};

// SIGKILL while the update runs leaves the server serving nobody but a dead program; a plain
// restart, or the program's next run, brings it back as configured.
TEST_P(PrivateServingKillTest, AKilledUpdateLeavesAClusterThatComesBackAsConfigured) {
  Pack("select pg_sleep(60);\n");
  PutOtherRow();
  auto run = StartUpdate();
  ASSERT_TRUE(Said("Підготовлено резервну копію БД.")) << testsupport::ReadFile(console_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(run->pid(), SIGKILL);
  ASSERT_TRUE(run->WaitForExit(std::chrono::minutes(1)));
  const auto left = platform::pg::ReadPostmasterPid(Cluster().DataDirectory());
  ASSERT_TRUE(left.has_value());
  ASSERT_TRUE(platform::pg::IsPrivateSocketFolder(left->socketFolder)) << left->socketFolder;
  // What a restart (pg_ctl's or the program's) starts the server with is the configured start.
  ExpectNoPrivateOptions();

  if (GetParam().nextRun) {
    Pack("");
    const auto r = platform::process::Run(program_, {"-execute", errors_, "-backup"});
    EXPECT_EQ(r.exitCode, 0) << r.output << r.failure;
    EXPECT_NE((r.output + r.failure).find("його запущено знову так, як налаштовано"), std::string::npos)
        << r.output << r.failure;
    EXPECT_EQ(Version(), "1.1.0.0");
  } else {
    // The owner's own restart, which starts the server with what postmaster.opts holds.
    const std::string data = Cluster().DataDirectory();
    const std::string bin = platform::pg::BinFolder(platform::pg::MajorVersionOf(data));
    const auto r = platform::pg::RunAsOwner(platform::pg::OwnerOf(data), bin.empty() ? "pg_ctl" : bin + "/pg_ctl",
                                            {"restart", "-D", data, "-w", "-l", Cluster().Folder() + "/server.log"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::error_code ec;
    std::filesystem::remove(left->socketFolder, ec);
  }
  ExpectConfigured();
  EXPECT_EQ(OtherRows(), "committed before the backup");
}

INSTANTIATE_TEST_SUITE_P(Kills, PrivateServingKillTest,
                         ::testing::Values(KillCase{"PgCtlRestart", false}, KillCase{"NextRun", true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvix
