#include "shared/uDebugLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace shared {
namespace {

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return {};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace {
std::string& RunFolder() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetDebugLogFolder(const std::string& folder) { RunFolder() = folder; }

std::string DefaultDebugLogPath() {
  if (const char* configured = std::getenv("TARVIX_DEBUG_LOG"); configured && *configured) return configured;
  const std::string& folder = RunFolder();
  if (folder.empty()) return {};
  return folder.ends_with('/') ? folder + "debug.log" : folder + "/debug.log";
}

bool WriteDebugLog(const std::string& text, const std::string& fileName, bool addTime) {
  try {
    const std::string path = fileName.empty() ? DefaultDebugLogPath() : fileName;
    if (path.empty()) return false;
    // The time follows the text directly, as readers of the trace file expect.
    const std::string line = text + (addTime ? TimeOfDay() : std::string()) + "\r\n";
    // A configured path may lie in a shared folder: a symbolic link planted there is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, line);
    // close() is where a full disk on a network file system may show up first.
    const bool closed = ::close(fd) == 0;
    return written && closed;
  } catch (...) {
    return false;
  }
}

}  // namespace shared
