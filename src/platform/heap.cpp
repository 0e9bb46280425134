#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform::heap {

namespace {

constexpr std::size_t kProbe = std::size_t{1} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Blocks up to this size come from the heap (and return to it) instead of a fresh mapping
// that faults in page by page every time: the listing of a large script is a few MB.
constexpr int kMmapThreshold = 32 << 20;
// Freed memory at the heap's top stays with the process up to this much.
constexpr int kTrimThreshold = 512 << 20;

}  // namespace

Prepared PrepareForBatchRun(std::size_t reserve) {
  Prepared prepared;
  if (reserve > (std::size_t{1} << 30)) reserve = std::size_t{1} << 30;
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_TOP_PAD, static_cast<int>(reserve));

  // A block larger than the free space at the heap's top makes the heap grow now, by the block
  // and the pad; freed, it leaves that reach untouched at the top.
  void* before = ::sbrk(0);
  const std::size_t size = ::mallinfo2().keepcost + kProbe;
  struct Block {
    void* p;
    ~Block() { std::free(p); }
  } probe{std::malloc(size)};
  void* after = ::sbrk(0);
  const auto low = reinterpret_cast<std::uintptr_t>(probe.p);
  if (low == 0 || before == reinterpret_cast<void*>(-1) || after == reinterpret_cast<void*>(-1)) {
    return prepared;
  }
  const auto top = reinterpret_cast<std::uintptr_t>(after);
  // Only when the block came from the brk heap that just grew (it may start in the free space
  // below the old break): otherwise the range between them may cover other mappings.
  const auto old = reinterpret_cast<std::uintptr_t>(before);
  if (top <= old || low >= top || low + size < old) {
    return prepared;
  }
  prepared.reserved = top - low >= reserve;
  const std::uintptr_t begin = (low + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = top & ~(kHugePage - 1);
  if (end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0) {
    prepared.hugeBytes = end - begin;
  }
  return prepared;
}

}  // namespace platform::heap
