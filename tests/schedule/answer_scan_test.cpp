#include "schedule/answer_scan.h"

#include <gtest/gtest.h>

#include "groupware/answer_reader.h"
#include "groupware/xml_document.h"

namespace schedule {
namespace {

constexpr std::string_view kPath[] = {"r", "list", "item"};

// The members of an element as the answer reader sees them, one "name=value" line each.
std::string Members(const groupware::XmlNode& node) {
  std::string text;
  groupware::ForEachMember(node, [&](std::string_view name, std::string value) {
    text.append(name).append("=").append(value).append("\n");
  });
  return text;
}

// The scan must find what loading the whole document finds: the same verdict on the
// document, and the same elements with the same members.
TEST(AnswerScanTest, FindsWhatTheWholeDocumentLoaderFinds) {
  const std::string documents[] = {
      "<r><list><item><m><n>a</n><v>1</v></m></item><item><m><n>b</n><v>2</v></m></item>"
      "</list></r>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<!-- head -->\r\n<r>\r\n<list>\r\n"
      "<item>\r\n<m><n>a</n><v><array><item><m><n>x</n></m></item></array></v></m>\r\n</item>\r\n"
      "</list>\r\n</r>\r\n<!-- tail -->\r\n",
      // Elements off the path, at the path's depth and below it, are passed over.
      "<r><other><item><m><n>no</n></m></item></other><list><x/><item/><item a=\"1\" b='>'>"
      "<m><n>c</n><v>&lt;&amp;&#x41;&yen;</v></m></item></list><list><item><m><n>d</n></m>"
      "</item></list></r>",
      // Markup inside comments and CDATA sections is text.
      "<r><list><!-- <item> --><item><m><n>e</n><v><![CDATA[</item><item>]]></v></m></item>"
      "</list></r>",
      "<r/>",
      "<r><list></list></r>",
      // Long texts, read eight bytes at a time: references before and after the end of the
      // text in the same eight bytes, and an end tag with blanks before its ">".
      "<r><list><item><m><n>long name here</n><v>0123456&amp;</v><v>0123&lt;</v>"
      "<v>01234567</v><v>abc</v></m>\r\n</item\t></list ></r>",
      // What the loader refuses.
      "",
      "   ",
      "junk",
      "<r><list><item></list></r>",
      "<r><list><item></item></list>",
      "<r><list><item></item></list></r><r/>",
      "<r></r>junk",
      "junk<r></r>",
      "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
      "<r><list><item><m><n>a</n><v>&nbsp;</v></m></item></list></r>",
      "<r><list><item><m><n>a</n><v>&amp</v></m></item></list></r>",
      "<r a=1></r>",
      "<r a=\"1\"b=\"2\"></r>",
      "<r><list><item><!-- open </item></list></r>",
      "<r><list><item><![CDATA[ open </item></list></r>",
      "<r><list>< item></item></list></r>",
      "<r><list><item></ item></list></r>",
      // End tags that begin with the open element's name but are another.
      "<r><list><item></items></list></r>",
      "<r><list><item></ite></list></r>",
      "<r><list><item><m><n>0123456789 &undefined; 0123456789</n></m></item></list></r>",
      // Names around eight bytes, compared a word at a time where the text allows, differing
      // in their last byte only; and at the very end of the text.
      "<r><list><item><abcdefgh>1</abcdefgh><abcdefghi/><abcdefghi></abcdefghi></item></list></r>",
      "<r><list><item><abcdefg></abcdefx></item></list></r>",
      "<r><list><item><abcdefgh></abcdefgx></item></list></r>",
      "<r><list><item><abcdefghi></abcdefghx></item></list></r>",
      "<abcdefg></abcdefx>",
      "<abcdefg></abcdefg>",
      // Texts that end inside a tag's name, or right after its "<".
      "<r><list><item></item></list></r><",
      "<r><list><item></item></list></",
      "<r><list><item></item></list><r",
      "<r><list><item></item></list></r",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    groupware::XmlDocument whole;
    bool loads = whole.Load(text);
    AnswerScan scan = ScanAnswer(text, kPath);
    ASSERT_EQ(scan.ok, loads) << scan.error << " / " << whole.ParseError();
    if (!loads) {
      EXPECT_FALSE(scan.error.empty());
      EXPECT_TRUE(scan.elements.empty());
      continue;
    }
    EXPECT_EQ(scan.root, whole.Root().Name());
    std::vector<groupware::XmlNode> nodes = whole.SelectNodes("/r/list/item");
    ASSERT_EQ(scan.elements.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      groupware::XmlDocument part;
      ASSERT_TRUE(part.Load(text.substr(scan.elements[i].offset, scan.elements[i].length)));
      EXPECT_EQ(part.Root().Name(), "item");
      EXPECT_EQ(Members(part.Root()), Members(nodes[i])) << i;
    }
  }
}

}  // namespace
}  // namespace schedule
