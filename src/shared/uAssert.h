#pragma once
// Internal consistency errors: a violated precondition or invariant of the system.
// They are raised, never shown by the code that detects them; the caller that owns the
// run (the algorithm, the window, a console command) reports them.

#include <stdexcept>
#include <string>

namespace shared {

class EAssertionFailed : public std::runtime_error {
 public:
  explicit EAssertionFailed(const std::string& message)
      : std::runtime_error(message.empty() ? std::string("Assertion failure") : message) {}
};

inline void Assert(bool condition, const std::string& message = {}) {
  if (!condition) throw EAssertionFailed(message);
}

}  // namespace shared

namespace shared {

// A text that should hold a number but does not.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace shared
