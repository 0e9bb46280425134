#pragma once
// Whether a local server answers, and which major its binaries are, without logging on.

#include <string>

namespace platform::pg {

enum class PingAnswer {
  Accepting,   // the server takes connections
  Rejecting,   // it runs but refuses them for now (starting up, shutting down)
  NoResponse,  // nothing answers at that socket
  NoAttempt    // the parameters were unusable
};

// Asks the server at the socket folder and port whether it takes connections; no logon is
// made, so the server's log stays clean.
PingAnswer Ping(const std::string& socketFolder, int port);

// The major version the cluster tools in bin report ("pg_ctl (PostgreSQL) 15.4" -> "15"); bin
// empty means the tools found in PATH. Empty when they cannot be run.
std::string BinariesMajor(const std::string& bin);

}  // namespace platform::pg
