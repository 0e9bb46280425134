#pragma once
// One font for the buttons of a row: the largest that fits every caption into its button.

#include <QRect>
#include <initializer_list>

class QAbstractButton;

namespace shared {

// Pixels kept free on either side of a caption inside the button's content rect.
inline constexpr int kButtonCaptionPad = 3;

// The rect the style draws the caption in.
QRect ButtonContentRect(const QAbstractButton* button);

// Shrinks the application's button font (half a point at a time) until every caption, with
// kButtonCaptionPad either side, fits its button's content rect; all buttons get that font.
void FitButtonRowFont(std::initializer_list<QAbstractButton*> buttons);

// Gives the button a fixed size of width × height, or more where its caption needs it in the
// button's own font: a caption is never cut, nor its font shrunk.
void FitButtonToCaption(QAbstractButton* button, int width, int height);

}  // namespace shared
