/*
 * Checks the progress panel TfrmProgress in two steps. First, a fresh panel is idle: not stopped,
 * with the animation still, bClient hidden, an enabled cancel button, width 410 and two 0 to 100
 * bars without text. Then a table of mouse and key actions checks which of them raise the Stopped
 * flag.
 */
#include "shared/forms/libProgressBars.h"

#include <gtest/gtest.h>

#include <QTest>
#include <functional>

namespace shared {
namespace {

TEST(ProgressPanel, StartsIdle) {
  TfrmProgress panel;
  EXPECT_FALSE(panel.Stopped());
  EXPECT_FALSE(panel.Animate->IsPlaying());
  EXPECT_TRUE(panel.bClient->isHidden());
  EXPECT_FALSE(panel.btnCancel->isHidden());
  EXPECT_TRUE(panel.btnCancel->isEnabled());
  EXPECT_EQ(panel.width(), 410);
  for (QProgressBar* bar : {panel.prgbDetail, panel.prgbTotal}) {
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_FALSE(bar->isTextVisible());
  }
}

TEST(ProgressPanel, CancelButtonSetsTheStopFlag) {
  static const struct {
    const char* name;
    bool buttonEnabled;
    std::function<void(TfrmProgress&)> act;
    bool stopped;
  } cases[] = {
      {"click", true, [](TfrmProgress& p) { QTest::mouseClick(p.btnCancel, Qt::LeftButton); }, true},
      {"Escape on a bar", true, [](TfrmProgress& p) { QTest::keyClick(p.prgbTotal, Qt::Key_Escape); }, true},
      {"Enter on the panel", true, [](TfrmProgress& p) { QTest::keyClick(&p, Qt::Key_Return); }, true},
      {"other key", true, [](TfrmProgress& p) { QTest::keyClick(&p, Qt::Key_A); }, false},
      {"Escape with the button disabled", false, [](TfrmProgress& p) { QTest::keyClick(&p, Qt::Key_Escape); }, false},
  };
  for (const auto& c : cases) {
    TfrmProgress panel;
    // A fresh panel per case keeps one case's stop from carrying into the next, and the button's
    // state is set before showing.
    panel.btnCancel->setEnabled(c.buttonEnabled);
    panel.show();
    // Clicks and keys reach only an exposed window, so each case waits for it first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel)) << c.name;
    c.act(panel);
    EXPECT_EQ(panel.Stopped(), c.stopped) << c.name;
  }
}

}  // namespace
}  // namespace shared
