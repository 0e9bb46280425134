#include "tarvix/forms/uSpeedButtonEx.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QStyleOptionToolButton>

namespace tarvix {

TSpeedButtonEx::TSpeedButtonEx(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButtonEx::paintEvent(QPaintEvent* event) {
  // A pressed (down or checked) button is drawn sunken by the style itself.
  if (autoRaise() && isEnabled() && !isDown() && !isChecked()) {
    QPainter painter(this);
    const QBrush fill = palette().button();
    qDrawShadePanel(&painter, rect(), palette(), false, 1, transparent_ ? nullptr : &fill);
  }
  QToolButton::paintEvent(event);
}

}  // namespace tarvix
