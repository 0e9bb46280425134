#include "shared/forms/uQtTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <cstdlib>

namespace shared {

namespace {
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}
}  // namespace

void FitButtonFont(QAbstractButton* button) {
  QString caption = button->text();
  caption.remove(QLatin1Char('&'));
  const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) + 4;
  QFont font = QApplication::font(button);
  for (qreal size = font.pointSizeF(); size > 6.0; size -= 0.5) {
    if (QFontMetrics(font).horizontalAdvance(caption) + margin <= button->width()) break;
    font.setPointSizeF(size - 0.5);
  }
  button->setFont(font);
}

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM"); }

}  // namespace shared
