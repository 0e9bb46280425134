/*
 * Tests the database layer in three groups. The first needs no server: the rewrite of :name binds
 * into PostgreSQL $n parameters, Value conversions and Error codes. The second runs Session logons
 * against a listener that never answers, ending each one by timeout, Break() or an interrupt
 * descriptor. The third uses the DbSession fixture, which logs on to a test cluster as the PgTest
 * role, to cover transactions, binds, output variables, cancelling, database text forms and
 * after-logon hooks. The DbSessionLockWait tests keep an exclusive lock open in one session so
 * that a second session waits, which exercises wait notices and Break().
 */
#include "platform/db_session.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/db_script.h"
#include "platform/db_sql_text.h"
#include "support/pg_test_env.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"

namespace db = platform::db;

namespace {

// Each case gives the input, the expected text and the distinct bind names in order of first use,
// lowercased. For example "select :A + :a, :Seed, :seed" becomes "$1 + $1, $2, $2" with names
// {"a", "seed"}. A colon is no bind in these places: inside quotes, E-strings, dollar quotes or
// comments, in ::, := or a slice, before a digit, or at the end. An unterminated quote or comment
// leaves the rest of the text as it is.
TEST(RewriteBinds, Cases) {
  static const struct {
    const char* name;
    const char* sql;
    const char* expected;
    // Index i of this list is the name that the parameter $(i+1) stands for.
    std::vector<std::string> names;
  } cases[] = {
      {"plain", "select :a from t where b = :b", "select $1 from t where b = $2", {"a", "b"}},
      {"repeated name, any case", "select :A + :a, :Seed, :seed", "select $1 + $1, $2, $2", {"a", "seed"}},
      {"digits and underscore", "values(:x_1, :_y)", "values($1, $2)", {"x_1", "_y"}},
      {"single quotes", "select ':a', 'it'':s :b', :c", "select ':a', 'it'':s :b', $1", {"c"}},
      {"E-string with escaped quote", "select E'\\':a', e'\\\\', :b", "select E'\\':a', e'\\\\', $1", {"b"}},
      {"identifier ending in e is no E-string", "select typE'x\\', :a", "select typE'x\\', $1", {"a"}},
      {"double quotes",
       "select \"col:a\", \"q\"\":b\" from t where x = :c",
       "select \"col:a\", \"q\"\":b\" from t where x = $1",
       {"c"}},
      {"dollar quotes", "do $$ begin x := :a; end $$; select :b", "do $$ begin x := :a; end $$; select $1", {"b"}},
      {"tagged dollar quotes", "select $fn$ :a $$ :b $fn$, :c", "select $fn$ :a $$ :b $fn$, $1", {"c"}},
      {"positional parameter is no dollar quote", "select $1, :a", "select $1, $1", {"a"}},
      {"dollar inside identifier", "select a$b, :c", "select a$b, $1", {"c"}},
      {"line comment", "select 1 -- :a\n, :b", "select 1 -- :a\n, $1", {"b"}},
      {"nested block comment", "select /* :a /* :b */ :c */ :d", "select /* :a /* :b */ :c */ $1", {"d"}},
      {"cast", "select a::int, :b::text, x::varchar(3)", "select a::int, $1::text, x::varchar(3)", {"b"}},
      {"assignment", "x := :y", "x := $1", {"y"}},
      {"array slice", "select arr[1:n], arr[:m], :p", "select arr[1:n], arr[:m], $1", {"p"}},
      {"digit after colon", "select :1", "select :1", {}},
      {"lone colon at end", "select :", "select :", {}},
      {"unterminated quote", "select ':a", "select ':a", {}},
      {"unterminated comment", "select /* :a", "select /* :a", {}},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the case name, so a failing row of the table can be found.
    SCOPED_TRACE(c.name);
    db::PositionalSql out = db::RewriteBinds(c.sql);
    EXPECT_EQ(out.sql, c.expected);
    EXPECT_EQ(out.names, c.names);
  }
}

// 9007199254740993 is 2^53 + 1, which no double holds exactly, so it checks that integers stay
// 64-bit through AsString and AsInt. A double of 2.5 gives AsInt 3, so the conversion rounds
// instead of truncating. A null converts to "" and 0.
TEST(DbValue, Conversions) {
  static const struct {
    const char* name;
    db::Value value;
    std::string asString;
    std::int64_t asInt;
  } cases[] = {
      {"null", db::Value(), "", 0},
      {"integer", db::Value(-42), "-42", -42},
      {"large integer", db::Value(std::int64_t{9007199254740993}), "9007199254740993", 9007199254740993},
      {"double", db::Value(2.5), "2.5", 3},
      {"text integer", db::Value("17"), "17", 17},
      {"bytes", db::Value(db::Bytes{std::string("a\0b", 3)}), std::string("a\0b", 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.AsString(), c.asString);
    // Bytes rows set no meaningful asInt, so AsInt is checked only for the other kinds.
    if (c.value.GetKind() != db::Value::Kind::Bytes) {
      EXPECT_EQ(c.value.AsInt(), c.asInt);
    }
  }
  EXPECT_TRUE(db::Value().IsNull());
  // Empty text is still a value, not a null.
  EXPECT_FALSE(db::Value("").IsNull());
  // Text that is not a number, and a double far outside the int64 range, both throw instead of
  // giving a wrapped or clamped result.
  EXPECT_THROW(db::Value("abc").AsInt(), db::Error);
  EXPECT_THROW(db::Value(1e300).AsInt(), db::Error);
}

// Only the SQLSTATEs 28P01 and 28000 map to kInvalidLogon. Any other state, or an error with no
// state, gives 0.
TEST(DbError, LogonCodes) {
  EXPECT_EQ(db::Error("x", "28P01").Code(), db::kInvalidLogon);
  EXPECT_EQ(db::Error("x", "28000").Code(), db::kInvalidLogon);
  EXPECT_EQ(db::Error("x", "42P01").Code(), 0);
  EXPECT_EQ(db::Error("x").Code(), 0);
}

// A session that never connected answers false or 0 to every query about its state. Break()
// returns false because there is nothing to cancel. Rollback is a harmless no-op, while Commit and
// Execute throw.
TEST(DbSessionOffline, NotConnected) {
  db::Session session;
  EXPECT_FALSE(session.IsConnected());
  EXPECT_FALSE(session.InTransaction());
  EXPECT_EQ(session.ServerVersion(), 0);
  EXPECT_FALSE(session.Break());
  EXPECT_NO_THROW(session.Rollback());
  EXPECT_THROW(session.Commit(), db::Error);
  db::Query query(session, "select 1");
  EXPECT_THROW(query.Execute(), db::Error);
}

// The logon to a silent server ends: by the timeout (PGCONNECT_TIMEOUT, else the default), by
// Break() from another thread, or by the interrupt descriptor; each with its own message.
TEST(DbSessionOffline, ALogonToASilentServerEnds) {
  // The listener accepts the logon but never answers, so Connect blocks until the timeout or an
  // interrupt ends it.
  testsupport::SilentServer server;
  static const struct {
    const char* name;
    const char* timeout;  // PGCONNECT_TIMEOUT
    int stop;             // 0 none, 1 Break(), 2 the interrupt descriptor
    const char* message;
  } cases[] = {
      {"PGCONNECT_TIMEOUT honoured", "2", 0, "не відповів за 2 с"},
      {"Break() during the logon", "600", 1, "Вхід до бази даних перервано"},
      {"the interrupt descriptor", "600", 2, "Вхід до бази даних перервано"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets PGCONNECT_TIMEOUT only while this case runs. The cases with a stop use 600, so only the
    // interrupt can end them within the 30 s bound.
    testsupport::ScopedEnv timeout("PGCONNECT_TIMEOUT", c.timeout);
    db::Session session;
    session.SetLogon("someone", "Secret0Password", server.Database());
    // The eventfd counter starts at 0 and becomes readable once something is written, which is how
    // the session sees the interrupt.
    const int interrupt = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(interrupt, 0);
    session.SetInterruptFd(interrupt);
    // Connect runs on its own thread so that this thread can call Break() or signal the descriptor
    // while the logon blocks. The lambda returns the error text, or "connected" if the logon
    // succeeded.
    auto logon = std::async(std::launch::async, [&]() -> std::string {
      try {
        session.Connect();
      } catch (const db::Error& e) {
        return e.what();
      }
      return "connected";
    });
    if (c.stop != 0) {
      // Long enough for the logon to be waiting for the server's answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::uint64_t one = 1;
      if (c.stop == 1) {
        EXPECT_TRUE(session.Break());
      } else {
        // An eventfd accepts only 8-byte writes, so a successful write returns 8.
        EXPECT_EQ(::write(interrupt, &one, sizeof one), 8);
      }
    }
    // Bounded, so that a logon that hangs fails the test instead of holding it.
    ASSERT_EQ(logon.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::string message = logon.get();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The error text must never carry the password given to SetLogon.
    EXPECT_EQ(message.find("Secret0Password"), std::string::npos);
    EXPECT_FALSE(session.IsConnected());
    // LogonTarget stays filled in after a failed logon and reports the listener's port and its
    // database name.
    EXPECT_EQ(session.LogonTarget().port, server.Port());
    EXPECT_EQ(session.LogonTarget().database, "silent");
    // Detaches the descriptor before closing it, so the session never keeps a descriptor number
    // that is already closed.
    session.SetInterruptFd(-1);
    ::close(interrupt);
  }
  // This is the "default" from the comment above, used when PGCONNECT_TIMEOUT is not set.
  EXPECT_EQ(db::Session::kDefaultConnectTimeoutSeconds, 30);
}

// Logon applies the fixture role's logon data and connects. CreateTable creates t(id int, txt
// text) from a separate session and commits, so every session sees the table. CountRows ends with
// Rollback, so the count leaves the session outside a transaction, and the next count starts
// fresh.
class DbSession : public testsupport::PgTest {
 protected:
  void Logon(db::Session& session) {
    SetLogonOf(session, Role());
    session.Connect();
  }
  void CreateTable() {
    db::Session owner;
    Logon(owner);
    db::Query(owner, "create table t (id int, txt text)").Execute();
    owner.Commit();
  }
  static std::int64_t CountRows(db::Session& session) {
    db::Query query(session, "select count(*) as n from t");
    query.Execute();
    std::int64_t n = query.Field(0, "n").AsInt();
    session.Rollback();
    return n;
  }
};

TEST_F(DbSession, LogonSucceeds) {
  db::Session session;
  Logon(session);
  EXPECT_TRUE(session.IsConnected());
  EXPECT_EQ(session.LogonUser(), Role().name);
  EXPECT_GE(session.ServerVersion(), 150000);
  EXPECT_GT(session.BackendPid(), 0);
  EXPECT_FALSE(session.InTransaction());
  EXPECT_EQ(QueryText(session, "select current_database()"), Role().database);
  // Connect on a session that is already connected keeps the existing connection.
  session.Connect();  // connected already: nothing happens
  EXPECT_TRUE(session.IsConnected());
  session.Disconnect();
  EXPECT_FALSE(session.IsConnected());
  // Disconnect also clears the logon user.
  EXPECT_EQ(session.LogonUser(), "");
}

TEST_F(DbSession, WrongPasswordIsRefusedWithCode1017) {
  // The wrong password contains a single quote, so a 28P01 answer shows that the text reached the
  // server as a password instead of breaking the connection string.
  const std::string wrong = "Wrong'Secret-" + Role().password;
  // The empty database text logs on through the socket in PGHOST. A TCP form is added only when
  // the cluster has a TCP host.
  std::vector<std::string> databases{""};  // the socket in PGHOST
  if (!Cluster().tcpHost.empty()) databases.push_back(Cluster().tcpHost + ":" + Cluster().port + "/" + Role().database);
  for (const std::string& database : databases) {
    SCOPED_TRACE("database text: '" + database + "'");
    db::Session session;
    session.SetLogon(Role().name, wrong, database);
    try {
      session.Connect();
      FAIL() << "logon with a wrong password succeeded";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.Code(), db::kInvalidLogon);
      EXPECT_EQ(e.SqlState(), "28P01");
      const std::string text = e.what();
      EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
      // Neither the wrong password nor the right one may appear in the message, and neither may
      // the server's LOCATION detail.
      EXPECT_EQ(text.find(wrong), std::string::npos) << text;
      EXPECT_EQ(text.find(Role().password), std::string::npos) << text;
      EXPECT_EQ(text.find("LOCATION"), std::string::npos) << text;
    }
    EXPECT_FALSE(session.IsConnected());
  }
}

TEST_F(DbSession, UnknownUserAndMissingPasswordAreRefusedWithCode1017) {
  // With PGPASSWORD unset and PGPASSFILE pointing at a file that does not exist, libpq has no way
  // to fill in the empty password.
  testsupport::ScopedEnv noPassword("PGPASSWORD", nullptr);
  testsupport::ScopedEnv noPassFile("PGPASSFILE", "/nonexistent/pgpass");
  const struct {
    const char* name;
    std::string user, password;
  } cases[] = {
      {"unknown user", "tvx_no_such_role", "whatever"},
      {"no password", Role().name, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Session session;
    session.SetLogon(c.user, c.password, "/" + Role().database);
    try {
      session.Connect();
      FAIL() << "logon succeeded";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.Code(), db::kInvalidLogon) << e.what();
    }
  }
}

// The insert opens an implicit transaction in writer, so reader sees nothing until Commit.
// Rollback and Disconnect both discard the uncommitted row.
TEST_F(DbSession, WritesStayInvisibleUntilCommit) {
  CreateTable();
  db::Session writer, reader;
  Logon(writer);
  Logon(reader);

  db::Query insert(writer, "insert into t values (:id, :txt)");
  insert.SetVariable("id", 1);
  insert.SetVariable("txt", "one");
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 1);
  EXPECT_TRUE(writer.InTransaction());
  EXPECT_EQ(CountRows(reader), 0);

  writer.Commit();
  EXPECT_FALSE(writer.InTransaction());
  EXPECT_EQ(CountRows(reader), 1);

  // Only id is set again; txt keeps "one", because bind values persist between executions.
  insert.SetVariable("id", 2);
  insert.Execute();
  writer.Rollback();
  EXPECT_EQ(CountRows(reader), 1);
  // CountRows on writer also rolls writer back, and the count still shows only the committed row.
  EXPECT_EQ(CountRows(writer), 1);

  insert.Execute();
  writer.Disconnect();  // rolls back
  EXPECT_EQ(CountRows(reader), 1);
}

// A failed statement leaves the implicit transaction aborted. Every later statement then fails
// with 25P02, in_failed_sql_transaction, until Rollback.
TEST_F(DbSession, FailedStatementThenRollbackLeavesSessionUsable) {
  db::Session session;
  Logon(session);
  db::Query bad(session, "select * from no_such_table");
  try {
    bad.Execute();
    FAIL() << "statement succeeded";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.SqlState(), "42P01");
    EXPECT_EQ(e.Code(), 0);
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos);
  }
  EXPECT_TRUE(session.InTransaction());
  try {
    db::Query(session, "select 1").Execute();
    FAIL() << "statement in an aborted transaction succeeded";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.SqlState(), "25P02");
  }
  session.Rollback();
  EXPECT_FALSE(session.InTransaction());
  EXPECT_EQ(QueryText(session, "select 40 + 2"), "42");
}

// Commit of an aborted transaction throws 25P02, but it still ends the transaction, and the
// earlier insert never becomes visible to reader.
TEST_F(DbSession, CommitOfAbortedTransactionThrowsAndCommitsNothing) {
  CreateTable();
  db::Session session, reader;
  Logon(session);
  Logon(reader);
  db::Query(session, "insert into t values (1, 'x')").Execute();
  EXPECT_THROW(db::Query(session, "select 1/0").Execute(), db::Error);
  try {
    session.Commit();
    FAIL() << "commit of an aborted transaction succeeded";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.SqlState(), "25P02");
  }
  EXPECT_FALSE(session.InTransaction());
  EXPECT_EQ(CountRows(reader), 0);
}

// Each text is bound as a parameter, so quotes, semicolons, backslashes, dollar quotes and :c
// inside it never change the statement. Bind names match without regard to case and with or
// without a leading colon (":ID", "Txt"). Column names in Field also match without regard to case.
TEST_F(DbSession, ValuesAreBoundAndRoundTrip) {
  CreateTable();
  db::Session session;
  Logon(session);
  static const struct {
    const char* name;
    db::Value value;
  } cases[] = {
      {"single quote", db::Value("O'Brien'); drop table t; --")},
      {"backslash and dollar quote", db::Value("a\\b $$ :c E'\\'")},
      {"unicode", db::Value("Київ, ІіЇїЄєҐґ")},
      {"empty text", db::Value("")},
      {"null", db::Value()},
  };
  db::Query insert(session, "insert into t (id, txt) values (:id, :txt)");
  db::Query select(session, "select txt from t where id = :id");
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    insert.SetVariable(":ID", ++id);
    insert.SetVariable("Txt", c.value);
    insert.Execute();
    select.SetVariable("id", id);
    select.Execute();
    ASSERT_EQ(select.RowCount(), 1);
    EXPECT_EQ(select.Field(0, "TXT"), c.value);
    EXPECT_EQ(select.Field(0, 0), c.value);
  }
  // The first count sees all five uncommitted rows of this session's own transaction and then
  // rolls back, so the second count sees 0.
  EXPECT_EQ(CountRows(session), static_cast<std::int64_t>(std::size(cases)));  // then rolled back
  EXPECT_EQ(CountRows(session), 0);

  // Covers these types: an int8 beyond exact double range, a float8 of 0.1 read back exactly, a
  // bytea holding NUL, 0xff and a quote, a numeric that comes back as an integer Value, and a
  // boolean true that reads as Value(1).
  db::Query typed(session, "select :i::int8 as i, :d::float8 as d, :b::bytea as b, :n::numeric as n, true as f");
  typed.SetVariable("i", std::int64_t{-9007199254740993});
  typed.SetVariable("d", 0.1);
  typed.SetVariable("b", db::Bytes{std::string("\0\x01\xff'", 4)});
  typed.SetVariable("n", 12345);
  typed.Execute();
  EXPECT_EQ(typed.FieldCount(), 5);
  EXPECT_EQ(typed.FieldName(2), "b");
  EXPECT_EQ(typed.Field(0, "i"), db::Value(std::int64_t{-9007199254740993}));
  EXPECT_EQ(typed.Field(0, "d"), db::Value(0.1));
  EXPECT_EQ(typed.Field(0, "b"), db::Value(db::Bytes{std::string("\0\x01\xff'", 4)}));
  EXPECT_EQ(typed.Field(0, "n"), db::Value(12345));
  EXPECT_EQ(typed.Field(0, "f"), db::Value(1));
  // An unknown column name, and row 1 of a result with one row, both throw.
  EXPECT_THROW(typed.Field(0, "missing"), db::Error);
  EXPECT_THROW(typed.Field(1, 0), db::Error);
}

// A declared output variable is null until Execute. After Execute it takes the value of the column
// with the same name, matched without regard to case. It becomes null again when no row comes
// back. Execute throws if no column has that name, and GetVariable throws for a name that was
// never declared.
TEST_F(DbSession, OutputVariableIsReadFromTheLikeNamedColumn) {
  db::Session session;
  Logon(session);
  db::Query query(session, "select :a::int + 1 as Result, 'x' as other");
  query.SetVariable("a", 41);
  query.DeclareOutput(":RESULT");
  EXPECT_TRUE(query.GetVariable("result").IsNull());
  query.Execute();
  EXPECT_EQ(query.GetVariable("result").AsInt(), 42);

  query.SetSql("select 1 as result where false");
  query.Execute();
  EXPECT_TRUE(query.GetVariable("Result").IsNull());

  query.SetSql("select 1 as something_else");
  EXPECT_THROW(query.Execute(), db::Error);
  EXPECT_THROW(query.GetVariable("unknown"), db::Error);
}

// A bind with no value is found before anything is sent. The error names the bind lowercased with
// its colon, and no transaction is opened.
TEST_F(DbSession, BindWithoutValueIsAnError) {
  db::Session session;
  Logon(session);
  db::Query query(session, "select :given, :Missing_One");
  query.SetVariable("given", 1);
  try {
    query.Execute();
    FAIL() << "statement ran without a value for a bind";
  } catch (const db::Error& e) {
    EXPECT_NE(std::string(e.what()).find(":missing_one"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(session.InTransaction());  // nothing was sent
}

TEST_F(DbSession, BreakCancelsARunningStatementFromAnotherThread) {
  db::Session session;
  Logon(session);
  const int pid = session.BackendPid();

  // Breaks only once the statement runs, so that the request cannot arrive too early.
  auto breaker = std::async(std::launch::async, [&] {
    auto watcher = testsupport::OpenAdminSession();
    db::Query active(*watcher, "select count(*) as n from pg_stat_activity where pid = :pid and state = 'active'");
    active.SetVariable("pid", pid);
    for (int i = 0; i < 200; ++i) {
      active.Execute();
      std::int64_t n = active.Field(0, "n").AsInt();
      watcher->Rollback();
      if (n == 1) return session.Break();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  });

  const auto start = std::chrono::steady_clock::now();
  try {
    db::Query(session, "select pg_sleep(30)").Execute();
    FAIL() << "pg_sleep was not cancelled";
  } catch (const db::Error& e) {
    // 57014 is query_canceled, so the statement ended because of the cancel and not for some other
    // reason.
    EXPECT_EQ(e.SqlState(), "57014") << e.what();
  }
  // Far below the 30 s sleep, so the cancel is what ended the statement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(breaker.get());
  // The cancel leaves the transaction aborted. After Rollback the same connection runs statements
  // again.
  session.Rollback();
  EXPECT_EQ(QueryText(session, "select 'alive'"), "alive");
}

// inet_server_addr() is null on a socket connection, which the coalesce turns into 'socket'. Every
// form must end in the same database with client encoding UTF8.
TEST_F(DbSession, DatabaseTextForms) {
  if (Cluster().tcpHost.empty()) GTEST_SKIP() << "TVX_PG_TCP_HOST is not set";
  const std::string& host = Cluster().tcpHost;
  const std::string& port = Cluster().port;
  const std::string& dbname = Role().database;
  const struct {
    const char* name;
    std::string database;
    bool overTcp;
  } cases[] = {
      {"empty: libpq defaults", "", false},
      {"host:port/dbname", host + ":" + port + "/" + dbname, true},
      {"host only", host, true},
      {"host and dbname", host + "/" + dbname, true},
      {":port/dbname (socket)", ":" + port + "/" + dbname, false},
      {"/dbname (socket)", "/" + dbname, false},
      {"connection string", "host=" + host + " port=" + port + " dbname=" + dbname, true},
      {"URI", "postgresql://" + host + ":" + port + "/" + dbname, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Session session;
    session.SetLogon(Role().name, Role().password, c.database);
    ASSERT_NO_THROW(session.Connect());
    EXPECT_EQ(QueryText(session, "select current_database()"), dbname);
    EXPECT_EQ(QueryText(session, "select coalesce(host(inet_server_addr()), 'socket')"), c.overTcp ? host : "socket");
    EXPECT_EQ(QueryText(session, "show client_encoding"), "UTF8");
  }
}

// The run names where it logs on: what libpq resolved, the environment included; the database
// defaults to the user's name. A refused logon names it too, never with the password.
TEST_F(DbSession, TheLogonTargetIsWhatLibpqResolved) {
  db::Session session;
  Logon(session);
  // The target holds the values that libpq resolved, not the text given to SetLogon, and
  // DescribeTarget renders database, user and port.
  const db::Session::Target& target = session.LogonTarget();
  EXPECT_EQ(target.database, QueryText(session, "select current_database()"));
  EXPECT_EQ(target.user, Role().name);
  EXPECT_EQ(target.port, Cluster().port);
  const std::string text = db::DescribeTarget(target);
  EXPECT_NE(text.find("база даних " + target.database), std::string::npos) << text;
  EXPECT_NE(text.find("користувач " + Role().name), std::string::npos) << text;
  EXPECT_NE(text.find("порт " + Cluster().port), std::string::npos) << text;

  // PGDATABASE names another database: the target says so.
  testsupport::ScopedEnv other("PGDATABASE", "tvx_no_such_database");
  db::Session refused;
  refused.SetLogon(Role().name, Role().password, "");
  try {
    refused.Connect();
    ADD_FAILURE() << "logged on to a missing database";
  } catch (const db::Error& e) {
    EXPECT_NE(std::string(e.what()).find("Вхід до: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("база даних tvx_no_such_database"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find(Role().password), std::string::npos);
  }
  EXPECT_EQ(refused.LogonTarget().database, "tvx_no_such_database");
}

// In SysDba mode the given user and password ("not used") play no part, and the session logs on as
// the cluster superuser. The database part of the text still applies.
TEST_F(DbSession, SysDbaLogsOnAsTheClusterSuperuser) {
  db::Session session;
  session.SetConnectMode(db::ConnectMode::SysDba);
  session.SetLogon(Role().name, "not used", ":" + Cluster().port + "/" + Role().database);
  session.Connect();
  EXPECT_EQ(session.LogonUser(), Cluster().superuser);
  EXPECT_EQ(QueryText(session, "select current_database()"), Role().database);
}

TEST_F(DbSession, AfterLogonRunsOnEveryLogonAndItsErrorsCloseTheSession) {
  db::Session session;
  SetLogonOf(session, Role());
  int calls = 0;
  // The hook runs on every Connect, once the session is connected and before any transaction is
  // open.
  session.SetAfterLogon([&](db::Session& s) {
    ++calls;
    EXPECT_TRUE(s.IsConnected());
    EXPECT_FALSE(s.InTransaction());
  });
  session.Connect();
  session.Disconnect();
  session.Connect();
  EXPECT_EQ(calls, 2);
  session.Disconnect();

  // An error thrown by the hook comes out of Connect and leaves the session disconnected.
  session.SetAfterLogon([](db::Session& s) { s.ExecuteOutsideTransaction("set no_such_setting_at_all = 1"); });
  EXPECT_THROW(session.Connect(), db::Error);
  EXPECT_FALSE(session.IsConnected());
}

TEST_F(DbSession, SettingsOutsideTransactionSurviveRollback) {
  db::Session session;
  Logon(session);
  // A setting applied outside a transaction survives Rollback, while the search_path set inside
  // the implicit transaction is undone. The bind map's "NAME" matches :name without regard to
  // case.
  session.ExecuteOutsideTransaction("select set_config('application_name', :name, false)",
                                    {{"NAME", db::Value("tvx 'outside'")}});
  db::Query(session, "set search_path = nothing").Execute();  // inside the implicit transaction
  session.Rollback();
  EXPECT_EQ(QueryText(session, "show application_name"), "tvx 'outside'");
  EXPECT_NE(QueryText(session, "show search_path"), "nothing");
  EXPECT_THROW(session.ExecuteOutsideTransaction("set application_name = 'x'"), db::Error);
  session.Rollback();
  // A bind without a value throws here as well, and opens no transaction.
  EXPECT_THROW(session.ExecuteOutsideTransaction("select set_config('application_name', :v, false)"), db::Error);
  EXPECT_FALSE(session.InTransaction());
}

// Runs `statement` on waiter from another thread, collecting the wait notices; breaks the
// waiter once the first notice has come (or after 30 s) and answers the notices and the
// SQLSTATE the statement ended with.
struct WaitOutcome {
  std::vector<std::string> notices;
  std::string sqlState;
  // What Break() returned, which is true only if there was something to cancel.
  bool broke = false;
};
// The notice callback runs on the statement's thread, so the notices are guarded by the mutex. The
// wait predicate covers a notice that came before the wait began. Break() is called even when 30 s
// pass with no notice. running.get() joins the statement's thread. The callback is then cleared,
// because it refers to this function's locals. The final lock is held while outcome is copied into
// the return value.
WaitOutcome WaitThenBreak(db::Session& waiter, const std::function<std::string()>& statement) {
  std::mutex mutex;
  std::condition_variable told;
  WaitOutcome outcome;
  waiter.SetWaitNotice([&](const std::string& text) {
    std::lock_guard lock(mutex);
    outcome.notices.push_back(text);
    told.notify_all();
  });
  auto running = std::async(std::launch::async, statement);
  {
    std::unique_lock lock(mutex);
    told.wait_for(lock, std::chrono::seconds(30), [&] { return !outcome.notices.empty(); });
  }
  outcome.broke = waiter.Break();
  outcome.sqlState = running.get();
  waiter.SetWaitNotice({});
  std::lock_guard lock(mutex);
  return outcome;
}

// The holder takes an access exclusive lock inside its implicit transaction and keeps it until
// Rollback or Disconnect, so every statement on t from the waiter blocks. SetUp stops early if the
// base fixture skipped or failed. TearDown disconnects the holder, which releases the lock.
class DbSessionLockWait : public DbSession {
 protected:
  void SetUp() override {
    DbSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateTable();
    Logon(holder_);
    db::Query(holder_, "lock table t in access exclusive mode").Execute();  // held until Rollback
    Logon(waiter_);
  }
  void TearDown() override {
    holder_.Disconnect();
    waiter_.Disconnect();
    DbSession::TearDown();
  }

  // Statements that wait on the lock, each answering the SQLSTATE it ended with.
  std::vector<std::pair<const char*, std::function<std::string()>>> Waits() {
    return {
        {"query",
         [this] {
           try {
             db::Query(waiter_, "insert into t values (1, 'x')").Execute();
           } catch (const db::Error& e) {
             return e.SqlState();
           }
           return std::string("none");
         }},
        {"script",
         [this] {
           // The script fails on its second statement. Exactly two outcomes mean it stopped there
           // without running the third, and the last outcome's SQLSTATE is returned; in any other
           // case the lambda returns "none".
           db::Script script(waiter_);
           script.SetText("select 1;\ninsert into t values (1, 'x');\nselect 2;\n");
           const bool ok = script.Execute();
           return ok || script.Outcomes().size() != 2 ? std::string("none") : script.Outcomes().back().sqlState;
         }},
    };
  }

  // Declared before the sessions, so the notice delay of 1 s is set before they exist and is
  // removed only after they are gone.
  testsupport::ScopedEnv noticeAfter_{"TARVIX_LOCK_NOTICE_SECONDS", "1"};
  db::Session holder_;
  db::Session waiter_;
};

// For the single statement and for the script alike: Break ends the wait with 57014, and the first
// notice starts with the fixed prefix and names the holder's pid, user and program, never the
// password. The waiter rolls back after each one.
TEST_F(DbSessionLockWait, TheNoticeNamesTheHolderAndBreakEndsTheWait) {
  const std::string holderPid = std::to_string(holder_.BackendPid());
  for (const auto& [name, statement] : Waits()) {
    SCOPED_TRACE(name);
    const WaitOutcome outcome = WaitThenBreak(waiter_, statement);
    EXPECT_TRUE(outcome.broke);
    EXPECT_EQ(outcome.sqlState, "57014");
    ASSERT_FALSE(outcome.notices.empty());
    const std::string& notice = outcome.notices.front();
    EXPECT_EQ(notice.rfind("Запит чекає вже ", 0), 0u) << notice;
    EXPECT_NE(notice.find("його блокує сесія pid " + holderPid + " (користувач " + Role().name + ", програма tarvix"),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find(Role().password), std::string::npos);
    waiter_.Rollback();
  }
  // Nothing waits any more: the waiter runs as before, and the holder still has its lock.
  EXPECT_EQ(QueryText(waiter_, "select 'alive'"), "alive");
  // Breaking the waiter does not touch the holder, whose lock is still granted.
  EXPECT_EQ(QueryText(holder_,
                      "select count(*) from pg_locks where pid = pg_backend_pid() and mode = "
                      "'AccessExclusiveLock' and granted"),
            "1");
}

TEST_F(DbSessionLockWait, WithoutASecondConnectionTheNoticeSaysOnlyThatTheStatementWaits) {
  // Both sessions are on already; the lookup's connection would be the third.
  AdminExecute("alter role \"" + Role().name + "\" connection limit 1");
  // The lookup of the blocking sessions cannot connect, so the notice only reports the wait: it
  // carries the fallback text and no pid.
  const WaitOutcome outcome = WaitThenBreak(waiter_, Waits().front().second);
  EXPECT_EQ(outcome.sqlState, "57014");
  ASSERT_FALSE(outcome.notices.empty());
  EXPECT_EQ(outcome.notices.front().rfind("Запит чекає вже ", 0), 0u) << outcome.notices.front();
  EXPECT_NE(outcome.notices.front().find("які сесії його блокують, дізнатися не вдалося"), std::string::npos)
      << outcome.notices.front();
  EXPECT_EQ(outcome.notices.front().find("pid"), std::string::npos) << outcome.notices.front();
}

// The 2.5 s sleep lasts longer than the 1 s notice delay but waits on no lock, so no notice may
// come.
TEST_F(DbSessionLockWait, AStatementThatOnlyTakesLongIsNotReported) {
  std::vector<std::string> notices;
  waiter_.SetWaitNotice([&](const std::string& text) { notices.push_back(text); });
  EXPECT_EQ(QueryText(waiter_, "select 'done' from pg_sleep(2.5)"), "done");
  // The streamed notices.front() is evaluated only when the check fails, and at that point the
  // list is not empty.
  EXPECT_TRUE(notices.empty()) << notices.front();
}

}  // namespace
