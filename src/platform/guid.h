#pragma once
// GUIDs in the braced upper-case text form the system uses:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, 38 characters.

#include <string>

namespace platform::guid {

// A new random (version 4, RFC 4122 variant) GUID. Randomness from getrandom, or /dev/urandom
// where that is unavailable; when neither works, throws std::runtime_error.
std::string NewGuid();

}  // namespace platform::guid
