/*
 * Tests how TcVersionFileContainer sorts a version directory's script files into groups, and how
 * its iterator hands the groups out in priority order. PriorityTable is a fixed IPriorityChecker
 * that maps group names to priorities. Walk follows First and Next as the caller does and renders
 * each group with its file names. Files are registered with AddFile as backslash paths relative to
 * the name set by SetName, and a file with no folder joins the group named after the container.
 */
#include "tarvix/cVersionFileContainer.h"

#include <gtest/gtest.h>

#include <map>

#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"

namespace tarvix {
namespace {

class PriorityTable : public IPriorityChecker {
 public:
  explicit PriorityTable(std::map<std::string, int> p) : priorities(std::move(p)) {}
  std::map<std::string, int> priorities;
  // at throws for a group that is not in the table, so every group a test registers must be
  // listed.
  int GetPriority(const std::string& groupDir) override { return priorities.at(groupDir); }
  // Fixed answers to the other checker queries; only the priorities vary between tests.
  int GetVersionDirLevel() override { return 1; }
  bool IsServiceScript(const std::string&) override { return false; }
  std::string GetCurrentVersion() override { return "1.0.0.0"; }
};

// Walks the iterator as the algorithm does: "GROUP[A,B] GROUP2[C]".
std::string Walk(TcVersionFileContainer& c) {
  std::string out, group, key;
  const TFileList* files = nullptr;
  // First returns the key of the lowest-priority group and fills its name and file list. An empty
  // key also ends the walk.
  key = c.GetIterator().First(group, files);
  while (!key.empty()) {
    out += (out.empty() ? "" : " ") + group + "[";
    for (std::size_t i = 0; i < files->size(); ++i) out += (i ? "," : "") + (*files)[i].first;
    out += "]";
    std::string next;
    // Next answers false after the last group and leaves its outputs unchanged, so the loop stops
    // rather than render that group twice.
    if (!c.GetIterator().Next(key, group, files, next)) break;
    key = next;
  }
  return out;
}

TEST(TcVersionFileContainer, GroupsRunByPriorityFilesByName) {
  PriorityTable checker({{"A", 10}, {"B", 2}, {"C", 5}, {"UPD2.0.1.4", 7}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD2.0.1.4");
  c.AddFile("A\\010_C.SQL", 0);
  c.AddFile("A\\001_A.SQL", 1);
  c.AddFile("B\\9_Y.SQL", 2);
  c.AddFile("B\\10_X.SQL", 3);
  c.AddFile("C\\X.SQL", 4);
  c.AddFile("002_B.SQL", 5);
  c.AddFile("A\\002_B.SQL", 6);
  EXPECT_EQ(Walk(c), "B[10_X.SQL,9_Y.SQL] C[X.SQL] UPD2.0.1.4[002_B.SQL] A[001_A.SQL,002_B.SQL,010_C.SQL]");
}

TEST(TcVersionFileContainer, PriorityKeysArePaddedToSevenDigits) {
  PriorityTable checker({{"A", 5}, {"B", 120}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD1.0");
  c.AddFile("B\\1.SQL", 0);
  c.AddFile("A\\1.SQL", 1);
  std::string group, next;
  const TFileList* files = nullptr;
  // Keys are the priorities padded with zeros to seven digits, so 5 becomes 0000005 and 120
  // becomes 0000120, and text order matches numeric order for these values.
  EXPECT_EQ(c.GetIterator().First(group, files), "0000005");
  EXPECT_TRUE(c.GetIterator().Next("0000005", group, files, next));
  EXPECT_EQ(next, "0000120");
  EXPECT_EQ(group, "B");
  // The last group: Next answers false and leaves the outputs as they were.
  EXPECT_FALSE(c.GetIterator().Next("0000120", group, files, next));
  EXPECT_EQ(next, "0000120");
  // A key that belongs to no group fails an assertion rather than moving to the nearest group.
  EXPECT_THROW(c.GetIterator().Next("0000099", group, files, next), shared::EAssertionFailed);
}

TEST(TcVersionFileContainer, EqualPrioritiesAllRunInRegistrationOrder) {
  PriorityTable checker({{"UPD1.0", 3}, {"EXTRA", 3}, {"LATE", 1}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD1.0");
  c.AddFile("001_A.SQL", 0);
  c.AddFile("EXTRA\\001_B.SQL", 1);
  c.AddFile("LATE\\001_C.SQL", 2);
  // UPD1.0 and EXTRA share priority 3 and keep the order in which they were first registered,
  // while LATE at priority 1 runs before both.
  EXPECT_EQ(Walk(c), "LATE[001_C.SQL] UPD1.0[001_A.SQL] EXTRA[001_B.SQL]");
}

TEST(TcVersionFileContainer, NegativePrioritiesComeFirst) {
  PriorityTable checker({{"A", 1}, {"B", -5}, {"C", -7}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD1.0");
  c.AddFile("A\\1.SQL", 0);
  c.AddFile("B\\1.SQL", 1);
  c.AddFile("C\\1.SQL", 2);
  // Negative priorities sort before positive ones, giving the order -7, -5, 1.
  EXPECT_EQ(Walk(c), "C[1.SQL] B[1.SQL] A[1.SQL]");
}

TEST(TcVersionFileContainer, SameNameTwiceInOneGroupIsRejected) {
  PriorityTable checker({{"A", 1}, {"B", 2}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD1.0");
  c.AddFile("A\\001_X.SQL", 0);
  c.AddFile("B\\001_X.SQL", 1);  // other group: fine
  try {
    // The duplicate check ignores case, so 001_x.sql clashes with 001_X.SQL in group A. The
    // message quotes the new path as given, prefixed with the container name.
    c.AddFile("A\\001_x.sql", 2);
    FAIL() << "duplicate accepted";
  } catch (const shared::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "у патчі є два файли з однаковою назвою!\r\n\"UPD1.0\\A\\001_x.sql\"\r\n");
  }
}

TEST(TcVersionFileContainer, BadInput) {
  PriorityTable checker({{"A", 1}});
  TcVersionFileContainer c(&checker);
  c.SetName("UPD1.0");
  std::string group;
  const TFileList* files = nullptr;
  EXPECT_THROW(c.GetIterator().First(group, files), shared::EAssertionFailed);  // no groups yet
  // An empty path, a folder with no file name, and a file name with an empty folder are all
  // rejected.
  for (const char* rest : {"", "A\\", "\\X.SQL"}) EXPECT_THROW(c.AddFile(rest, 0), shared::EAssertionFailed) << rest;
}

TEST(TcVersionFileContainer, WithoutCheckerEveryGroupHasPriorityZero) {
  TcVersionFileContainer c(nullptr);
  c.SetName("UPD1.0");
  c.AddFile("B\\1.SQL", 0);
  c.AddFile("A\\1.SQL", 1);
  // With no checker every group gets priority 0, so groups keep their registration order: B before
  // A.
  EXPECT_EQ(Walk(c), "B[1.SQL] A[1.SQL]");
  // GetIterator returns the same iterator object on every call.
  EXPECT_EQ(&c.GetIterator(), &c.GetIterator());
}

}  // namespace
}  // namespace tarvix
