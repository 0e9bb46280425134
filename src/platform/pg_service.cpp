/*
 * Asks a local server through libpq whether it accepts connections, and reads the major version of
 * a set of PostgreSQL binaries from their pg_ctl --version.
 */
#include "platform/pg_service.h"

#include <libpq-fe.h>

#include <cctype>

#include "platform/process.h"

namespace platform::pg {

PingAnswer Ping(const std::string& socketFolder, int port) {
  const std::string portText = std::to_string(port);
  const char* keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
  // The third argument 0 to PQpingParams keeps dbname from being read as a connection string; the
  // 5 is connect_timeout in seconds.
  const char* values[] = {socketFolder.c_str(), portText.c_str(), "postgres", "5", nullptr};
  switch (PQpingParams(keys, values, 0)) {
    case PQPING_OK:
      return PingAnswer::Accepting;
    case PQPING_REJECT:
      return PingAnswer::Rejecting;
    case PQPING_NO_RESPONSE:
      return PingAnswer::NoResponse;
    // Any other answer, such as PQPING_NO_ATTEMPT for unusable parameters, becomes NoAttempt.
    default:
      return PingAnswer::NoAttempt;
  }
}

std::string BinariesMajor(const std::string& bin) {
  // An empty bin runs pg_ctl from PATH; a failed run or nonzero exit gives an empty major.
  const auto result = process::Run(bin.empty() ? "pg_ctl" : bin + "/pg_ctl", {"--version"});
  if (result.exitCode != 0) return {};
  const auto paren = result.output.find(')');
  // Scanning starts after the first ')' if there is one, else at the text's start, and takes the
  // first run of digits: "pg_ctl (PostgreSQL) 16.2" gives "16".
  std::size_t at = paren == std::string::npos ? 0 : paren + 1;
  while (at < result.output.size() && !std::isdigit(static_cast<unsigned char>(result.output[at]))) ++at;
  std::string major;
  while (at < result.output.size() && std::isdigit(static_cast<unsigned char>(result.output[at])))
    major += result.output[at++];
  // Before 10 the major had two parts (9.6).
  if (major.size() == 1 && at + 1 < result.output.size() && result.output[at] == '.' &&
      std::isdigit(static_cast<unsigned char>(result.output[at + 1])))
    major += "." + std::string(1, result.output[at + 1]);
  // "9.6.24" gives "9.6"; the result is empty when no digit follows.
  return major;
}

}  // namespace platform::pg
