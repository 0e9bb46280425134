/*
 * Checks TAnimate's frame strip: SetStopFrame wraps its argument into 0 to kFrameCount - 1 and
 * moves the current frame there, Play runs past the end and starts over, and Stop returns to the
 * stop frame.
 */
#include "shared/forms/uAnimate.h"

#include <gtest/gtest.h>

#include "support/qt/modal_driver.h"

namespace shared {
namespace {

TEST(Animate, PlaysAndStopsOnTheStopFrame) {
  TAnimate animate;
  EXPECT_EQ(animate.sizeHint(), QSize(272, 60));
  // kFrameCount + 3 wraps to 3, and -2 wraps to kFrameCount - 2.
  animate.SetStopFrame(TAnimate::kFrameCount + 3);
  EXPECT_EQ(animate.StopFrame(), 3);
  EXPECT_EQ(animate.Frame(), 3);
  animate.SetStopFrame(-2);
  EXPECT_EQ(animate.Frame(), TAnimate::kFrameCount - 2);

  animate.show();
  animate.Play();
  EXPECT_TRUE(animate.IsPlaying());
  // Runs past the end of the strip and starts over.
  int previous = animate.Frame();
  bool wrapped = false;
  // Done once a frame lower than the one before has been seen and the frame has moved off 0 again.
  EXPECT_TRUE(testsupport::qt::WaitUntil([&] {
    const int frame = animate.Frame();
    if (frame < previous) wrapped = true;
    previous = frame;
    return wrapped && frame > 0;
  }));
  EXPECT_GE(animate.Frame(), 0);
  EXPECT_LT(animate.Frame(), TAnimate::kFrameCount);

  animate.Stop();
  EXPECT_FALSE(animate.IsPlaying());
  EXPECT_EQ(animate.Frame(), TAnimate::kFrameCount - 2);
}

}  // namespace
}  // namespace shared
