#pragma once
// Small helpers every window unit uses: UTF-8 text at the Qt edge, whether a window system is
// there to show windows on, Qt's own Ukrainian texts, and wait windows that give way to dialogs.

#include <QString>
#include <string>

#include "shared/libDialogs.h"  // HasDisplay

class QAbstractButton;
class QObject;
class QWidget;

namespace shared {

inline QString QStr(const std::string& text) { return QString::fromStdString(text); }
inline std::string StdStr(const QString& text) { return text.toStdString(); }

// Shrinks the button's font (not below 6 points) until its caption fits its width: the
// platform's default font is wider than the one the fixed button sizes were drawn for.
void FitButtonFont(QAbstractButton* button);

// Installs Qt's own Ukrainian translation (Debian package qt6-translations-l10n) into the
// application, so that standard dialogs and buttons (file dialogs, dialog button boxes, context
// menus) speak Ukrainian. Call once right after the QApplication is created. Answers whether the
// translation was found; without it the standard texts stay English.
bool LoadQtTranslations();

// The window (a wait window that stays on top) hides while any modal window opened after this
// call is visible, and shows again when the last of them closes, so that a dialog or message box
// is never hidden beneath it. The watch is a child of the window and ends with it; delete it to
// end it sooner (before closing the window for good, so that it is not shown again).
QObject* HideWhileModalWindows(QWidget* window);

}  // namespace shared
