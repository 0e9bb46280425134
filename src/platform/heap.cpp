#include "platform/heap.h"

#include <malloc.h>

namespace platform::heap {

namespace {

// Blocks up to this size come from the heap (and return to it) instead of a fresh mapping
// that faults in page by page every time: the listing of a large script is a few MB.
constexpr int kMmapThreshold = 32 << 20;
// Freed memory at the heap's top stays with the process up to this much.
constexpr int kTrimThreshold = 512 << 20;
// Each time the heap grows it grows by this much more, so that growth is rare.
constexpr int kTopPad = 64 << 20;

}  // namespace

void PrepareForBatchRun() {
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace platform::heap
