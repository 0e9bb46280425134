#pragma once
// The flat button of the patch window's top panel: a flat button that always shows its frame,
// not only under the mouse.

#include <QToolButton>

namespace tarvix {

class TSpeedButtonEx : public QToolButton {
  Q_OBJECT
 public:
  explicit TSpeedButtonEx(QWidget* parent = nullptr);

  // A transparent button leaves the middle unfilled.
  void SetTransparent(bool transparent) { transparent_ = transparent; }
  bool Transparent() const { return transparent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool transparent_ = false;
};

}  // namespace tarvix
