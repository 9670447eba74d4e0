/*
 * Tests XmlDocument. Load parses text and reports whether it succeeded. SelectNodes then takes
 * absolute slash paths from the root, and Root gives the top element, whose ChildNodes and Text
 * the tests inspect. The cases fix several behaviours: names keep their case, whitespace-only text
 * is dropped, leaf texts are trimmed and joined with spaces, and entities have set rules. Anything
 * but one well-formed element is refused, and nesting 300000 levels deep still loads.
 */
#include "groupware/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace groupware {
namespace {

// Collects Text() of each node in order, so a whole selection can be compared against one vector
// literal.
std::vector<std::string> Texts(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> texts;
  for (const XmlNode& node : nodes) texts.push_back(node.Text());
  return texts;
}

TEST(XmlDocumentTest, SelectsByAbsolutePathInDocumentOrder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><p><v>1</v><v>2</v></p><q><v>x</v></q><p><v>3</v></p></r>"));
  // The two p elements under r are separate parents, yet their v children come back as one list in
  // document order: 1 and 2 from the first p, then 3. The v under q is left out.
  EXPECT_EQ(Texts(doc.SelectNodes("/r/p/v")), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Texts(doc.SelectNodes("/r/q/v")), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(doc.SelectNodes("/r/P/v").empty());  // names keep their case
  EXPECT_TRUE(doc.SelectNodes("/p/v").empty());    // the path starts at the root
  // A path without the leading slash matches nothing either.
  EXPECT_TRUE(doc.SelectNodes("r/p").empty());
}

TEST(XmlDocumentTest, ChildNodesSkipBlankText) {
  XmlDocument doc;
  // Between the elements there are only CR/LF, spaces and a tab, and those runs vanish. The text "
  // stray " before the closing tag stays as a non-element child, trimmed.
  ASSERT_TRUE(doc.Load("<m>\r\n  <name>a</name>\r\n\t<value>b</value> stray </m>"));
  std::vector<XmlNode> children = doc.Root().ChildNodes();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].Name(), "name");
  EXPECT_EQ(children[1].Name(), "value");
  EXPECT_FALSE(children[2].IsElement());
  EXPECT_EQ(children[2].Text(), "stray");
}

TEST(XmlDocumentTest, TextJoinsTrimmedLeafTexts) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(
      "<value><array><data>\r\n"
      "<value><struct><member><name>name</name><value><string> 山田 </string></value></member>\r\n"
      "<member><name>uid</name><value><int>12</int></value></member></struct></value>\r\n"
      "<value><struct><member><name>name</name><value>鈴木</value></member>\r\n"
      "<member><name>uid</name><value><string>15</string></value></member></struct></value>\r\n"
      "<value><string>   </string></value>"
      "</data></array></value>"));
  // Each leaf text is trimmed (" 山田 " becomes "山田") and leaves are joined by one space. The last
  // string holds only spaces, so it trims to empty and adds no separator, and the result ends at
  // "15" with no trailing space.
  EXPECT_EQ(doc.Root().Text(), "name 山田 uid 12 name 鈴木 uid 15");

  ASSERT_TRUE(doc.Load("<v><string>\r\n line one\nline two \t</string></v>"));
  // Trimming touches only the two ends; the newline between the lines stays.
  EXPECT_EQ(doc.Root().Text(), "line one\nline two");
  ASSERT_TRUE(doc.Load("<v><string><![CDATA[ <b>&amp; ]]></string></v>"));
  // CDATA content is taken literally, so "&amp;" stays five characters, but its leading space is
  // still trimmed.
  EXPECT_EQ(doc.Root().Text(), "<b>&amp;");
}

TEST(XmlDocumentTest, EntitiesAndTheYenSign) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<v>a&lt;b&gt;&amp;&quot;&apos;&#x8868;&#92;|&yen;|&amp;yen;</v>"));
  // &yen; yields a backslash just as &#92; does. &amp;yen; is decoded once only, to the literal
  // text "&yen;".
  EXPECT_EQ(doc.Root().Text(), "a<b>&\"'表\\|\\|&yen;");
  // In a comment or a CDATA section nothing is an entity.
  ASSERT_TRUE(doc.Load("<v><!-- &nbsp; --><![CDATA[&nbsp;&yen;]]></v>"));
  // The comment adds nothing to Text(), and the CDATA keeps both entity names verbatim.
  EXPECT_EQ(doc.Root().Text(), "&nbsp;&yen;");
}

TEST(XmlDocumentTest, RefusesWhatIsNotOneWellFormedElement) {
  std::string unclosed;
  // 200000 opening tags and no closing tags; Load must refuse this too.
  for (int i = 0; i < 200000; ++i) unclosed += "<a>";
  // Empty and blank input, plain text, mismatched tags, entity names the reader does not know, a
  // bare ampersand, two roots, trailing text, and a DOCTYPE whether it declares an entity or names
  // an external file.
  const char* cases[] = {
      "",
      "   \r\n",
      "not xml at all",
      "<a><b></a>",
      "<a>&nbsp;</a>",
      "<a>&unknown</a>",
      "<a>AT&T</a>",
      "<a></a><b></b>",
      "<a></a>trailing",
      "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
  };
  XmlDocument doc;
  for (const char* text : cases) {
    EXPECT_FALSE(doc.Load(text)) << text;
    // A failed Load must also set a non-empty ParseError and leave nothing selectable.
    EXPECT_FALSE(doc.ParseError().empty()) << text;
    EXPECT_TRUE(doc.SelectNodes("/a").empty()) << text;
  }
  EXPECT_FALSE(doc.Load(unclosed));
}

TEST(XmlDocumentTest, DeepNestingReadsWithoutRecursion) {
  constexpr int kDepth = 300000;
  std::string text;
  text.reserve(kDepth * 7 + 16);
  // 300000 levels; the reserve covers 3 plus 4 bytes per level plus some slack.
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "deep";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(text));
  EXPECT_EQ(doc.Root().Text(), "deep");
}

}  // namespace
}  // namespace groupware
