// The record set of check rows: the shipped rows as the library reads them, and how the
// transform maps a document.
#include "verifier/cCheckRows.h"

#include <gtest/gtest.h>

#include "verifier_fixture.h"

namespace verifier {
namespace {

using testing::ShippedPayload;

// Loads the two payloads carried by the shipped library and checks that the five rows come back in
// the library's own order. Field names are matched without regard to case: "sql" and "SQL" read
// the same field.
TEST(CheckRows, TheShippedRowsReadBackAsWritten) {
  TCheckRows rows;
  rows.Load(ShippedPayload("XML_VERIFIER"), ShippedPayload("TRANSFORM_FILE"));
  // Four fields are declared: ID, ABOUT, PROG_VERSION and SQL, the names read below.
  ASSERT_EQ(rows.RowCount(), 5u);
  ASSERT_EQ(rows.Fields().size(), 4u);
  // The first row is for program version 1086 and the other four are for 1093, indexed by the
  // zero-based row.
  const char* const versions[] = {"1086", "1093", "1093", "1093", "1093"};
  for (std::size_t row = 0; row < rows.RowCount(); ++row) {
    SCOPED_TRACE(row);
    // ID and ABOUT both hold the one-based row number, because the generated document repeats the
    // ID as ABOUT.
    EXPECT_EQ(rows.Value(row, "ID"), std::to_string(row + 1));
    EXPECT_EQ(rows.Value(row, "ABOUT"), std::to_string(row + 1));
    EXPECT_EQ(rows.Value(row, "PROG_VERSION"), versions[row]);
    const std::string& sql = rows.Value(row, "sql");
    // Each statement builds its result with the marker lines followed by chr(13), which the
    // results window then shows as headings.
    EXPECT_NE(sql.find("'/Назва перевірки/' || chr(13)"), std::string::npos) << sql;
    EXPECT_NE(sql.find("'/Дії по виправленню/' || chr(13)"), std::string::npos) << sql;
  }
  EXPECT_NE(rows.Value(4, "SQL").find("collate \"C\" < '1.0.2.4'"), std::string::npos);
  // Filter returns zero-based row indexes. The field name is matched without regard to case, and
  // the trailing space in the condition is ignored.
  EXPECT_EQ(rows.Filter("prog_version = 1093 "), (std::vector<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(rows.Filter("prog_version = 1086"), (std::vector<std::size_t>{0}));
  // A condition that matches no row gives an empty list, not an error.
  EXPECT_TRUE(rows.Filter("prog_version = 1094").empty());
}

TEST(CheckRows, TheTransformMapsEachRowElement) {
  TCheckRows rows;
  // A hand-written document: the elements inside ROW come in another order, ABOUT is left out of
  // the first row, and a non-ROW element sits between the rows.
  rows.Load(
      "<ROWDATA>"
      "<ROW><ID>12</ID><SQL>\n  select &#1055;&quot;x&quot;&#13;\n</SQL><PROG_VERSION>10930</PROG_VERSION></ROW>"
      "<NOTE>not a row</NOTE>"
      "<ROW><PROG_VERSION> 93 </PROG_VERSION><ABOUT>second</ABOUT><SQL>select 2</SQL></ROW>"
      "</ROWDATA>",
      ShippedPayload("TRANSFORM_FILE"));
  // The NOTE element is passed over, so only the two ROW elements become rows.
  ASSERT_EQ(rows.RowCount(), 2u);
  // The text is kept as written: &#1055; becomes П, &quot; becomes a quote, and &#13; becomes CR,
  // so the CR and the real line feed after it read as "\r\n".
  EXPECT_EQ(rows.Value(0, "SQL"), "\n  select П\"x\"\r\n") << "white space and references kept";
  // Values are cut to the declared field width: "12" becomes "1" at width 1, and "10930" becomes
  // "1093" at width 4.
  EXPECT_EQ(rows.Value(0, "ID"), "1") << "cut to the width of 1";
  EXPECT_EQ(rows.Value(0, "PROG_VERSION"), "1093") << "cut to the width of 4";
  // A declared field that a row leaves out reads as an empty string.
  EXPECT_EQ(rows.Value(0, "ABOUT"), "");
  EXPECT_EQ(rows.Value(1, "SQL"), "select 2");
  EXPECT_EQ(rows.Value(1, "ABOUT"), "second");
  // Asking for a name that the packet does not declare throws instead of returning an empty
  // string.
  EXPECT_THROW(rows.Value(0, "NOTE"), TCheckRowsError);

  // " 93 " keeps its spaces but still equals the number 93. The field name matches in upper case
  // as well.
  EXPECT_EQ(rows.Filter("PROG_VERSION = 93"), (std::vector<std::size_t>{1})) << "numbers compare as numbers";
  // A quoted value is compared as text, and " 93 " with its spaces is not "93".
  EXPECT_TRUE(rows.Filter("prog_version = '93'").empty()) << "texts compare exactly";
  EXPECT_EQ(rows.Filter("prog_version = '1093'"), (std::vector<std::size_t>{0}));
  // Each of these throws: an unknown field, a missing "=", and a value that is neither a number
  // nor quoted.
  EXPECT_THROW(rows.Filter("version = 1093"), TCheckRowsError);
  EXPECT_THROW(rows.Filter("prog_version 1093"), TCheckRowsError);
  EXPECT_THROW(rows.Filter("prog_version = 10x"), TCheckRowsError);
}

TEST(CheckRows, ATransformThatCannotBeReadLeavesTheSetEmpty) {
  // The skeleton declares only SQL and PROG_VERSION. PROG_VERSION is a string with WIDTH 4, so a
  // transform that selects any other field, or a string field with no width, is refused.
  const std::string skeleton =
      "<Skeleton><![CDATA[<DATAPACKET><METADATA><FIELDS>"
      "<FIELD attrname=\"SQL\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
      "<FIELD attrname=\"PROG_VERSION\" fieldtype=\"string\" WIDTH=\"4\"/>"
      "</FIELDS></METADATA></DATAPACKET>]]></Skeleton>";
  // Puts together a transformation document from a SelectEach part and a skeleton part, either of
  // which the cases below break.
  auto transform = [&](const std::string& selectEach, const std::string& skeletonPart) {
    return "<XmlTransformation><Transform>" + selectEach + "</Transform>" + skeletonPart + "</XmlTransformation>";
  };
  const std::string selects =
      "<Select dest=\"@SQL\" from=\"\\SQL\"/><Select dest=\"@PROG_VERSION\" from=\"PROG_VERSION\"/>";
  // The reference transform: rows of \ROWDATA\ROW become DATAPACKET\ROWDATA\ROW with both fields
  // selected.
  const std::string good =
      "<SelectEach dest=\"DATAPACKET\\ROWDATA\\ROW\" from=\"\\ROWDATA\\ROW\">" + selects + "</SelectEach>";
  // Each case breaks the transform in one way and names a fragment that the error message must
  // contain.
  const struct {
    const char* name;
    std::string transform;
    const char* message;
  } cases[] = {
      {"rows of another packet",
       transform("<SelectEach dest=\"DATAPACKET\\ROW\" from=\"\\ROWDATA\\ROW\">" + selects + "</SelectEach>", skeleton),
       "Неправильне перетворення: SelectEach не створює DATAPACKET\\ROWDATA\\ROW"},
      {"no source rows",
       transform("<SelectEach dest=\"DATAPACKET\\ROWDATA\\ROW\">" + selects + "</SelectEach>", skeleton),
       "SelectEach не називає рядків джерела"},
      {"a Select without @",
       transform("<SelectEach dest=\"DATAPACKET\\ROWDATA\\ROW\" from=\"\\ROWDATA\\ROW\">"
                 "<Select dest=\"SQL\" from=\"\\SQL\"/></SelectEach>",
                 skeleton),
       "Неправильне перетворення: Select dest \"SQL\""},
      {"a field the packet does not declare",
       transform("<SelectEach dest=\"DATAPACKET\\ROWDATA\\ROW\" from=\"\\ROWDATA\\ROW\">" + selects +
                     "<Select dest=\"@ABOUT\" from=\"\\ABOUT\"/></SelectEach>",
                 skeleton),
       "поле ABOUT не оголошене в пакеті"},
      {"no skeleton", transform(good, ""), "Неправильне перетворення: скелет пакета"},
      {"a string without width", transform(good, std::string(skeleton).replace(skeleton.find(" WIDTH=\"4\""), 10, "")),
       "поле PROG_VERSION не має WIDTH"},
  };
  TCheckRows rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good load first makes the set non-empty, so the check after the failure shows that a
    // refused transform clears the rows loaded earlier and does not keep them.
    rows.Load("<ROWDATA><ROW><SQL>select 1</SQL><PROG_VERSION>1093</PROG_VERSION></ROW></ROWDATA>",
              transform(good, skeleton));
    ASSERT_EQ(rows.RowCount(), 1u);
    try {
      // This document alone is acceptable, so the throw can only come from the broken transform.
      rows.Load("<ROWDATA><ROW><SQL>select 1</SQL></ROW></ROWDATA>", c.transform);
      ADD_FAILURE() << "loaded";
    } catch (const TCheckRowsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rows.IsEmpty());
  }
}

}  // namespace
}  // namespace verifier
