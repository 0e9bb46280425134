#pragma once
// Errors of the database layer. A server error keeps its SQLSTATE and the server's text;
// a refused logon carries the code 1017 that the system tells apart from every other error.

#include <stdexcept>
#include <string>

namespace platform::db {

// Code() of a logon refused for a wrong user name or password (SQLSTATE 28P01 or 28000).
inline constexpr int kInvalidLogon = 1017;

class Error : public std::runtime_error {
 public:
  // message is the full text as the server (or libpq) rendered it, without a trailing
  // newline. The code is derived from sqlState.
  explicit Error(const std::string& message, std::string sqlState = {});
  Error(const std::string& message, std::string sqlState, int code);

  // kInvalidLogon for a refused logon, else 0.
  int Code() const { return code_; }
  // Five-character SQLSTATE, or empty when the error did not come from the server.
  const std::string& SqlState() const { return sqlState_; }

 private:
  std::string sqlState_;
  int code_;
};

}  // namespace platform::db
