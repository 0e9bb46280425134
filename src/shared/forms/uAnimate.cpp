/*
 * A timer ticking every kFrameIntervalMs advances frame_ modulo kFrameCount and repaints;
 * paintEvent draws the picture from frame_ alone. Play starts the timer only when it is idle, and
 * Stop halts it and shows stopFrame_. SetStopFrame normalises the frame and shows it when idle.
 * The folder and sheet icons come from the widget's current style on each paint.
 */
#include "shared/forms/uAnimate.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace shared {

namespace {
constexpr int kFolderSize = 32;
constexpr int kSheetSize = 22;
// Gap between the two folders, so that the path keeps its shape on a wide strip.
constexpr int kMaxTravel = 180;
}  // namespace

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kFrameIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TAnimate::NextFrame);
}

void TAnimate::Play() {
  if (timer_.isActive()) return;
  timer_.start();
}

void TAnimate::Stop() {
  timer_.stop();
  frame_ = stopFrame_;
  update();
}

void TAnimate::SetStopFrame(int frame) {
  // Negative frames wrap too: -1 gives ((-1 % 36) + 36) % 36 = 35, and 37 gives 1.
  stopFrame_ = ((frame % kFrameCount) + kFrameCount) % kFrameCount;
  if (!timer_.isActive()) {
    frame_ = stopFrame_;
    update();
  }
}

void TAnimate::NextFrame() {
  // After frame 35 the sheet starts again from frame 0.
  frame_ = (frame_ + 1) % kFrameCount;
  update();
}

void TAnimate::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
  const QIcon sheet = style()->standardIcon(QStyle::SP_FileIcon, nullptr, this);

  // Width left after both folders and 8 pixels, capped at kMaxTravel: at the 272-pixel size hint
  // 272 - 64 - 8 = 200 becomes 180, so left = (272 - 180 - 64) / 2 = 14 and right = 226.
  const int travel = std::min(kMaxTravel, std::max(0, width() - 2 * kFolderSize - 8));
  const int left = (width() - travel - 2 * kFolderSize) / 2;
  const int right = left + kFolderSize + travel;
  // Folders stand 4 pixels above the bottom: at 60 pixels high folderTop = 24, the sheet's baseY =
  // 29 and its lift 27, so it peaks near y = 2.
  const int folderTop = height() - kFolderSize - 4;
  folder.paint(&painter, QRect(left, folderTop, kFolderSize, kFolderSize));
  folder.paint(&painter, QRect(right, folderTop, kFolderSize, kFolderSize));

  // The sheet leaves the first folder, flies over in an arc and lands in the second.
  const double t = static_cast<double>(frame_) / (kFrameCount - 1);
  const double startX = left + (kFolderSize - kSheetSize) / 2.0;
  const double endX = right + (kFolderSize - kSheetSize) / 2.0;
  const double x = startX + (endX - startX) * t;
  const double baseY = folderTop + (kFolderSize - kSheetSize) / 2.0;
  const double lift = std::max(0.0, baseY - 2.0);
  const double y = baseY - lift * std::sin(std::numbers::pi * t);
  sheet.paint(&painter, QRect(static_cast<int>(x), static_cast<int>(y), kSheetSize, kSheetSize));
}

}  // namespace shared
