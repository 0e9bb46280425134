#pragma once
// The order in which Tab walks a window's controls, as the operator meets them.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace testsupport::qt {

// The object names of the controls that hold the focus, from first (focused here) on, as Tab
// is pressed until the focus comes back to first. A control that keeps the focus ends the list
// with "(stuck)", a return to another control than first with "(back to NAME)".
inline std::vector<std::string> TabChain(QWidget* first) {
  std::vector<std::string> chain;
  first->activateWindow();
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QWidget* at = QApplication::focusWidget();
  if (at == nullptr) return {"(no focus)"};
  std::vector<const QWidget*> seen;
  for (;;) {
    chain.push_back(at->objectName().toStdString());
    seen.push_back(at);
    QTest::keyClick(at, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    if (next == seen.front()) break;
    if (next == at || next == nullptr) {
      chain.push_back("(stuck)");
      break;
    }
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
      chain.push_back("(back to " + next->objectName().toStdString() + ")");
      break;
    }
    at = next;
  }
  return chain;
}

}  // namespace testsupport::qt
