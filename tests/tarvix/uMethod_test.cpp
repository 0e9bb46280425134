/*
 * Checks three text helpers of uMethod against tables of labelled cases. MatchesMask matches whole
 * file names against masks with star, question mark, bracket sets and negated sets, ignoring case
 * for Cyrillic too. QuoteLiteral and DollarQuote turn arbitrary text into SQL text whose quoting
 * the text itself cannot close. QuoteObjectName accepts a name or a schema-qualified name,
 * lower-cases it and double-quotes each part. It refuses anything else by throwing
 * shared::EAssertionFailed.
 */
#include "tarvix/uMethod.h"

#include <gtest/gtest.h>

#include "shared/uAssert.h"

namespace tarvix {
namespace {

TEST(MatchesMaskTest, FileNameMaskRules) {
  static const struct {
    const char* name;
    const char* text;
    const char* mask;
    bool matches;
  } cases[] = {
      {"star matches any run", "UPD2.0.1.4", "UPD*", true},
      {"star matches nothing", "UPD", "UPD*", true},
      {"case is ignored", "upd2.0.1.4", "UPD*", true},
      {"Cyrillic case is ignored", "звіти", "ЗВІ*", true},
      {"whole text must match", "XUPD2", "UPD*", false},
      {"question mark is one character", "A1", "A?", true},
      {"question mark needs a character", "A", "A?", false},
      {"version mask accepts one digit each", "1.0.9.5", "[0-99].[0-99].[0-99].[0-99]", true},
      {"version mask refuses two digits", "1.0.10.0", "[0-99].[0-99].[0-99].[0-99]", false},
      {"version mask refuses three parts", "1.0.9", "[0-99].[0-99].[0-99].[0-99]", false},
      {"negated set", "B", "[!A]", true},
      {"negated set refuses its member", "A", "[!A]", false},
      {"unclosed bracket matches itself", "[A", "[A", true},
      {"star in the middle", "UPD1.1.0.0", "U*0", true},
  };
  for (const auto& c : cases) {
    // Streaming the case name labels a failing expectation, since the loop alone would not say
    // which row broke.
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.matches) << c.name;
  }
}

TEST(SqlTextTest, LiteralsAndDollarQuotesCannotBeBrokenOut) {
  EXPECT_EQ(QuoteLiteral("1.0.9.5"), "'1.0.9.5'");
  // Each embedded single quote is doubled, so the text after it stays inside the literal.
  EXPECT_EQ(QuoteLiteral("O'Brien'; drop table x; --"), "'O''Brien''; drop table x; --'");
  EXPECT_EQ(DollarQuote("begin null; end;"), "$tvx$begin null; end;$tvx$");
  const std::string hostile = "x $tvx$ y $tvx1$ z";
  const std::string quoted = DollarQuote(hostile);
  // The tag is chosen so it does not occur in the body. Here "$tvx$" and "$tvx1$" both appear, so
  // the first free tag is "$tvx2$".
  EXPECT_EQ(quoted, "$tvx2$" + hostile + "$tvx2$");
}

TEST(SqlTextTest, ObjectNamesAreCheckedFoldedAndQuoted) {
  static const struct {
    const char* name;
    const char* text;
    // A null pointer marks a name that must be refused, that is, thrown on rather than quoted.
    const char* quoted;  // null: refused
  } cases[] = {
      {"plain upper-case name", "PICTURES", "\"pictures\""},
      {"schema and table", "LNDR.PICTURES", "\"lndr\".\"pictures\""},
      {"underscore and dollar", "RM_DFM$1", "\"rm_dfm$1\""},
      {"quote injection", "PICTURES\" SET X=1 --", nullptr},
      {"blank inside", "PIC TURES", nullptr},
      {"leading digit", "1PICTURES", nullptr},
      {"empty", "", nullptr},
      {"three parts", "A.B.C", nullptr},
  };
  for (const auto& c : cases) {
    if (c.quoted != nullptr) {
      EXPECT_EQ(QuoteObjectName(c.text), c.quoted) << c.name;
    } else {
      // Refusal is an exception, not an empty result, so a caller cannot build SQL from a rejected
      // name by mistake.
      EXPECT_THROW(QuoteObjectName(c.text), shared::EAssertionFailed) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvix
