#include "platform/memory_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

using Update = unsigned char (*)(const char*, const char*, const char*);

}  // namespace

// A shared object given as bytes opens and answers through its exports, with no file of it
// left anywhere.
TEST(MemoryModule, OpensAnObjectFromItsBytesAndFindsItsSymbols) {
  const std::string image = ReadBytes(std::string(TVX_BIN_DIR) + "/libtvx_update_false.so");
  ASSERT_FALSE(image.empty());
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());

  const platform::module::MemoryModule module(image, "tvx-update-false");
  const auto update = reinterpret_cast<Update>(module.Symbol("IsUpdateComplete"));
  EXPECT_EQ(update("u", "p", "d"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));

  try {
    module.Symbol("NoSuchExport");
    FAIL() << "a missing symbol was found";
  } catch (const platform::module::Error& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchExport"), std::string::npos) << e.what();
  }
}

// Refused from memory, the bytes are tried once more from a temporary file, which goes too.
TEST(MemoryModule, BytesThatAreNoObjectAreRefusedWithTheLoadersReason) {
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  for (const std::string& image : {std::string(), std::string("not an object at all")}) {
    try {
      platform::module::MemoryModule module(image, "broken-module");
      FAIL() << "loaded " << image.size() << " bytes of garbage";
    } catch (const platform::module::Error& e) {
      EXPECT_NE(std::string(e.what()).find("broken-module"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));
}
