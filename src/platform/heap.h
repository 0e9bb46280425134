#pragma once
// Heap settings for a run that builds large listings and logs: the memory a run frees is kept
// for its next step instead of going back to the kernel and being faulted in again page by page.
// A run of tens of thousands of statements would otherwise touch tens of thousands of fresh
// pages, each a fault that is dear on a virtual machine.

#include <cstddef>

namespace platform::heap {

// Call once, early in main, before threads start. Never fails: without these settings the
// program runs as it would anyway.
void PrepareForBatchRun();

// Memory not touched yet that is about to be filled in one go (an inflated script of many MB):
// asks the kernel for it in large pages, so that it faults in a few times instead of once per
// 4 kB page. Never fails: where large pages are off, nothing changes.
void PreferLargePages(void* data, std::size_t size);

}  // namespace platform::heap
