/*
 * Tests SplitScript, which cuts script text into commands the way psql reads it, and Script, which
 * runs those commands on a Session. Commands are statements, transaction control, prompts, ignored
 * tool lines, COPY with its data, psql commands, and unterminated or invalid remnants. Describe
 * flattens commands to strings so the split tests compare whole lists. The DbScript fixture gives
 * each test a connected session. Those tests check a run's listing (Output), its per-command
 * Outcomes, its error count, and what session_ or a second session that sees only committed rows
 * finds afterwards. Helper threads poll pg_stat_activity to cancel a statement from another
 * session.
 */
#include "platform/db_script.h"
#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>

#include "support/pg_test_env.h"

namespace db = platform::db;
namespace fs = std::filesystem;

namespace {

using Kind = db::ScriptCommand::Kind;

// Every Kind has a case. The trailing "?" is reached only by a value outside the enumerators.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Statement:
      return "Statement";
    case Kind::Commit:
      return "Commit";
    case Kind::Rollback:
      return "Rollback";
    case Kind::Prompt:
      return "Prompt";
    case Kind::Ignored:
      return "Ignored";
    case Kind::Unterminated:
      return "Unterminated";
    case Kind::Begin:
      return "Begin";
    case Kind::CopyIn:
      return "CopyIn";
    case Kind::Invalid:
      return "Invalid";
    case Kind::PsqlCommand:
      return "PsqlCommand";
  }
  return "?";
}

// "Kind@line: text", one per command; a COPY's data follows in <>.
std::vector<std::string> Describe(const std::vector<db::ScriptCommand>& commands) {
  std::vector<std::string> out;
  for (const db::ScriptCommand& c : commands) {
    // The error appears in brackets only when set. A CopyIn's data always follows in <>, even when
    // empty, as in "copy ... from stdin <>".
    out.push_back(std::string(KindName(c.kind)) + "@" + std::to_string(c.line) + ": " + c.text +
                  (c.error.empty() ? "" : " [" + c.error + "]") + (c.kind == Kind::CopyIn ? " <" + c.data + ">" : ""));
  }
  return out;
}

// Built from __FILE__, the source path the compiler saw, so the data is looked up beside this
// source file rather than beside the test binary.
fs::path ScriptDataDir() { return fs::path(__FILE__).parent_path() / "data" / "scripts"; }

// Binary mode keeps CR bytes. A missing file yields an empty string, which callers check with
// ASSERT_FALSE(empty) or by finding no expected lines.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes after the inserted text, so a replacement that contains what is not replaced
// again: "a\nb" with "\n" turned into "\r\n" gives "a\r\nb", not an endless loop.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
  return text;
}

// Joins the first count lines with CR LF, the separator OutputText is expected to use. A count
// past the end just takes every line.
std::string Join(const std::vector<std::string>& lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

// Whether output holds lines one after another.
bool HasLines(const std::vector<std::string>& output, const std::vector<std::string>& lines) {
  // std::search finds the lines as one contiguous run, so the same lines separated by others do
  // not match.
  return std::search(output.begin(), output.end(), lines.begin(), lines.end()) != output.end();
}

bool HasLineStartingWith(const std::vector<std::string>& output, const std::string& prefix) {
  // rfind with position 0 can only match at the start, so this is a starts-with test.
  return std::any_of(output.begin(), output.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Each case compares the whole Describe of SplitScript's result, so kinds, start lines, texts,
// errors and order must all match.
TEST(SplitScript, Cases) {
  static const struct {
    const char* name;
    const char* text;
    // The expected lists show the rules. Comments and quotes hide ';', and a '/' alone on a line
    // ends a statement. Tool words count only at a statement's start. COMMIT, END and ABORT forms
    // become Commit or Rollback, while savepoint and prepared forms stay statements. A ';' inside
    // parentheses or a BEGIN ATOMIC body does not split. An open comment, quote or dollar body
    // ends the split with an Unterminated command.
    std::vector<std::string> expected;
  } cases[] = {
      {"comments before, between and inside statements",
       "-- header; with 'quote\n"
       "/* block; \"x\" */\n"
       "select 1 -- tail; here 'q\n"
       "  , 2;   /* after; */ -- x\n"
       "-- between; 'unbalanced\n"
       "select /* in ; */ 3;\n",
       {"Statement@3: select 1 -- tail; here 'q\n  , 2", "Statement@6: select /* in ; */ 3"}},
      {"nested block comment", "/* outer /* inner; */ still; */ select 1;", {"Statement@1: select 1"}},
      {"strings and identifiers hide ';'",
       R"(insert into "we;ird" ("c;""1") values ('a;b', 'it''s;'); select 2;)",
       {R"(Statement@1: insert into "we;ird" ("c;""1") values ('a;b', 'it''s;'))", "Statement@1: select 2"}},
      {"E-strings take backslash escapes, plain strings do not",
       R"(select E'it\'s; fine', e'\\'; select 'plain\'; select typE'a\'; select 4;)",
       {R"(Statement@1: select E'it\'s; fine', e'\\')", R"(Statement@1: select 'plain\')",
        R"(Statement@1: select typE'a\')", "Statement@1: select 4"}},
      {"function with a $$ body",
       "create function f() returns int language plpgsql as $$\n"
       "begin\n"
       "  perform 1; return 2;\n"
       "end $$;\n"
       "select f();",
       {"Statement@1: create function f() returns int language plpgsql as $$\nbegin\n  perform 1; return 2;\nend $$",
        "Statement@5: select f()"}},
      {"DO block with nested tags",
       "do $outer$\n"
       "begin\n"
       "  execute $x$ select 1; $x$;\n"
       "  raise notice '$$;';\n"
       "end\n"
       "$outer$;\n",
       {"Statement@1: do $outer$\nbegin\n  execute $x$ select 1; $x$;\n  raise notice '$$;';\nend\n$outer$"}},
      {"dollar signs that open no quote",
       "select $1, a$b$c; select 2;",
       {"Statement@1: select $1, a$b$c", "Statement@1: select 2"}},
      {"'/' lines",
       "create function g() returns int as $$ select 1 $$ language sql\n"
       "/\n"
       "/\n"
       "  /  \n"
       "select 3\n"
       "/\n"
       "select 4\n"
       "/ 2;\n",
       {"Statement@1: create function g() returns int as $$ select 1 $$ language sql", "Statement@5: select 3",
        "Statement@7: select 4\n/ 2"}},
      {"a '/' line inside a quote is text", "select '\n/\n';", {"Statement@1: select '\n/\n'"}},
      {"blank lines inside and between statements",
       "select\n\n1;\n\n\nselect 2;",
       {"Statement@1: select\n\n1", "Statement@6: select 2"}},
      {"missing final terminator", "select 1;\nselect 2  \n\n", {"Statement@1: select 1", "Statement@2: select 2"}},
      {"CR LF line ends",
       "select 1;\r\n-- c\r\nselect\r\n 2;\r\n",
       {"Statement@1: select 1", "Statement@3: select\r\n 2"}},
      {"lone CR line ends",
       "select 1;\r\rselect 2;\rPROMPT hi\r/\rselect\r3\r/\r",
       {"Statement@1: select 1", "Statement@3: select 2", "Prompt@4: hi", "Statement@6: select\r3"}},
      {"tool commands and SQL SET / SHOW",
       "PROMPT Creating the tables...\n"
       "prompt\n"
       "REM it's a remark; with a quote\n"
       "Remark another\n"
       "SET DEFINE OFF\n"
       "set serveroutput on size 1000000\n"
       "SET search_path = public;\n"
       "set role app_owner; -- a comment\n"
       "SPOOL patch.log\n"
       "WHENEVER SQLERROR EXIT FAILURE\n"
       "SHOW ERRORS\n"
       "SHOW search_path;\n"
       "EXIT\n"
       "quit;\n",
       {"Prompt@1: Creating the tables...", "Prompt@2: ", "Ignored@3: REM it's a remark; with a quote",
        "Ignored@4: Remark another", "Ignored@5: SET DEFINE OFF", "Ignored@6: set serveroutput on size 1000000",
        "Statement@7: SET search_path = public", "Statement@8: set role app_owner", "Ignored@9: SPOOL patch.log",
        "Ignored@10: WHENEVER SQLERROR EXIT FAILURE", "Ignored@11: SHOW ERRORS", "Statement@12: SHOW search_path",
        "Ignored@13: EXIT", "Ignored@14: quit;"}},
      {"tool words inside a statement or after another are SQL",
       "select 1,\n"
       "prompt\n"
       "from x;\n"
       "REMOVE_ME;\n"
       "  prompt  indented prompt  \n"
       "select 5; PROMPT x;\n",
       {"Statement@1: select 1,\nprompt\nfrom x", "Statement@4: REMOVE_ME", "Prompt@5: indented prompt",
        "Statement@6: select 5", "Statement@6: PROMPT x"}},
      {"COMMIT and ROLLBACK forms",
       "commit;\n"
       "COMMIT WORK;\n"
       "end;\n"
       "End Transaction;\n"
       "rollback\n"
       "/\n"
       "ROLLBACK WORK;\n"
       "abort;\n"
       "commit /* c */ and chain;\n"
       "rollback to savepoint a;\n"
       "ROLLBACK TO b;\n"
       "commit prepared 'x';\n"
       "commit",
       {"Commit@1: commit", "Commit@2: COMMIT WORK", "Commit@3: end", "Commit@4: End Transaction",
        "Rollback@5: rollback", "Rollback@7: ROLLBACK WORK", "Rollback@8: abort", "Commit@9: commit /* c */ and chain",
        "Statement@10: rollback to savepoint a", "Statement@11: ROLLBACK TO b", "Statement@12: commit prepared 'x'",
        "Commit@13: commit"}},
      {"a UTF-8 byte order mark is skipped",
       "\xEF\xBB\xBFPROMPT hi\nselect 1;",
       {"Prompt@1: hi", "Statement@2: select 1"}},
      {"comment-only and empty statements are dropped", "-- only\n/* block\n */\n;\n;;\n  \n", {}},
      {"line numbers",
       "/* a */ select 1; select 2;\n\n  -- x\n  select 3;",
       {"Statement@1: select 1", "Statement@1: select 2", "Statement@4: select 3"}},
      {"a comment left open between statements hides the rest",
       "select 1;\n\n/* header\nselect 2;\n/* nested */\nselect 3;\n",
       {"Statement@1: select 1", "Unterminated@3: /* header [unterminated /* comment]"}},
      {"a nested comment closed only once is still open",
       "/* a /* b */ select 1;\nselect 2;",
       {"Unterminated@1: /* a /* b */ select 1; [unterminated /* comment]"}},
      {"a comment left open inside a statement",
       "select 1\n  , 2 /* open;\nselect 2;",
       {"Unterminated@2: select 1\n  , 2 /* open; [unterminated /* comment]"}},
      {"a quote left open",
       "select 1;\nselect 'abc;\nselect 2;",
       {"Statement@1: select 1", "Unterminated@2: select 'abc; [unterminated quoted string]"}},
      {"an E-string whose last quote is escaped",
       "select E'it\\';\n",
       {"Unterminated@1: select E'it\\'; [unterminated quoted string]"}},
      {"an E-string ending in a lone backslash",
       "select E'x\\",
       {"Unterminated@1: select E'x\\ [unterminated quoted string]"}},
      {"a quoted identifier left open",
       "select 1 as \"a;\nb;",
       {"Unterminated@1: select 1 as \"a; [unterminated quoted identifier]"}},
      {"a dollar body left open, or closed by another tag",
       "do $body$\nbegin null; end\n$$;\nselect 2;",
       {"Unterminated@1: do $body$ [unterminated dollar-quoted string]"}},
      {"constructs closed on the last character are fine",
       "select 'a'\n/\nselect \"b\"\n/\nselect $$c$$\n/\n/* d */",
       {"Statement@1: select 'a'", "Statement@3: select \"b\"", "Statement@5: select $$c$$"}},
      {"a -- comment at the end without a line end is fine", "select 1; -- done", {"Statement@1: select 1"}},
      // psql's statement boundaries.
      {"';' inside parentheses",
       "create rule r as on insert to y do instead (notify foo; notify bar);\n"
       "select (1;\n2);\n",
       {"Statement@1: create rule r as on insert to y do instead (notify foo; notify bar)",
        "Statement@2: select (1;\n2)"}},
      {"a parenthesis left open sends the rest at the end, as psql does",
       "select 1;\nselect (2;\nselect 3;",
       {"Statement@1: select 1", "Statement@2: select (2;\nselect 3;"}},
      {"BEGIN ATOMIC body of a function, CASE ... END nested",
       "create function f(a int) returns int language sql\n"
       "begin atomic\n"
       "  select case when a > 0 then 1 else 2 end;\n"
       "  select a;\n"
       "end;\n"
       "select 2;\n",
       {"Statement@1: create function f(a int) returns int language sql\nbegin atomic\n"
        "  select case when a > 0 then 1 else 2 end;\n  select a;\nend",
        "Statement@6: select 2"}},
      {"BEGIN ATOMIC body of a procedure, created or replaced",
       "CREATE OR REPLACE PROCEDURE p(x int) LANGUAGE sql BEGIN ATOMIC insert into t values (x); "
       "insert into t values (x + 1); END; call p(1);",
       {"Statement@1: CREATE OR REPLACE PROCEDURE p(x int) LANGUAGE sql BEGIN ATOMIC insert into t values (x); "
        "insert into t values (x + 1); END",
        "Statement@1: call p(1)"}},
      {"BEGIN and END elsewhere do not nest",
       "create table begin_end (\"begin\" int, x int default (case when true then 1 end));\n"
       "create function g() returns int language sql as $$ begin $$;\n"
       "select 3;",
       {"Statement@1: create table begin_end (\"begin\" int, x int default (case when true then 1 end))",
        "Statement@2: create function g() returns int language sql as $$ begin $$", "Statement@3: select 3"}},
      {"backslash escapes in plain strings while standard_conforming_strings is off",
       "set standard_conforming_strings = off;\n"
       "select 'c\\'d; still';\n"
       "reset standard_conforming_strings;\n"
       "select 'e\\';\n"
       "SET SESSION standard_conforming_strings TO 'of';\n"
       "select B'1', X'1F', U&'d\\0061t', 'f\\';';\n"
       "set standard_conforming_strings to default;\n"
       "select 'g\\';",
       {"Statement@1: set standard_conforming_strings = off", "Statement@2: select 'c\\'d; still'",
        "Statement@3: reset standard_conforming_strings", "Statement@4: select 'e\\'",
        "Statement@5: SET SESSION standard_conforming_strings TO 'of'",
        "Statement@6: select B'1', X'1F', U&'d\\0061t', 'f\\';'",
        "Statement@7: set standard_conforming_strings to default", "Statement@8: select 'g\\'"}},
      {"the script's own block undoes its setting, SET LOCAL lasts only inside it",
       "begin;\nset standard_conforming_strings = off;\nrollback;\nselect 'a\\';\n"
       "set local standard_conforming_strings = off;\nselect 'b\\';\n"
       "start transaction;\nset local standard_conforming_strings = off;\nselect 'c\\';';\ncommit;\nselect 'd\\';",
       {"Begin@1: begin", "Statement@2: set standard_conforming_strings = off", "Rollback@3: rollback",
        "Statement@4: select 'a\\'", "Statement@5: set local standard_conforming_strings = off",
        "Statement@6: select 'b\\'", "Begin@7: start transaction",
        "Statement@8: set local standard_conforming_strings = off", "Statement@9: select 'c\\';'", "Commit@10: commit",
        "Statement@11: select 'd\\'"}},
      {"SET and SHOW: SQL*Plus settings are the tool's, the rest is SQL on one line or several",
       "SET\n  search_path = public;\n"
       "show\n  work_mem;\n"
       "set define off;\n"
       "SET TIME ZONE 'UTC';\n"
       "set time on\n"
       "SET ECHO = on;\n"
       "SHOW ALL;\n"
       "set serverout on\n"
       "set timing on;\n"
       "SET LOCAL lock_timeout TO 1000;\n"
       "show err\n",
       {"Statement@1: SET\n  search_path = public", "Statement@3: show\n  work_mem", "Ignored@5: set define off;",
        "Statement@6: SET TIME ZONE 'UTC'", "Ignored@7: set time on", "Statement@8: SET ECHO = on",
        "Statement@9: SHOW ALL", "Ignored@10: set serverout on", "Ignored@11: set timing on;",
        "Statement@12: SET LOCAL lock_timeout TO 1000", "Ignored@13: show err"}},
      {"COPY FROM STDIN takes its data lines up to \\.",
       "copy t (a, b) from stdin; -- rows follow\n"
       "1\tx;y\n"
       "2\t'q\n"
       "PROMPT not a tool\n"
       "\\.\n"
       "select 1;\n"
       "COPY public.t FROM STDIN WITH (FORMAT csv)\n"
       "/\n"
       " \\. \n"
       "a,b\n"
       "\\.\n"
       "copy t to stdout;\n"
       "copy t from '/tmp/x';\n"
       "copy u from stdout;\n"
       "3\n"
       "\\.\n"
       "copy \"from\" from stdin",
       {"CopyIn@1: copy t (a, b) from stdin <1\tx;y\n2\t'q\nPROMPT not a tool\n>", "Statement@6: select 1",
        "CopyIn@7: COPY public.t FROM STDIN WITH (FORMAT csv) < \\. \na,b\n>", "Statement@12: copy t to stdout",
        "Statement@13: copy t from '/tmp/x'", "CopyIn@14: copy u from stdout <3\n>",
        "CopyIn@17: copy \"from\" from stdin <>"}},
      {"only a line holding \\. alone ends COPY data",
       "copy t from stdin;\n3\\.\n\\.3\n4\t\\N\n\\.\nselect 1;\n",
       {"CopyIn@1: copy t from stdin <3\\.\n\\.3\n4\t\\N\n>", "Statement@6: select 1"}},
      {"COPY data ends at the end of the text, as in psql",
       "copy t from stdin;\r\n1\r\n2",
       {"CopyIn@1: copy t from stdin <1\r\n2\n>"}},
      {"BEGIN and START TRANSACTION with transaction modes open the script's block",
       "begin;\n"
       "BEGIN WORK;\n"
       "begin transaction isolation level repeatable read, read only;\n"
       "start transaction read write not deferrable;\n"
       "begin isolation level serializable deferrable;\n"
       "begin isolation level foo;\n"
       "start;\n"
       "begin\n  update x set a = 1;\n"
       "end;\n",
       {"Begin@1: begin", "Begin@2: BEGIN WORK",
        "Begin@3: begin transaction isolation level repeatable read, read only",
        "Begin@4: start transaction read write not deferrable",
        "Begin@5: begin isolation level serializable deferrable", "Statement@6: begin isolation level foo",
        "Statement@7: start", "Statement@8: begin\n  update x set a = 1", "Commit@10: end"}},
  };
  // SCOPED_TRACE names the failing case, since all cases share one EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(db::SplitScript(c.text)), c.expected);
  }
}

// A NUL byte ends the split at its line. The command under way becomes Invalid, with text up to
// the NUL, and nothing after it is returned. That holds even inside COPY data, where the Invalid
// command's text is empty. Statements that ended earlier on the same line are folded into the
// invalid one.
TEST(SplitScript, NulByteFailsFromItsLine) {
  using namespace std::string_literals;
  static const struct {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"inside a statement",
       "select 1;\nselect 2,\n3\0 + 1;\nselect 4;"s,
       {"Statement@1: select 1", "Invalid@3: select 2,\n3 [invalid byte sequence for encoding \"UTF8\": 0x00]"}},
      {"on a line of its own after statements on it",
       "select 1;\nselect 5; select 6\0;\nselect 4;"s,
       {"Statement@1: select 1", "Invalid@2: select 5; select 6 [invalid byte sequence for encoding \"UTF8\": 0x00]"}},
      {"inside a quote opened before",
       "select 'a\n\0';"s,
       {"Invalid@2: select 'a [invalid byte sequence for encoding \"UTF8\": 0x00]"}},
      {"in COPY data",
       "copy t from stdin;\n1\n\0\n\\.\nselect 1;"s,
       {"CopyIn@1: copy t from stdin <1\n>", "Invalid@3:  [invalid byte sequence for encoding \"UTF8\": 0x00]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(db::SplitScript(c.text)), c.expected);
  }
}

// psql names the line where a statement ends; the statement is sent with its ';'.
TEST(SplitScript, TerminatorAndEndLine) {
  const auto commands =
      db::SplitScript("select 1\n;\nselect\n2\n/\nPROMPT x\ncopy t from stdin;\n1\n\\.\nselect 3 -- end\n\n");
  std::vector<std::string> seen;
  for (const db::ScriptCommand& c : commands) {
    seen.push_back(std::to_string(c.line) + "-" + std::to_string(c.endLine) + " " +
                   (c.terminator == 0 ? std::string("none") : std::string(1, c.terminator)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1-2 ;", "3-5 /", "6-6 none", "7-7 ;", "10-11 none"}));
}

// A COPY the server refuses leaves its data lines to be read as SQL, as psql reads them; a COPY
// among them takes the rest, up to the "\." that ended the first one.
TEST(SplitScript, RefusedCopyDataReadsAsSql) {
  const auto commands = db::SplitScript(
      "COPY x (xyz) from stdin;\n\n-- redundant options\nCOPY x from stdin (format csv, format csv);\n"
      "COPY x from stdin;\n\n\\.\nselect 1;\n");
  ASSERT_EQ(Describe(commands),
            (std::vector<std::string>{"CopyIn@1: COPY x (xyz) from stdin <\n-- redundant options\n"
                                      "COPY x from stdin (format csv, format csv);\nCOPY x from stdin;\n\n>",
                                      "Statement@8: select 1"}));
  const auto refused = db::SplitRefusedCopy(commands[0]);
  ASSERT_EQ(Describe(refused), (std::vector<std::string>{"CopyIn@4: COPY x from stdin (format csv, format csv) "
                                                         "<COPY x from stdin;\n\n>"}));
  // As for any COPY, endLine is the header's line, here 4, not the last line of its data.
  EXPECT_EQ(refused[0].endLine, 4);
  EXPECT_EQ(Describe(db::SplitRefusedCopy(refused[0])), (std::vector<std::string>{"CopyIn@5: COPY x from stdin <\n>"}));
}

// pg_dump's \restrict lines fence psql's own commands and are passed over; any other psql
// command stands apart, with the statement it stood in, and is never glued to the next one.
TEST(SplitScript, PsqlCommandsStandApart) {
  // The trailing numbers are the line numbers the expected commands report.
  const std::string text =
      "\\restrict Ab1\n"                           // 1
      "SET statement_timeout = 0;\n"                // 2
      "\\copy t from 'x.csv'\n"                     // 3
      "select 'a\\b', E'\\\\' -- \\x\n"              // 4
      ", 1 \\gset\n"                                // 5
      "select $$\\i x$$;\n"                         // 6
      "  \\unrestrict Ab1\n";                       // 7
  EXPECT_EQ(Describe(db::SplitScript(text)),
            (std::vector<std::string>{
                "Ignored@1: \\restrict Ab1", "Statement@2: SET statement_timeout = 0",
                "PsqlCommand@3: \\copy t from 'x.csv' [psql command \\copy is not supported: the program sends SQL only]",
                "PsqlCommand@4: select 'a\\b', E'\\\\' -- \\x\n, 1 \\gset [psql command \\gset is not supported: the "
                "program sends SQL only]",
                "Statement@6: select $$\\i x$$", "Ignored@7: \\unrestrict Ab1"}));
  // FindPsqlCommands reports the same two commands, each at its statement's start line. Its data
  // gives the bare name through PsqlCommandName.
  const auto found = db::FindPsqlCommands(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 3);
  EXPECT_EQ(db::PsqlCommandName(found[0].data), "copy");
  EXPECT_EQ(found[1].line, 4);
  EXPECT_EQ(db::PsqlCommandName(found[1].data), "gset");
  // Inside COPY data, "\N" and the "\." end line are not commands, so only the "\i" after the data
  // is found.
  EXPECT_TRUE(db::FindPsqlCommands("copy t from stdin;\n\\N\t1\n\\.\n\\i more.sql\n").size() == 1);
}

// real_world.sql is split as stored with LF line ends, then again with every LF turned into CR LF
// and into a lone CR. The 28 commands must match, with the line ends in their texts changed the
// same way.
TEST(SplitScript, DataScriptsSplitTheSameWithEveryLineEnd) {
  const std::string lf = ReadFile(ScriptDataDir() / "real_world.sql");
  ASSERT_FALSE(lf.empty());
  const auto expected = Describe(db::SplitScript(lf));
  EXPECT_EQ(expected.size(), 28u);
  // The texts keep the line ends as written: a CR inside a literal is data.
  for (const char* end : {"\r\n", "\r"}) {
    // end[1] is '\n' for CR LF and the terminating zero for a lone CR.
    SCOPED_TRACE(end[1] ? "CR LF" : "CR");
    std::vector<std::string> written;
    for (const std::string& line : expected) written.push_back(Replace(line, "\n", end));
    EXPECT_EQ(Describe(db::SplitScript(Replace(lf, "\n", end))), written);
  }
}

// The Session is never connected. Execute throws db::Error, but first lists the failure as a
// single line starting "Error: ".
TEST(DbScriptOffline, ExecuteWithoutConnectionThrows) {
  db::Session session;
  db::Script script(session);
  script.SetText("select 1;");
  EXPECT_THROW(script.Execute(), db::Error);
  ASSERT_EQ(script.Output().size(), 1u);
  EXPECT_EQ(script.Output()[0].rfind("Error: ", 0), 0u) << script.Output()[0];
}

// Each test gets a connected session_. SetUp returns early when PgTest skipped or failed, and
// session_ then stays unconnected.
class DbScript : public testsupport::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetLogonOf(session_, Role());
    session_.Connect();
  }
  void TearDown() override {
    session_.Disconnect();
    PgTest::TearDown();
  }

  // Runs one statement outside any Script and commits it, so setup such as a table survives the
  // rollbacks the test makes later.
  void Execute(const std::string& sql) {
    db::Query(session_, sql).Execute();
    session_.Commit();
  }

  // A script as a version directory runs it, on the test's session.
  std::unique_ptr<db::Script> DirectoryScript(const std::string& text) {
    auto script = std::make_unique<db::Script>(session_);
    // OwnBlock makes the script's BEGIN, COMMIT and ROLLBACK act on a block of its own inside the
    // caller's transaction, as TransactionControlActsOnTheScriptsOwnBlock checks.
    script->SetTransactionControl(db::Script::TransactionControl::OwnBlock);
    script->SetText(text);
    return script;
  }

  // First column of the first row, as a second session sees the committed data.
  std::string Committed(const std::string& sql) {
    // A second session cannot see session_'s uncommitted work, so what it reads proves a commit.
    db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    return QueryText(other, sql);
  }

  db::Session session_;
};

// Under the default transaction control, a failing statement is undone alone, the later insert
// runs, and the transaction stays open for the caller.
TEST_F(DbScript, FailingStatementIsRolledBackAloneAndTheScriptGoesOn) {
  db::Script script(session_);
  std::vector<std::string> atError;
  // The callback runs once per failure, after that command's error lines and blank line are
  // listed, so atError[0] holds the first 7 listing lines.
  script.SetOnError([&](db::Script& s) { atError.push_back(s.OutputText()); });
  script.SetText(
      "create table t (id int primary key);\n"
      "insert into t values (1), (1);\n"
      "insert into t values (2);\n");
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 1);
  EXPECT_EQ(script.CommandCount(), 3);
  // Each command is listed as its text, then its tag or its error lines, then an empty line.
  const std::vector<std::string> expected = {
      "create table t (id int primary key)",
      "CREATE TABLE",
      "",
      "insert into t values (1), (1)",
      "Error at line 2: 23505: duplicate key value violates unique constraint \"t_pkey\"",
      "DETAIL: Key (id)=(1) already exists.",
      "",
      "insert into t values (2)",
      "INSERT 0 1",
      "",
  };
  EXPECT_EQ(script.Output(), expected);
  EXPECT_EQ(script.OutputText(), Join(expected, expected.size()));
  ASSERT_EQ(atError.size(), 1u);
  EXPECT_EQ(atError[0], Join(expected, 7));

  // Still in a transaction: nothing in the script committed, so the caller decides.
  EXPECT_TRUE(session_.InTransaction());
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',') from t"), "2");
  session_.Commit();
  EXPECT_EQ(Committed("select string_agg(id::text, ',') from t"), "2");
}

// 300 statements, so they run as several batches. Failures at 1, 150, 151 and 300 cover the
// script's first and last statements and two failures side by side.
TEST_F(DbScript, FailuresInsideBatchesFailAloneAndTheRestRunsInOrder) {
  Execute("create table seq (pos serial primary key, n int not null)");
  const std::vector<int> failing = {1, 150, 151, 300};
  std::string text;
  for (int k = 1; k <= 300; ++k) {
    const std::string n = std::to_string(k);
    if (std::find(failing.begin(), failing.end(), k) != failing.end()) {
      // Inserts, then fails: the insert must go with the statement.
      text += "do $$ begin insert into seq (n) values (-" + n + "); raise exception 'boom %', " + n + "; end $$;\n";
    } else {
      text += "insert into seq (n) values (" + n + ");\n";
    }
  }
  db::Script script(session_);
  int errorsSeen = 0;
  script.SetOnError([&](db::Script&) { ++errorsSeen; });
  script.SetText(text);
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 4);
  EXPECT_EQ(errorsSeen, 4);
  EXPECT_EQ(script.CommandCount(), 300);

  // Every outcome is either a successful insert or one of the four failures. Since statement k is
  // on line k, each failure's message names its own line.
  std::vector<int> failedLines;
  for (const db::ScriptOutcome& outcome : script.Outcomes()) {
    if (!outcome.failed) {
      EXPECT_EQ(outcome.tag, "INSERT 0 1") << "line " << outcome.line;
      continue;
    }
    failedLines.push_back(outcome.line);
    EXPECT_EQ(outcome.sqlState, "P0001");
    EXPECT_EQ(outcome.message, "boom " + std::to_string(outcome.line));
  }
  EXPECT_EQ(failedLines, failing);
  // The server's CONTEXT line follows the Error line and comes before the blank one.
  EXPECT_TRUE(HasLines(script.Output(), {"Error at line 150: P0001: boom 150",
                                         "CONTEXT: PL/pgSQL function inline_code_block line 1 at RAISE", ""}));

  // The expected values are 1 to 300 without the failing four, in insert order. A failing DO's own
  // insert of -k must not remain.
  std::string expected;
  for (int k = 1; k <= 300; ++k) {
    if (std::find(failing.begin(), failing.end(), k) == failing.end())
      expected += (expected.empty() ? "" : ",") + std::to_string(k);
  }
  EXPECT_EQ(QueryText(session_, "select string_agg(n::text, ',' order by pos) from seq"), expected);
}

TEST_F(DbScript, AnUnterminatedConstructFailsTheScriptWithItsLine) {
  db::Script script(session_);
  std::vector<std::string> atError;
  script.SetOnError([&](db::Script& s) { atError.push_back(s.OutputText()); });
  script.SetText(
      "create table t (id int);\n"
      "insert into t values (1);\n"
      "/* the rest is commented out by mistake\n"
      "insert into t values (2);\n"
      "drop table t;\n");
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 1);
  EXPECT_EQ(script.CommandCount(), 2);
  const std::vector<std::string> expected = {
      "create table t (id int)",
      "CREATE TABLE",
      "",
      "insert into t values (1)",
      "INSERT 0 1",
      "",
      "/* the rest is commented out by mistake",
      "Error at line 3: unterminated /* comment",
      "DETAIL: The rest of the script was not run.",
      "",
  };
  EXPECT_EQ(script.Output(), expected);
  ASSERT_EQ(atError.size(), 1u);
  // Here the callback sees the whole listing, since the failure is the last thing listed.
  EXPECT_EQ(atError[0], Join(expected, expected.size()));
  ASSERT_EQ(script.Outcomes().size(), 3u);
  EXPECT_TRUE(script.Outcomes().back().failed);
  EXPECT_EQ(script.Outcomes().back().line, 3);
  EXPECT_EQ(script.Outcomes().back().message, "unterminated /* comment");
  // What ran before stays; nothing of the rest reached the server.
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',') from t"), "1");
}

// Under TransactionControl::Session a script's COMMIT and ROLLBACK end the session's transaction.
TEST_F(DbScript, CommitInScriptStaysWhenLaterWorkIsRolledBack) {
  Execute("create table t (id int)");
  db::Script script(session_);
  script.SetText(
      "insert into t values (1);\n"
      "commit;\n"
      "insert into t values (2);\n"
      "select 1/0;\n");
  // Under session control the script's commit ends session_'s transaction. Row 1 is committed,
  // while row 2 stays pending and is lost at the Rollback below.
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 1);
  EXPECT_TRUE(HasLines(script.Output(), {"commit", "Commit complete.", ""}));
  EXPECT_TRUE(HasLines(script.Output(), {"select 1/0", "Error at line 4: 22012: division by zero", ""}));
  EXPECT_EQ(Committed("select string_agg(id::text, ',') from t"), "1");
  session_.Rollback();
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',' order by id) from t"), "1");
}

// A ROLLBACK WORK ended by '/' is still transaction control. Under session control it undoes row 1
// in session_'s own transaction, and only row 2 is committed afterwards.
TEST_F(DbScript, RollbackInScriptUndoesTheWorkBeforeIt) {
  Execute("create table t (id int)");
  db::Script script(session_);
  script.SetText(
      "insert into t values (1);\n"
      "ROLLBACK WORK\n"
      "/\n"
      "insert into t values (2);\n");
  EXPECT_TRUE(script.Execute());
  EXPECT_TRUE(HasLines(script.Output(), {"ROLLBACK WORK", "Rollback complete.", ""}));
  session_.Commit();
  EXPECT_EQ(Committed("select string_agg(id::text, ',') from t"), "2");
}

// Statements that read as one message to the server must still act and list as one by one:
// the server parses a whole message before running it, and a SET changes how later text reads.
TEST_F(DbScript, ABatchSentWholeActsAsStatementByStatement) {
  // Not committed: the table lives in session_'s open transaction.
  db::Query(session_, "create table s (n int, v text)").Execute();
  db::Script script(session_);
  std::string text;
  for (int n = 1; n <= 10; ++n) {
    text +=
        n == 7 ? "insert into s values (7 'broken');\n" : "insert into s values (" + std::to_string(n) + ", 'a\\b');\n";
  }
  script.SetText(text);
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 1);
  ASSERT_EQ(script.Outcomes().size(), 10u);
  for (std::size_t i = 0; i < script.Outcomes().size(); ++i) {
    EXPECT_EQ(script.Outcomes()[i].failed, i == 6) << i;
  }
  EXPECT_EQ(script.Outcomes()[6].line, 7);
  EXPECT_EQ(script.Outcomes()[6].sqlState, "42601");
  EXPECT_EQ(QueryText(session_, "select string_agg(n::text, ',' order by n) from s"), "1,2,3,4,5,6,8,9,10");

  // The SET lies between the two inserts. If all three went to the server as one message, both
  // literals would be read the same way.
  script.SetText(
      "insert into s values (11, 'a\\b');\n"
      "set standard_conforming_strings = off;\n"
      "insert into s values (12, 'a\\b');\n");
  EXPECT_TRUE(script.Execute()) << script.OutputText();
  // Read with standard strings, then with backslash escapes after the SET.
  EXPECT_EQ(QueryText(session_, "select string_agg(length(v)::text, ',' order by n) from s where n in (11, 12)"),
            "3,2");
}

// Batches that go through keep their savepoint until the next one opens its own, but a script
// hands its session back with none of its savepoints left, whatever ends it.
TEST_F(DbScript, NoSavepointOfTheScriptOutlivesIt) {
  std::string inserts;
  // Enough inserts to fill several batches, each with its savepoint.
  for (int n = 1; n <= 450; ++n) inserts += "insert into s values (" + std::to_string(n) + ");\n";
  const struct {
    const char* name;
    std::string text;
    bool succeeds;
  } cases[] = {
      {"batches only", inserts, true},
      {"batches, then a commit", inserts + "commit;\n", true},
      {"batches, then a prompt", inserts + "prompt done\n", true},
      {"batches, then a failure", inserts + "insert into s values ('x');\n", false},
      {"batches around a commit", inserts + "commit;\n" + inserts, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Query(session_, "drop table if exists s").Execute();
    db::Query(session_, "create table s (n int)").Execute();
    db::Script script(session_);
    script.SetText(c.text);
    EXPECT_EQ(script.Execute(), c.succeeds) << script.OutputText();
    // Rolling back to tvx_script must fail with 3B001, no such savepoint. Success means the script
    // left its savepoint open.
    try {
      db::Query(session_, "rollback to savepoint tvx_script").Execute();
      ADD_FAILURE() << "the script's savepoint is still open";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.SqlState(), "3B001") << e.what();
    }
    // Each case ends in a rollback, which also drops s, so the next case starts from a new table.
    session_.Rollback();
  }
}

// A statement of megabytes is listed by its beginning, cut between characters, and still runs.
TEST_F(DbScript, AStatementOfMegabytesIsListedByItsBeginning) {
  // The literal runs past kEchoLimit and ends in 100 bytes of 0xD1, so the cut in the echo falls
  // among multibyte characters.
  const std::string literal = std::string(db::Script::kEchoLimit - 20, 'x') + std::string(100, '\xD1');
  std::string text = "select length('" + literal + "') as n;\n";
  for (std::size_t i = 0; i + 1 < literal.size(); i += 2) {
    // 15 is the length of "select length('", so text[15 + i] is literal[i]. Each 0xD1 at an even
    // index gets its following byte set to 0x96.
    if (literal[i] == '\xD1') text[15 + i + 1] = '\x96';  // "і", two bytes each
  }
  db::Script script(session_);
  script.SetText(text);
  // On failure the last listing line, the error, is shown.
  ASSERT_TRUE(script.Execute()) << script.Output().back();
  const std::vector<std::string>& out = script.Output();
  // Four lines: the cut echo, the note of bytes not listed, the tag, and the blank line.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_LE(out[0].size(), db::Script::kEchoLimit);
  EXPECT_TRUE(platform::encoding::IsValidUtf8(out[0]));
  // The note counts the statement's bytes past the echo. The ';' and line end are not part of the
  // statement and are left out.
  const std::size_t rest = text.size() - 2 - out[0].size();  // without ";\n"
  EXPECT_EQ(out[1], "... (" + std::to_string(rest) + " more bytes of this statement not listed)");
  EXPECT_EQ(out[2], "SELECT 1");

  // Reusing the same Script shows that the limit applies per statement and leaves no state behind.
  script.SetText("select 1;\n");
  ASSERT_TRUE(script.Execute());
  EXPECT_EQ(script.Output().front(), "select 1") << "a short statement is listed whole";
}

// ExecuteText runs the given text without storing it. The listing and error count match an Execute
// of the same text, and Text() is emptied, dropping the earlier text.
TEST_F(DbScript, ExecuteTextRunsAsExecuteAndKeepsNoText) {
  db::Query(session_, "create table k (n int)").Execute();
  // COPY data, loaded, failing and refused (then read as SQL), runs alike from the text's own bytes.
  const std::string text =
      "insert into k values (1);\ninsert into k values (1/0);\ninsert into k values (2);\n"
      "copy k from stdin;\n3\n\\.\ncopy k from stdin;\nx\n\\.\ncopy nosuch from stdin;\ninsert into k values (4);\n\\.\n";
  db::Script kept(session_);
  kept.SetText(text);
  EXPECT_FALSE(kept.Execute());
  db::Script taken(session_);
  taken.SetText("select 'earlier text'");
  EXPECT_FALSE(taken.ExecuteText(text));
  EXPECT_EQ(taken.Output(), kept.Output());
  EXPECT_EQ(taken.ErrorCount(), 3) << taken.OutputText();
  EXPECT_EQ(taken.Text(), "");
  // Each run inserts 1, 2, 3 and 4 once. The refused COPY's data line "insert into k values (4)"
  // runs as SQL. The x row and 1/0 fail, making three errors per run, and the two runs give two of
  // each value.
  EXPECT_EQ(QueryText(session_, "select string_agg(n::text, ',' order by n) from k"), "1,1,2,2,3,3,4,4");
}

// Dollar-quoted bodies keep their inner ';' and line breaks, and each echoed line is its own
// listing line. Notices raised while a statement runs are listed after its text and before its
// tag.
TEST_F(DbScript, FunctionsDoBlocksAndTheirNotices) {
  db::Script script(session_);
  script.SetText(
      "create function answer() returns int language plpgsql as $$\n"
      "begin\n"
      "  raise notice 'computing; please wait';\n"
      "  return 42;\n"
      "end $$;\n"
      "do $outer$\n"
      "begin\n"
      "  raise notice 'answer is %', answer();\n"
      "  execute $x$ create table from_do (v text default 'a;b') $x$;\n"
      "end\n"
      "$outer$;\n"
      "select answer()\n"
      "/\n");
  EXPECT_TRUE(script.Execute());
  const std::vector<std::string> expected = {
      "create function answer() returns int language plpgsql as $$",
      "begin",
      "  raise notice 'computing; please wait';",
      "  return 42;",
      "end $$",
      "CREATE FUNCTION",
      "",
      "do $outer$",
      "begin",
      "  raise notice 'answer is %', answer();",
      "  execute $x$ create table from_do (v text default 'a;b') $x$;",
      "end",
      "$outer$",
      "NOTICE: computing; please wait",
      "NOTICE: answer is 42",
      "DO",
      "",
      "select answer()",
      "NOTICE: computing; please wait",
      "SELECT 1",
      "",
  };
  EXPECT_EQ(script.Output(), expected);

  // The session is back to ordinary statements, and its notices no longer reach the listing.
  EXPECT_EQ(QueryText(session_, "select answer()"), "42");
  EXPECT_EQ(QueryText(session_, "select column_default from information_schema.columns where table_name = 'from_do'"),
            "'a;b'::text");
  // The size is unchanged after the QueryText calls above, so notices raised outside a run are not
  // added.
  EXPECT_EQ(script.Output().size(), expected.size());
  session_.Commit();
  EXPECT_EQ(Committed("select answer()"), "42");
}

// A transaction aborted before the script makes every statement fail with 25P02; the script does
// not repair it. After the caller's Rollback, the same Script runs its stored text cleanly.
TEST_F(DbScript, StatementsFailWhenTheTransactionWasAbortedBefore) {
  EXPECT_THROW(db::Query(session_, "select 1/0").Execute(), db::Error);
  db::Script script(session_);
  script.SetText("select 1;\nselect 2;\n");
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 2);
  for (const db::ScriptOutcome& outcome : script.Outcomes()) EXPECT_EQ(outcome.sqlState, "25P02");
  session_.Rollback();
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 0);
  EXPECT_TRUE(HasLines(script.Output(), {"select 2", "SELECT 1", ""}));
}

// A deferred unique check fails only at COMMIT. That error is listed and counted, but it throws
// instead of reaching the OnError callback, and the commands after it never run. The failed commit
// leaves no transaction, so even table u is gone.
TEST_F(DbScript, FailingCommitThrowsAndStopsTheScript) {
  db::Script script(session_);
  int errorsSeen = 0;
  script.SetOnError([&](db::Script&) { ++errorsSeen; });
  script.SetText(
      "create table u (id int unique deferrable initially deferred);\n"
      "insert into u values (1), (1);\n"
      "commit;\n"
      "insert into u values (5);\n");
  try {
    script.Execute();
    FAIL() << "the failing commit did not throw";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.SqlState(), "23505") << e.what();
  }
  EXPECT_EQ(errorsSeen, 0);
  EXPECT_EQ(script.ErrorCount(), 1);
  EXPECT_TRUE(HasLines(script.Output(), {"commit",
                                         "Error at line 3: 23505: duplicate key value violates unique constraint "
                                         "\"u_id_key\"",
                                         "DETAIL: Key (id)=(1) already exists.", ""}));
  EXPECT_FALSE(HasLines(script.Output(), {"insert into u values (5)"}));
  EXPECT_FALSE(session_.InTransaction());
  EXPECT_EQ(QueryText(session_, "select count(*) from pg_tables where tablename = 'u'"), "0");
}

// The backend is lost in two ways. First it is terminated while the session is idle, so the first
// statement finds it gone. Then a statement of the script terminates it. Each time the run lists
// the loss and throws, and the session reports itself disconnected.
TEST_F(DbScript, LostConnectionThrowsAfterListingIt) {
  Execute("create table t (id int)");
  {
    SCOPED_TRACE("killed while idle");
    const int pid = session_.BackendPid();
    // Run from the admin session. The call waits up to 10000 ms for session_'s backend to exit, so
    // the script's first statement meets a dead connection.
    EXPECT_EQ(QueryText(Admin(), "select pg_terminate_backend(" + std::to_string(pid) + ", 10000)"), "1");
    // Ends the admin session's transaction so it holds nothing open.
    Admin().Rollback();
    db::Script script(session_);
    script.SetText("insert into t values (1);\n");
    EXPECT_THROW(script.Execute(), db::Error);
    EXPECT_TRUE(HasLineStartingWith(script.Output(), "Error at line 1: ")) << script.OutputText();
    EXPECT_TRUE(HasLines(script.Output(), {"The connection to the database was lost."})) << script.OutputText();
    EXPECT_FALSE(session_.IsConnected());
  }
  {
    SCOPED_TRACE("killed in the middle of a batch");
    // The same session_ reconnects, to a new backend, for the second case.
    session_.Connect();
    db::Script script(session_);
    script.SetText(
        "insert into t values (1);\n"
        "insert into t values (2);\n"
        "select pg_terminate_backend(pg_backend_pid());\n"
        "insert into t values (3);\n"
        "insert into t values (4);\n");
    EXPECT_THROW(script.Execute(), db::Error);
    EXPECT_TRUE(HasLines(script.Output(), {"insert into t values (2)", "INSERT 0 1", ""})) << script.OutputText();
    // The backend dies at its next check for interrupts: in the statement or the one after.
    ASSERT_FALSE(script.Outcomes().empty());
    const db::ScriptOutcome& last = script.Outcomes().back();
    EXPECT_TRUE(last.failed);
    EXPECT_TRUE(last.line == 3 || last.line == 4) << last.line;
    EXPECT_EQ(last.sqlState, "57P01") << last.message;
    EXPECT_TRUE(HasLines(script.Output(), {"The connection to the database was lost."})) << script.OutputText();
    EXPECT_FALSE(HasLines(script.Output(), {"insert into t values (4)"}));
    EXPECT_FALSE(session_.IsConnected());
  }
  // Nothing was committed before either loss, so another session sees no rows.
  EXPECT_EQ(Committed("select count(*) from t"), "0");
}

// A second thread polls pg_stat_activity every 25 ms, up to 400 times, until session_'s backend is
// active in the pg_sleep, then calls Break. The script must list the cancel as that statement's
// error, stop, and end its listing with the count of commands not run.
TEST_F(DbScript, BreakCancelsTheRunningStatementAndStopsTheScript) {
  Execute("create table t (id int)");
  const int pid = session_.BackendPid();
  // std::async with launch::async runs the watcher on its own thread while Execute blocks this
  // one. breaker.get() below waits for it and gives Break's answer.
  auto breaker = std::async(std::launch::async, [&] {
    auto watcher = testsupport::OpenAdminSession();
    db::Query active(*watcher,
                     "select count(*) as n from pg_stat_activity where pid = :pid and state = 'active' "
                     "and query like '%select pg_sleep%'");
    active.SetVariable("pid", pid);
    for (int i = 0; i < 400; ++i) {
      active.Execute();
      std::int64_t n = active.Field(0, "n").AsInt();
      // pg_stat_activity is read once per transaction, so each poll ends the watcher's transaction
      // to see fresh activity.
      watcher->Rollback();
      if (n == 1) return session_.Break();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  });

  db::Script script(session_);
  script.SetText(
      "insert into t values (1);\n"
      "select pg_sleep(30);\n"
      "PROMPT after the sleep\n"
      "insert into t values (2);\n"
      "commit;\n");
  EXPECT_FALSE(script.Execute());
  EXPECT_TRUE(breaker.get());
  EXPECT_TRUE(script.Cancelled());
  EXPECT_EQ(script.ErrorCount(), 1);
  EXPECT_TRUE(HasLines(script.Output(),
                       {"select pg_sleep(30)", "Error at line 2: 57014: canceling statement due to user request", ""}))
      << script.OutputText();
  EXPECT_EQ(script.Output().back(), "Cancelled: 2 command(s) not run.");
  EXPECT_FALSE(HasLines(script.Output(), {"after the sleep"}));
  EXPECT_TRUE(session_.InTransaction());  // the COMMIT did not run
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',') from t"), "1");
  session_.Rollback();
  EXPECT_EQ(Committed("select count(*) from t"), "0");
}

// Line ends are read for splitting and line numbers only: what is stored keeps its bytes, and
// the listing shows lines without a CR.
TEST_F(DbScript, ACrLfScriptStoresItsLiteralsAsWritten) {
  db::Query(session_, "create table t (id int, v text)").Execute();
  // The CR LF inside the quoted literal and the lone CR in the dollar body are stored as written.
  // The COPY data line loses its CR LF, so row 3 holds just x.
  auto script = DirectoryScript(
      "insert into t values (1, 'line1\r\nline2');\r\n"
      "insert into t values (2, $$a\rb$$);\r\n"
      "copy t from stdin;\r\n"
      "3\tx\r\n"
      "\\.\r\n"
      "select 1/0,\r\n"
      "  2;\r\n");
  EXPECT_FALSE(script->Execute());
  EXPECT_EQ(QueryText(session_, "select string_agg(id || '=' || replace(v, chr(13), '<CR>'), ',' order by id) from t"),
            "1=line1<CR>\nline2,2=a<CR>b,3=x");
  EXPECT_TRUE(HasLines(script->Output(), {"insert into t values (1, 'line1", "line2')", "INSERT 0 1"})) << script->OutputText();
  EXPECT_TRUE(HasLines(script->Output(), {"select 1/0,", "  2", "Error at line 9: 22012: division by zero"}))
      << script->OutputText();
}

// A constraint checked at commit is checked where psql commits: after each statement outside the
// script's own block, at the block's COMMIT inside one; its failure is that statement's, at its line.
TEST_F(DbScript, DeferredConstraintsAreCheckedWherePsqlCommits) {
  const std::string tables =
      "create table p (id int primary key);\n"
      "create table c (pid int references p deferrable initially deferred);\n";
  const struct {
    const char* name;
    bool tablesBefore;  // the constraint is in the database before the script
    std::string text;
    std::string failure;  // the one error line
    const char* children;
  } cases[] = {
      {"outside a block", false, tables + "insert into c values (1);\ninsert into p values (1);\n",
       "Error at line 3: 23503: insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\"", ""},
      {"already in the database", true, "insert into c values (1);\ninsert into p values (1);\ninsert into c values (1);\n",
       "Error at line 1: 23503: insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\"", "1"},
      {"inside a block, at its COMMIT", false,
       tables + "begin;\ninsert into c values (1);\ninsert into p values (1);\ncommit;\n"
                "begin;\ninsert into c values (2);\ncommit;\ninsert into c values (1);\n",
       "Error at line 9: 23503: insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\"",
       "1,1"},
      {"copy data", false, tables + "copy c from stdin;\n7\n\\.\ninsert into p values (8);\ninsert into c values (8);\n",
       "Error at line 5: 23503: insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\"", "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A temporary Script creates the tables in session_'s transaction before the script under test
    // runs.
    if (c.tablesBefore) db::Script(session_).ExecuteText(tables);
    auto script = DirectoryScript(c.text);
    EXPECT_FALSE(script->Execute());
    EXPECT_EQ(script->ErrorCount(), 1) << script->OutputText();
    EXPECT_TRUE(HasLines(script->Output(), {c.failure})) << script->OutputText();
    // coalesce turns an empty table's NULL aggregate into the empty string the cases expect.
    EXPECT_EQ(QueryText(session_, "select coalesce(string_agg(pid::text, ',' order by pid), '') from c"), c.children);
    // The directory's commit finds nothing left to refuse.
    EXPECT_NO_THROW(db::Query(session_, "set constraints all immediate").Execute());
    session_.Rollback();
  }
}

// Settings that last to the end of a transaction change nothing outside the script's own block,
// where psql commits each statement: psql's warning, and the next statements see no change.
TEST_F(DbScript, TransactionLongSettingsOutsideABlockOnlyWarn) {
  db::Query(session_, "create table p (id int primary key)").Execute();
  db::Query(session_, "create table c (pid int references p deferrable)").Execute();
  db::Query(session_, "create table seen (what text)").Execute();
  auto script = DirectoryScript(
      "set local work_mem = '7MB';\n"
      "insert into seen select 'work_mem ' || current_setting('work_mem');\n"
      "set constraints all deferred;\n"
      "set transaction read only;\n"
      "insert into c values (5);\n"
      "begin;\n"
      "set local lock_timeout = 1234;\n"
      "insert into seen select 'lock_timeout ' || current_setting('lock_timeout');\n"
      "commit;\n");
  EXPECT_FALSE(script->Execute());
  EXPECT_EQ(script->ErrorCount(), 1) << script->OutputText();
  for (const std::vector<std::string>& lines : std::vector<std::vector<std::string>>{
           {"set local work_mem = '7MB'", "WARNING: SET LOCAL can only be used in transaction blocks", "SET", ""},
           {"set constraints all deferred", "WARNING: SET CONSTRAINTS can only be used in transaction blocks",
            "SET CONSTRAINTS", ""},
           {"set transaction read only", "WARNING: SET TRANSACTION can only be used in transaction blocks", "SET", ""},
       }) {
    EXPECT_TRUE(HasLines(script->Output(), lines)) << script->OutputText();
  }
  EXPECT_TRUE(HasLineStartingWith(script->Output(), "Error at line 5: 23503:")) << script->OutputText();
  // work_mem reads as it was before the SET LOCAL, not 7MB, while lock_timeout shows the block's
  // 1234.
  EXPECT_EQ(QueryText(session_, "select string_agg(what, ',' order by what) from seen"),
            "lock_timeout 1234ms,work_mem 4MB");
}

// set_config of standard_conforming_strings is followed as SET is: later literals are split and
// sent as the server then reads them.
TEST_F(DbScript, SetConfigOfStandardStringsIsFollowed) {
  db::Query(session_, "create table t (v text)").Execute();
  // With escapes on, 'a\\b' stores a\b, and 'c\'d;' stores c'd;, whose ';' the splitter must keep
  // inside the string. After set_config turns them off, 'e\f' stores e\f.
  auto script = DirectoryScript(
      "select set_config('standard_conforming_strings', 'off', false);\n"
      "insert into t values ('a\\\\b');\n"
      "insert into t values ('c\\'d;');\n"
      "select pg_catalog.set_config('standard_conforming_strings', 'on', false);\n"
      "insert into t values ('e\\f');\n");
  EXPECT_TRUE(script->Execute()) << script->OutputText();
  EXPECT_EQ(QueryText(session_, "select string_agg(v, ' ' order by v) from t"), "a\\b c'd; e\\f");
}

// What a rollback does not undo is not done before statements that are sent again: after
// DISCARD SEQUENCES in a batch that failed, lastval() before it still answers.
TEST_F(DbScript, ABatchSentAgainSeesTheSessionAsItWas) {
  db::Query(session_, "create sequence s").Execute();
  auto script = DirectoryScript(
      "select nextval('s');\n"
      "prepare q as select 1;\n"  // runs alone: the statements after it are a batch of their own
      "select lastval();\n"
      "discard sequences;\n"
      "select 1/0;\n"
      "select lastval();\n");
  EXPECT_FALSE(script->Execute());
  EXPECT_EQ(script->ErrorCount(), 2) << script->OutputText();
  EXPECT_TRUE(HasLines(script->Output(), {"select lastval()", "SELECT 1", "", "discard sequences", "DISCARD SEQUENCES"}))
      << script->OutputText();
  EXPECT_TRUE(HasLineStartingWith(script->Output(), "Error at line 5: 22012:")) << script->OutputText();
  EXPECT_TRUE(HasLineStartingWith(script->Output(), "Error at line 6: 55000: lastval is not yet defined"))
      << script->OutputText();
  // A prepared statement is not undone by rollback, so it is removed by name.
  db::Query(session_, "deallocate q").Execute();
}

// A plain dump of today's pg_dump runs: its \restrict lines are passed over; a psql command the
// program does not run fails alone, never sent glued to the statement after it.
TEST_F(DbScript, APgDumpWithRestrictLinesRuns) {
  auto script = DirectoryScript(
      "--\n-- PostgreSQL database dump\n--\n\n"
      "\\restrict 4fGk2Zq\n"                           // 5
      "\n"
      "SET statement_timeout = 0;\n"                    // 7
      "SET client_encoding = 'UTF8';\n"
      "create table t (id int);\n"
      "\\set ON_ERROR_STOP on\n"                        // 10
      "insert into t values (1);\n"
      "\n"
      "\\unrestrict 4fGk2Zq\n");
  EXPECT_FALSE(script->Execute());
  EXPECT_EQ(script->ErrorCount(), 1) << script->OutputText();
  EXPECT_TRUE(HasLines(script->Output(), {"SET statement_timeout = 0", "SET", ""})) << script->OutputText();
  EXPECT_TRUE(HasLines(script->Output(), {"\\set ON_ERROR_STOP on",
                                         "Error at line 10: psql command \\set is not supported: the program sends SQL only",
                                         ""}))
      << script->OutputText();
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',') from t"), "1");
}

// Cancels, once, the statement of session `pid` whose text holds `marker` as soon as it runs,
// as another session's pg_cancel_backend does; answers whether it did.
std::future<bool> CancelOnceFromElsewhere(int pid, const std::string& marker) {
  return std::async(std::launch::async, [pid, marker] {
    auto watcher = testsupport::OpenAdminSession();
    // count(pg_cancel_backend(pid)) is 1 only when that backend was active with the marker in its
    // query. strpos treats the marker as plain text, not as a LIKE pattern.
    db::Query cancel(*watcher,
                     "select count(pg_cancel_backend(pid)) as n from pg_stat_activity where pid = :pid and "
                     "state = 'active' and strpos(query, :marker) > 0");
    cancel.SetVariable("pid", pid);
    cancel.SetVariable("marker", marker);
    for (int i = 0; i < 400; ++i) {
      cancel.Execute();
      const std::int64_t n = cancel.Field(0, "n").AsInt();
      // Ends the watcher's transaction so the next poll reads pg_stat_activity afresh.
      watcher->Rollback();
      if (n == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  });
}

// A failure that need not recur when the statement runs again (a cancel by another session, a
// deadlock, a lock timeout) stays the statement's: it is listed, and the statement never sent
// again, wherever it stands in a batch.
TEST_F(DbScript, AFailureInABatchIsFinalAndNotSentAgain) {
  const struct {
    const char* name;
    const char* text;
    int line;
  } cases[] = {
      {"inside one message", "insert into t values (1);\nselect pg_sleep(3);\ninsert into t values (2);\n", 2},
      {"first of one message", "select pg_sleep(3);\ninsert into t values (1);\ninsert into t values (2);\n", 1},
      {"inside a pipelined batch",
       "set search_path = public;\ninsert into t values (1);\nselect pg_sleep(3);\ninsert into t values (2);\n", 3},
  };
  // In each case only the sleep fails with 57014. Cancelled() stays false because the cancel came
  // from another session, not from Break. Both inserts stay. No "SELECT 1" line means the sleep
  // was never sent again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Query(session_, "create table t (id int)").Execute();
    auto canceller = CancelOnceFromElsewhere(session_.BackendPid(), "pg_sleep(3)");
    auto script = DirectoryScript(c.text);
    EXPECT_FALSE(script->Execute()) << script->OutputText();
    EXPECT_TRUE(canceller.get());
    EXPECT_FALSE(script->Cancelled());
    EXPECT_EQ(script->ErrorCount(), 1) << script->OutputText();
    EXPECT_TRUE(HasLines(script->Output(), {"select pg_sleep(3)",
                                           "Error at line " + std::to_string(c.line) +
                                               ": 57014: canceling statement due to user request",
                                           ""}))
        << script->OutputText();
    EXPECT_FALSE(HasLineStartingWith(script->Output(), "SELECT 1")) << script->OutputText();
    EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',' order by id) from t"), "1,2");
    session_.Rollback();
  }
}

// A script of numbered statements, where statement k stands on line k of the listing.
struct BatchCase {
  const char* name;
  // How many statements the script has, one per line.
  int statements;
  // 1-based numbers of the statements that fail.
  std::vector<int> failing;
  int commitAfter = 0;  // a COMMIT line after this statement
  int prepareAt = 0;    // statement k is a PREPARE, which a batch run twice would repeat
};

// Failures are placed relative to kBatchStatements (B). They fall at a batch's first, middle and
// last statement, two in one batch, side by side, in a last partial batch and at the script's end.
// The listing, callback texts, outcome lines and rows must all match a one-by-one run.
TEST_F(DbScript, BatchesWithFailuresListAndActAsIfRunOneByOne) {
  constexpr int B = static_cast<int>(db::Script::kBatchStatements);
  const std::vector<BatchCase> cases = {
      {"first statement of the first batch", 2 * B, {1}},
      {"first statement of the second batch", 2 * B, {B + 1}},
      {"middle of a batch", 2 * B, {B / 2}},
      {"last statement of a batch", 2 * B, {B}},
      {"two failures in one batch", 2 * B, {B / 4, 3 * B / 4}},
      {"failures side by side", B, {B / 2, B / 2 + 1}},
      {"last partial batch", 2 * B + B / 2, {2 * B + B / 4}},
      {"last statement of the script", B + 3, {B + 3}},
      {"commit in the middle of a batch", 2 * B, {B / 4, 3 * B / 4}, B / 2},
      {"prepare before a failure", B, {B / 2}, 0, B / 4},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Execute("drop table if exists seq");
    Execute("create table seq (pos serial primary key, n int not null)");

    // Odd statements raise a notice and insert in a block, even ones are plain inserts; failing
    // ones insert, tell and fail, so their insert and notice must show once and not stay.
    std::string text;
    std::vector<std::string> expected;
    std::vector<std::string> atErrorExpected;
    std::string rows;
    // Script line of the current command: one per statement, plus one for each COMMIT line. It is
    // also the number in the Error line.
    int line = 0;
    for (int k = 1; k <= c.statements; ++k) {
      ++line;
      const std::string n = std::to_string(k);
      const std::string at = std::to_string(line);
      std::string statement;
      std::vector<std::string> result;
      if (std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end()) {
        statement = "do $$ begin insert into seq (n) values (-" + n + "); raise notice 'failing " + n +
                    "'; raise exception 'boom " + n + "'; end $$";
        result = {"NOTICE: failing " + n, "Error at line " + at + ": P0001: boom " + n,
                  "CONTEXT: PL/pgSQL function inline_code_block line 1 at RAISE"};
      } else if (k == c.prepareAt) {
        statement = "prepare p as select " + n;
        result = {"PREPARE"};
      } else if (k % 2) {
        statement = "do $$ begin raise notice 'row " + n + "'; insert into seq (n) values (" + n + "); end $$";
        result = {"NOTICE: row " + n, "DO"};
        rows += (rows.empty() ? "" : ",") + n;
      } else {
        statement = "insert into seq (n) values (" + n + ")";
        result = {"INSERT 0 1"};
        rows += (rows.empty() ? "" : ",") + n;
      }
      text += statement + ";\n";
      expected.push_back(statement);
      expected.insert(expected.end(), result.begin(), result.end());
      expected.emplace_back();
      // Only a failing statement has an Error line second. The callback is then expected to see
      // the listing up to and including that statement's blank line.
      if (result.size() > 1 && result[1].rfind("Error at line", 0) == 0) {
        atErrorExpected.push_back(Join(expected, expected.size()));
      }
      if (k == c.commitAfter) {
        ++line;
        text += "commit;\n";
        // Under OwnBlock a COMMIT outside a block gives psql's no-transaction warning and then
        // COMMIT, and it commits none of the caller's work.
        expected.insert(expected.end(), {"commit", "WARNING: there is no transaction in progress", "COMMIT", ""});
      }
    }

    db::Script script(session_);
    script.SetTransactionControl(db::Script::TransactionControl::OwnBlock);
    std::vector<std::string> atError;
    script.SetOnError([&](db::Script& s) { atError.push_back(s.OutputText()); });
    script.SetText(text);
    EXPECT_FALSE(script.Execute());
    EXPECT_EQ(script.ErrorCount(), static_cast<int>(c.failing.size()));
    EXPECT_EQ(script.CommandCount(), line);
    EXPECT_FALSE(script.Cancelled());
    // Compared line by line below so a mismatch names the first listing line that differs.
    ASSERT_EQ(script.Output().size(), expected.size()) << script.OutputText();
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(script.Output()[i], expected[i]) << "listing line " << i;
    }
    EXPECT_EQ(atError, atErrorExpected);
    std::vector<int> outcomeLines, failedLines;
    for (const db::ScriptOutcome& outcome : script.Outcomes()) {
      outcomeLines.push_back(outcome.line);
      if (outcome.failed) failedLines.push_back(outcome.line);
    }
    // Every script line from 1 to line must have exactly one outcome, in order, whether or not it
    // failed.
    std::vector<int> everyLine(static_cast<size_t>(line));
    std::iota(everyLine.begin(), everyLine.end(), 1);
    EXPECT_EQ(outcomeLines, everyLine);
    EXPECT_EQ(failedLines.size(), c.failing.size());

    EXPECT_EQ(QueryText(session_, "select string_agg(n::text, ',' order by pos) from seq"), rows);
    if (c.prepareAt) {
      // execute p returns the value the PREPARE at prepareAt selected. The PREPARE ran once: a
      // second run would have failed on the existing name and added an error.
      EXPECT_EQ(QueryText(session_, "execute p"), std::to_string(c.prepareAt));
      db::Query(session_, "deallocate p").Execute();
    }
    if (c.commitAfter) {
      EXPECT_EQ(Committed("select count(*) from seq"), "0") << "a script's COMMIT made its caller's work permanent";
    }
    session_.Rollback();
  }
}

// Each data script runs against a fresh database; its .expected file gives the outcome of
// every command in order.
TEST_F(DbScript, DataScripts) {
  int scripts = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(ScriptDataDir())) {
    if (entry.path().extension() != ".sql") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++scripts;
    db::Session session;
    SetLogonOf(session, AddRole());
    session.Connect();

    std::vector<std::string> expected;
    std::istringstream expectedText(ReadFile(fs::path(entry.path()).replace_extension(".expected")));
    for (std::string line; std::getline(expectedText, line);) {
      // A CR is stripped so the .expected file may use either line end. Empty lines and lines
      // starting with '#' are skipped.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') expected.push_back(line);
    }
    ASSERT_FALSE(expected.empty()) << "no .expected file beside the script";

    db::Script script(session);
    script.SetText(ReadFile(entry.path()));
    // Execute's result is not checked: the outcomes, compared line by line, give the verdict.
    script.Execute();
    std::vector<std::string> actual;
    for (const db::ScriptOutcome& o : script.Outcomes()) {
      std::string what;
      // Each outcome becomes "<line> <word>". Failures show their SQLSTATE, and successful
      // statements and COPYs show their command tag. Unterminated and Invalid both read
      // "unterminated".
      switch (o.kind) {
        case Kind::Prompt:
          what = "prompt";
          break;
        case Kind::Ignored:
          what = "ignored";
          break;
        case Kind::Commit:
          what = o.failed ? "error " + o.sqlState : "commit";
          break;
        case Kind::Rollback:
          what = o.failed ? "error " + o.sqlState : "rollback";
          break;
        case Kind::Statement:
          what = o.failed ? "error " + o.sqlState : "ok " + o.tag;
          break;
        case Kind::Begin:
          what = o.failed ? "error " + o.sqlState : "begin";
          break;
        case Kind::CopyIn:
          what = o.failed ? "error " + o.sqlState : "ok " + o.tag;
          break;
        case Kind::Unterminated:
        case Kind::Invalid:
          what = "unterminated";
          break;
        case Kind::PsqlCommand:
          what = "psql command";
          break;
      }
      actual.push_back(std::to_string(o.line) + " " + what);
    }
    EXPECT_EQ(actual, expected) << script.OutputText();
  }
  EXPECT_GT(scripts, 0);
}

// A script's BEGIN / COMMIT / ROLLBACK act on its own work only, inside the caller's transaction,
// which nothing in the script commits or ends.
TEST_F(DbScript, TransactionControlActsOnTheScriptsOwnBlock) {
  const struct {
    const char* name;
    const char* text;
    const char* rows;    // what the caller's transaction holds afterwards
    int errors;
    std::vector<std::string> lines;  // listed one after another
  } cases[] = {
      {"rollback undoes the block alone", "insert into t values (1);\nbegin;\ninsert into t values (2);\nrollback;\n"
       "insert into t values (3);\n", "1,3", 0, {"rollback", "ROLLBACK", ""}},
      {"commit closes the block", "begin;\ninsert into t values (1);\ncommit;\ninsert into t values (2);\n", "1,2", 0,
       {"begin", "BEGIN", ""}},
      {"rollback without a block", "insert into t values (1);\nrollback;\ninsert into t values (2);\n", "1,2", 0,
       {"rollback", "WARNING: there is no transaction in progress", "ROLLBACK", ""}},
      {"commit without a block", "insert into t values (1);\nend;\n", "1", 0,
       {"end", "WARNING: there is no transaction in progress", "COMMIT", ""}},
      {"begin inside a block", "start transaction;\nbegin work;\ninsert into t values (1);\ncommit;\nrollback;\n", "1", 0,
       {"begin work", "WARNING: there is already a transaction in progress", "BEGIN", ""}},
      {"a failure inside a block fails alone",
       "begin;\ninsert into t values (1);\ninsert into t values ('x');\ninsert into t values (2);\ncommit;\n", "1,2", 1,
       {"commit", "COMMIT", ""}},
      {"rollback after a failure in the block", "begin;\ninsert into t values (1);\nselect 1/0;\nabort;\n", "", 1,
       {"abort", "ROLLBACK", ""}},
      {"isolation level after the first query",
       "insert into t values (1);\nbegin isolation level serializable;\ninsert into t values (2);\ncommit;\n", "1,2", 1,
       {"begin isolation level serializable",
        "Error at line 2: 25001: SET TRANSACTION ISOLATION LEVEL must be called before any query", ""}},
      {"a block left open", "insert into t values (1);\nbegin;\ninsert into t values (2);\n", "1", 1,
       {"Error at line 2: the script ended inside the transaction block opened here: its work was rolled back", ""}},
      {"and chain without a block", "commit and chain;\n", "", 1,
       {"Error at line 1: 25P01: COMMIT AND CHAIN can only be used in transaction blocks"}},
      {"and chain keeps a block open", "begin;\ninsert into t values (1);\ncommit and chain;\ninsert into t values (2);\n"
       "rollback;\n", "1", 0, {"commit and chain", "COMMIT", ""}},
      {"not inside a transaction block", "vacuum t;\ninsert into t values (1);\n", "1", 1,
       {"Error at line 1: 25001: VACUUM cannot run inside a transaction block"}},
      {"a PL block's begin is no transaction", "begin\n  null;\nend;\n", "", 1, {}},
  };
  // Every case must leave session_ inside its transaction with nothing committed; another session
  // must not even see table t. Neither the tvx_block nor the tvx_script savepoint may be left
  // open.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Query(session_, "create table t (id int)").Execute();
    db::Script script(session_);
    script.SetTransactionControl(db::Script::TransactionControl::OwnBlock);
    script.SetText(c.text);
    EXPECT_EQ(script.Execute(), c.errors == 0) << script.OutputText();
    EXPECT_EQ(script.ErrorCount(), c.errors) << script.OutputText();
    if (!c.lines.empty()) {
      EXPECT_TRUE(HasLines(script.Output(), c.lines)) << script.OutputText();
    }
    EXPECT_TRUE(session_.InTransaction());
    EXPECT_EQ(QueryText(session_, "select coalesce(string_agg(id::text, ',' order by id), '') from t"), c.rows);
    EXPECT_EQ(Committed("select count(*) from pg_tables where tablename = 't'"), "0") << "the script committed";
    for (const char* savepoint : {"tvx_block", "tvx_script"}) {
      try {
        db::Query(session_, std::string("release savepoint ") + savepoint).Execute();
        ADD_FAILURE() << savepoint << " outlived the script";
      } catch (const db::Error& e) {
        EXPECT_EQ(e.SqlState(), "3B001") << e.what();
      }
      // A failed RELEASE aborts the transaction, so it is rolled back after each probe. That also
      // drops table t for the next case.
      session_.Rollback();
    }
  }
}

// Commands of the kinds a splitter hands over run as the statements of a text do.
TEST_F(DbScript, CommandsOfEveryKind) {
  using C = db::ScriptCommand;
  db::Query(session_, "create table t (id int, v text)").Execute();
  db::Script script(session_);
  script.SetTransactionControl(db::Script::TransactionControl::OwnBlock);
  // Commands built by hand, with fields kind, text, line, error, terminator and COPY data. The
  // line numbers leave gaps where a split text would have its data lines.
  std::vector<C> commands = {
      C{Kind::Statement, "insert into t values (1, 'a')", 1, {}, ';', {}},
      C{Kind::Begin, "BEGIN", 2, {}, ';', {}},
      C{Kind::CopyIn, "copy t from stdin", 3, {}, ';', "2\tb\n3\tc\n"},
      C{Kind::Rollback, "rollback", 6, {}, ';', {}},
      C{Kind::CopyIn, "copy t (id, v) from stdin", 7, {}, ';', "4\t\xD0\xB4\n5\t\\N\n"},
      C{Kind::CopyIn, "copy t from stdin", 10, {}, ';', {}},
      C{Kind::CopyIn, "copy t from stdin", 11, {}, ';', "6\tf\nseven\tg\n"},
      C{Kind::Statement, "insert into t values (8, 'h')", 14, {}, ';', {}},
      C{Kind::Invalid, "insert into t values (9, 'i", 15, "invalid byte sequence for encoding \"UTF8\": 0x00", 0, {}},
      C{Kind::Statement, "insert into t values (10, 'j')", 16, {}, ';', {}},
  };
  EXPECT_FALSE(script.ExecuteCommands(commands));
  EXPECT_EQ(script.ErrorCount(), 2) << script.OutputText();
  std::vector<std::string> outcomes;
  for (const db::ScriptOutcome& o : script.Outcomes()) {
    // An Invalid command fails with no SQLSTATE, hence "15 failed " with a trailing blank.
    outcomes.push_back(std::to_string(o.line) + (o.failed ? " failed " + o.sqlState : " " + o.tag));
  }
  const std::vector<std::string> expected = {"1 INSERT 0 1", "2 BEGIN",       "3 COPY 2",       "6 ROLLBACK",
                                             "7 COPY 2",     "10 COPY 0",     "11 failed 22P02", "14 INSERT 0 1",
                                             "15 failed "};
  EXPECT_EQ(outcomes, expected) << script.OutputText();
  EXPECT_TRUE(HasLines(script.Output(), {"insert into t values (9, 'i",
                                         "Error at line 15: invalid byte sequence for encoding \"UTF8\": 0x00",
                                         "DETAIL: The rest of the script was not run.", ""}));
  EXPECT_EQ(QueryText(session_, "select string_agg(id || ':' || coalesce(v, '-'), ',' order by id) from t"),
            "1:a,4:\xD0\xB4,5:-,8:h");
}

// Every statement reaches the server once in a run that succeeds, notices or not: what a
// rollback does not undo (a sequence) shows it. Values as psql leaves them.
TEST_F(DbScript, StatementsRunOnceAndNoticesStandUnderTheirStatement) {
  db::Script script(session_);
  script.SetText(
      "create table s (id serial, t text);\n"
      "insert into s(t) values ('a');\n"
      "drop table if exists nosuch;\n"
      "insert into s(t) values ('b');\n"
      "do $$ begin raise notice 'one'; end $$;\n"
      "do $$ begin raise notice 'two'; end $$;\n"
      "select nextval('s_id_seq');\n");
  ASSERT_TRUE(script.Execute()) << script.OutputText();
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',' order by id) from s"), "1,2");
  EXPECT_EQ(QueryText(session_, "select last_value from s_id_seq"), "3");
  const std::vector<std::string> expected = {
      "create table s (id serial, t text)", "CREATE TABLE", "",
      "insert into s(t) values ('a')", "INSERT 0 1", "",
      "drop table if exists nosuch", "NOTICE: table \"nosuch\" does not exist, skipping", "DROP TABLE", "",
      "insert into s(t) values ('b')", "INSERT 0 1", "",
      "do $$ begin raise notice 'one'; end $$", "NOTICE: one", "DO", "",
      "do $$ begin raise notice 'two'; end $$", "NOTICE: two", "DO", "",
      "select nextval('s_id_seq')", "SELECT 1", "",
  };
  EXPECT_EQ(script.Output(), expected);

  // Data changes in a row go without markers: a notice read with one's answer may be the
  // next one's, and the listing says so rather than running anything again.
  db::Query(session_,
            "create function tell() returns trigger language plpgsql as $$ begin raise notice 'row %', new.id; "
            "return new; end $$")
      .Execute();
  db::Query(session_, "create trigger tell before insert on s for each row execute function tell()").Execute();
  script.SetText("insert into s(t) values ('c');\ninsert into s(t) values ('d');\n");
  ASSERT_TRUE(script.Execute()) << script.OutputText();
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',' order by id) from s"), "1,2,4,5");
  const std::vector<std::string>& out = script.Output();
  EXPECT_TRUE(HasLines(out, {"insert into s(t) values ('c')", "NOTICE: row 4"})) << script.OutputText();
  EXPECT_EQ(std::count(out.begin(), out.end(), "NOTICE: row 5"), 1) << script.OutputText();
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.find("may be its own") != std::string::npos; }),
            1)
      << script.OutputText();
}

// A statement goes with the ';' it ended with, and its error names the line psql names: the
// one the statement ends on.
TEST_F(DbScript, ErrorsReadAsPsqlGivesThem) {
  std::vector<db::ScriptCommand> commands = db::SplitScript(
      "select 1;\n"
      "select 10 !=-;\n"
      "select\n"
      "  1/0\n"
      "  as x;\n");
  // Every command is given ';', so the syntax error's position falls on the ';' sent with "select
  // 10 !=-".
  for (db::ScriptCommand& command : commands) command.terminator = ';';
  db::Script script(session_);
  EXPECT_FALSE(script.ExecuteCommands(commands));
  EXPECT_TRUE(HasLines(script.Output(), {"select 10 !=-", "Error at line 2: 42601: syntax error at or near \";\""}))
      << script.OutputText();
  EXPECT_TRUE(HasLines(script.Output(), {"  as x", "Error at line 5: 22012: division by zero"})) << script.OutputText();
  EXPECT_EQ(script.Outcomes().back().line, 3);
}

// COPY data in the script: loaded when the server takes it; an error in it is named at the line
// where the data ends; a COPY the server refuses leaves its lines to be read as SQL, as psql does.
TEST_F(DbScript, CopyDataAsPsqlReadsIt) {
  db::Query(session_, "create table t (id int)").Execute();
  db::Script script(session_);
  script.SetTransactionControl(db::Script::TransactionControl::OwnBlock);
  script.SetText(
      "copy t from stdin;\n"  // 1
      "1\n"
      "2\n"
      "\\.\n"
      "copy t from stdin;\n"  // 5
      "x\n"
      "\\.\n"
      "copy nosuch from stdin;\n"  // 8
      "insert into t values (3);\n"
      "\\.\n");
  EXPECT_FALSE(script.Execute());
  EXPECT_TRUE(HasLines(script.Output(), {"COPY 2"})) << script.OutputText();
  EXPECT_NE(script.OutputText().find("Error at line 7: 22P02: invalid input syntax for type integer: \"x\""),
            std::string::npos)
      << script.OutputText();
  EXPECT_NE(script.OutputText().find("Error at line 8: 42P01: relation \"nosuch\" does not exist"), std::string::npos)
      << script.OutputText();
  EXPECT_EQ(QueryText(session_, "select string_agg(id::text, ',' order by id) from t"), "1,2,3");
}

// A COPY the server refuses once it has asked for the data (FREEZE on a table of an earlier
// transaction, a view) is one failure at its data's end, as in psql, and the connection stays in
// step: every later statement runs and answers for itself. Repeated, since the refusal races the
// data on its way.
TEST_F(DbScript, ACopyRefusedAfterItAskedForTheDataLeavesTheRunInStep) {
  db::Query(session_, "create table frozen (a text)").Execute();
  db::Query(session_, "create view seen as select a from frozen").Execute();
  session_.Commit();
  std::string text;
  std::string rows;
  for (int n = 0; n < 2000; ++n) rows += "row " + std::to_string(n) + "\n";
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    text += "copy frozen from stdin (freeze);\n" + rows + "\\.\n";
    text += "copy seen from stdin;\n" + rows + "\\.\n";
    text += "insert into frozen values ('after " + std::to_string(round) + "');\n";
  }
  db::Script script(session_);
  script.SetText(text);
  EXPECT_FALSE(script.Execute());
  const std::string out = script.OutputText();
  // Either text would mean a reply from the server was read against the wrong command.
  EXPECT_EQ(out.find("arrived from server while idle"), std::string::npos) << out.substr(0, 3000);
  EXPECT_EQ(out.find("gave no answer"), std::string::npos) << out.substr(0, 3000);
  // Both COPYs fail in every round, and only the kRounds inserts reach frozen.
  EXPECT_EQ(script.ErrorCount(), 2 * kRounds) << out.substr(0, 3000);
  EXPECT_NE(out.find("Error at line 2002: 55000: cannot perform COPY FREEZE"), std::string::npos)
      << out.substr(0, 3000);
  EXPECT_EQ(QueryText(session_, "select count(*) from frozen"), std::to_string(kRounds));
}

// The program declares the text's encoding; a script cannot change it under its own text.
TEST_F(DbScript, ClientEncodingStaysAsDeclared) {
  db::Query(session_, "create table t (v text)").Execute();
  // Each change fails as its own statement, with a message naming client_encoding. The insert
  // after it still stores the same bytes, since the session stays UTF8.
  for (const char* change : {"set client_encoding = 'WIN1251'", "SET SESSION client_encoding TO LATIN1",
                             "set names 'KOI8R'", "select set_config('client_encoding', 'WIN1251', false)",
                             "select pg_catalog.set_config('CLIENT_ENCODING', 'LATIN1', true)"}) {
    SCOPED_TRACE(change);
    db::Script script(session_);
    script.SetText(std::string(change) + ";\ninsert into t values ('\xD0\x86\xD0\xB2');\n");
    EXPECT_FALSE(script.Execute());
    ASSERT_EQ(script.Outcomes().size(), 2u);
    EXPECT_TRUE(script.Outcomes()[0].failed);
    EXPECT_NE(script.Outcomes()[0].message.find("client_encoding"), std::string::npos) << script.Outcomes()[0].message;
    EXPECT_FALSE(script.Outcomes()[1].failed);
    EXPECT_EQ(QueryText(session_, "show client_encoding"), "UTF8");
    EXPECT_EQ(QueryText(session_, "select string_agg(v, ',') from t"), "\xD0\x86\xD0\xB2");
    // Emptied so the next change's string_agg sees a single value.
    db::Query(session_, "delete from t").Execute();
  }
  // Naming the declared encoding changes nothing: pg_dump's output does so at its top.
  for (const char* same : {"SET client_encoding = 'UTF8'", "set client_encoding to utf8", "SET NAMES 'UTF-8'",
                           "select pg_catalog.set_config('client_encoding', 'UTF8', false)"}) {
    SCOPED_TRACE(same);
    db::Script script(session_);
    script.SetText(std::string(same) + ";\n");
    // Each form naming UTF8 succeeds, so the run reports no error.
    EXPECT_TRUE(script.Execute()) << script.OutputText();
  }
}

}  // namespace
