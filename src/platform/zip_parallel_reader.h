#pragma once
// Reads the entries of an unencrypted ZIP archive file on several threads at once: libzip
// inflates one entry at a time, on the calling thread.
//
// The central directory is read by this code itself (ZIP64 included), for the offsets of the
// entries' data; each worker reads what it inflates with pread, so nothing of the archive is
// shared but the descriptor. An entry up to kWholeEntryBytes is inflated in one go (libdeflate);
// a larger one is streamed (zlib) in pieces of a few hundred kilobytes, so memory stays bounded
// whatever the size of the files: about twice kWholeEntryBytes per worker at most.
// Every entry's CRC and size are checked. Progress and cancel are called on the calling thread
// only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/zip_archive.h"

namespace platform::zip::detail {

constexpr std::uint64_t kWholeEntryBytes = 32u << 20;

struct DirectoryRecord {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

// The central directory of the archive on fd, in its order; nullopt when the archive has a
// layout this reader does not take (data before the archive, several disks, a damaged
// directory): the caller reads it through libzip then.
std::optional<std::vector<DirectoryRecord>> ReadDirectory(int fd);

using OutputFile = FileTarget;

// Opens the file of target for writing (throws Error naming the path and the system's reason)
// and, once size bytes are written, cuts it there, gives it owner and mode and flushes it when
// asked (throws likewise; the file stays open, for the caller to close).
int CreateTarget(const OutputFile& target);
void FinishTarget(const OutputFile& target, int fd, std::uint64_t size);

struct ParallelJob {
  int fd = -1;  // the archive, opened for reading
  std::string describe;  // "archive '...'", for messages
  std::string path;      // the archive's file
  const std::vector<Entry>* entries = nullptr;
  const std::vector<DirectoryRecord>* records = nullptr;
  const ProgressCallback* progress = nullptr;
  const CancelCallback* cancel = nullptr;
  unsigned threads = 0;  // 0: one per core
};

// Inflates the entries with these indexes and checks them; answers the indexes of the damaged
// ones, in archive order.
std::vector<int> TestParallel(const ParallelJob& job, const std::vector<int>& indexes);

// Writes each file to its path. The first failure stops every worker; the file it was writing
// is removed and the failure thrown (Error naming the path and the system's reason, or the
// entry and the damage); files finished before stay.
void ExtractParallel(const ParallelJob& job, const std::vector<OutputFile>& files);

}  // namespace platform::zip::detail
