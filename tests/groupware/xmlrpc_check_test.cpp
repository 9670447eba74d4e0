// Reads the documents we build with Python's XML-RPC parser, which shares no code with ours:
// the method and the parameters must come out as they went in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "groupware/request_builder.h"
#include "mock/temp_folder.h"

namespace groupware {
namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

// The JSON line the script prints for a CP932 document; fails the test when it complains.
std::string LoadWithPython(const std::string& document) {
  // The document is written to a file in a temporary folder, and its path is given to the script
  // on the command line.
  TempFolder folder;
  std::string path = folder.path() + "request.xml";
  WriteFile(path, document);
  // MELDO_XMLRPC_LOADS is joined to the neighbouring literals by string-literal concatenation, so
  // it must be defined at compile time as a quoted path.
  std::string command = "python3 " MELDO_XMLRPC_LOADS " " + path;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buffer[4096];
  // Reads the script's whole standard output in chunks of up to 4096 bytes until fread returns 0.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose gives the script's exit status. Anything but 0, such as a refusal to parse, fails the
  // test, but the output collected is still returned.
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "the parser refused:\n" << document;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Only the member name and account vary; digest, nonce and created are fixed so that AuthJson can
// spell them out.
Authentication SampleAuth(std::string member, std::string account) {
  Authentication auth;
  auth.member_name = std::move(member);
  auth.account_value = std::move(account);
  auth.password_digest = "mmT3r0D37VxDkp9H8jLleCcI+Uc=";
  auth.nonce_base64 = "MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU=";
  auth.created = "2010-08-20T03:04:05Z";
  return auth;
}

// The authentication struct as JSON, keys sorted.
std::string AuthJson(const std::string& member, const std::string& account, bool contents) {
  // Keys are written in sorted order by hand. For example, AuthJson("uid", "12", true) gives
  // contents, created, nonce, passwordDigest and then "uid": "12". With member "account" the value
  // comes first, under "account", instead.
  std::string json = "{";
  if (member == "account") json += "\"account\": \"" + account + "\", ";
  // Only the generic-call expectations pass true here; every sync expectation passes false.
  if (contents) json += "\"contents\": true, ";
  json +=
      "\"created\": \"2010-08-20T03:04:05Z\", "
      "\"nonce\": \"MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU=\", "
      "\"passwordDigest\": \"mmT3r0D37VxDkp9H8jLleCcI+Uc=\"";
  if (member == "uid") json += ", \"uid\": \"" + account + "\"";
  return json + "}";
}

// Wraps the given members in value and struct tags, with CRLF after each tag, as one sync item.
std::string Item(std::initializer_list<std::string> members) {
  std::string item = "<value>\r\n<struct>\r\n";
  for (const std::string& m : members) item += m;
  return item + "</struct>\r\n</value>\r\n";
}

TEST(XmlrpcCheckTest, GenericCallsReadAsBuilt) {
  // The version call gets no date range, so its params hold only the authentication struct.
  EXPECT_EQ(
      LoadWithPython(
          BuildGenericRequest(method::kGetVersionInfo, SampleAuth("uid", "12"), std::nullopt)),
      "{\"method\": \"system.getVersionInfo\", \"params\": [" + AuthJson("uid", "12", true) + "]}");
  // The account holds & and angle brackets, which must be escaped on the way out and read back
  // unchanged. The range becomes a second struct carrying item "all".
  EXPECT_EQ(LoadWithPython(BuildGenericRequest(method::kScheduleGetDatas,
                                               SampleAuth("account", "山田&<太郎>"),
                                               DateRange{"2010-05-20", "2010-11-19"})),
            "{\"method\": \"schedule.getDatas\", \"params\": [" +
                AuthJson("account", "山田&<太郎>", true) +
                ", {\"endDate\": \"2010-11-19\", \"item\": \"all\", \"setDate\": "
                "\"2010-05-20\"}]}");
}

TEST(XmlrpcCheckTest, SyncDocumentsOfTheThreeKindsReadAsBuilt) {
  // detail mixes double quotes, angle brackets, an ampersand and a backslash. users is an array of
  // two strings, and facilities is an array built from a pair.
  std::string schedule_items =
      Item({FormatStringMember("method", "entry", false),
            FormatStringMember("clientId", "100", false), FormatStringMember("event", "", true),
            FormatStringMember("detail", "表示 \"定例\" <会議> & C:\\予定", false),
            FormatArrayMember("users", FormatStringValue("12") + FormatStringValue("15")),
            FormatPairArrayMember("facilities", "3", "会議室A")}) +
      Item({FormatStringMember("method", "modify", false), FormatStringMember("id", "501", false),
            FormatStringMember("memo", "it's ソ", false)});
  // BuildSyncRequest builds the document for the kind, and FillAuthentication then puts the
  // credentials in. The JSON shows the authentication struct without contents, followed by an
  // array with one object per item. The empty event member reads back as "".
  EXPECT_EQ(LoadWithPython(FillAuthentication(BuildSyncRequest(SyncKind::kSchedule, schedule_items),
                                              SampleAuth("uid", "12"))),
            "{\"method\": \"schedule.sync\", \"params\": [" + AuthJson("uid", "12", false) +
                ", [{\"clientId\": \"100\", \"detail\": \"表示 \\\"定例\\\" <会議> & C:\\\\予定\", "
                "\"event\": \"\", \"facilities\": [\"3\", \"会議室A\"], \"method\": \"entry\", "
                "\"users\": [\"12\", \"15\"]}, "
                "{\"id\": \"501\", \"memo\": \"it's ソ\", \"method\": \"modify\"}]]}");

  // The CRLF inside name reads back as a lone \n in the expected JSON, as XML line-end handling
  // requires.
  std::string todo_items = Item({FormatStringMember("method", "entry", false),
                                 FormatStringMember("name", "買い物\r\n牛乳", false),
                                 FormatStringMember("categories", "私用", false),
                                 FormatStringMember("dateEnd", "2010-08-31", false)});
  EXPECT_EQ(LoadWithPython(FillAuthentication(BuildSyncRequest(SyncKind::kToDo, todo_items),
                                              SampleAuth("account", "yamada"))),
            "{\"method\": \"todo.sync\", \"params\": [" + AuthJson("account", "yamada", false) +
                ", [{\"categories\": \"私用\", \"dateEnd\": \"2010-08-31\", \"method\": "
                "\"entry\", \"name\": \"買い物\\n牛乳\"}]]}");

  // Three address items. The empty mail reads back as "", and "$created$" passes through as plain
  // text.
  std::string address_items =
      Item({FormatStringMember("method", "entry", false),
            FormatStringMember("lastName", "鈴木", true), FormatStringMember("mail", "", true)}) +
      Item({FormatStringMember("method", "modify", false), FormatStringMember("id", "7", false),
            FormatStringMember("tel", "03-1234-5678", true)}) +
      Item({FormatStringMember("method", "entry", false),
            FormatStringMember("memo", "$created$", true)});
  EXPECT_EQ(LoadWithPython(FillAuthentication(BuildSyncRequest(SyncKind::kAddress, address_items),
                                              SampleAuth("uid", "4"))),
            "{\"method\": \"address.sync\", \"params\": [" + AuthJson("uid", "4", false) +
                ", [{\"lastName\": \"鈴木\", \"mail\": \"\", \"method\": \"entry\"}, "
                "{\"id\": \"7\", \"method\": \"modify\", \"tel\": \"03-1234-5678\"}, "
                "{\"memo\": \"$created$\", \"method\": \"entry\"}]]}");
}

}  // namespace
}  // namespace groupware
