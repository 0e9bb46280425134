// Prepares the heap as the patch program does at its start, in a fresh process, and prints
// what became of it: "reserved=R huge=H kept=K" (bytes of a freed 8 MB block still held).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"

int main() {
  const platform::heap::Prepared prepared = platform::heap::PrepareForBatchRun(std::size_t{16} << 20);
  const std::size_t block = std::size_t{8} << 20;
  void* listing = std::malloc(block);
  if (listing == nullptr) return 1;
  std::memset(listing, 'x', block);
  std::free(listing);
  std::printf("reserved=%d huge=%zu kept=%zu\n", prepared.reserved ? 1 : 0, prepared.hugeBytes,
              static_cast<std::size_t>(mallinfo2().fordblks));
  return 0;
}
