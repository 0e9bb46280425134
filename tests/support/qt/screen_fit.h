#pragma once
// Windows on the screens operators have. The screen's size and Qt's scale factor are fixed when
// the application object is created, so a test runs one of its disabled cases again in a child
// of this test program, on an offscreen screen of that size and scale.

#include <gtest/gtest.h>

#include <string>
#include <vector>

class QWidget;

namespace testsupport::qt {

struct ScreenCase {
  const char* name;
  int width;  // device pixels
  int height;
  int scale;  // QT_SCALE_FACTOR
};

// 1024×768 at scale 1, and 1366×768 at scale 2 (683×384 logical pixels).
const std::vector<ScreenCase>& OperatorScreens();

// Runs the test named test ("Suite.DISABLED_Case") in a child of this program on that screen;
// success only when it ran and passed, otherwise the child's output.
::testing::AssertionResult PassesOnScreen(const ScreenCase& screen, const std::string& test);

// The window shown on its screen with room left for a window manager's frame and title bar,
// and each control shown inside the window; a button's caption whole inside it.
::testing::AssertionResult FitsItsScreen(const QWidget& window, const std::vector<const QWidget*>& controls);

}  // namespace testsupport::qt
