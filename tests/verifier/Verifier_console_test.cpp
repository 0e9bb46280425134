// The built library called by a program without an application object (the patch program's
// console run): results and messages go to stderr, with the same answers as in a window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "verifier_fixture.h"

namespace verifier::testing {
namespace {

namespace db = platform::db;
using platform::encoding::ToConsole;

// Adds nothing to VerifierDbTest; it only groups the console cases under their own name.
class VerifierConsoleTest : public VerifierDbTest {};

TEST_F(VerifierConsoleTest, ResultsArePrintedAndAnswerTrue) {
  // Precondition: no application object may exist, so the library takes its console path and
  // prints to stderr instead of opening windows.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  InsertFailingData();
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
  TLoadedVerifier library;
  TLogon logon(Role().name, Role().password);

  ::testing::internal::CaptureStderr();
  // Capture starts before Run and ends right after it, so everything the call prints is held in
  // printed.
  const bool result = library.Run(logon.Session());
  const std::string printed = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result);
  EXPECT_EQ(logon.Error(), "");
  EXPECT_EQ(printed.find('\r'), std::string::npos) << "a bare CR breaks the line";
  std::size_t from = printed.find(ToConsole("Верифікація бази:\n"));
  ASSERT_NE(from, std::string::npos) << printed;
  // Each marker must stand on a line of its own, bounded by newlines, and after the previous one:
  // from moves just past the found newline, so if marker 3 were printed before marker 2, the
  // search for 3 would start too late and fail.
  for (int check = 2; check <= 5; ++check) {
    const auto at = printed.find("\n" + ToConsole(kFailingMarker[check]) + "\n", from);
    ASSERT_NE(at, std::string::npos) << "check " << check << " missing or out of order:\n" << printed;
    from = at + 1;
  }
  // The first marker is never printed for this version.
  EXPECT_EQ(printed.find(ToConsole(kFailingMarker[1])), std::string::npos);
  EXPECT_TRUE(library.FilesBeside().empty());
}

TEST_F(VerifierConsoleTest, ARefusedLogonEndsTheCallWithItsTextAndPrintsNothing) {
  TLoadedVerifier library;
  TLogon logon(Role().name, "wrong secret pw");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(library.Run(logon.Session()));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logon.Error().find("password authentication failed"), std::string::npos) << logon.Error();
  EXPECT_EQ(printed, "") << "the caller reports it";
}

TEST_F(VerifierConsoleTest, MessagesArePrintedToo) {
  TLoadedVerifier library;
  TLogon logon(Role().name, Role().password);
  ::testing::internal::CaptureStderr();
  // No PROGRAM_VERSION_LNDR setting is stored in this test, so the first call prints the
  // missing-version warning and answers false.
  EXPECT_FALSE(library.Run(logon.Session()));
  // Nowhere to hand the error back: printed, and the call refuses.
  EXPECT_TRUE(library.Run(nullptr));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find(ToConsole("Увага: В базі даних відсутня інформація про версію програми.")), std::string::npos)
      << printed;
  EXPECT_NE(printed.find(ToConsole("Помилка: Невизначена сесія для датасету верифікації.")), std::string::npos)
      << printed;
}

// A cancel from another thread (the patch program's signal) ends a slow check at once, and no
// later check runs.
TEST_F(VerifierConsoleTest, ACancelEndsASlowCheckAndTheCall) {
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
  // These rows replace the shipped checks: the first row already fails with result 1, and the
  // second sleeps 120 s in the server so that it can be cancelled while it runs.
  TLoadedVerifier library(
      {{"XML_VERIFIER", RowsDocument({{"1093", "select 1 as result, 'before' as res_data"},
                                      {"1093", "select 0 as result, 'slow' as res_data from pg_sleep(120)"},
                                      {"1093", "select 1 as result, 'after' as res_data"}})},
       {"TRANSFORM_FILE", ShippedPayload("TRANSFORM_FILE")}});
  TLogon logon(Role().name, Role().password);
  std::atomic<bool> done{false};
  // Starts true, so only a false answer from Run can pass the expectation below.
  bool problems = true;
  ::testing::internal::CaptureStderr();
  std::thread run([&] {
    problems = library.Run(logon.Session());
    // Atomic because the polling loop on this thread reads it while the worker thread writes it.
    done = true;
  });
  db::Session& data = Data();
  const auto sleeping = [&data] {
    // The polling query's own text also contains pg_sleep(120), so its backend is excluded.
    db::Query query(data, "select count(*) as n from pg_stat_activity where query like '%pg_sleep(120)%' "
                          "and pid <> pg_backend_pid()");
    query.Execute();
    const bool found = query.Field(0, "n").AsInt() > 0;
    // Ends the transaction so that the next poll reads fresh activity statistics rather than the
    // same snapshot.
    data.Rollback();
    return found;
  };
  // Polls every 10 ms for at most 3000 rounds (about 30 s) and stops early once the slow check is
  // seen or the call has ended; the cancel is sent in every case.
  for (int i = 0; i < 3000 && !done && !sleeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  library.Cancel();
  // The join makes the worker's write to problems visible here before it is read.
  run.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(problems) << "a cancelled call never reads as checked";
  EXPECT_EQ(logon.Error(), "Перевірки бази даних скасовано: оновлення не виконується.");
}

}  // namespace
}  // namespace verifier::testing
