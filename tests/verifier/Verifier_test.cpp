// The built library through its export, loaded with dlopen by a windowed program (offscreen):
// the checks that run for each installed version, the results window, the message dialogs of
// the failure rules and the errors handed back to the caller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/db_session.h"
#include "support/qt/modal_driver.h"
#include "verifier_fixture.h"

namespace verifier::testing {
namespace {

using testsupport::qt::ModalDriver;

// The heading line that starts each check's text, as the results window shows it (no markers).
const std::string kCheckHeading = "Назва перевірки";

struct TShown {
  bool shown = false;
  std::string title;
  std::string text;
};

// Reads the results window and closes it with its Close button.
ModalDriver::Handler CloseResults(TShown& shown) {
  return [&shown](QWidget* window) {
    shown.shown = true;
    shown.title = window->windowTitle().toStdString();
    auto* memo = window->findChild<QPlainTextEdit*>("mmCheckResult");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    shown.text = memo->toPlainText().toStdString();
    QTest::mouseClick(window->findChild<QPushButton*>("btClose"), Qt::LeftButton);
  };
}

// Reads a message dialog and presses its only button.
ModalDriver::Handler CloseMessage(TShown& shown) {
  return [&shown](QWidget* window) {
    shown.shown = true;
    shown.title = window->windowTitle().toStdString();
    auto* label = window->findChild<QLabel*>("lblMessage");
    ASSERT_NE(label, nullptr) << "not a message dialog: " << shown.title;
    shown.text = label->text().toStdString();
    const auto buttons = window->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
  };
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++count;
  return count;
}

// One entry per marker, each marker a line of its own, in this order.
void ExpectEntries(const std::string& text, const std::vector<std::string>& markers) {
  EXPECT_EQ(Count(text, kCheckHeading), markers.size()) << text;
  const std::vector<std::string> lines = Lines(text);
  auto from = lines.begin();
  for (const std::string& marker : markers) {
    const auto found = std::find(from, lines.end(), marker);
    ASSERT_NE(found, lines.end()) << "\"" << marker << "\" missing or out of order in:\n" << text;
    from = found + 1;
  }
}

class VerifierCallTest : public VerifierDbTest {
 protected:
  void SetUp() override {
    VerifierDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library_ = std::make_unique<TLoadedVerifier>();
  }

  TLoadedVerifier& Library() { return *library_; }

 private:
  std::unique_ptr<TLoadedVerifier> library_;
};

TEST_F(VerifierCallTest, TheInstalledVersionChoosesTheShippedChecks) {
  const std::string m1 = kFailingMarker[1], m2 = kFailingMarker[2], m3 = kFailingMarker[3], m4 = kFailingMarker[4],
                    m5 = kFailingMarker[5];
  const struct {
    const char* name;
    const char* version;
    std::vector<std::string> changes;  // applied to the failing data
    std::vector<std::string> entries;  // markers in order; none: false and no window
  } cases[] = {
      {"1.0.9.3 runs checks 2 to 5 in order", "1.0.9.3", {}, {m2, m3, m4, m5}},
      {"1093 selects the same rows", "1093", {}, {m2, m3, m4, m5}},
      {"1.0.8.6 runs check 1 only", "1.0.8.6", {}, {m1}},
      {"another version runs nothing", "1.0.9.4", {}, {}},
      {"organisation kind 1: checks 1 and 2 pass",
       "1.0.8.6",
       {"update dict_setting set setting_value = '1' where setting_id = 'ORGANIZATION_KIND'"},
       {}},
      {"organisation kind 1 at 1.0.9.3",
       "1.0.9.3",
       {"update dict_setting set setting_value = '1' where setting_id = 'ORGANIZATION_KIND'"},
       {m3, m4, m5}},
      {"no statistics module: check 5 passes",
       "1.0.9.3",
       {"delete from dict_setting where setting_id = 'PROGRAM_VERSION_STAT'"},
       {m2, m3, m4}},
      {"statistics module 1.0.2.4 passes",
       "1.0.9.3",
       {"update dict_setting set setting_value = '1.0.2.4' where setting_id = 'PROGRAM_VERSION_STAT'"},
       {m2, m3, m4}},
      {"statistics module 1.0.10.0 is lower as text",
       "1.0.9.3",
       {"update dict_setting set setting_value = '1.0.10.0' where setting_id = 'PROGRAM_VERSION_STAT'"},
       {m2, m3, m4, "встановлена версія 1.0.10.0"}},
      {"corrected data: nothing fails",
       "1.0.9.3",
       {"delete from edited_report where study_year < 2009", "insert into institution_defect values (20, 1)",
        "insert into institution_defect values (30, 2)",
        "update dict_setting set setting_value = '1.0.3.0' where setting_id = 'PROGRAM_VERSION_STAT'"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearData();
    InsertFailingData();
    Execute(c.changes);
    SetSetting("PROGRAM_VERSION_LNDR", c.version);

    TLogon logon(Role().name, Role().password);
    TShown shown;
    bool result = false;
    {
      ModalDriver driver;
      if (!c.entries.empty()) driver.Expect(CloseResults(shown));
      result = Library().Run(logon.Session());
    }
    EXPECT_EQ(result, !c.entries.empty());
    EXPECT_EQ(logon.Error(), "");
    if (!c.entries.empty()) {
      EXPECT_EQ(shown.title, "Верифікація бази");
      ExpectEntries(shown.text, c.entries);
    }
    EXPECT_TRUE(Library().FilesBeside().empty());
  }
}

TEST_F(VerifierCallTest, AVersionWithLettersEndsTheCallWithTheConversionError) {
  InsertFailingData();
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.a");
  TLogon logon(Role().name, Role().password);
  ModalDriver driver;  // no window at all
  EXPECT_FALSE(Library().Run(logon.Session()));
  EXPECT_NE(logon.Error().find("invalid input syntax for type integer"), std::string::npos) << logon.Error();
  EXPECT_NE(logon.Error().find("109a"), std::string::npos) << logon.Error();
  EXPECT_TRUE(Library().FilesBeside().empty());
}

TEST_F(VerifierCallTest, WithoutAVersionRowTheOperatorIsWarned) {
  InsertFailingData();
  TLogon logon(Role().name, Role().password);
  TShown shown;
  {
    ModalDriver driver;
    driver.Expect(CloseMessage(shown));
    EXPECT_FALSE(Library().Run(logon.Session()));
  }
  EXPECT_EQ(shown.title, "Увага");
  EXPECT_EQ(shown.text, "В базі даних відсутня інформація про версію програми.");
  EXPECT_EQ(logon.Error(), "");
}

// Checks that could not run never read as passed: the call answers false with the cause in the
// error buffer, as a failing check does, and the library shows nothing itself.
TEST_F(VerifierCallTest, ALogonThatFailsEndsTheCallWithTheServersText) {
  InsertFailingData();
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
  const struct {
    const char* name;
    const char* password;  // nullptr: the role's own
    bool oneConnection;    // the role may hold one connection, which the data session holds
    const char* cause;
  } cases[] = {
      {"a refused password", "wrong 'secret' pw", false, "password authentication failed"},
      {"the role's only connection is taken", nullptr, true, "too many connections for role"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdminExecute("alter role " + Role().name + " connection limit " + (c.oneConnection ? "1" : "-1"));
    TLogon logon(Role().name, c.password != nullptr ? c.password : Role().password);
    bool result = true;
    {
      ModalDriver driver;  // no window at all
      result = Library().Run(logon.Session());
    }
    EXPECT_FALSE(result);
    EXPECT_NE(logon.Error().find(c.cause), std::string::npos) << logon.Error();
    EXPECT_EQ(logon.Error().find("secret"), std::string::npos) << logon.Error();
    EXPECT_TRUE(Library().FilesBeside().empty());
  }
  AdminExecute("alter role " + Role().name + " connection limit -1");
}

TEST_F(VerifierCallTest, TheCallersSessionStaysConnectedWithItsWorkOpen) {
  InsertFailingData();
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
  const auto roleSessions = [this] {
    Admin().Rollback();  // statistics are read once per transaction
    platform::db::Query query(Admin(), "select count(*) as n from pg_stat_activity where usename = :role");
    query.SetVariable("role", Role().name);
    query.Execute();
    return query.Field(0, "n").AsInt();
  };

  platform::db::Session caller;
  SetLogonOf(caller, Role());
  caller.Connect();
  platform::db::Query(caller, "insert into dict_setting values ('CALLER_WORK', 'open')").Execute();
  const int pid = caller.BackendPid();
  const auto before = roleSessions();

  TLogon logon(caller.UserName(), caller.Password(), caller.Database());
  TShown shown;
  {
    ModalDriver driver;
    driver.Expect(CloseResults(shown));
    EXPECT_TRUE(Library().Run(logon.Session()));
  }
  EXPECT_TRUE(shown.shown);
  EXPECT_EQ(logon.Error(), "");

  EXPECT_TRUE(caller.IsConnected());
  EXPECT_TRUE(caller.InTransaction());
  EXPECT_EQ(caller.BackendPid(), pid);
  EXPECT_EQ(QueryText(caller, "select setting_value from dict_setting where setting_id = 'CALLER_WORK'"), "open");
  // The library's own connection has ended (the server notices a closed socket shortly after).
  EXPECT_TRUE(testsupport::qt::WaitUntil([&] { return roleSessions() == before; }, 10000))
      << roleSessions() << " sessions of the role, " << before << " before the call";
}

// Libraries stamped with check rows of the test's own.
class OwnRowsTest : public VerifierDbTest {
 protected:
  bool Run(const std::vector<TRow>& rows, TLogon& logon, TShown* results) {
    TLoadedVerifier library(
        {{"XML_VERIFIER", RowsDocument(rows)}, {"TRANSFORM_FILE", ShippedPayload("TRANSFORM_FILE")}});
    SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
    ModalDriver driver;
    if (results != nullptr) driver.Expect(CloseResults(*results));
    const bool result = library.Run(logon.Session());
    EXPECT_TRUE(library.FilesBeside().empty());
    return result;
  }
};

// A check passes on result 0 alone, whatever res_data holds; a failure shows its explanation.
TEST_F(OwnRowsTest, AnExplicitPassPassesAndAnExplainedFailureIsShown) {
  const std::vector<TRow> rows = {
      {"1093", "select 0 as result, 'passed' as res_data"},
      {"1093", "select 1 as result, 'first' as res_data"},
      {"1093", "select '0'::text as result, null::text as res_data"},
      {"1093", "select 2 as result, 'second' || chr(13) || 'line two' as res_data"},
      {"1086", "select null::integer as result, 'another version' as res_data"},
  };
  TLogon logon(Role().name, Role().password);
  TShown shown;
  EXPECT_TRUE(Run(rows, logon, &shown));
  EXPECT_EQ(shown.text, "first\nsecond\nline two");
  EXPECT_EQ(logon.Error(), "");

  EXPECT_FALSE(Run({{"1093", "select 0 as result"}}, logon, nullptr)) << "a pass needs no explanation";
  EXPECT_EQ(logon.Error(), "");
}

// Anything but an explicit pass or an explained failure ends the call: no results window, the
// error names the check and what it returned, and the caller refuses the update.
TEST_F(OwnRowsTest, ACheckThatSaysNeitherPassNorWhyEndsTheCallNamingIt) {
  static const struct {
    const char* name;
    const char* sql;
    const char* returned;
  } cases[] = {
      {"no row", "select 1 as result, 'no row' as res_data where false", "не повернула жодного рядка"},
      {"a null result", "select null::integer as result, 'no result' as res_data", "повернула result = NULL"},
      {"no result column", "select 0 as res, 'x' as res_data", "повернула рядок без стовпця result"},
      {"a result that is no integer", "select 'abc'::text as result, 'x' as res_data", "повернула result = 'abc'"},
      {"a failure with an empty explanation", "select 1 as result, '' as res_data",
       "повернула result = 1 без пояснення в res_data"},
      {"a failure with a null explanation", "select 3 as result, null::text as res_data",
       "повернула result = 3 без пояснення в res_data"},
      {"a failure of blanks", "select 1 as result, ' ' || chr(13) as res_data",
       "повернула result = 1 без пояснення в res_data"},
      {"a failure without res_data", "select 1 as result", "повернула result = 1 без пояснення в res_data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLogon logon(Role().name, Role().password);
    // The check is the second row; a failure found before it does not make the call pass.
    EXPECT_FALSE(Run({{"1093", "select 1 as result, 'before' as res_data"}, {"1093", c.sql}}, logon, nullptr));
    EXPECT_NE(logon.Error().find(std::string("Перевірка 2 ") + c.returned), std::string::npos) << logon.Error();
    EXPECT_NE(logon.Error().find("оновлення не виконується"), std::string::npos) << logon.Error();
  }
}

// A slow check leaves the program's windows painting and answering: the library's wait window
// shows while the check runs, and its "Скасувати" cancels the check; the call then ends with the
// cancel's text and no results window.
TEST_F(OwnRowsTest, ASlowCheckShowsAWaitWindowWhoseCancelEndsIt) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  struct {
    int ticksAtShow = -1;
    std::string text;
    bool pressed = false;
  } seen;
  QTimer observer;
  QObject::connect(&observer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The library's own copy of the wait window: compared by name, not by type.
      if (std::string(w->metaObject()->className()) != "shared::TfrmThread" || !w->isVisible()) continue;
      auto* cancel = w->findChild<QPushButton*>("btnCancel");
      auto* label = w->findChild<QLabel*>("lbMessage");
      if (seen.ticksAtShow < 0) {
        seen.ticksAtShow = ticks;
      } else if (!seen.pressed && ticks - seen.ticksAtShow > 20 && cancel != nullptr && label != nullptr) {
        seen.text = label->text().toStdString();
        seen.pressed = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
      }
    }
  });
  observer.start(50);
  TLogon logon(Role().name, Role().password);
  EXPECT_FALSE(Run({{"1093", "select 1 as result, 'before' as res_data"},
                    {"1093", "select 0 as result, 'slow' as res_data from pg_sleep(120)"}},
                   logon, nullptr));
  observer.stop();
  EXPECT_GE(seen.ticksAtShow, 0) << "no wait window while the check ran";
  EXPECT_TRUE(seen.pressed) << "the timers stopped while the check ran, or no cancel was offered";
  EXPECT_EQ(seen.text, "Зачекайте, виконуються перевірки бази даних ...");
  EXPECT_EQ(logon.Error(), "Перевірки бази даних скасовано: оновлення не виконується.");
}

TEST_F(OwnRowsTest, ADatabaseErrorInACheckEndsTheCallWithItsText) {
  const std::vector<TRow> rows = {
      {"1093", "select 1 as result, 'before' as res_data"},
      {"1093", "select 1 / 0 as result, 'x' as res_data"},
      {"1093", "select 1 as result, 'after' as res_data"},
  };
  TLogon logon(Role().name, Role().password);
  EXPECT_FALSE(Run(rows, logon, nullptr));  // no window, although a check had failed before
  const std::string error = logon.Error();
  EXPECT_NE(error.find("division by zero"), std::string::npos) << error;

  // A short buffer takes the start of the message, terminated.
  logon.Session()->errorCapacity = 8;
  EXPECT_FALSE(Run(rows, logon, nullptr));
  EXPECT_EQ(logon.Error(), error.substr(0, 7));
}

// Whatever keeps the checks from being prepared ends the call with its text in the error buffer.
TEST(VerifierPrepare, WhatCannotBePreparedEndsTheCallWithItsText) {
  const std::string rows = ShippedPayload("XML_VERIFIER");
  const std::string transform = ShippedPayload("TRANSFORM_FILE");
  const std::string withoutSql =
      std::regex_replace(std::regex_replace(transform, std::regex(R"(<Select dest="@SQL"[^>]*/>)"), ""),
                         std::regex(R"(<FIELD attrname="SQL"[^>]*/>)"), "");
  ASSERT_NE(withoutSql, transform);
  const std::string unknownType = std::regex_replace(transform, std::regex("bin\\.hex"), "fixed");
  const struct {
    const char* name;
    std::map<std::string, std::string> payloads;
    const char* message;  // part of the error's text
  } cases[] = {
      {"the image without payloads", {}, "Ресурс XML_VERIFIER не знайдено в "},
      {"no transform", {{"XML_VERIFIER", rows}}, "Ресурс TRANSFORM_FILE не знайдено в "},
      {"no check rows", {{"TRANSFORM_FILE", transform}}, "Ресурс XML_VERIFIER не знайдено в "},
      {"check rows that are not XML",
       {{"XML_VERIFIER", "<ROWDATA><ROW>"}, {"TRANSFORM_FILE", transform}},
       "Неправильний документ рядків перевірок"},
      {"check rows under another root",
       {{"XML_VERIFIER", "<DATAPACKET/>"}, {"TRANSFORM_FILE", transform}},
       "Неправильний документ рядків перевірок: корінь не ROWDATA"},
      {"a transform that is not XML",
       {{"XML_VERIFIER", rows}, {"TRANSFORM_FILE", "ROWDATA -> ROW"}},
       "Неправильне перетворення"},
      {"a transform without SelectEach",
       {{"XML_VERIFIER", rows}, {"TRANSFORM_FILE", "<XmlTransformation><Transform/></XmlTransformation>"}},
       "Неправильне перетворення: немає Transform\\SelectEach"},
      {"a transform without the SQL field",
       {{"XML_VERIFIER", rows}, {"TRANSFORM_FILE", withoutSql}},
       "Поле 'SQL' не знайдено в рядках перевірок"},
      {"a transform with a field type it cannot hold",
       {{"XML_VERIFIER", rows}, {"TRANSFORM_FILE", unknownType}},
       "поле SQL має непідтримуваний тип \"fixed\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoadedVerifier library(c.payloads);
    // Preparing fails before any logon: no server is needed.
    TLogon logon("nobody", "never used");
    {
      ModalDriver driver;  // no window at all
      EXPECT_FALSE(library.Run(logon.Session()));
    }
    EXPECT_NE(logon.Error().find(c.message), std::string::npos) << logon.Error();
    EXPECT_TRUE(library.FilesBeside().empty());
  }
}

TEST(VerifierPrepare, AFileThatCannotBeWrittenEndsTheCallWithItsText) {
  TLoadedVerifier library;
  // A folder where the rows file should go: not writable whoever runs the test.
  std::filesystem::create_directory(library.Folder() + "/xml_verifier.xml");
  TLogon logon("nobody", "never used");
  {
    ModalDriver driver;
    EXPECT_FALSE(library.Run(logon.Session()));
  }
  EXPECT_NE(logon.Error().find("xml_verifier.xml"), std::string::npos) << logon.Error();
  EXPECT_FALSE(std::filesystem::exists(library.Folder() + "/transform_file.xtr"));
}

// With nowhere to hand the error back, the library tells the operator and refuses.
TEST(VerifierPrepare, WithoutAnErrorBufferTheOperatorIsToldAndTheCallRefuses) {
  const std::string rows = ShippedPayload("XML_VERIFIER");
  const std::string transform = ShippedPayload("TRANSFORM_FILE");
  TLogon noBuffer("nobody", "never used");
  noBuffer.Session()->error = nullptr;
  const struct {
    const char* name;
    std::map<std::string, std::string> payloads;
    TVerifierSession* session;
    const char* message;
  } cases[] = {
      {"no session",
       {{"XML_VERIFIER", rows}, {"TRANSFORM_FILE", transform}},
       nullptr,
       "Невизначена сесія для датасету верифікації."},
      {"payload names in another case, no session",
       {{"xml_Verifier", rows}, {"Transform_File", transform}},
       nullptr,
       "Невизначена сесія для датасету верифікації."},
      {"no error buffer", {}, noBuffer.Session(), "Ресурс XML_VERIFIER не знайдено в "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoadedVerifier library(c.payloads);
    TShown shown;
    {
      ModalDriver driver;
      driver.Expect(CloseMessage(shown));
      EXPECT_TRUE(library.Run(c.session));
    }
    EXPECT_EQ(shown.title, "Помилка");
    EXPECT_NE(shown.text.find(c.message), std::string::npos) << shown.text;
    EXPECT_TRUE(library.FilesBeside().empty());
  }
}

}  // namespace
}  // namespace verifier::testing
