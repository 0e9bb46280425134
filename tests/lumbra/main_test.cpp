// The program's start, run as the operator would run it.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "support/scoped_env.h"

namespace {

// ScopedEnv with a null value clears each variable for this test's scope, so the program is
// started with none of the three ways to reach a display.
TEST(LumbraProgram, WithoutADisplayItSaysSoInOneLineAndExitsWith2) {
  testsupport::ScopedEnv display("DISPLAY", nullptr);
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  const platform::process::Result result = platform::process::Run(TVX_BIN_DIR "/lumbra", {});
  EXPECT_EQ(result.exitCode, 2) << result.failure << result.output;
  ASSERT_FALSE(result.output.empty());
  // The first newline being the last character means the output is exactly one line, ending in a
  // newline.
  EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
  EXPECT_NE(result.output.find("DISPLAY"), std::string::npos) << result.output;
}

}  // namespace
