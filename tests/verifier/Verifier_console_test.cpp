// The built library called by a program without an application object (the patch program's
// console run): results and messages go to stderr, with the same answers as in a window.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/encoding.h"
#include "verifier_fixture.h"

namespace verifier::testing {
namespace {

using platform::encoding::ToConsole;

class VerifierConsoleTest : public VerifierDbTest {};

TEST_F(VerifierConsoleTest, ResultsArePrintedAndAnswerTrue) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  InsertFailingData();
  SetSetting("PROGRAM_VERSION_LNDR", "1.0.9.3");
  TLoadedVerifier library;
  TLogon logon(Role().name, Role().password);

  ::testing::internal::CaptureStderr();
  const bool result = library.Run(logon.Session());
  const std::string printed = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result);
  EXPECT_EQ(logon.Error(), "");
  EXPECT_EQ(printed.find('\r'), std::string::npos) << "a bare CR breaks the line";
  std::size_t from = printed.find(ToConsole("Верифікація бази:\n"));
  ASSERT_NE(from, std::string::npos) << printed;
  for (int check = 2; check <= 5; ++check) {
    const auto at = printed.find("\n" + ToConsole(kFailingMarker[check]) + "\n", from);
    ASSERT_NE(at, std::string::npos) << "check " << check << " missing or out of order:\n" << printed;
    from = at + 1;
  }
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
  EXPECT_FALSE(library.Run(logon.Session()));
  // Nowhere to hand the error back: printed, and the call refuses.
  EXPECT_TRUE(library.Run(nullptr));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find(ToConsole("Увага: В базі даних відсутня інформація про версію програми.")), std::string::npos)
      << printed;
  EXPECT_NE(printed.find(ToConsole("Помилка: Невизначена сесія для датасету верифікації.")), std::string::npos)
      << printed;
}

}  // namespace
}  // namespace verifier::testing
