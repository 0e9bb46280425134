#include "shared/forms/uButtonRow.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace shared {

QRect ButtonContentRect(const QAbstractButton* button) {
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = push->text();
    return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
  }
  // Tool buttons draw their label inside the frame width.
  const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  return button->rect().adjusted(frame, frame, -frame, -frame);
}

namespace {

bool Fits(const QFont& font, const QAbstractButton* button) {
  QString caption = button->text();
  caption.remove(QLatin1Char('&'));
  const QFontMetrics metrics(font);
  const QRect content = ButtonContentRect(button);
  return metrics.horizontalAdvance(caption) + 2 * kButtonCaptionPad <= content.width() &&
         metrics.height() <= content.height();
}

}  // namespace

void FitButtonRowFont(std::initializer_list<QAbstractButton*> buttons) {
  if (buttons.size() == 0) return;
  QFont font = QApplication::font(*buttons.begin());
  if (font.pointSizeF() <= 0) font.setPointSizeF(QFontInfo(font).pointSizeF());
  const auto allFit = [&] {
    for (const QAbstractButton* button : buttons)
      if (!Fits(font, button)) return false;
    return true;
  };
  while (!allFit() && font.pointSizeF() > 6.0) font.setPointSizeF(font.pointSizeF() - 0.5);
  for (QAbstractButton* button : buttons) button->setFont(font);
}

}  // namespace shared
