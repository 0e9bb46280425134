#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/process.h"

namespace {

bool KernelGivesHugePagesOnRequest() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
}

}  // namespace

// In a fresh process, as at the patch program's start: this one's heap is already large and
// fragmented by the other tests.
TEST(Heap, PreparedHeapReservesAheadAndKeepsFreedBlocks) {
  const auto run = platform::process::Run(std::string(TVX_BIN_DIR) + "/tvx_heap_probe", {});
  ASSERT_EQ(run.exitCode, 0) << run.failure << run.output;
  int reserved = -1;
  std::size_t huge = 0, kept = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str(), "reserved=%d huge=%zu kept=%zu", &reserved, &huge, &kept), 3) << run.output;
  EXPECT_EQ(reserved, 1);
  if (KernelGivesHugePagesOnRequest()) {
    EXPECT_GE(huge, std::size_t{12} << 20);
  }
  // A listing of a few MB, built and dropped, leaves its memory in the heap for the next one
  // instead of being unmapped and faulted in again.
  EXPECT_GE(kept, std::size_t{8} << 20);
}
