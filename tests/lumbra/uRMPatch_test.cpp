/*
 * Tests the helpers of the report-module patch. They turn a host, port and service into the text
 * shown to the operator and into a libpq connection string. They map the server's RM00x error
 * states to refusal messages. They read the logon password and default target from the
 * environment. They check that the embedded patch script matches the source tree's file. Against a
 * live server through PgTest, one test checks which lines a running script's failures append to a
 * list, and that the script goes on past them.
 */
#include "lumbra/uRMPatch.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "support/pg_test_env.h"
#include "support/scoped_env.h"
#include "support/served_schema.h"

namespace lumbra {
namespace {

using shared::TMsgDlgKind;

// The cases show the rule: host and port are joined by ':' and the service follows a '/', even
// when one of them is empty. Only when host and port are both empty does the service stand alone,
// as "XE" does.
TEST(ConnectText, JoinsHostPortAndServiceOrTakesTheServiceAlone) {
  static const struct {
    const char* name;
    TConnectTarget target;
    const char* expected;
  } cases[] = {
      {"all three", {"dbhost", "1521", "XE"}, "dbhost:1521/XE"},
      {"host without port", {"dbhost", "", "XE"}, "dbhost:/XE"},
      {"port without host", {"", "1521", "XE"}, ":1521/XE"},
      {"neither: the service alias", {"", "", "XE"}, "XE"},
      {"empty service", {"dbhost", "1521", ""}, "dbhost:1521/"},
      {"nothing at all", {"", "", ""}, ""},
  };
  // SCOPED_TRACE adds the case name to any failure, since every case shares one EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConnectText(c.target), c.expected);
  }
}

// The keywords libpq reads from text, with their values; nothing for a text it rejects.
std::optional<std::map<std::string, std::string>> ParsedByLibpq(const std::string& text) {
  char* error = nullptr;
  // PQconninfoParse returns a null array on a parse error and sets error to a message that must be
  // freed with PQfreemem. The unique_ptr frees the option array on every return path.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(text.c_str(), &error),
                                                                       &PQconninfoFree);
  if (!options) {
    ADD_FAILURE() << "libpq rejects " << text << ": " << (error != nullptr ? error : "");
    PQfreemem(error);
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  // The option array ends with an entry whose keyword is null. Options the text did not name have
  // a null val, so only the keywords the text set are collected.
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val != nullptr) values[o->keyword] = o->val;
  }
  return values;
}

// Each target must read back through libpq's own parser to exactly the values typed. Quotes,
// blanks and keyword-like text inside a value therefore cannot add or change keywords. An empty
// host or port is left out, and with both empty the value is passed as a service rather than a
// dbname.
TEST(ConnectionString, LibpqReadsEveryValueBackAsTypedAndNothingElse) {
  using Values = std::map<std::string, std::string>;
  static const struct {
    const char* name;
    TConnectTarget target;
    Values expected;
  } cases[] = {
      {"host, port and service", {"dbhost", "1521", "XE"}, {{"host", "dbhost"}, {"port", "1521"}, {"dbname", "XE"}}},
      {"empty port left to libpq", {"dbhost", "", "XE"}, {{"host", "dbhost"}, {"dbname", "XE"}}},
      {"empty host left to libpq", {"", "5433", "XE"}, {{"port", "5433"}, {"dbname", "XE"}}},
      {"neither: a connection service", {"", "", "XE"}, {{"service", "XE"}}},
      {"socket folder",
       {"/tmp/a b/sock", "5432", "lumbra"},
       {{"host", "/tmp/a b/sock"}, {"port", "5432"}, {"dbname", "lumbra"}}},
      {"keywords inside values stay text",
       {"h' user=postgres password=x", "1 2", "db name\\'"},
       {{"host", "h' user=postgres password=x"}, {"port", "1 2"}, {"dbname", "db name\\'"}}},
      {"keywords inside the service stay text", {"", "", "svc' host=elsewhere"}, {{"service", "svc' host=elsewhere"}}},
      {"cyrillic service", {"сервер", "", "база"}, {{"host", "сервер"}, {"dbname", "база"}}},
  };
  // ASSERT stops the case when libpq rejects the text, since there are then no values to compare.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ConnectionString(c.target);
    const std::optional<Values> parsed = ParsedByLibpq(text);
    ASSERT_TRUE(parsed.has_value());
    // libpq fills no defaults while parsing, so every value present came from the text.
    EXPECT_EQ(*parsed, c.expected) << text;
  }
  // The exact form is each value in single quotes, with the keywords host, port and dbname in that
  // order, separated by single blanks.
  EXPECT_EQ(ConnectionString({"h", "5432", "d"}), "host='h' port='5432' dbname='d'");
  EXPECT_EQ(QuoteConnValue("a'b\\c d"), "'a\\'b\\\\c d'");
}

// Each of the six states maps to one message and dialog kind. The version passed as the second
// argument shows up in the RM005 and RM006 texts. RM003 alone is information rather than an error.
TEST(VersionRefusal, EachStateOfTheCheckHasItsMessageAndKind) {
  static const struct {
    const char* sqlState;
    TMsgDlgKind kind;
    const char* text;
  } cases[] = {
      {"RM001", TMsgDlgKind::Error,
       "Помилка! Невірна версія бази програми!\r\nПовинна бути версія 1.0.9.3 або 1.0.9.5.\r\nПатч не встановлено."},
      {"RM005", TMsgDlgKind::Error,
       "Помилка! Встановлено Report Manager версії 2.1.0.0, новішої за 2.0.9.0: цей патч оновлює лише старіші "
       "версії.\r\nПатч не встановлено."},
      {"RM006", TMsgDlgKind::Error, "Помилка! Невідома версія Report Manager «2.1.0.0».\r\nПатч не встановлено."},
      {"RM002", TMsgDlgKind::Error, "Помилка! Не визначена версія бази програми!\r\nПатч не встановлено."},
      {"RM003", TMsgDlgKind::Information, "Report Manager версії 2.0.9.0 вже встановлено!"},
      {"RM004", TMsgDlgKind::Error, "Помилка! Не визначена версія Report Manager!\r\nПатч не встановлено."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sqlState);
    const std::optional<TVersionRefusal> refusal = VersionRefusal(c.sqlState, "2.1.0.0");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, c.kind);
    EXPECT_EQ(refusal->text, c.text);
  }
  // Any other state gives no refusal: the empty one, an ordinary raised error, an unrelated state,
  // the next code RM007, and a lowercase rm001. So matching is exact and case-sensitive.
  for (const char* other : {"", "P0001", "42P01", "RM007", "rm001"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(VersionRefusal(other).has_value());
  }
}

// The password comes back as set, with its quote, backslash and blanks untouched. With the
// variable unset it is empty.
TEST(LogonPassword, ComesFromTheSettingOrIsLeftToLibpq) {
  {
    testsupport::ScopedEnv password(kPasswordVariable, "a secret' with\\ blanks");
    EXPECT_EQ(LogonPassword(), "a secret' with\\ blanks");
  }
  testsupport::ScopedEnv none(kPasswordVariable, nullptr);
  EXPECT_EQ(LogonPassword(), "");
}

// Unset PGPORT yields 5432, unset PGHOST an empty host, and unset PGDATABASE an empty service
// field. PGSERVICE alone fills the service and leaves the port empty. A PGPORT or PGDATABASE set
// beside it takes over, and the service name is then dropped.
TEST(DefaultTarget, TakesLibpqsDefaults) {
  static const struct {
    const char* name;
    const char* host;
    const char* port;
    const char* database;
    const char* service;
    TConnectTarget expected;
  } cases[] = {
      {"nothing set: the local socket, 5432, the user's name", nullptr, nullptr, nullptr, nullptr, {"", "5432", ""}},
      {"PGHOST, PGPORT, PGDATABASE",
       "db.clinic.local",
       "5433",
       "clinic",
       nullptr,
       {"db.clinic.local", "5433", "clinic"}},
      {"PGHOST alone", "10.0.0.7", nullptr, nullptr, nullptr, {"10.0.0.7", "5432", ""}},
      {"PGSERVICE alone: the service", nullptr, nullptr, nullptr, "clinic", {"", "", "clinic"}},
      {"PGSERVICE with PGPORT: the port wins", nullptr, "6000", nullptr, "clinic", {"", "6000", ""}},
      {"PGSERVICE with PGDATABASE", nullptr, nullptr, "reports", "clinic", {"", "5432", "reports"}},
  };
  // Every case sets or clears all four variables for its own iteration only, so one case's
  // settings cannot leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv host("PGHOST", c.host);
    testsupport::ScopedEnv port("PGPORT", c.port);
    testsupport::ScopedEnv database("PGDATABASE", c.database);
    testsupport::ScopedEnv service("PGSERVICE", c.service);
    const TConnectTarget target = DefaultTarget();
    EXPECT_EQ(target.host, c.expected.host);
    EXPECT_EQ(target.port, c.expected.port);
    EXPECT_EQ(target.service, c.expected.service);
  }
}

TEST(UpdRM2090Script, IsTheScriptOfTheSourceTreeByteForByte) {
  // Binary mode keeps the file's line ends as stored, so the comparison is byte for byte.
  std::ifstream file(testsupport::Rm2090ScriptPath(), std::ios::binary);
  ASSERT_TRUE(file) << testsupport::Rm2090ScriptPath();
  const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string_view embedded = UpdRM2090Script();
  // An empty file would make the comparison meaningless, so it fails here first.
  ASSERT_FALSE(expected.empty());
  // No diff of several thousand lines on failure: sizes and the verdict are enough.
  EXPECT_EQ(embedded.size(), expected.size());
  EXPECT_TRUE(embedded == expected) << "the embedded script differs from " << testsupport::Rm2090ScriptPath();
}

// A fixture on PgTest, which provides the role whose logon the session takes.
class ErrorLinesTest : public testsupport::PgTest {};

TEST_F(ErrorLinesTest, ListOnlyTheFailuresWithTheirDetailsAndTheScriptGoesOn) {
  platform::db::Session session;
  SetLogonOf(session, Role());
  session.Connect();
  platform::db::Script script(session);
  std::vector<std::string> lines;
  // Registered before any text is set. It appends to lines on every Execute of this script until
  // the vector is cleared.
  CollectErrorLines(script, lines);

  script.SetText(
      "CREATE TABLE kept (a int PRIMARY KEY);\n"
      "INSERT INTO kept VALUES (1);\n"
      "INSERT INTO kept VALUES (1);\n"
      "DO $$ BEGIN RAISE NOTICE 'only a notice'; END $$;\n"
      "PROMPT only a prompt\n"
      "SELECT * FROM missing_table;\n"
      "INSERT INTO kept VALUES (2);\n");
  // Two statements fail, so Execute returns false. The notice and the PROMPT add nothing to lines,
  // which hold only each error and, for the duplicate key, its DETAIL line.
  EXPECT_FALSE(script.Execute());
  const std::vector<std::string> expected = {
      "Error at line 3: 23505: duplicate key value violates unique constraint \"kept_pkey\"",
      "DETAIL: Key (a)=(1) already exists.",
      "Error at line 6: 42P01: relation \"missing_table\" does not exist",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(QueryText(session, "SELECT count(*) FROM kept"), "2") << "the statements after a failure ran";

  // Cleared so that the second run shows a script with only a notice adds no line.
  lines.clear();
  script.SetText("INSERT INTO kept VALUES (3);\nDO $$ BEGIN RAISE NOTICE 'fine'; END $$;\n");
  EXPECT_TRUE(script.Execute());
  EXPECT_TRUE(lines.empty());
  // Ends the session's transaction without keeping the script's work, since nothing in either
  // script committed.
  session.Rollback();
}

}  // namespace
}  // namespace lumbra
