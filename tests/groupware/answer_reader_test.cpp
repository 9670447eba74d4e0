/*
 * Checks the answer reader against XML-RPC answers built as text. ParseFault finds a fault code
 * and message by plain substring search, and must also cope with HTML error pages and malformed
 * input. FaultMessage and FaultDisplayText turn codes and trace levels into display text.
 * ReadResultStructs and ReadVersionInfo parse whole documents into entry, user, facility and
 * version records. The helper builders produce answers in the CRLF layout each case relies on. The
 * last test sets reader failures against the fault search: a failed read leaves the caller's
 * vector as it was, while the search can still find a code in the same text.
 */
#include "groupware/answer_reader.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"

namespace groupware {
namespace {

// Builds a fault answer. code_value becomes the faultCode member's value verbatim, and
// string_member, if not empty, is spliced in whole after it. This lets a case leave the message
// out or write the code in a form the search does not locate.
std::string FaultAnswer(std::string_view code_value, std::string_view string_member) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse>\r\n<fault>\r\n"
      "<value><struct>\r\n<member><name>faultCode</name>";
  // The code member's closing tag is added here, so code_value must supply the whole value
  // element, tags included.
  text.append(code_value).append("</member>\r\n").append(string_member);
  text += "</struct></value>\r\n</fault>\r\n</methodResponse>\r\n";
  return text;
}

// Each case gives the expected numeric code, the code text as located and the message. Code 0 with
// empty texts means no fault was found. Code -1 means a fault whose code could not be read as a
// number, or could not be located at all.
TEST(AnswerReaderTest, ParseFaultByPlainTextSearch) {
  // The string holds a space and a CRLF inside it, and the expected message has neither.
  // Whitespace inside the located string is therefore dropped, not only trimmed at the ends; the
  // entity case shows the same with "a&lt;b c" giving "a&lt;bc".
  const std::string message =
      "<member><name>faultString</name><value><string>時間 指定\r\nの誤り</string></value>"
      "</member>\r\n";
  // The HTML cases show a second route: the text after "ErrorCode," is read as a leading number
  // with spaces skipped. So "  17x" gives 17, and "abc" gives code 0 with code text "0".
  struct Case {
    std::string response;
    int code;
    std::string code_text;
    std::string message;
  } cases[] = {
      {"", 0, "", ""},
      {"<methodResponse><params><param><value><string>ok</string></value></param></params>"
       "</methodResponse>",
       0, "", ""},
      {FaultAnswer("<value><int>11208</int></value>", message), 11208, "11208", "時間指定の誤り"},
      {FaultAnswer("<value><int>\r\n 11209\t\r\n</int></value>", ""), 11209, "11209", ""},
      // An unlocatable code: the int is written otherwise.
      {FaultAnswer("<value><i4>11209</i4></value>", message), -1, "", ""},
      // A located code that holds no number is still a fault.
      {FaultAnswer("<value><int>oops</int></value>", ""), -1, "oops", ""},
      // Entities stay as they came.
      {FaultAnswer("<value><int>11002</int></value>", "<value><string>a&lt;b c</string></value>"),
       11002, "11002", "a&lt;bc"},
      // The first string of the whole text is taken, even outside the fault struct.
      {"<value><string>first</string></value>" +
           FaultAnswer("<value><int>11213</int></value>", message),
       11213, "11213", "first"},
      // A close before the open does not make the range run backwards.
      {"</int></value>" + FaultAnswer("<value><int>11213</int></value>", ""), 11213, "11213", ""},
      {"<html><body>Error ErrorCode,11209 occurred</body></html>", 11209, "11209", ""},
      {"<html>ErrorCode,  17x</html>", 17, "17", ""},
      {"<html>ErrorCode,abc</html>", 0, "0", ""},
  };
  // Each expectation streams the response, so a failure names the case it came from.
  for (const Case& c : cases) {
    Fault fault = ParseFault(c.response);
    EXPECT_EQ(fault.code, c.code) << c.response;
    EXPECT_EQ(fault.code_text, c.code_text) << c.response;
    EXPECT_EQ(fault.message, c.message) << c.response;
  }
}

// FaultMessage returns an optional text, and its second argument, a trace level, can pick a
// different text for the same code. For example, 11208 gives one text at "11" and another at "12".
TEST(AnswerReaderTest, FaultMessageTable) {
  EXPECT_EQ(FaultMessage(11001, ""), "リクエストメッセージが読み取れません。");
  EXPECT_EQ(FaultMessage(11053, "3333"),
            "リクエストメッセージの「value」にXML-RPCで定義されていない型があります。");
  EXPECT_EQ(FaultMessage(11208, "11"),
            "リクエストメッセージの時間指定に誤りがあります。（時計確認）");
  EXPECT_EQ(FaultMessage(11208, "12"),
            "リクエストメッセージの認証パラメータのcreatedが不正な場合に発生します。");
  EXPECT_EQ(FaultMessage(11215, "22"),
            "リクエストメッセージのメソッドに対応していない場合に発生します。");
  EXPECT_EQ(FaultMessage(11212, ""), "予定の登録、変更で予定のタイプ指定が不正なです。");
  // Walks every code from 11001 to 11215 and checks that a text exists exactly for 11001-11014,
  // 11051-11055 and 11201-11215. The trace level never changes whether a text exists.
  for (int code = 11001; code <= 11215; ++code) {
    bool known = code <= 11014 || (code >= 11051 && code <= 11055) || code >= 11201;
    EXPECT_EQ(FaultMessage(code, "").has_value(), known) << code;
    EXPECT_EQ(FaultMessage(code, "12").has_value(), known) << code;
  }
  // Zero, a negative value, the neighbours just outside the table and an HTTP status all yield an
  // empty optional.
  for (int code : {0, -1, 11000, 11216, 401}) EXPECT_FALSE(FaultMessage(code, "")) << code;
}

// The cases show the order of choice. At "12" or "22", a code with a level-specific text shows
// that text, even over the server's message. Otherwise a non-empty server message wins, then the
// table's default text. A code with no table entry and no server message gives an empty string.
TEST(AnswerReaderTest, FaultDisplayText) {
  struct Case {
    int code;
    std::string server_message;
    std::string trace_level;
    std::string shown;
  } cases[] = {
      {11209, "認証エラー", "", "認証エラー"},
      {11209, "", "", "ユーザー認証に失敗しました。"},
      {11208, "createdが古い", "12",
       "リクエストメッセージの認証パラメータのcreatedが不正な場合に発生します。"},
      {11208, "", "22", "リクエストメッセージの認証パラメータのcreatedが不正な場合に発生します。"},
      {11100, "サーバーの文言", "12", "サーバーの文言"},
      {11100, "", "", ""},
      {-1, "", "", ""},
  };
  for (const Case& c : cases) {
    // The code text is derived from the code, so only the code, server message and trace level
    // vary between cases.
    Fault fault{c.code, std::to_string(c.code), c.server_message};
    EXPECT_EQ(FaultDisplayText(fault, c.trace_level), c.shown) << c.code << " " << c.trace_level;
  }
}

// Wraps one struct member. value goes inside the value element as given, so it may be a typed
// element, bare text or a nested array.
std::string Member(std::string_view name, std::string_view value) {
  std::string text = "<member><name>";
  text.append(name).append("</name><value>").append(value).append("</value></member>\r\n");
  return text;
}

// Builds a success answer whose single param is an array of structs, with a value element between
// param and array.
std::string SyncAnswer(const std::vector<std::string>& structs) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse>\r\n<params>\r\n"
      "<param>\r\n<value>\r\n<array>\r\n<data>\r\n";
  for (const std::string& s : structs)
    text += "<value>\r\n<struct>\r\n" + s + "</struct>\r\n</value>\r\n";
  text += "</data>\r\n</array>\r\n</value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n";
  return text;
}

// Shows that member names match regardless of case and unknown names are ignored. Int and string
// values are both read as text with surrounding spaces trimmed, and new entries are appended after
// those already in the vector.
TEST(AnswerReaderTest, SyncResultEntries) {
  std::string answer = SyncAnswer({
      Member("ID", "<string>501</string>") + Member("method", "<string>entry</string>") +
          Member("clientId", "<int>100</int>") + Member("unknown", "<string>x</string>"),
      Member("id", "<string>1</string>") + Member("id", "<string>502</string>") +
          Member("Method", "modify") + Member("CLIENTID", "<string> 101 </string>") +
          "<member><name>method</name></member>\r\n",
  });
  // The vector starts with one entry so the test can show that reading appends rather than
  // replaces.
  std::vector<CDataEntry> entries{{"kept", "", ""}};
  ASSERT_TRUE(ReadResultStructs(answer, entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "kept");
  EXPECT_EQ(entries[1].id, "501");
  EXPECT_EQ(entries[1].method, "entry");
  EXPECT_EQ(entries[1].clientId, "100");
  EXPECT_EQ(entries[2].id, "502");   // a repeated member keeps the later value
  EXPECT_EQ(entries[2].method, "");  // ... even when that one has no value
  EXPECT_EQ(entries[2].clientId, "101");
}

// Builds a list answer. value_before_array decides whether a value element sits between param and
// array, which the list reader treats as the difference between a list and none.
std::string ListAnswer(bool value_before_array, const std::vector<std::string>& structs) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>";
  if (value_before_array) text += "<value>";
  text += "<array><data>\r\n";
  for (const std::string& s : structs) text += "<value><struct>" + s + "</struct></value>\r\n";
  text += "</data></array>";
  if (value_before_array) text += "</value>";
  text += "</param></params></methodResponse>";
  return text;
}

// Nested arrays are flattened into one space-separated string in document order. The groups array
// gives its strings, and the users array gives each struct's member names and values in turn.
TEST(AnswerReaderTest, UsersGroupsAndFacilitiesOnTheListPath) {
  std::string groups =
      "<array><data><value><string>1</string></value><value><string>7</string></value>"
      "</data></array>";
  std::string members = "<array><data><value><struct>" + Member("name", "<string>山田</string>") +
                        Member("uid", "<int>12</int>") + "</struct></value><value><struct>" +
                        Member("name", "<string>鈴木</string>") + Member("uid", "<int>15</int>") +
                        "</struct></value></data></array>";
  std::vector<std::string> structs = {
      Member("name", "<string>営業部</string>") + Member("id", "<string>g3</string>") +
          Member("groups", groups) + Member("users", members),
      Member("Name", "<string>R&amp;D &yen; 表</string>") + Member("id", "<int>4</int>"),
  };
  std::vector<COfficeUser> users;
  ASSERT_TRUE(ReadResultStructs(ListAnswer(false, structs), users));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "営業部");
  EXPECT_EQ(users[0].id, "g3");
  EXPECT_EQ(users[0].groups, "1 7");
  EXPECT_EQ(users[0].users, "name 山田 uid 12 name 鈴木 uid 15");
  // "Name" matches case-insensitively, and on this path entities are decoded: &amp; becomes & and
  // &yen; becomes a backslash.
  EXPECT_EQ(users[1].name, "R&D \\ 表");

  // The list path has no "value" between "param" and "array": such an answer has no list.
  std::vector<COfficeUser> none;
  ASSERT_TRUE(ReadResultStructs(ListAnswer(true, structs), none));
  EXPECT_TRUE(none.empty());

  // Facility records are read along the same list path into their own id, name and group fields.
  std::vector<COfficeFacilities> facilities;
  ASSERT_TRUE(ReadResultStructs(ListAnswer(false, {Member("id", "<string>f1</string>") +
                                                   Member("name", "<string>会議室A</string>") +
                                                   Member("group", "<string>本社</string>")}),
                                facilities));
  ASSERT_EQ(facilities.size(), 1u);
  EXPECT_EQ(facilities[0].id, "f1");
  EXPECT_EQ(facilities[0].name, "会議室A");
  EXPECT_EQ(facilities[0].group, "本社");
}

// Builds a version struct with fixed values for every member except productVersion and timestamp.
// An empty timestamp leaves that member out; otherwise timestamp carries its own typed element, so
// cases can use int, string or non-numeric text.
std::string VersionAnswer(std::string_view product_version, std::string_view timestamp) {
  std::string text = "<methodResponse><params><param><value><struct>\r\n";
  text += Member("version", "<string>1.0</string>");
  text += Member("productName", "<string>サイボウズ Office</string>");
  text += Member("productVersion",
                 std::string("<string>") + std::string(product_version) + "</string>");
  text += Member("productBuild", "<string>3</string>");
  if (!timestamp.empty()) text += Member("timestamp", timestamp);
  text += Member("loginMethod", "<string>2</string>");
  text += "</struct></value></param></params></methodResponse>";
  return text;
}

// timeDifference is the server timestamp minus the fixed clock in seconds: 1282273475 - 1282273445
// gives 30. productVersion 7110 is shown as 7.1.1, while 71105, 7.1.1 and 8.0 stay as given.
TEST(AnswerReaderTest, VersionInformation) {
  // A fixed clock makes each expected difference exact.
  const std::int64_t now = 1282273445;
  platform::FixedClock clock(platform::FromEpochSeconds(now));
  struct Case {
    std::string product_version;
    std::string timestamp;
    std::string shown_version;
    std::int64_t difference;
  } cases[] = {
      {"7110", "<int>1282273475</int>", "7.1.1", 30},
      {"7.1.1", "<string>1282273400</string>", "7.1.1", -45},
      {"71105", "<int>1282273445</int>", "71105", 0},
      {"8.0", "", "8.0", 0},
      {"7110", "<string>soon</string>", "7.1.1", 0},
      // Only a clock reading from 1970 to the end of 9999 counts; others read as no timestamp.
      {"7110", "<int>0</int>", "7.1.1", -now},
      {"7110", "<int>253402300799</int>", "7.1.1", 253402300799 - now},
      {"7110", "<int>253402300800</int>", "7.1.1", 0},
      {"7110", "<int>-1</int>", "7.1.1", 0},
      {"7110", "<int>-9223372036854775799</int>", "7.1.1", 0},
      {"7110", "<int>99999999999999999999</int>", "7.1.1", 0},
  };
  // Every case also checks the other members, so a bad timestamp affects only timeDifference. The
  // range runs from 0, giving -now, up to 253402300799; one more, a negative value or an
  // overflowing one gives 0.
  for (const Case& c : cases) {
    VersionInfo info;
    ASSERT_TRUE(ReadVersionInfo(VersionAnswer(c.product_version, c.timestamp), clock, info));
    EXPECT_EQ(info.productVersion, c.shown_version) << c.product_version;
    EXPECT_EQ(info.timeDifference, c.difference) << c.timestamp;
    EXPECT_EQ(info.productName, "サイボウズ Office");
    EXPECT_EQ(info.productBuild, "3");
    EXPECT_EQ(info.loginMethod, "2");
  }
  VersionInfo info;
  // An answer without the version struct makes the reader return false.
  EXPECT_FALSE(ReadVersionInfo("<methodResponse><params/></methodResponse>", clock, info));
}

// Each bad text must make ReadResultStructs return false and leave the vector untouched. The bad
// texts include an undefined entity, an external entity declaration, two concatenated answers, an
// answer wrapped in HTML and a text of more than 8 MiB.
TEST(AnswerReaderTest, BadAnswersFailTheReaderButNotTheFaultSearch) {
  std::string good = SyncAnswer({Member("id", "<string>表示</string>")});
  // The cut is made in CP932 bytes: find keeps everything up to and including the first 0x95 byte.
  // Converting back yields a text that ends mid-character with the document unclosed.
  std::string cp932 = platform::Utf8ToCp932(good);
  // Cut after the first byte of a double-byte character.
  std::string truncated = platform::Cp932ToUtf8(cp932.substr(0, cp932.find("\x95") + 1));
  // The fault code sits after 8 MiB of filler, so the fault search below must reach past a length
  // the reader refuses.
  std::string huge(8 * 1024 * 1024, 'a');
  huge += "faultCode <value><int>11001</int></value>";
  const std::string cases[] = {
      "",
      "not xml",
      truncated,
      SyncAnswer({Member("id", "<string>&nbsp;</string>")}),
      "<!DOCTYPE methodResponse [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
      "<methodResponse><params><param><value><array><data><value><struct>"
      "<member><name>id</name><value>&x;</value></member></struct></value></data></array>"
      "</value></param></params></methodResponse>",
      good + good,  // two answers are not one document
      "<html><body>" + good + "</body></html>",
      huge,
  };
  for (const std::string& text : cases) {
    std::vector<CDataEntry> entries{{"kept", "", ""}};
    EXPECT_FALSE(ReadResultStructs(text, entries)) << text.substr(0, 80);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "kept");
  }
  // The truncated answer holds no fault, so the search gives 0 rather than failing.
  EXPECT_EQ(ParseFault(truncated).code, 0);
  // The plain search reads past the filler and still finds the code.
  EXPECT_EQ(ParseFault(huge).code, 11001);
}

}  // namespace
}  // namespace groupware
