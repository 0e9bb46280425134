/*
 * Tests the archive parser and its version helpers. CompareVersions, VersionOfDirectory,
 * CheckedVersionOfDirectory and DeriveArchivePassword are free functions checked against tables.
 * TcParseArchiv walks a zip archive's entries, drops excluded names, and groups files into a
 * TVersionDirList by version directory and by priority group, with the priorities supplied by an
 * IPriorityChecker. ParseArchivTest builds a fresh archive for each case with Build, parses it
 * with FakeChecker supplying the priorities, and flattens the result with Describe so that one
 * string comparison checks the whole layout. The failure tests seed the result with a stale entry
 * to show that a throwing Parse leaves the list empty.
 */
#include "tarvix/cParseArchiv.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/zip_archive.h"
#include "shared/uAssert.h"
#include "support/temp_dir.h"

namespace tarvix {
namespace {

// Components compare as numbers, only up to the shorter version's count, and an inner component
// that is not a number counts as 0. For example, "1.2" against "1.10" compares 2 with 10 and gives
// a negative result.
TEST(CompareVersions, Table) {
  static const struct {
    const char* name;
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"equal", "2.0.1.4", "2.0.1.4", 0},
      {"extra component ignored", "2.0.1.4", "2.0.1.4.1", 0},
      {"extra component ignored reversed", "1.1.0.9.1", "1.1.0.9", 0},
      {"numeric not textual", "1.2", "1.10", -1},
      {"major wins", "3.0", "2.9.9.9", 1},
      {"last component decides", "1.0.9.3", "1.0.9.5", -1},
      {"junk inner component counts as zero", "1.x.3", "1.0.3", 0},
      {"single components", "10", "9", 1},
      {"zero version", "0.0.0.0", "1.0.0.0", -1},
  };
  for (const auto& c : cases) {
    const int r = CompareVersions(c.a, c.b);
    // Only the sign of CompareVersions is checked, so the result is folded to -1, 0 or 1 before
    // comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
  }
}

// The last compared component is converted strictly: "x" throws EConvertError, and an empty
// version has an empty last component, so it throws too.
TEST(CompareVersions, LastComponentMustBeANumber) {
  EXPECT_THROW(CompareVersions("1.0.x", "1.0.1"), shared::EConvertError);
  EXPECT_THROW(CompareVersions("1", ""), shared::EConvertError);
  // A junk component before the last one is read as 0 and does not throw.
  EXPECT_NO_THROW(CompareVersions("x.1", "0.1"));
}

// The version starts at the run of digits directly before the first dot. "A1B22.3" gives "22.3"
// because the B breaks the run after the 1, and "UPD.2.0" has no digit there, so the result begins
// with the dot. A name with no dot is refused.
TEST(VersionOfDirectory, Table) {
  static const struct {
    const char* dir;
    const char* version;
  } cases[] = {
      {"UPD2.0.1.4", "2.0.1.4"}, {"R10.2", "10.2"},
      {"2.0.1.4", "2.0.1.4"},    {"UPD.2.0", ".2.0"},  // no digit before the first dot: the version begins with the dot
      {"A1B22.3", "22.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionOfDirectory(c.dir), c.version) << c.dir;
  EXPECT_THROW(VersionOfDirectory("UPDATE"), shared::EAssertionFailed);
}

// The characters at odd positions (1st, 3rd, ...) build a prefix of length 2*ceil(n/2): first
// shifted up by k in reverse order, then shifted down by k in forward order, and the password
// follows unchanged. For "ABC" those characters are A and C.
TEST(DeriveArchivePassword, WrapsOddPositionCharactersAroundThePrefix) {
  const int k = ArchiveKeyOffset();
  const std::string pw = "ABC";
  // 'A' then 'C' wrap the prefix: (C+k)(A+k)(A-k)(C-k) followed by the password itself.
  std::string expected;
  expected += static_cast<char>('C' + k);
  expected += static_cast<char>('A' + k);
  expected += static_cast<char>('A' - k);
  expected += static_cast<char>('C' - k);
  expected += pw;
  EXPECT_EQ(DeriveArchivePassword(pw), expected);

  // For example, n = 5 has (5+1)/2 = 3 odd positions, so the prefix has 6 characters and the total
  // is 11.
  for (std::size_t n : {1u, 2u, 5u, 30u}) {
    const std::string p(n, 'Q');
    EXPECT_EQ(DeriveArchivePassword(p).size(), 2 * ((n + 1) / 2) + n) << n;
  }
  EXPECT_EQ(DeriveArchivePassword(""), "");
}

// The shift works modulo 256, so 0xFE + k wraps past 0xFF. A character equal to k would shift down
// to a zero byte, and that case is refused with EAssertionFailed.
TEST(DeriveArchivePassword, WrapsAroundTheByteRange) {
  const int k = ArchiveKeyOffset();
  const std::string pw(1, static_cast<char>(0xFE));
  const std::string derived = DeriveArchivePassword(pw);
  ASSERT_EQ(derived.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(derived[0]), (0xFE + k) % 256);
  EXPECT_EQ(static_cast<unsigned char>(derived[1]), (0xFE - k) % 256);
  // A character whose shifted code would be a zero byte cannot form a password.
  EXPECT_THROW(DeriveArchivePassword(std::string(1, static_cast<char>(k))), shared::EAssertionFailed);
}

// Priorities are keyed by the upper-case group path, and an unlisted group throws, which is how
// the "group not in the settings" case fails. IsServiceScript matches one file name regardless of
// case, and current is the installed version that the parser compares directory versions against.
class FakeChecker : public IPriorityChecker {
 public:
  std::map<std::string, int> priorities;  // group dir (upper case) -> priority
  std::string current = "2.0.1.4";
  int GetPriority(const std::string& groupDir) override {
    auto it = priorities.find(UpperText(groupDir));
    if (it == priorities.end()) throw shared::EAssertionFailed("not listed: " + groupDir);
    return it->second;
  }
  int GetVersionDirLevel() override { return 1; }
  bool IsServiceScript(const std::string& fileName) override { return UpperText(fileName) == "930_OBJ_RECOMPILE.SQL"; }
  std::string GetCurrentVersion() override { return current; }
};

class ParseArchivTest : public ::testing::Test {
 protected:
  // Builds an archive with the given entry names (in this order) and opens it.
  void Build(const std::vector<std::string>& names) {
    const std::string path = dir_.str() + "/p.zip";
    {
      platform::zip::Writer w(path);
      for (const auto& n : names) {
        if (!n.empty() && (n.back() == '/' || n.back() == '\\'))
          w.AddDirectory(n);
        else
          w.AddMemory(n, "select 1;");
      }
      w.Commit();
    }
    zip_.OpenFile(path);
  }

  // "DIR: group(files) group(files)" summary of a parse result, in run order.
  static std::string Describe(TVersionDirList& list) {
    // The iterator's First returns the first group's key and fills group and files, where an empty
    // key means the container has no groups. Next returns false at the end and otherwise yields
    // the following key. Files are printed by their stored key, which the parser upper-cases.
    std::string out;
    for (auto& [name, container] : list) {
      out += name + ":";
      auto& it = container->GetIterator();
      std::string group;
      const TFileList* files = nullptr;
      std::string key = it.First(group, files);
      while (!key.empty()) {
        out += " " + group + "(";
        for (const auto& f : *files) out += f.first + ",";
        out += ")";
        std::string nextKey;
        if (!it.Next(key, group, files, nextKey)) break;
        key = nextKey;
      }
      out += "\n";
    }
    return out;
  }

  testsupport::TempDir dir_;
  platform::zip::Reader zip_;
  FakeChecker checker_;
};

TEST_F(ParseArchivTest, NewerDirectoriesInArchiveOrderWithGroupsByPriority) {
  checker_.priorities = {{"UPD2.1.0.0", 10}, {"UPD2.0.9.0", 10}, {"PCK", 5}, {"PCK\\BODY", 7}};
  Build({"Init.ini", "UPD2.0.1.3/001_older.sql", "UPD2.0.1.4/001_old.sql", "upd2.0.9.0/002_b.sql",
         "UPD2.0.9.0/PCK/010_c.pck", "UPD2.0.9.0/PCK/001_d.pck", "UPD2.0.9.0/pck/body/001_e.pck", "UPD2.0.9.0/",
         "UPD2.1.0.0/001_a.sql"});
  TcParseArchiv parser(&zip_, &checker_);
  // The excluded name is given in mixed case, unlike the archive's "Init.ini", so exclusion
  // matches regardless of case.
  parser.Exclude("init.INI");
  TVersionDirList result;
  parser.Parse(result);
  EXPECT_EQ(Describe(result),
            "UPD2.0.9.0: PCK(001_D.PCK,010_C.PCK,) PCK\\BODY(001_E.PCK,) UPD2.0.9.0(002_B.SQL,)\n"
            "UPD2.1.0.0: UPD2.1.0.0(001_A.SQL,)\n");
}

// The strict form needs exactly four unsigned decimal numbers, each within a signed 32-bit int
// (2147483647 passes, 2147483648 fails). It allows no signs, no empty components and no trailing
// blanks. Every refusal message quotes the directory name, except for "UPDATE", which is not
// checked for it.
TEST(CheckedVersionOfDirectory, FourNumbersThatCompareAsWritten) {
  static const struct {
    const char* dir;
    const char* version;  // null: refused
  } cases[] = {
      {"UPD2.0.1.4", "2.0.1.4"},
      {"UPD0.0.0.0", "0.0.0.0"},
      {"UPD2147483647.0.0.1", "2147483647.0.0.1"},
      {"UPD1.1.X.0", nullptr},
      {"UPD99999999999.0.0.0", nullptr},
      {"UPD2147483648.0.0.0", nullptr},
      {"UPD1.0.9.-1", nullptr},
      {"UPD1.0.9.+1", nullptr},
      {"UPD1.0.9", nullptr},
      {"UPD2.0.1.4.1", nullptr},
      {"UPD1..0.0", nullptr},
      {"UPD1.0.0.", nullptr},
      {"UPD.1.0.0", nullptr},
      {"UPD1.0.0.1 ", nullptr},
      {"UPDATE", nullptr},
  };
  for (const auto& c : cases) {
    if (c.version != nullptr) {
      EXPECT_EQ(CheckedVersionOfDirectory(c.dir), c.version) << c.dir;
    } else {
      try {
        CheckedVersionOfDirectory(c.dir);
        ADD_FAILURE() << c.dir << ": accepted";
      } catch (const shared::EAssertionFailed& e) {
        if (std::string(c.dir) != "UPDATE") {
          EXPECT_NE(std::string(e.what()).find(c.dir), std::string::npos) << e.what();
        }
      }
    }
  }
}

// A directory entry with no files inside produces no version directory, so only the excluded file
// remains and the result is empty.
TEST_F(ParseArchivTest, ArchiveWithOnlyTheSettingsFileGivesNothing) {
  Build({"Init.ini", "UPD2.0.9.0/"});
  TcParseArchiv parser(&zip_, &checker_);
  parser.Exclude("INIT.INI");
  TVersionDirList result;
  parser.Parse(result);
  EXPECT_TRUE(result.empty());
}

// The service script is left out of the run and reported once, by its upper-case path with a
// backslash separator.
TEST_F(ParseArchivTest, ServiceScriptNamesAreSkippedWithAWarning) {
  checker_.priorities = {{"UPD2.0.9.0", 1}};
  Build({"Init.ini", "UPD2.0.9.0/930_obj_recompile.sql", "UPD2.0.9.0/001_a.sql"});
  TcParseArchiv parser(&zip_, &checker_);
  parser.Exclude("INIT.INI");
  TVersionDirList result;
  parser.Parse(result);
  EXPECT_EQ(Describe(result), "UPD2.0.9.0: UPD2.0.9.0(001_A.SQL,)\n");
  ASSERT_EQ(parser.Warnings().size(), 1u);
  EXPECT_NE(parser.Warnings()[0].find("UPD2.0.9.0\\930_OBJ_RECOMPILE.SQL"), std::string::npos);
}

// Each case rebuilds the archive after closing the previous one. The STALE entry placed in the
// result beforehand must be gone after the throw, which shows that Parse empties its output on any
// failure.
TEST_F(ParseArchivTest, FailuresLeaveNoPartialResult) {
  static const struct {
    const char* name;
    std::vector<std::string> entries;
  } cases[] = {
      {"second ini at the root", {"Init.ini", "UPD2.0.9.0/001_a.sql", "Other.ini"}},
      {"plain file at the root", {"Init.ini", "readme.txt"}},
      {"directory without a version", {"Init.ini", "SCRIPTS/001_a.sql"}},
      {"group not in the settings", {"Init.ini", "UPD2.0.9.0/UNKNOWN/001_a.sql"}},
      {"same file twice in a group", {"Init.ini", "UPD2.0.9.0/001_a.sql", "UPD2.0.9.0/001_A.SQL"}},
      {"last version component not a number", {"Init.ini", "UPD2.0.9.x/001_a.sql"}},
  };
  for (const auto& c : cases) {
    checker_.priorities = {{"UPD2.0.9.0", 1}};
    zip_.Close();
    Build(c.entries);
    TcParseArchiv parser(&zip_, &checker_);
    parser.Exclude("INIT.INI");
    TVersionDirList result;
    result.emplace_back("STALE", std::make_unique<TcVersionFileContainer>(&checker_));
    EXPECT_ANY_THROW(parser.Parse(result)) << c.name;
    EXPECT_TRUE(result.empty()) << c.name;
  }
}

TEST_F(ParseArchivTest, PackageRulesRefuseWithTheirReason) {
  static const struct {
    const char* name;
    std::vector<std::string> entries;
    const char* message;
  } cases[] = {
      // Names are checked also in directories older than the installed version, which never run.
      {"letter inside an old version",
       {"Init.ini", "UPD1.X.0.0/001_a.sql", "UPD2.0.9.0/001_a.sql"},
       "\"UPD1.X.0.0\" має закінчуватися номером версії з чотирьох чисел"},
      {"five components", {"Init.ini", "UPD2.0.9.0.1/001_a.sql"}, "\"UPD2.0.9.0.1\" має закінчуватися"},
      {"lower version after a higher one",
       {"Init.ini", "UPD2.0.9.0/001_a.sql", "UPD2.0.1.0/001_a.sql"},
       "Директорія версії \"UPD2.0.1.0\" розташована в пакеті після \"UPD2.0.9.0\", а її версія не вища"},
      {"equal versions",
       {"Init.ini", "UPD2.0.9.0/001_a.sql", "R2.0.9.0/001_a.sql"},
       "\"R2.0.9.0\" розташована в пакеті після \"UPD2.0.9.0\""},
      {"file without an extension", {"Init.ini", "UPD2.0.9.0/001_a"}, "\"UPD2.0.9.0\\001_A\" не має розширення"},
      {"file name ending in a dot", {"Init.ini", "UPD2.0.9.0/001_a."}, "не має розширення"},
  };
  for (const auto& c : cases) {
    checker_.priorities = {{"UPD2.0.9.0", 1}, {"UPD2.0.1.0", 1}, {"R2.0.9.0", 1}, {"UPD1.X.0.0", 1}};
    checker_.current = "2.0.0.0";
    zip_.Close();
    Build(c.entries);
    TcParseArchiv parser(&zip_, &checker_);
    parser.Exclude("INIT.INI");
    TVersionDirList result;
    try {
      parser.Parse(result);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const shared::EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(result.empty()) << c.name;
  }
}

// A root-level .ini that is not excluded is refused (see the failure table), but inside a version
// directory an .ini is an ordinary update file.
TEST_F(ParseArchivTest, IniInsideAVersionDirectoryIsAnUpdateFile) {
  checker_.priorities = {{"UPD2.0.9.0", 1}};
  Build({"Init.ini", "UPD2.0.9.0/001_setup.ini"});
  TcParseArchiv parser(&zip_, &checker_);
  parser.Exclude("INIT.INI");
  TVersionDirList result;
  parser.Parse(result);
  EXPECT_EQ(Describe(result), "UPD2.0.9.0: UPD2.0.9.0(001_SETUP.INI,)\n");
}

// The constructor asserts that both the archive and the checker are non-null.
TEST(TcParseArchiv, RequiresArchiveAndChecker) {
  platform::zip::Reader zip;
  FakeChecker checker;
  EXPECT_THROW(TcParseArchiv(nullptr, &checker), shared::EAssertionFailed);
  EXPECT_THROW(TcParseArchiv(&zip, nullptr), shared::EAssertionFailed);
}

}  // namespace
}  // namespace tarvix
