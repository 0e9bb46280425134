#pragma once
// Answers the modal windows that the code under test opens: each expected window gets the next
// handler, which inspects it and closes it (a key, a click, done()). A modal window that
// nobody expected fails the test and is rejected, so that a test never hangs on it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testsupport::qt {

class ModalDriver : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(QWidget*)>;

  ModalDriver();
  // Fails the test when expected windows never came.
  ~ModalDriver() override;

  void Expect(Handler handler);
  std::size_t Pending() const { return handlers_.size(); }
  // Window titles of the modal windows handled so far, in order.
  const std::vector<std::string>& Titles() const { return titles_; }

 private:
  void Poll();

  QTimer timer_;
  std::deque<Handler> handlers_;
  QPointer<QWidget> last_;
  static constexpr int kStuckPolls = 1000;  // about 10 s
  int stuckPolls_ = 0;
  std::vector<std::string> titles_;
};

// Runs pending events until done() answers true or about timeoutMs passed; answers done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// With TVX_SCREENSHOT_DIR set (scripts/screenshots.sh, under Xvfb) the screen is saved as
// NAME.png there; otherwise nothing happens.
void SnapshotScreen(const std::string& name);

}  // namespace testsupport::qt
