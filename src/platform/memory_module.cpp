#include "platform/memory_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::module {

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void release() { fd_ = -1; }

 private:
  int fd_;
};

// The handle, or null with the loader's reason in why.
void* TryOpen(const std::string& path, std::string& why) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    why = reason != nullptr ? reason : "unknown reason";
  }
  return handle;
}

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// Kernels that seal memory files against running code by default (vm.memfd_noexec) want
// MFD_EXEC; older ones refuse it as unknown.
int MemoryFile(const std::string& name) {
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  return fd;
}

// Where a module goes when no memory file takes it: the user's runtime folder (private, rarely
// noexec), the program's own folder, then the temporary folder. Each at most once.
std::vector<std::string> FallbackFolders() {
  std::vector<std::string> folders;
  const auto add = [&](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || std::find(folders.begin(), folders.end(), folder) != folders.end()) return;
    folders.push_back(std::move(folder));
  };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) add(runtime);
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string program(self, static_cast<std::size_t>(length));
    add(program.substr(0, program.find_last_of('/')));
  }
  const char* tmp = std::getenv("TMPDIR");
  add(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  return folders;
}

}  // namespace

MemoryModule::MemoryModule(std::string_view image, const std::string& name) : name_(name) {
  if (image.empty()) throw Error("не вдалося завантажити модуль " + name + ": програма не містить такого модуля");
  std::string why;
  {
    Fd memory(MemoryFile(name));
    if (memory.get() < 0 || !WriteAll(memory.get(), image)) {
      why = std::strerror(errno);
    } else if ((handle_ = TryOpen("/proc/self/fd/" + std::to_string(memory.get()), why)) != nullptr) {
      // The loader knows the object by that path: were the descriptor's number given out
      // again, the next object opened the same way would be taken for this one.
      memory.release();
      return;
    }
  }

  // No memory file, or none that may hold code here (an old kernel, a sandbox): a private file,
  // removed as soon as it is open, in the first folder that takes it and lets code run from it
  // (a /tmp mounted noexec does not).
  std::string tried = "файл у пам'яті: " + why;
  for (const std::string& folder : FallbackFolders()) {
    std::string path = folder + "/." + name + ".XXXXXX";
    Fd file(::mkostemp(path.data(), O_CLOEXEC));
    if (file.get() < 0) {
      tried += "; " + folder + ": " + std::strerror(errno);
      continue;
    }
    struct Remove {
      const std::string& path;
      ~Remove() { ::unlink(path.c_str()); }
    } remove{path};
    if (!WriteAll(file.get(), image)) {
      tried += "; " + folder + ": " + std::strerror(errno);
      continue;
    }
    if ((handle_ = TryOpen(path, why)) != nullptr) return;
    tried += "; " + folder + ": " + why;
  }
  throw Error("не вдалося завантажити модуль " + name + " (спроби — " + tried + ")");
}

void* MemoryModule::Symbol(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) throw Error("модуль " + name_ + " не має символу " + symbol);
  return address;
}

}  // namespace platform::module
