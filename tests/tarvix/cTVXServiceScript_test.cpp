#include "tarvix/cTVXServiceScript.h"

#include <gtest/gtest.h>

#include "shared/uAssert.h"

namespace tarvix {
namespace {

std::vector<std::string> Names(const TcServiceScripts& scripts) {
  std::vector<std::string> names;
  auto iterator = scripts.GetIterator();
  iterator->First();
  while (true) {
    names.push_back(iterator->CurrentName());
    if (!iterator->HasMore()) break;
    iterator->Next();
  }
  return names;
}

TEST(ServiceScriptsTest, BuiltInListHoldsSixScriptsInRunOrder) {
  const TcServiceScripts scripts;
  EXPECT_EQ(Names(scripts),
            (std::vector<std::string>{"850_move_index.sql", "851_move_blobfiled_into_other_tablespace.sql",
                                      "852_rebuild_all_index.sql", "930_obj_recompile.sql", "940_analyze_table_qv.sql",
                                      "960_purge_recyclebin.sql"}));
  EXPECT_TRUE(scripts.IsServiceScript("930_OBJ_RECOMPILE.SQL"));
  EXPECT_FALSE(scripts.IsServiceScript("931_obj_recompile.sql"));
  for (const auto& [name, script] : scripts.Scripts()) {
    EXPECT_EQ(script.find('\n'), std::string::npos) << name << " is one line";
  }
}

TEST(ServiceScriptsTest, TableRules) {
  const TcServiceScripts scripts(
      {"5", "A.sql##select 1", "no separator", "a.SQL##select 2", "B.sql##select 3", "C.sql##select 4"});
  // Entries past the count are not read; a later entry of the same name replaces the script.
  ASSERT_EQ(scripts.Count(), 2);
  EXPECT_EQ(scripts.Scripts()[0].second, "select 2");
  EXPECT_EQ(scripts.Scripts()[1].first, "B.sql");
  EXPECT_FALSE(scripts.IsServiceScript("C.sql"));

  const TcServiceScripts removed({"3", "A.sql##select 1", "a.sql##"});
  EXPECT_EQ(removed.Count(), 0);

  EXPECT_THROW(TcServiceScripts({"seven"}), shared::EConvertError);
  EXPECT_THROW(TcServiceScripts({""}), shared::EConvertError);
}

TEST(ServiceScriptsTest, IteratorOnAnEmptyListGivesNothing) {
  const TcServiceScripts empty({"1"});
  auto iterator = empty.GetIterator();
  iterator->First();
  EXPECT_FALSE(iterator->HasMore());
  EXPECT_EQ(iterator->CurrentName(), "");
  EXPECT_EQ(iterator->CurrentScript(), "");
}

}  // namespace
}  // namespace tarvix
