/*
 * Tests the XML Document and Node wrappers against one shared settings text. It covers loading
 * from a string, reading trimmed element text by slash or backslash paths, and walking children,
 * including text and comment nodes. It also covers the text-only check, parse errors that carry an
 * offset, the null Node and the depth count. ValueByPath both reads and, for a missing path,
 * leaves the empty elements along that path in the tree, where later Child calls find them. A
 * Document that failed to load is inactive, and path reads on it throw.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>

#include <string>

using platform::xml::Document;
using platform::xml::Node;

namespace {

// MIN's text has spaces around it and MAX's value sits in a CDATA section, so the path tests see
// both trimming and CDATA unwrapping. VER_DIR mixes text, a comment and elements under one parent
// for the children test. The case of its name differs from Ver_Scripts.
const char* const kSettings = R"(<?xml version="1.0"?>
<SETTINGS>
  <!-- versions -->
  <VERSION>
    <MIN> 2.0.1.0 </MIN>
    <MAX><![CDATA[2.0.1.4]]></MAX>
  </VERSION>
  <ALGORITHM>
    <VER_DIR MASK="UPD*">10
      <!-- groups -->
      <Ver_Scripts>20</Ver_Scripts>
      <EMPTY/>
    </VER_DIR>
  </ALGORITHM>
</SETTINGS>
)";

TEST(XmlDocument, ValueByPathReadsTrimmedText) {
  Document doc;
  doc.LoadFromText(kSettings);
  ASSERT_TRUE(doc.IsActive());
  EXPECT_EQ(doc.DocumentElement().Name(), "SETTINGS");
  EXPECT_EQ(doc.ValueByPath("VERSION/MIN"), "2.0.1.0");
  EXPECT_EQ(doc.ValueByPath("VERSION/MAX"), "2.0.1.4");
  // A backslash works as a path separator just as a slash does.
  EXPECT_EQ(doc.ValueByPath("VERSION\\MIN"), "2.0.1.0");
}

TEST(XmlDocument, MissingPathReadsEmptyAndIsCreated) {
  Document doc;
  doc.LoadFromText(kSettings);
  EXPECT_FALSE(doc.DocumentElement().Child("PROJECT"));
  // Reading a missing path yields an empty string. As the next lines show, it also leaves PROJECT
  // and NAME in the tree, with NAME having no children.
  EXPECT_EQ(doc.ValueByPath("PROJECT/NAME"), "");
  const Node project = doc.DocumentElement().Child("PROJECT");
  ASSERT_TRUE(project);
  const Node name = project.Child("NAME");
  ASSERT_TRUE(name);
  EXPECT_TRUE(name.Children().empty());
  // A second read finds the created element instead of adding another, and it still reads empty.
  EXPECT_EQ(doc.ValueByPath("PROJECT/NAME"), "");
  // Steps match element names exactly: "version" is another element than "VERSION".
  EXPECT_EQ(doc.ValueByPath("version/MIN"), "");
}

TEST(XmlDocument, ChildrenShowCommentsInDocumentOrder) {
  Document doc;
  doc.LoadFromText(kSettings);
  // Child matches the name exactly, while ChildIgnoreCase finds VER_DIR from the lowercase
  // spelling. Attribute lookup below is case-sensitive.
  const Node verDir = doc.DocumentElement().Child("ALGORITHM").ChildIgnoreCase("ver_dir");
  ASSERT_TRUE(verDir);
  EXPECT_EQ(verDir.Attribute("MASK"), std::optional<std::string>("UPD*"));
  EXPECT_EQ(verDir.Attribute("mask"), std::nullopt);
  const auto children = verDir.Children();
  // There are four children: the text run holding 10 with its following newline and indentation
  // untrimmed, then the comment, then the two elements. The whitespace after EMPTY is not counted.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_TRUE(children[0].IsText());
  EXPECT_EQ(children[0].Text(), "10\n      ");
  EXPECT_TRUE(children[1].IsComment());
  EXPECT_EQ(children[1].Text(), " groups ");
  EXPECT_TRUE(children[2].IsElement());
  EXPECT_EQ(children[2].Name(), "Ver_Scripts");
  EXPECT_EQ(children[3].Name(), "EMPTY");

  const auto top = doc.DocumentElement().Children();
  ASSERT_EQ(top.size(), 3u);  // whitespace between elements is dropped
  EXPECT_TRUE(top[0].IsComment());
}

TEST(XmlDocument, HasOnlyTextContent) {
  Document doc;
  // One shape per element: A plain text, B only CDATA, C text plus an element, E nothing, F text
  // plus a comment. Only A and B count as text-only.
  doc.LoadFromText("<R><A>5</A><B><![CDATA[x]]></B><C>1<D/></C><E/><F>2<!--c--></F></R>");
  const Node root = doc.DocumentElement();
  static const struct {
    const char* element;
    bool onlyText;
  } cases[] = {{"A", true}, {"B", true}, {"C", false}, {"E", false}, {"F", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(root.Child(c.element).HasOnlyTextContent(), c.onlyText) << c.element;
  }
  // The text node inside A is itself not text-only, so the check applies to elements with content.
  // The root, holding only elements, fails too.
  EXPECT_FALSE(root.Child("A").Children()[0].HasOnlyTextContent());
  EXPECT_FALSE(root.HasOnlyTextContent());
}

TEST(XmlDocument, BadXmlThrowsWithOffset) {
  Document doc;
  try {
    // B is still open when A closes, so parsing stops past the start and the error carries a
    // positive offset that its message mentions.
    doc.LoadFromText("<A><B></A>");
    FAIL() << "no error";
  } catch (const platform::xml::Error& e) {
    EXPECT_GT(e.offset(), 0);
    EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos);
  }
  // A failed load leaves the document inactive with a null root, and a path read then throws
  // instead of creating anything.
  EXPECT_FALSE(doc.IsActive());
  EXPECT_FALSE(doc.DocumentElement());
  EXPECT_THROW(doc.ValueByPath("A"), platform::xml::Error);
}

TEST(XmlDocument, Cp1251TextIsRead) {
  Document doc;
  // The declaration names windows-1251 and the element holds single-byte text in that encoding.
  // The result is compared with a UTF-8 literal, so reading goes by the declared encoding.
  doc.LoadFromText("<?xml version=\"1.0\" encoding=\"windows-1251\"?><R><N>\xCB\xB3\xED\xE4\xE0\xF0</N></R>");
  EXPECT_EQ(doc.ValueByPath("N"), "Ліндар");
}

TEST(XmlDocument, NullNodeAnswersEmpty) {
  // A default-constructed Node is null, and every accessor answers with an empty value instead of
  // failing.
  const Node none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(), "");
  EXPECT_TRUE(none.Children().empty());
  EXPECT_FALSE(none.Child("A"));
  EXPECT_EQ(none.Attribute("A"), std::nullopt);
}

TEST(XmlDocument, DepthCountsNestedElementsWithoutRecursion) {
  static const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"<a/>", 1},
      {"<a>text<!-- c --></a>", 1},
      {"<a><b><c/></b><d/></a>", 3},
      {"<a><b/><c><d><e>1</e></d></c><f/></a>", 4},
      {"<?xml version=\"1.0\"?><!-- before --><a><b/></a><!-- after -->", 2},
  };
  // Only element levels count toward depth. Text, comments, the declaration and comments outside
  // the root add nothing.
  for (const auto& c : cases) {
    platform::xml::Document doc;
    doc.LoadFromText(c.text);
    EXPECT_EQ(doc.Depth(), c.depth) << c.text;
  }
  // A Document that was never loaded has depth zero.
  EXPECT_EQ(platform::xml::Document().Depth(), 0u);

  // Deep enough that a recursive walk would overflow the stack.
  const int levels = 200000;
  // Opening 200000 d elements and then closing them all gives a depth of exactly 200000, which
  // both loading and Depth must handle.
  std::string deep;
  for (int i = 0; i < levels; ++i) deep += "<d>";
  for (int i = 0; i < levels; ++i) deep += "</d>";
  platform::xml::Document doc;
  doc.LoadFromText(deep);
  EXPECT_EQ(doc.Depth(), static_cast<std::size_t>(levels));
}

}  // namespace
