#pragma once
// The one wait window of the patch program: shown while the program prepares or saves, without
// blocking, always on top, and deaf to requests to close it. Its text is both its caption and
// the line under the animation. It hides while a dialog or message box opened after it is up.

#include <string>

class QWidget;

namespace tarvix {

class TProgressHelper {
 public:
  // Closes a wait window that is open, then shows a new one with the text.
  static void ShowWait(const std::string& caption);
  static void SetWaitCaption(const std::string& text);
  static void HideWait();
  // The wait window, or null; for tests and screenshots.
  static QWidget* WaitWindow();
};

}  // namespace tarvix
