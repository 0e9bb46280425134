/*
 * Tests the main data module and the connection wrappers around its session. Without a server,
 * they check the starting state, user-name comparison and how TManageBaseConnect reports logon
 * values. The DataMain fixture logs the module's session on as a test role and checks what each
 * logon prepares: a German day-first date style, an application name made of the user and a minute
 * stamp, and a seeded random generator. All of these last past a rollback, and each new connection
 * sets them again with a new seed.
 */
#include "shared/dataMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "shared/uAssert.h"
#include "support/pg_test_env.h"

namespace db = platform::db;

namespace {

std::string UpperAscii(std::string text) {
  // Going through unsigned char keeps bytes above 127 valid input for toupper.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(TdmMain, StartsDisconnectedWithClearedLogonValues) {
  shared::TdmMain dm;
  EXPECT_FALSE(dm.Session().IsConnected());
  EXPECT_EQ(dm.Session().UserName(), "");
  EXPECT_EQ(dm.Session().Password(), "");
  EXPECT_EQ(dm.Session().Database(), "");
  EXPECT_EQ(dm.Session().GetConnectMode(), db::ConnectMode::Normal);
  // The connection works on dm's own session rather than a session of its own. IsUser("") is false
  // while the session is disconnected.
  shared::TParamServerConnection connection(dm);
  EXPECT_EQ(&connection.GetSession(), &dm.Session());
  EXPECT_FALSE(connection.IsUser(""));
}

TEST(SameUserName, IgnoresAsciiCaseOnly) {
  static const struct {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"equal", "lndr", "lndr", true},     {"upper against lower", "LNDR", "lndr", true},
      {"mixed", "Lndr_1", "lNDR_1", true}, {"different", "lndr", "lndx", false},
      {"prefix", "lndr", "lnd", false},    {"non-ASCII letters compare exactly", "користувач", "КОРИСТУВАЧ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shared::SameUserName(c.a, c.b), c.same);
  }
}

TEST(TManageBaseConnect, NullSessionIsAnAssertionFailure) {
  // Both the constructor and Create refuse a null session.
  EXPECT_THROW(shared::TManageBaseConnect(nullptr), shared::EAssertionFailed);
  EXPECT_THROW(shared::TManageBaseConnect::Create(nullptr), shared::EAssertionFailed);
}

TEST(TManageBaseConnect, ReportsTheMainSessionsLogonValues) {
  db::Session held, main;
  main.SetLogon("lndr", "secret", "");
  held.SetLogon("other", "other-secret", "");
  // The first session is the one driven, and the second supplies the user name and password that
  // are reported.
  std::shared_ptr<shared::IManageBaseConnect> manage = shared::TManageBaseConnect::Create(&held, &main);
  EXPECT_EQ(&manage->GetSession(), &held);
  EXPECT_EQ(manage->GetUserName(), "lndr");
  EXPECT_EQ(manage->GetPassword(), "secret");
  // The argument is ignored, and the main session's password is returned even for an empty
  // argument.
  EXPECT_EQ(manage->GetLogonPassword("anything"), "secret");
  EXPECT_EQ(manage->GetLogonPassword(""), "secret");
  EXPECT_FALSE(manage->IsConnected());

  // With one argument, the same session is driven and reports its own logon values.
  shared::TManageBaseConnect same(&main);
  EXPECT_EQ(&same.GetSession(), &main);
  EXPECT_EQ(same.GetLogonPassword("stored"), "secret");
}

class DataMain : public testsupport::PgTest {
 protected:
  shared::TdmMain dm;
  shared::TParamServerConnection connection{dm};

  void LogonAsRole() { SetLogonOf(dm.Session(), Role()); }
  std::string Show(const std::string& sql) { return QueryText(dm.Session(), sql); }
  std::string ApplicationName() {
    std::string name = Show("show application_name");
    // The rollback after reading leaves no transaction open behind the query.
    dm.Session().Rollback();
    return name;
  }
  // "<user>_yyyymmddhh24mi"
  void ExpectTraceIdentifier(const std::string& applicationName) {
    const std::string prefix = Role().name + "_";
    // rfind from position 0 tests for a prefix only. A value such as "lndr_202401011230" passes.
    ASSERT_EQ(applicationName.rfind(prefix, 0), 0u) << applicationName;
    const std::string stamp = applicationName.substr(prefix.size());
    // yyyy, mm, dd, hh24 and mi give 4+2+2+2+2 = 12 digits.
    EXPECT_EQ(stamp.size(), 12u) << applicationName;
    EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), [](unsigned char c) { return std::isdigit(c); }))
        << applicationName;
  }
};

TEST_F(DataMain, IsUserComparesTheLogonUserWithoutCase) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  EXPECT_TRUE(connection.IsUser(UpperAscii(Role().name)));
  EXPECT_TRUE(connection.IsUser(Role().name));
  EXPECT_FALSE(connection.IsUser(Role().name + "x"));
  dm.Session().Disconnect();
  // After a disconnect, even a name that matches is no longer the user.
  EXPECT_FALSE(connection.IsUser(UpperAscii(Role().name)));
}

TEST_F(DataMain, ConnectWithWrongPasswordAnswersFalseWithoutThrowing) {
  dm.Session().SetLogon(Role().name, Role().password + "-wrong", "");
  bool connected = true;
  // A wrong password makes Connect answer false, and the session stays disconnected.
  EXPECT_NO_THROW(connected = connection.Connect());
  EXPECT_FALSE(connected);
  EXPECT_FALSE(dm.Session().IsConnected());
  EXPECT_FALSE(connection.IsUser(Role().name));
}

TEST_F(DataMain, AfterLogonSetsTheDateStyle) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  EXPECT_EQ(Show("show DateStyle"), "German, DMY");
  EXPECT_EQ(Show("select timestamp '2024-03-05 07:08:09'::text"), "05.03.2024 07:08:09");
  EXPECT_EQ(Show("select date '2024-12-31'::text"), "31.12.2024");
  // Text such as 01.02.2024 is read day first, so it is 1 February.
  EXPECT_EQ(Show("select ('01.02.2024'::date = date '2024-02-01')::text"), "true");  // input is read day first
}

TEST_F(DataMain, AfterLogonSetsTheTraceIdentifier) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  ExpectTraceIdentifier(ApplicationName());
  // The preparation done at logon leaves no transaction open.
  EXPECT_FALSE(dm.Session().InTransaction());
}

TEST_F(DataMain, PreparationSurvivesRollback) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  db::Query(dm.Session(), "set DateStyle = 'ISO, MDY'").Execute();
  EXPECT_THROW(db::Query(dm.Session(), "select 1/0").Execute(), db::Error);
  // The SET ran inside the transaction that the rollback undoes. DateStyle therefore returns to
  // the value the logon set, which lasts beyond any one transaction.
  dm.Session().Rollback();
  EXPECT_EQ(Show("show DateStyle"), "German, DMY");
  ExpectTraceIdentifier(ApplicationName());
}

TEST_F(DataMain, AfterLogonSeedsTheServersRandomGenerator) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  const std::string first = Show("select random()::text");
  dm.Session().Rollback();

  // The same seed in another session gives the same first number.
  db::Query seed(Admin(), "select setseed(:seed::float8 / 2147483648)");
  seed.SetVariable("seed", dm.LastSeed());
  seed.Execute();
  EXPECT_EQ(QueryText(Admin(), "select random()::text"), first);
  Admin().Rollback();
}

TEST_F(DataMain, SecondLogonRepeatsThePreparationWithANewSeed) {
  LogonAsRole();
  ASSERT_TRUE(connection.Connect());
  const std::int32_t firstSeed = dm.LastSeed();
  const int firstPid = dm.Session().BackendPid();
  dm.Session().Disconnect();

  ASSERT_TRUE(connection.Connect());
  // A new backend pid shows that the second Connect opened a real new connection.
  EXPECT_NE(dm.Session().BackendPid(), firstPid);
  EXPECT_NE(dm.LastSeed(), firstSeed);
  EXPECT_EQ(Show("show DateStyle"), "German, DMY");
  ExpectTraceIdentifier(ApplicationName());
}

TEST_F(DataMain, ManageBaseConnectDrivesTheSession) {
  LogonAsRole();
  auto manage = shared::TManageBaseConnect::Create(&dm.Session());
  EXPECT_FALSE(manage->IsConnected());
  manage->Connect();
  EXPECT_TRUE(manage->IsConnected());
  EXPECT_EQ(manage->GetUserName(), Role().name);
  EXPECT_EQ(manage->GetLogonPassword("stored text"), Role().password);
  manage->Disconnect();
  EXPECT_FALSE(manage->IsConnected());

  dm.Session().SetLogon(Role().name, "wrong", "");
  try {
    // Unlike TParamServerConnection::Connect, which answers false, this Connect throws db::Error
    // with kInvalidLogon.
    manage->Connect();
    FAIL() << "logon with a wrong password succeeded";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.Code(), db::kInvalidLogon);
  }
}

}  // namespace
