// A run of many statements in miniature, in a fresh process: listings of a few MB built line
// by line and dropped, between many small blocks. Prints the minor page faults the work cost:
// "faults=N". With the argument "prepared" the heap is first prepared as the patch program's is.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"

namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "prepared") == 0) platform::heap::PrepareForBatchRun();
  const long before = MinorFaults();
  std::size_t total = 0;
  for (int statement = 0; statement < 60; ++statement) {
    std::vector<std::string> rows;
    std::string listing;
    for (int line = 0; line < 40000; ++line) {
      listing += "Statement " + std::to_string(statement) + " line " + std::to_string(line) + ": ok\n";
      if (line % 1000 == 0) rows.emplace_back(200, 'r');
    }
    total += listing.size() + rows.size();
  }
  std::printf("faults=%ld\n", MinorFaults() - before);
  return total > 0 ? 0 : 1;
}
