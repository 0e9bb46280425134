// The build tool: the check-row document it generates from readable sources, and stamping.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/resources.h"
#include "support/temp_dir.h"
#include "verifier/cCheckRows.h"
#include "verifier_fixture.h"

namespace verifier {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Path of the build tool, under the binary folder given by the build.
const std::string kTool = TVX_BIN_DIR "/stamp-payloads";

TEST(StampPayloads, TheCheckRowDocumentIsAsciiAndReadsBackAsTheSources) {
  TempDir dir;
  // The list skips the comment line and the blank line, and the spaces around the second entry are
  // trimmed.
  const std::string list = dir.write("rows.lst", "# ID VERSION FILE\n\n7 1093 a.sql\n  8 1086 b.sql  \n");
  const std::string statement = "select 'Назва \"x\" <y> & z' as res_data,\n\t1 as result";
  // Trailing blank lines are written to the file; the read-back below expects the statement
  // without them.
  dir.write("a.sql", statement + "\n\n");
  dir.write("b.sql", "select 0 as result");
  const std::string output = dir.str() + "/xml_verifier.xml";

  const auto run = platform::process::Run(kTool, {"--check-rows", list, output});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.failure;
  const std::string document = ReadFile(output);
  // Every byte must be below 0x80, so all non-ASCII text must be escaped.
  for (const char c : document) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << document;
  EXPECT_NE(document.find("&quot;x&quot;"), std::string::npos) << document;
  // The statement's first Cyrillic letters appear as decimal character references.
  EXPECT_NE(document.find("&#1053;&#1072;"), std::string::npos) << document;

  TCheckRows rows;
  // Reads the document back through the shipped transform, just as the library does.
  rows.Load(document, testing::ShippedPayload("TRANSFORM_FILE"));
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.Value(0, "SQL"), statement);
  EXPECT_EQ(rows.Value(0, "ID"), "7");
  EXPECT_EQ(rows.Value(0, "ABOUT"), "7");
  EXPECT_EQ(rows.Value(0, "PROG_VERSION"), "1093");
  EXPECT_EQ(rows.Value(1, "PROG_VERSION"), "1086");
}

TEST(StampPayloads, BadSourcesFailTheBuildStep) {
  TempDir dir;
  dir.write("a.sql", "select 1");
  dir.write("cp1251.sql", std::string("select '\xCD\xE0' as res_data"));
  const struct {
    const char* name;
    std::string list;
    const char* message;
  } cases[] = {
      {"a line without its file", "1 1093\n", "expected \"ID PROG_VERSION FILE\""},
      {"a line with more", "1 1093 a.sql extra\n", "expected \"ID PROG_VERSION FILE\""},
      {"a missing statement", "1 1093 missing.sql\n", "missing.sql"},
      {"a statement that is not UTF-8", "1 1093 cp1251.sql\n", "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir.str() + "/out.xml";
    // Each case rewrites rows.lst; every bad list must end with exit code 1, a message naming the
    // cause, and no output file.
    const auto run = platform::process::Run(kTool, {"--check-rows", dir.write("rows.lst", c.list), output});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(StampPayloads, PayloadsAreAppendedUnderTheirNames) {
  TempDir dir;
  const std::string base = dir.write("base", "image bytes");
  const std::string target = dir.str() + "/stamped";
  // Arguments: the base image, the target, and NAME=file pairs to append.
  auto run = platform::process::Run(kTool, {base, target, "XML_VERIFIER=" + dir.write("rows", "<ROWDATA/>"),
                                            "TRANSFORM_FILE=" + dir.write("t", "x")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto payloads = platform::resources::ReadPayloads(target);
  // The payloads are read back under lower-cased names.
  EXPECT_EQ(payloads, (std::map<std::string, std::string>{{"transform_file", "x"}, {"xml_verifier", "<ROWDATA/>"}}));
  // The base image bytes stay at the start of the file, with the payloads after them.
  EXPECT_EQ(ReadFile(target).substr(0, 11), "image bytes");

  const std::string second = dir.str() + "/second";
  // A payload file that does not exist fails the step, and no target is created.
  run = platform::process::Run(kTool, {base, second, "XML_VERIFIER=" + dir.str() + "/missing"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(second));
}

}  // namespace
}  // namespace verifier
