#pragma once
// Writes an unencrypted ZIP archive itself, deflating on several threads at once: libzip
// compresses one entry at a time and cannot take data that is already compressed.
//
// Files are read in chunks on the calling thread; each chunk is deflated by a worker on its
// own (libdeflate) and ends on a byte boundary, like a sync flush, so the chunks of one file
// join into one deflate stream, as pigz does.
// Chunks are written in order on the calling thread, which also calls progress and cancel.
// At most about two chunks per worker are in flight, so memory stays bounded whatever the size of
// the files; only the central directory grows with the number of entries.
// Local headers carry CRC and sizes, patched in place after the data (the output is a
// regular file); ZIP64 records appear where sizes, offsets or the entry count need them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/zip_archive.h"

namespace platform::zip::detail {

constexpr std::size_t kChunkBytes = 4u << 20;

struct PlainEntry {
  enum class Kind { File, Memory, Directory };
  Kind kind = Kind::File;
  std::string name;                    // normalised, "/" separators, directories end with "/"
  std::string sourcePath;              // Kind::File
  std::uint64_t zerosFrom = UINT64_MAX;  // Kind::File: bytes from here on are stored as zeros
  const std::string* bytes = nullptr;  // Kind::Memory; owned by the caller
  int level = 6;                       // 1..9
};

// Writes entries to fd (a new, empty regular file) in order. Throws Error on a read or write
// failure, Cancelled when cancel asks to stop; the caller removes the file then.
// threads = 0: one per core.
// path: the archive's name, for messages.
void WriteParallel(int fd, const std::string& path, const std::vector<PlainEntry>& entries,
                   const ProgressCallback& progress, const CancelCallback& cancel, unsigned threads);

}  // namespace platform::zip::detail
