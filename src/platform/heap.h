#pragma once
// Heap settings for a run that builds large listings and logs: the memory a run frees is kept
// for its next step instead of going back to the kernel and being faulted in again page by page.
// A run of tens of thousands of statements would otherwise touch tens of thousands of fresh
// pages, each a fault that is dear on a virtual machine.

namespace platform::heap {

// Call once, early in main, before threads start. Never fails: without these settings the
// program runs as it would anyway.
void PrepareForBatchRun();

}  // namespace platform::heap
