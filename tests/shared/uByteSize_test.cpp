/*
 * Checks FormatByteSize output against a table of byte counts, naming the byte count on each
 * mismatch.
 */
#include "shared/uByteSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(FormatByteSize, Cases) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // The rows expect a comma decimal, a count just under 1 МБ rounding up to 1,0 МБ, and ТБ as the
  // largest unit.
  const Case cases[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1,0 КБ"},
      {1536, "1,5 КБ"},
      {81ull * 1024 * 1024 + 100, "81 МБ"},
      {1024ull * 1024 * 1024 * 3 / 2, "1,5 ГБ"},
      {1024ull * 1024 - 1, "1,0 МБ"},
      {5ull * 1024 * 1024 * 1024 * 1024 * 1024, "5120 ТБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(shared::FormatByteSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
