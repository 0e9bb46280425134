#pragma once
// The copy indicator: a sheet of paper travelling from one folder to another. It is painted by
// the widget itself and moves only while the user-interface thread processes events.

#include <QTimer>
#include <QWidget>

namespace shared {

class TAnimate : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameCount = 36;
  static constexpr int kFrameIntervalMs = 50;

  explicit TAnimate(QWidget* parent = nullptr);

  void Play();
  // Stops and shows the stop frame.
  void Stop();
  bool IsPlaying() const { return timer_.isActive(); }
  int Frame() const { return frame_; }

  // Taken modulo kFrameCount; shown at once when the indicator is not playing.
  void SetStopFrame(int frame);
  int StopFrame() const { return stopFrame_; }

  QSize sizeHint() const override { return {272, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void NextFrame();

  QTimer timer_;
  int frame_ = 0;
  int stopFrame_ = 0;
};

}  // namespace shared
