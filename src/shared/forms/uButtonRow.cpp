/*
 * Measures captions against the rect the style draws a button's label in. ButtonContentRect asks
 * the style for push buttons and insets other buttons by their frame width. Fits compares the
 * caption without its '&' marks, plus padding, and the font's line height against that rect.
 * FitButtonRowFont shrinks one shared font until every caption fits, while FitButtonToCaption
 * keeps the font and enlarges the button instead.
 */
#include "shared/forms/uButtonRow.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>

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
  // Inset by the frame width on all four sides.
  return button->rect().adjusted(frame, frame, -frame, -frame);
}

namespace {

bool Fits(const QFont& font, const QAbstractButton* button) {
  QString caption = button->text();
  // The '&' marks are not measured as part of the caption.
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
  // A font sized in pixels reports a point size of -1; QFontInfo supplies the resolved point size,
  // so the half-point steps have something to work from.
  if (font.pointSizeF() <= 0) font.setPointSizeF(QFontInfo(font).pointSizeF());
  const auto allFit = [&] {
    for (const QAbstractButton* button : buttons)
      if (!Fits(font, button)) return false;
    return true;
  };
  while (!allFit() && font.pointSizeF() > 6.0) font.setPointSizeF(font.pointSizeF() - 0.5);
  // Every button gets the font, including when no shrinking was needed.
  for (QAbstractButton* button : buttons) button->setFont(font);
}

void FitButtonToCaption(QAbstractButton* button, int width, int height) {
  // Set first, so that the content rect is measured at the base size.
  button->setFixedSize(width, height);
  QString caption = button->text();
  caption.remove(QLatin1Char('&'));
  const QFontMetrics metrics(button->font());
  // The content rect grows with the button, pixel for pixel.
  const QRect content = ButtonContentRect(button);
  // For example, a 70-pixel caption in a 69-pixel content rect gives 70 + 6 - 69 = 7, so the
  // button becomes 7 pixels wider.
  const int wider = metrics.horizontalAdvance(caption) + 2 * kButtonCaptionPad - content.width();
  const int higher = metrics.height() - content.height();
  button->setFixedSize(width + std::max(0, wider), height + std::max(0, higher));
}

}  // namespace shared
