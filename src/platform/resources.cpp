/*
 * Reads and writes named payloads appended after a program's own bytes. ReadLayout parses the
 * fixed footer at the end of the file (original size, directory size, magic) and the directory
 * just before it, checking that every item lies between the original end and the directory.
 * ReadPayloads and LoadOwn then fetch item ranges with ReadRange. Stamp copies a base program up
 * to its original size, appends new payloads, a fresh directory and a footer, and writes the whole
 * image through WriteProgram.
 */
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/filesystem.h"

namespace platform::resources {
namespace {

constexpr char kMagic[8] = {'T', 'V', 'X', 'P', 'A', 'Y', '0', '1'};
// Two 8-byte numbers plus the 8 magic bytes: 24 bytes in all.
constexpr std::size_t kFooterSize = 8 + 8 + sizeof(kMagic);

// Little-endian: 0x0102 is written as 02 01 00 00 00 00 00 00, and GetU64 reads it back from the
// high byte down.
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetU64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Only ASCII A to Z are folded; every other byte, UTF-8 sequences included, stays as it is.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

struct Layout {
  std::uint64_t originalSize = 0;  // size of the program without payloads
  struct Item {
    std::string name;
    std::uint64_t offset, size;
  };
  std::vector<Item> items;
};

// Reads the footer and directory; a file without our magic has no payloads.
Layout ReadLayout(std::ifstream& in, std::uint64_t fileSize, const std::string& path) {
  Layout layout;
  // A file without payloads reports its whole size as its original size, so Stamp copies all of
  // it.
  layout.originalSize = fileSize;
  if (fileSize < kFooterSize) return layout;
  char footer[kFooterSize];
  in.seekg(static_cast<std::streamoff>(fileSize - kFooterSize));
  if (!in.read(footer, kFooterSize)) throw Error("cannot read " + path);
  // The magic sits in the last 8 footer bytes, after the two numbers.
  if (std::memcmp(footer + 16, kMagic, sizeof(kMagic)) != 0) return layout;
  const std::uint64_t original = GetU64(footer);
  const std::uint64_t dirSize = GetU64(footer + 8);
  // The directory must fit between the original end and the footer. For example, a 1000-byte file
  // with original 900 allows at most 76 directory bytes.
  if (original > fileSize || dirSize > fileSize - kFooterSize - original)
    throw Error("damaged payload directory in " + path);
  std::string dir(dirSize, '\0');
  in.seekg(static_cast<std::streamoff>(fileSize - kFooterSize - dirSize));
  if (!in.read(dir.data(), static_cast<std::streamsize>(dirSize))) throw Error("cannot read " + path);

  // Directory rows: name length (8), name, offset (8), size (8).
  std::size_t pos = 0;
  const std::uint64_t payloadEnd = fileSize - kFooterSize - dirSize;
  while (pos < dir.size()) {
    if (dir.size() - pos < 8) throw Error("damaged payload directory in " + path);
    const std::uint64_t nameLen = GetU64(dir.data() + pos);
    pos += 8;
    // A row needs its name plus the offset and size fields, 16 more bytes.
    if (dir.size() - pos < nameLen + 16) throw Error("damaged payload directory in " + path);
    Layout::Item item{dir.substr(pos, nameLen), 0, 0};
    pos += nameLen;
    item.offset = GetU64(dir.data() + pos);
    item.size = GetU64(dir.data() + pos + 8);
    pos += 16;
    // Each payload must start at or after the original end and finish before the directory.
    if (item.offset < original || item.offset > payloadEnd || item.size > payloadEnd - item.offset)
      throw Error("damaged payload directory in " + path);
    layout.items.push_back(std::move(item));
  }
  layout.originalSize = original;
  return layout;
}

std::ifstream OpenForRead(const std::string& path, std::uint64_t& size) {
  std::error_code ec;
  size = std::filesystem::file_size(path, ec);
  if (ec) throw Error("cannot open " + path + ": " + ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open " + path);
  return in;
}

std::string ReadRange(std::ifstream& in, std::uint64_t offset, std::uint64_t size, const std::string& path) {
  std::string data(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (size && !in.read(data.data(), static_cast<std::streamsize>(size))) throw Error("cannot read " + path);
  return data;
}

}  // namespace

std::map<std::string, std::string> ReadPayloads(const std::string& programPath) {
  std::uint64_t size = 0;
  auto in = OpenForRead(programPath, size);
  std::map<std::string, std::string> result;
  for (const auto& item : ReadLayout(in, size, programPath).items)
    result[Lower(item.name)] = ReadRange(in, item.offset, item.size, programPath);
  return result;
}

std::optional<std::string> LoadOwn(const std::string& name) {
  // /proc/self/exe stays readable even if the file was replaced after start.
  const std::string self = "/proc/self/exe";
  std::uint64_t size = 0;
  auto in = OpenForRead(self, size);
  for (const auto& item : ReadLayout(in, size, self).items)
    if (Lower(item.name) == Lower(name)) return ReadRange(in, item.offset, item.size, self);
  return std::nullopt;
}

namespace {

// The file system layer writes through a temporary file, so a failure never leaves a
// half-written file that looks like a result.
void WriteAtomically(const std::string& target, const std::string& data, bool executable) {
  // Turns the file layer's error into this module's Error, keeping its message.
  try {
    platform::fs::WriteFile(target, data, executable);
  } catch (const platform::fs::Error& e) {
    throw Error(e.what());
  }
}

}  // namespace

void SaveOwnToFile(const std::string& name, const std::string& file) {
  auto data = LoadOwn(name);
  if (!data) throw Error("the program carries no resource " + name);
  WriteAtomically(file, *data, false);
}

namespace {

// A patch program is a secret: it is created 0700 whatever the umask, flushed to disk, and
// only then renamed into place, so that a crash leaves the old file or the whole new one.
void WriteProgram(const std::string& target, const std::string& image) {
  // Only a missing target or a regular file may be written; any other kind is refused before
  // anything is created.
  switch (platform::fs::KindOfTarget(target)) {
    case platform::fs::TargetKind::Missing:
    case platform::fs::TargetKind::RegularFile:
      break;
    default:
      throw Error("will not replace what is not a regular file: " + target);
  }
  try {
    // 0700 whatever the umask: the program carries the update's secrets.
    platform::fs::ReplaceFile(target, 0700, [&](int fd) {
      if (::fchmod(fd, 0700) != 0) throw platform::fs::Error("cannot set the mode of", target, errno);
      // write may take fewer bytes than asked, so the loop goes on from done until the whole image
      // is out; EINTR retries.
      for (std::size_t done = 0; done < image.size();) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw platform::fs::Error("cannot write", target, errno);
        done += static_cast<std::size_t>(n);
      }
    });
  } catch (const platform::fs::Error& e) {
    throw Error(e.what());
  }
}

}  // namespace

void Stamp(const std::string& baseProgram, const std::map<std::string, std::string>& payloads,
           const std::string& target) {
  std::uint64_t size = 0;
  auto in = OpenForRead(baseProgram, size);
  // Reading the base's layout first drops payloads it already carries: only its first originalSize
  // bytes are copied.
  const Layout base = ReadLayout(in, size, baseProgram);
  std::string image = ReadRange(in, 0, base.originalSize, baseProgram);

  std::string dir;
  // The map yields names in sorted order, and offsets are absolute in the new file. For example,
  // with a 1000-byte base, a 10-byte "a" gets offset 1000 and the next payload 1010.
  for (const auto& [name, data] : payloads) {
    const std::uint64_t offset = image.size();
    image += data;
    PutU64(dir, name.size());
    dir += name;
    PutU64(dir, offset);
    PutU64(dir, data.size());
  }
  image += dir;
  // The footer records the base's original size, so stamping this output again strips these
  // payloads as well.
  PutU64(image, base.originalSize);
  PutU64(image, dir.size());
  image.append(kMagic, sizeof(kMagic));

  WriteProgram(target, image);
}

}  // namespace platform::resources
