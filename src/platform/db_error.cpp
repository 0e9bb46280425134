/*
 * Builds database errors that keep their SQLSTATE and a code, which is derived from the SQLSTATE
 * (kInvalidLogon for a refused logon) unless the caller passes one.
 */
#include "platform/db_error.h"

namespace platform::db {

namespace {
int CodeOf(const std::string& sqlState) { return sqlState == "28P01" || sqlState == "28000" ? kInvalidLogon : 0; }
}  // namespace

// CodeOf reads the member sqlState_, not the moved-from parameter; this works because sqlState_ is
// declared before code_ and so is initialized first.
Error::Error(const std::string& message, std::string sqlState)
    : std::runtime_error(message), sqlState_(std::move(sqlState)), code_(CodeOf(sqlState_)) {}

Error::Error(const std::string& message, std::string sqlState, int code)
    : std::runtime_error(message), sqlState_(std::move(sqlState)), code_(code) {}

}  // namespace platform::db
