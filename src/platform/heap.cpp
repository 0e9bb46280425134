#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace platform::heap {

namespace {

// Blocks up to this size come from the heap (and return to it) instead of a fresh mapping
// that faults in page by page every time: the listing of a large script is a few MB.
constexpr int kMmapThreshold = 32 << 20;
// Freed memory at the heap's top stays with the process up to this much.
constexpr int kTrimThreshold = 512 << 20;
// Each time the heap grows it grows by this much more, so that growth is rare.
constexpr int kTopPad = 64 << 20;
// The size of a large page on x86-64 and arm64 with 4 kB pages.
constexpr std::uintptr_t kLargePage = 2 << 20;

}  // namespace

void PrepareForBatchRun() {
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_TOP_PAD, kTopPad);
}

void PreferLargePages(void* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform::heap
