#pragma once
// Small helpers every window unit uses: UTF-8 text at the Qt edge, whether a window system is
// there to show windows on, Qt's own Ukrainian texts, and wait windows that give way to dialogs.

#include <QString>
#include <string>

#include "shared/libDialogs.h"  // HasDisplay

class QAbstractButton;
class QFileDialog;
class QObject;
class QSize;
class QWidget;

namespace shared {

inline QString QStr(const std::string& text) { return QString::fromStdString(text); }
inline std::string StdStr(const QString& text) { return text.toStdString(); }

// Shrinks the button's font (not below 6 points) until its caption fits its width: the
// platform's default font is wider than the one the fixed button sizes were drawn for.
void FitButtonFont(QAbstractButton* button);

// The windowed programs' start: installs Qt's own Ukrainian translation (Debian package
// qt6-translations-l10n), so that standard dialogs and buttons speak Ukrainian; makes Ukrainian
// the default locale for Qt's own dates and numbers, whatever the process locale (which stays as
// it is for the console and the programs the run starts); and has every file dialog shown from
// then on prepared by PrepareFileDialog. Call once right after the QApplication is created.
// Answers whether the translation was found; without it the standard texts stay English.
bool LoadQtTranslations();

// Lists the (non-native) dialog's files with dates in the default locale ("13.12.26 10:15"),
// sizes as "81 МБ" and "Тека" for folders, in columns wide enough for them, at a size that fits
// its screen. Qt's own file list takes dates and sizes from the process locale, which is C for
// a service account. Applied once per dialog; later calls do nothing.
void PrepareFileDialog(QFileDialog* dialog);

// Sizes the window to wanted, or less where its screen (the primary one when it has none yet)
// is smaller, keeping room for the window manager's frame, and centres it there. The minimum
// size is lowered where it would not fit either.
void FitToScreen(QWidget* window, const QSize& wanted);
// The largest size FitToScreen gives the window.
QSize ScreenRoom(const QWidget* window);

// The width a window manager's title bar needs to show the window's caption whole: the caption in
// a bold title font, with room for the window's icon and its buttons.
int TitleBarWidth(const QWidget* window);

// The window (a wait window that stays on top) hides while any modal window opened after this
// call is visible, and shows again when the last of them closes, so that a dialog or message box
// is never hidden beneath it. The watch is a child of the window and ends with it; delete it to
// end it sooner (before closing the window for good, so that it is not shown again).
QObject* HideWhileModalWindows(QWidget* window);

}  // namespace shared
