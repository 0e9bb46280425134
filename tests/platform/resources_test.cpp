/*
 * Tests platform::resources, which appends named payloads to a program file and reads them back.
 * Stamp takes a base file, drops any payloads it already carries, and writes the target with the
 * new payloads, a directory row for each, and a 24-byte footer. ReadPayloads returns the payloads
 * keyed by lower-cased name. A program reaches its own payloads through LoadOwn and SaveOwnToFile.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace platform::resources {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

TEST(Resources, StampedProgramStillRunsAndCarriesItsPayloads) {
  TempDir dir;
  const std::string base = dir.str() + "/true";
  std::filesystem::copy_file("/bin/true", base);
  const std::string program = dir.str() + "/stamped";
  // The length argument keeps the embedded NUL, so a payload may hold any bytes.
  const std::string binary("\0\x01\xFFzip", 6);
  Stamp(base, {{"Patch", binary}, {"PatchParams", "[Form]\r\n"}, {"Empty", ""}}, program);

  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The target keeps its execute permission.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(process::Run(program, {}).exitCode, 0) << "appended payloads must not break the program";

  auto payloads = ReadPayloads(program);
  ASSERT_EQ(payloads.size(), 3u);
  // Names come back lower-cased, and an empty payload is still listed.
  EXPECT_EQ(payloads["patch"], binary);
  EXPECT_EQ(payloads["patchparams"], "[Form]\r\n");
  EXPECT_EQ(payloads["empty"], "");
}

TEST(Resources, RestampingReplacesThePayloads) {
  TempDir dir;
  const std::string base = dir.write("base", "ELF-ish program bytes");
  const std::string first = dir.str() + "/first", second = dir.str() + "/second";
  Stamp(base, {{"Patch", "old"}, {"PatchVerifier", "lib"}}, first);
  Stamp(first, {{"Patch", "new"}}, second);
  auto payloads = ReadPayloads(second);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads["patch"], "new");
  // The base's 21 bytes stay at the front of the file.
  EXPECT_EQ(ReadFile(second).substr(0, 21), "ELF-ish program bytes");
  // base, "new", one directory row (name length, "Patch", offset, size) and the footer:
  // the old payloads are gone, not stacked.
  EXPECT_EQ(ReadFile(second).size(), 21u + 3u + (8u + 5u + 16u) + 24u);
}

TEST(Resources, PlainFileHasNoPayloadsAndDamageIsReported) {
  TempDir dir;
  const std::string plain = dir.write("plain", "just bytes");
  // A file without a footer simply has no payloads, while a file that cannot be read throws.
  EXPECT_TRUE(ReadPayloads(plain).empty());
  EXPECT_THROW(ReadPayloads(dir.str() + "/missing"), Error);

  const std::string program = dir.str() + "/p";
  Stamp(plain, {{"Patch", "data"}}, program);
  std::string bytes = ReadFile(program);
  bytes[bytes.size() - 24] = '\x7F';  // original size far beyond the file
  const std::string damaged = dir.write("damaged", bytes);
  EXPECT_THROW(ReadPayloads(damaged), Error);
}

TEST(Resources, FailedStampLeavesNothingAtTheTarget) {
  TempDir dir;
  // Neither a missing base nor a target in a missing folder may leave a partial output file.
  EXPECT_THROW(Stamp(dir.str() + "/missing-base", {{"Patch", "x"}}, dir.str() + "/out"), Error);
  EXPECT_THROW(Stamp(dir.write("base", "b"), {{"Patch", "x"}}, dir.str() + "/no/such/folder/out"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/out"));
}

TEST(Resources, TheTestProgramCarriesNoPayload) {
  // The test binary carries no payload, so LoadOwn gives no value and SaveOwnToFile throws without
  // creating the file.
  EXPECT_FALSE(LoadOwn("Patch").has_value());
  TempDir dir;
  EXPECT_THROW(SaveOwnToFile("Patch", dir.str() + "/x"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/x"));
}

}  // namespace
}  // namespace platform::resources
