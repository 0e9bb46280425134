#pragma once
// The one wait window of the patch program: shown while the program prepares or saves, without
// blocking, always on top, and deaf to requests to close it.

#include <string>

class QWidget;

namespace tarvix {

class TProgressHelper {
 public:
  // Closes a wait window that is open, then shows a new one captioned with the text.
  static void ShowWait(const std::string& caption);
  static void SetWaitCaption(const std::string& text);
  static void HideWait();
  // The wait window, or null; for tests and screenshots.
  static QWidget* WaitWindow();
};

}  // namespace tarvix
