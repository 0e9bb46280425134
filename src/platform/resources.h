#pragma once
// Named payloads appended to a program file, the counterpart of resources compiled
// into an executable. Layout at the end of the file:
//   payload bytes ... | directory | footer (original size, directory size, magic)
// The program reads its own payloads from /proc/self/exe.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::resources {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Payloads of a program file; names compare case-insensitively. A file without
// payloads gives an empty map. A damaged directory throws Error.
std::map<std::string, std::string> ReadPayloads(const std::string& programPath);

// One payload of this process's program file, or nothing when it has none of that name.
std::optional<std::string> LoadOwn(const std::string& name);
// Copies the payload into file (replacing it); a missing payload or an unwritable file throws Error.
void SaveOwnToFile(const std::string& name, const std::string& file);

// Writes target as a copy of baseProgram (without any payloads it already carries) with the
// given payloads appended, mode 0700 whatever the umask: the payloads of a patch program are
// secrets of its build. Written to a temporary file beside target, flushed and renamed, so a
// failure or a crash leaves target as it was.
void Stamp(const std::string& baseProgram, const std::map<std::string, std::string>& payloads,
           const std::string& target);

}  // namespace platform::resources
