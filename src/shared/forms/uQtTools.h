#pragma once
// Small helpers every window unit uses: UTF-8 text at the Qt edge, and whether a window system
// is there to show windows on.

#include <QString>
#include <string>

class QAbstractButton;

namespace shared {

inline QString QStr(const std::string& text) { return QString::fromStdString(text); }
inline std::string StdStr(const QString& text) { return text.toStdString(); }

// True when windows can be shown: DISPLAY or WAYLAND_DISPLAY is set, or a Qt platform was
// chosen explicitly (QT_QPA_PLATFORM, e.g. offscreen for tests and screenshots).
bool HasDisplay();

// Shrinks the button's font (not below 6 points) until its caption fits its width: the
// platform's default font is wider than the one the fixed button sizes were drawn for.
void FitButtonFont(QAbstractButton* button);

}  // namespace shared
