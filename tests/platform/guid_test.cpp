/*
 * Checks that platform::guid::NewGuid yields a 38-character braced string of uppercase hex in
 * 8-4-4-4-12 groups. The version digit must be 4 and the variant digit 8, 9, A or B, and 100 calls
 * must give 100 distinct values.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

bool IsUpperHex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }

TEST(Guid, BracedUpperCaseForm) {
  const std::string guid = platform::guid::NewGuid();
  ASSERT_EQ(guid.size(), 38u) << guid;
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  for (std::size_t i = 1; i < 37; ++i) {
    // Counting the opening brace as 0, positions 9, 14, 19 and 24 are the hyphens that follow the
    // first 8, 4, 4 and 4 hex digits.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(guid[i], '-') << guid;
    } else {
      EXPECT_TRUE(IsUpperHex(guid[i])) << guid << " at " << i;
    }
  }
}

TEST(Guid, VersionAndVariant) {
  for (int i = 0; i < 64; ++i) {
    const std::string guid = platform::guid::NewGuid();
    EXPECT_EQ(guid[15], '4') << guid;  // first digit of the third group
    const char variant = guid[20];     // first digit of the fourth group: 10xx
    EXPECT_TRUE(variant == '8' || variant == '9' || variant == 'A' || variant == 'B') << guid;
  }
}

TEST(Guid, CallsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(platform::guid::NewGuid());
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
