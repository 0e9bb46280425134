/*
 * Makes a version 4 GUID as text: 16 random bytes from getrandom, or /dev/urandom when that fails,
 * get their version and variant bits set and are written as upper-case hex in braces.
 */
#include "platform/guid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace platform::guid {

namespace {

bool FillFromGetrandom(std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Flags 0 reads the default random source; short reads are continued until the buffer is full.
    const ssize_t n = ::getrandom(buffer + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FillFromUrandom(std::uint8_t* buffer, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop, and the short count then answers false.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

std::string NewGuid() {
  std::uint8_t bytes[16];
  if (!FillFromGetrandom(bytes, sizeof bytes) && !FillFromUrandom(bytes, sizeof bytes)) {
    throw std::runtime_error("no source of random numbers for a GUID");
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give 8-4-4-4-12 hex digits; with the braces, 32 + 4 + 2 =
    // 38 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace platform::guid
