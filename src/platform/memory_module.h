#pragma once
// Opens a shared object held in memory (one the program carries inside its own image), so that
// a single-file program can keep a heavy part — its windows and the libraries they pull in —
// out of every run that does not need it. The bytes go to an anonymous memory file opened
// through /proc/self/fd; nothing is written to disk unless the kernel or a sandbox refuses such
// files, and then only to a private file that is removed once opened: in $XDG_RUNTIME_DIR, the
// program's own folder or $TMPDIR, the first that takes it and lets code run from it.

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::module {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MemoryModule {
 public:
  // name labels the memory file (seen in /proc/PID/maps). Throws Error when the object cannot
  // be opened, in Ukrainian, naming each place tried with the loader's or the system's reason.
  MemoryModule(std::string_view image, const std::string& name);
  // The object (and its memory file) stays until the process ends: libraries it brought in
  // (Qt) keep threads and exit handlers that must not outlive their code.
  ~MemoryModule() = default;
  MemoryModule(const MemoryModule&) = delete;
  MemoryModule& operator=(const MemoryModule&) = delete;

  // Address of an exported symbol; throws Error when the object has none of that name.
  void* Symbol(const char* symbol) const;

 private:
  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace platform::module
