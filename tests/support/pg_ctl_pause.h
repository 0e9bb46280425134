#pragma once
// A pg_ctl in front of the real one (through TVX_PG_BINDIR) that holds a program at one of its
// calls, so that a test can act at that moment: it tells the test it got there and waits for its
// word ("go" runs on, "skip" ends without acting). A stop is held after the real stop, a start
// before the real start.

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace testsupport {

class PgCtlPause {
 public:
  // Holds the occurrence-th call (from 1) of pg_ctl with action ("stop" or "start").
  PgCtlPause(const std::string& dataDirectory, const std::string& action, int occurrence = 1);
  ~PgCtlPause();
  PgCtlPause(const PgCtlPause&) = delete;
  PgCtlPause& operator=(const PgCtlPause&) = delete;

  bool Reached() const;
  void Release(const char* word) const;
  // Back to the real pg_ctl for what follows.
  void Remove() { env_.reset(); }

 private:
  std::string folder_;
  std::optional<ScopedEnv> env_;
};

}  // namespace testsupport
