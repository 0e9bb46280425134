#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/process.h"

namespace {

long FaultsOfARun(const std::vector<std::string>& args) {
  const auto run = platform::process::Run(std::string(TVX_BIN_DIR) + "/tvx_heap_probe", args);
  EXPECT_EQ(run.exitCode, 0) << run.failure << run.output;
  long faults = -1;
  EXPECT_EQ(std::sscanf(run.output.c_str(), "faults=%ld", &faults), 1) << run.output;
  return faults;
}

}  // namespace

// Listings built and dropped over and over reuse the memory the last one freed instead of
// faulting in fresh pages each time. Fresh processes, as at the patch program's start.
TEST(Heap, PreparedHeapFaultsFarLessInARunOfManyStatements) {
  const long plain = FaultsOfARun({});
  const long prepared = FaultsOfARun({"prepared"});
  ASSERT_GT(plain, 0);
  EXPECT_LT(prepared * 4, plain) << "prepared " << prepared << " faults, plain " << plain;
}
