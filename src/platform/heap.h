#pragma once
// Heap settings for a run that builds large listings and logs: the memory a run frees is kept
// for its next step instead of going back to the kernel, and the heap's first large step is
// backed by huge pages where the kernel offers them on request. On a virtual machine each 4 KB
// page touched for the first time costs a fault that is dear, and a run of tens of thousands
// of statements touches tens of thousands of them.

#include <cstddef>

namespace platform::heap {

struct Prepared {
  // The heap grew by `reserved` bytes ahead of need.
  bool reserved = false;
  // Bytes of that reserve advised for huge pages (0: not advised, e.g. brk unavailable).
  std::size_t hugeBytes = 0;
};

// Call once, early in main, before threads start. Never fails: without these settings the
// program runs as it would anyway.
Prepared PrepareForBatchRun(std::size_t reserve = std::size_t{64} << 20);

}  // namespace platform::heap
