/*
 * Checks the builders of the Shift_JIS XML-RPC request texts: the method-name table, XML escaping,
 * member and array lines, and whole documents. A generic call carries the authentication in its
 * first param struct. A sync call carries $...$ placeholders in that struct, which
 * FillAuthentication fills later from an Authentication. Inputs are UTF-8, while finished
 * documents are compared against Utf8ToCp932 output, so they are CP932 bytes, and every line ends
 * in CRLF.
 */
#include "groupware/request_builder.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"

namespace groupware {
namespace {

// Carries the values MakeAuthentication gives for the fixed clock of the digest tests, so the
// expected documents hold that same digest and nonce.
Authentication SampleAuth() {
  Authentication auth;
  auth.member_name = "uid";
  auth.account_value = "12";
  auth.password_digest = "mmT3r0D37VxDkp9H8jLleCcI+Uc=";
  auth.nonce_base64 = "MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU=";
  auth.created = "2010-08-20T03:04:05Z";
  return auth;
}

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The search resumes one past each hit, so overlapping occurrences are each counted.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Every line feed is the end of a "\r\n".
bool AllLinesEndCrLf(std::string_view doc) {
  for (size_t i = 0; i < doc.size(); ++i) {
    // A '\n' at the very start or after anything but '\r' fails the check.
    if (doc[i] == '\n' && (i == 0 || doc[i - 1] != '\r')) return false;
  }
  // An empty document fails too, as does one whose last line lacks its CRLF.
  return !doc.empty() && doc.ends_with("\r\n");
}

TEST(RequestBuilderTest, MethodTable) {
  EXPECT_EQ(MethodName(0), "system.getVersionInfo");
  EXPECT_EQ(MethodName(1), "system.getGroups");
  EXPECT_EQ(MethodName(4), "system.getFacilityGroups");
  EXPECT_EQ(MethodName(method::kScheduleSync), "schedule.sync");
  EXPECT_EQ(MethodName(method::kTodoGetDatas), "todo.getDatas");
  EXPECT_EQ(MethodName(23), "memo.getFolders");
  EXPECT_EQ(MethodName(method::kAddressSync), "address.sync");
  EXPECT_EQ(MethodName(33), "address.getDatas");
  // Indices outside 0 to 33 name no method and give an empty text.
  EXPECT_EQ(MethodName(-1), "");
  EXPECT_EQ(MethodName(34), "");
  EXPECT_EQ(SyncMethodName(SyncKind::kToDo), "todo.sync");
}

TEST(RequestBuilderTest, EscapesTheFiveCharacters) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"A&B", "A&amp;B"},
      {"x>y", "x&gt;y"},
      {"&lt;", "&amp;lt;"},  // entities are escaped again, never passed through
      {"a\\b", "a&yen;b"},
      {"say \"hi\" <now>", "say &quot;hi&quot; &lt;now&gt;"},
      {"it's", "it's"},
      {"&yen;", "&amp;yen;"},
      {"", ""},
  };
  // Only &, <, >, the double quote and the backslash change; the apostrophe stays, and a backslash
  // becomes &yen;.
  for (const Case& c : cases) EXPECT_EQ(EscapeXml(c.text), c.escaped) << c.text;

  // 表 is 0x95 0x5C in CP932: its second byte is not a backslash. A lone backslash is, and so
  // is a yen sign, which CP932 writes as the same byte: the server would read it unescaped.
  EXPECT_EQ(platform::Utf8ToCp932(EscapeXml("表\\")), "\x95\x5C&yen;");
  // The half-width yen sign is escaped like a backslash, while the fullwidth one converts to its
  // own two CP932 bytes, 0x81 0x8F.
  EXPECT_EQ(platform::Utf8ToCp932(EscapeXml("¥1,000 ￥2")),
            "&yen;1,000 \x81\x8F"
            "2");
}

TEST(RequestBuilderTest, StringMemberLines) {
  const std::string empty_member =
      "<member><name>memo</name><value><string></string></value></member>\r\n";
  EXPECT_EQ(FormatStringMember("memo", "A&B", false),
            "<member><name>memo</name><value><string>A&amp;B</string></value></member>\r\n");
  // An empty or absent value writes no line at all unless the last argument asks for an empty
  // member.
  EXPECT_EQ(FormatStringMember("memo", "", false), "");
  EXPECT_EQ(FormatStringMember("memo", std::nullopt, false), "");
  EXPECT_EQ(FormatStringMember("memo", "", true), empty_member);
  EXPECT_EQ(FormatStringMember("memo", std::nullopt, true), empty_member);
  // A blank is a value.
  EXPECT_EQ(FormatStringMember("memo", " ", false),
            "<member><name>memo</name><value><string> </string></value></member>\r\n");
}

TEST(RequestBuilderTest, ArrayMembers) {
  // Each array value sits on its own CRLF line between the "<array><data>" and "</data></array>"
  // lines.
  EXPECT_EQ(FormatArrayMember("users", FormatStringValue("12") + FormatStringValue("15")),
            "<member><name>users</name><value>\r\n<array><data>\r\n"
            "<value><string>12</string></value>\r\n<value><string>15</string></value>\r\n"
            "</data></array></value></member>\r\n");
  // A pair array holds exactly two string values, each escaped; "R&D室" shows the ampersand escaped
  // while the kanji passes.
  EXPECT_EQ(FormatPairArrayMember("facilities", "3", "R&D室"),
            "<member><name>facilities</name><value>\r\n<array><data>\r\n"
            "<value><string>3</string></value>\r\n<value><string>R&amp;D室</string></value>\r\n"
            "</data></array></value></member>\r\n");
}

TEST(RequestBuilderTest, GenericCallWithoutRange) {
  // Without a date range the call has a single param: the authentication struct, closed by a
  // "contents" boolean of 1.
  std::string doc = BuildGenericRequest(method::kGetVersionInfo, SampleAuth(), std::nullopt);
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
            "<methodCall>\r\n"
            "<methodName>system.getVersionInfo</methodName>\r\n"
            "<params>\r\n<param>\r\n<value>\r\n<struct>\r\n"
            "<member><name>uid</name><value><string>12</string></value></member>\r\n"
            "<member><name>passwordDigest</name><value><string>mmT3r0D37VxDkp9H8jLleCcI+Uc="
            "</string></value></member>\r\n"
            "<member><name>nonce</name><value><string>MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU="
            "</string></value></member>\r\n"
            "<member><name>created</name><value><string>2010-08-20T03:04:05Z</string></value>"
            "</member>\r\n"
            "<member><name>contents</name><value><boolean>1</boolean></value></member>\r\n"
            "</struct>\r\n</value>\r\n</param>\r\n"
            "</params>\r\n</methodCall>\r\n");
  EXPECT_EQ(Count(doc, "<param>"), 1u);
}

TEST(RequestBuilderTest, GenericCallWithRange) {
  // A date range adds a second param struct with setDate, endDate and an "item" of "all", right
  // after the first.
  std::string doc = BuildGenericRequest(method::kScheduleGetDatas, SampleAuth(),
                                        DateRange{"2010-05-20", "2010-11-19"});
  EXPECT_EQ(Count(doc, "<param>"), 2u);
  EXPECT_NE(doc.find("<methodName>schedule.getDatas</methodName>\r\n"), std::string::npos);
  EXPECT_NE(doc.find("</struct>\r\n</value>\r\n</param>\r\n"
                     "<param>\r\n<value>\r\n<struct>\r\n"
                     "<member><name>setDate</name><value><string>2010-05-20</string></value>"
                     "</member>\r\n"
                     "<member><name>endDate</name><value><string>2010-11-19</string></value>"
                     "</member>\r\n"
                     "<member><name>item</name><value><string>all</string></value></member>\r\n"
                     "</struct>\r\n</value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n"),
            std::string::npos);
  EXPECT_TRUE(AllLinesEndCrLf(doc));
  // Index 34 lies outside the method table, so no document is built at all.
  EXPECT_EQ(BuildGenericRequest(34, SampleAuth(), std::nullopt), "");
}

TEST(RequestBuilderTest, GenericCallEscapesTheLoginNameAndSendsCp932) {
  Authentication auth = SampleAuth();
  auth.member_name = "account";
  auth.account_value = "山田&<co>";
  // The login value is escaped as EscapeXml does, then the whole document is converted to CP932.
  std::string doc = BuildGenericRequest(method::kGetUsers, auth, std::nullopt);
  EXPECT_NE(doc.find(platform::Utf8ToCp932(
                "<member><name>account</name><value><string>山田&amp;&lt;co&gt;</string>")),
            std::string::npos);
}

TEST(RequestBuilderTest, SyncDocumentAndAuthentication) {
  // The items arrive already escaped; BuildSyncRequest converts them to CP932 and places them
  // between a fixed header and footer without changing them.
  std::string items = "<value>\r\n<struct>\r\n" + FormatStringMember("method", "entry", false) +
                      FormatStringMember("memo", "表 $created$ $nonce$", false) +
                      "</struct>\r\n</value>\r\n";
  std::string doc = BuildSyncRequest(SyncKind::kSchedule, items);
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
      "<methodCall>\r\n<methodName>schedule.sync</methodName>\r\n"
      "<params>\r\n<param>\r\n<value>\r\n<struct>\r\n"
      "<member><name>$account$</name><value><string>$accountName$</string></value></member>\r\n"
      "<member><name>passwordDigest</name><value><string>$passwordDigest$</string></value>"
      "</member>\r\n"
      "<member><name>nonce</name><value><string>$nonce$</string></value></member>\r\n"
      "<member><name>created</name><value><string>$created$</string></value></member>\r\n"
      "</struct>\r\n</value>\r\n</param>\r\n<param>\r\n<value>\r\n<array>\r\n<data>\r\n";
  const std::string footer =
      "</data>\r\n</array>\r\n</value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n";
  EXPECT_EQ(doc, header + platform::Utf8ToCp932(items) + footer);
  // Unlike a generic call, a sync call carries no contents member.
  EXPECT_EQ(Count(doc, "contents"), 0u);

  Authentication auth = SampleAuth();
  auth.member_name = "account";
  auth.account_value = "a&b";
  // Puts the member name, the escaped login value, the digest, the Base64 nonce and the created
  // time where the header placeholders stood.
  std::string sent = FillAuthentication(doc, auth);
  EXPECT_TRUE(sent.starts_with(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
      "<methodCall>\r\n<methodName>schedule.sync</methodName>\r\n"
      "<params>\r\n<param>\r\n<value>\r\n<struct>\r\n"
      "<member><name>account</name><value><string>a&amp;b</string></value></member>\r\n"
      "<member><name>passwordDigest</name><value><string>mmT3r0D37VxDkp9H8jLleCcI+Uc="
      "</string></value></member>\r\n"
      "<member><name>nonce</name><value><string>MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU="
      "</string></value></member>\r\n"
      "<member><name>created</name><value><string>2010-08-20T03:04:05Z</string></value>"
      "</member>\r\n"))
      << sent;
  // The user's text that looks like a placeholder is data, and stays.
  EXPECT_NE(sent.find(platform::Utf8ToCp932("表 $created$ $nonce$")), std::string::npos);
  // Filling the placeholders adds no bare line feed anywhere in the document.
  EXPECT_TRUE(AllLinesEndCrLf(sent));
}

}  // namespace
}  // namespace groupware
