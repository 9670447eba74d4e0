/*
 * Exercises the API client CJsSubClass2 and the ClientSession built on it. ApiClientTest sends
 * through a RequestSender whose scripted opener plays queued outcomes and records request specs
 * and bodies; a scripted host records every call and hands out queued dialog and box answers. The
 * tests cover CallApi's return codes, fault boxes, date ranges, trace levels, sync documents,
 * quiet-mode collection and the windowed fetch, which splits a date range into slices.
 * ApiClientSimTest runs the windowed fetch against a groupware simulator whose clock matches the
 * test clock and reads back the methods it received. Answers queued with Answer are taken one per
 * exchange, and unanswered counts confirm that every queued box or dialog was used.
 */
#include "groupware/api_client.h"

#include <gtest/gtest.h>

#include "groupware/client_session.h"
#include "mock/local_time.h"
#include "mock/scripted_host.h"
#include "mock/scripted_request.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/shell.h"
#include "transport/test_peers.h"

namespace groupware {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;
using testing_support::ScriptedSend;
using testing_support::TempFolder;

// Builds a local-time point; hour defaults to noon.
platform::TimePoint At(int year, int month, int day, int hour = 12) {
  return testing_support::LocalTime(year, month, day, hour);
}

// Builds a complete unindented fault answer with an int code and a string message, ready to queue
// as a scripted body.
std::string FaultAnswer(int code, std::string_view message) {
  return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode"
         "</name><value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name>"
         "<value><string>" +
         std::string(message) +
         "</string></value></member></struct></value></fault></methodResponse>";
}

// What every client needs around it; the clock stands at Saturday 2026-12-12 10:00.
class ClientParts : public ::testing::Test {
 protected:
  TempFolder temp_;
  platform::FixedClock clock_{At(2026, 12, 12, 10)};
  core::SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  // The log writes under temp_'s log folder, and Trace reads its meldo.txt back.
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  // Records each host call and returns queued dialog and box answers in order.
  ScriptedHost host_;
};

// The client over a scripted exchange.
class ApiClientTest : public ClientParts {
 protected:
  // Shared with the scripted opener: tests push outcomes into script and read back the specs and
  // bodies that were sent.
  std::shared_ptr<testing_support::RequestLog> requests_ =
      std::make_shared<testing_support::RequestLog>();
  transport::RequestSender sender_{host_, settings_, testing_support::ScriptedOpener(requests_)};
  // sender_ and client_ are built from the fields above them, which C++ constructs first because
  // of declaration order.
  CJsSubClass2 client_{host_, clock_, settings_, log_, sender_};
  std::string result_;

  ApiClientTest() { client_.set_url("http://127.0.0.1/cgi-bin/ag.cgi"); }
  // Queues one exchange with this status and body; exchanges are consumed in the order queued.
  void Answer(std::string body, int status = 200) {
    requests_->script.push_back(ScriptedSend{.status = status, .body = std::move(body)});
  }
  // Bodies are recorded as the CP932 bytes that were sent and converted to UTF-8 for searching.
  std::string Request(size_t i) const { return platform::Cp932ToUtf8(requests_->bodies.at(i)); }
  std::string Trace() const { return testing_support::ReadFile(temp_.path() + "log/meldo.txt"); }
};

// Maps each transport outcome to CallApi's return. A parsed answer gives 0 and an empty body gives
// kEmptyAnswer. Statuses 401 and 500 and exchange errors 12044 and 12157 come back as they are.
// Error 12029, status 404 and a redirect become kFailedExchange.
TEST_F(ApiClientTest, CallApiOutcomes) {
  struct Case {
    ScriptedSend send;
    int outcome;
  } cases[] = {
      {{.body = "<methodResponse/>"}, 0},
      {{.body = ""}, kEmptyAnswer},
      {{.status = 401, .body = "no"}, 401},
      {{.status = 500, .body = "no"}, 500},
      {{.error = 12044}, 12044},
      {{.error = 12157}, 12157},
      {{.error = 12029}, kFailedExchange},
      {{.status = 404, .body = "missing"}, kFailedExchange},
      {{.status = 302}, kFailedExchange},
  };
  for (const Case& c : cases) {
    requests_->script.push_back(c.send);
    // On 401 and 500 the client opens a credentials dialog, and cancelling it makes the status the
    // result. The dialog count checked afterwards shows each queued answer was used.
    if (c.send.status == 401 || c.send.status == 500) {
      host_.AnswerNextCredentialsDialog([](core::CredentialsDialog&) { return core::id::kCancel; });
    }
    EXPECT_EQ(client_.CallApi(method::kGetUsers, "yamada", "secret", "1", &result_, false),
              c.outcome)
        << c.send.status << "/" << c.send.error;
  }
  EXPECT_EQ(host_.unanswered_dialogs(), 0u);
  // The configured path gets the query naming the XML-RPC server page appended.
  EXPECT_EQ(requests_->specs[0].object_path, "/cgi-bin/ag.cgi?page=XmlRpcServer");
}

// A fault answer returns its code and opens one message box with the question icon. The box shows
// a fixed lead text, the server message and the code in angle brackets.
TEST_F(ApiClientTest, FaultIsShownOnceWithItsMessageAndCode) {
  Answer(FaultAnswer(11201, "ServerText"));
  host_.AnswerNextMessageBox(core::id::kOk);
  EXPECT_EQ(client_.CallApi(method::kGetUsers, "yamada", "pw", "1", &result_, false), 11201);
  Answer(FaultAnswer(11201, ""));
  host_.AnswerNextMessageBox(core::id::kOk);
  EXPECT_EQ(client_.CallApi(method::kGetUsers, "yamada", "pw", "1", &result_, false), 11201);
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "次のエラーが発生しました。確認してください。\n\nServerText <11201>");
  EXPECT_EQ(boxes[0].caption, "Orvane Sync for サイボウズ Office");
  EXPECT_EQ(boxes[0].style, core::mb::kOk | core::mb::kIconQuestion);
  // Without a server text the short message of the code stands in.
  EXPECT_EQ(boxes[1].text.find("次のエラーが発生しました。確認してください。\n\n <"),
            std::string::npos);
  EXPECT_TRUE(boxes[1].text.ends_with(" <11201>"));
}

// With the range flag set and no dates, the fixed 2026-12-12 gives 2026-09-13 to 2027-03-12, 90
// days each way. Given dates are sent as they are, and without the flag no setDate is sent.
TEST_F(ApiClientTest, RangeIsTheGivenDatesOrNinetyDaysAroundNow) {
  Answer("<methodResponse/>");
  Answer("<methodResponse/>");
  Answer("<methodResponse/>");
  client_.CallApi(method::kGetUsers, "a", "p", "1", &result_, true);
  client_.CallApi(method::kGetUsers, "a", "p", "1", &result_, true, At(2026, 1, 2), At(2026, 3, 4));
  client_.CallApi(method::kGetFacilities, "a", "p", "1", &result_, false);
  EXPECT_NE(Request(0).find("2026-09-13"), std::string::npos) << Request(0);
  EXPECT_NE(Request(0).find("2027-03-12"), std::string::npos);
  EXPECT_NE(Request(1).find("2026-01-02"), std::string::npos);
  EXPECT_NE(Request(1).find("2026-03-04"), std::string::npos);
  EXPECT_EQ(Request(2).find("setDate"), std::string::npos);
  EXPECT_NE(Request(2).find("system.getFacilities"), std::string::npos);
}

TEST_F(ApiClientTest, TraceLevelsDecideWhereRequestsAndAnswersGo) {
  // "12": written to the log and shown, with the detailed fault text.
  log_.set_support_level("12");
  Answer("<methodResponse>answer</methodResponse>");
  host_.AnswerNextMessageBox(core::id::kOk);
  // Two boxes are queued: one for the request and one for the answer.
  host_.AnswerNextMessageBox(core::id::kOk);
  EXPECT_EQ(client_.CallApi(method::kGetUsers, "a", "p", "1", &result_, false), 0);
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("system.getUsers"), std::string::npos);
  // The answer box carries the answer text plus a newline, in plain OK style with no icon.
  EXPECT_EQ(boxes[1].text, "<methodResponse>answer</methodResponse>\n");
  EXPECT_EQ(boxes[1].style, core::mb::kOk);
  EXPECT_NE(Trace().find("<methodResponse>answer</methodResponse>"), std::string::npos);

  // A negative method index is an internal call: nothing traced.
  Answer("<methodResponse>internal</methodResponse>");
  EXPECT_EQ(client_.CallApi(-1, "a", "p", "1", &result_, false), 0);
  EXPECT_EQ(Trace().find("internal"), std::string::npos);

  // "22": shown, not written.
  log_.set_support_level("22");
  host_.AnswerNextMessageBox(core::id::kOk);
  // TraceText shows its text with a newline added.
  client_.TraceText("shown only");
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).back().text, "shown only\n");
  EXPECT_EQ(Trace().find("shown only"), std::string::npos);
  // No text: the last one again; nothing at all: nothing happens.
  host_.AnswerNextMessageBox(core::id::kOk);
  client_.TraceText();
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).back().text, "shown only\n");
  log_.set_support_level("");
  // With no level set, even an empty call opens no box, and every queued box has been used.
  client_.TraceText("");
  EXPECT_EQ(host_.unanswered_boxes(), 0u);
}

TEST_F(ApiClientTest, ListCacheLinesGoToTheProgramLogOnly) {
  // At "12" the client shows its traces as messages; the list and cache lines are the
  // program's log and must not become message boxes.
  log_.set_support_level("12");
  // Turns on the list cache option, under which the cache line is expected in the trace.
  settings_.PutString("Option", "List.Cache", "1");
  ClientSession session(client_, clock_, settings_);
  Answer(
      "<?xml version=\"1.0\"?><methodResponse><params><param><array><data><value><struct>"
      "<member><name>name</name><value><string>山田</string></value></member>"
      "<member><name>id</name><value><string>1</string></value></member>"
      "</struct></value></data></array></param></params></methodResponse>");
  host_.AnswerNextMessageBox(core::id::kOk);  // the request
  host_.AnswerNextMessageBox(core::id::kOk);  // the answer
  // LoadUsers returns 0 and fills the session's user list from the answer's single struct.
  EXPECT_EQ(session.LoadUsers(), 0);
  ASSERT_EQ(session.lists().users().size(), 1u);
  for (const HostCall& box : host_.CallsOf(HostCall::kMessageBox)) {
    EXPECT_EQ(box.text.find("ユーザーリスト"), std::string::npos) << box.text;
  }
  // The trace file is CP932 and is converted back before searching for the list and cache lines.
  std::string trace = platform::Cp932ToUtf8(Trace());
  EXPECT_NE(trace.find("XML:ユーザーリスト読み込み"), std::string::npos);
  EXPECT_NE(trace.find("Cache:ユーザーリスト更新"), std::string::npos);
}

// At "11" the clean request and answer are written to the trace, and no message box is opened at
// any point in the test.
TEST_F(ApiClientTest, SyncDocumentsGoOutAuthenticatedAndOnlyCleanAnswersAreTraced) {
  log_.set_support_level("11");
  ClientSession session(client_, clock_, settings_);
  core::RunSettings run;
  run.url = "http://127.0.0.1/cgi-bin/ag.cgi";
  run.login_name = "yamada";
  run.user_id = "****";
  run.password = "secret";
  // Configure gives the session the account, password and address from which the sync header is
  // built.
  session.Configure(run);
  // An item that holds a placeholder's text and a character whose second CP932 byte is 0x5C.
  const std::string items =
      "<value>\r\n<struct>\r\n<member><name>detail</name><value><string>表 $nonce$</string>"
      "</value></member>\r\n</struct>\r\n</value>\r\n";
  const std::string result =
      "<methodResponse><params><param><value><array><data><value><struct><member><name>id</name>"
      "<value><string>55</string></value></member></struct></value></data></array></value>"
      "</param></params></methodResponse>";
  Answer(result);
  std::string document;
  std::string answer;
  // SendSync returns the HTTP status and hands back the exact document sent and the raw answer.
  ASSERT_EQ(session.SendSync(method::kScheduleSync, items, &document, &answer), 200);
  EXPECT_EQ(answer, result);
  const std::string sent = Request(0);
  EXPECT_EQ(document, sent);
  EXPECT_TRUE(
      sent.starts_with("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodCall>\r\n"
                       "<methodName>schedule.sync</methodName>\r\n"))
      << sent;
  EXPECT_NE(sent.find("<member><name>account</name><value><string>yamada</string></value>"),
            std::string::npos);
  // created is the clock's local 10:00 written in UTC. 01:00Z shows that the local time used by
  // the test runs nine hours ahead of UTC.
  EXPECT_NE(sent.find("<member><name>created</name><value><string>2026-12-12T01:00:00Z</string>"),
            std::string::npos)
      << sent;
  // Every header placeholder must be replaced in the sent document, while the item's own "$nonce$"
  // is left as text.
  for (std::string_view placeholder :
       {"$account$", "$accountName$", "$passwordDigest$", "$created$"}) {
    EXPECT_EQ(sent.find(placeholder), std::string::npos) << placeholder;
  }
  // The item goes in as it was given, between the array's opening and the footer.
  EXPECT_NE(sent.find("<array>\r\n<data>\r\n" + items +
                      "</data>\r\n</array>\r\n</value>\r\n</param>\r\n</params>\r\n"
                      "</methodCall>\r\n"),
            std::string::npos)
      << sent;
  // On the wire: CP932, the character whole and the placeholder's text in the item untouched.
  EXPECT_NE(requests_->bodies.at(0).find("<string>\x95\x5C $nonce$</string>"), std::string::npos);
  std::string trace = platform::Cp932ToUtf8(Trace());
  EXPECT_NE(trace.find("<methodName>schedule.sync</methodName>"), std::string::npos);
  EXPECT_NE(trace.find(result), std::string::npos);

  // A fault is the writer's to report: the status stays 200 and nothing is traced.
  Answer(FaultAnswer(11213, "refused-here"));
  EXPECT_EQ(session.SendSync(method::kScheduleSync, items, &document, &answer), 200);
  EXPECT_NE(answer.find("refused-here"), std::string::npos);
  EXPECT_EQ(platform::Cp932ToUtf8(Trace()).find("refused-here"), std::string::npos);
  EXPECT_TRUE(host_.CallsOf(HostCall::kMessageBox).empty());

  // Statuses and exchange errors come back as they are.
  Answer("missing", 404);
  EXPECT_EQ(session.SendSync(method::kScheduleSync, items, &document, &answer), 404);
  requests_->script.push_back(ScriptedSend{.error = 12029});
  EXPECT_EQ(session.SendSync(method::kScheduleSync, items, &document, &answer), 12029);
}

// Each sync kind's method index selects its own method name. A read method is refused without
// sending and gives kFailedExchange, so the body count stays at three.
TEST_F(ApiClientTest, EachKindSendsItsOwnSyncMethod) {
  ClientSession session(client_, clock_, settings_);
  std::string document;
  std::string answer;
  struct Case {
    int method;
    std::string_view name;
  } cases[] = {{method::kScheduleSync, "schedule.sync"},
               {method::kTodoSync, "todo.sync"},
               {method::kAddressSync, "address.sync"}};
  size_t sent = 0;
  for (const Case& c : cases) {
    Answer("<methodResponse/>");
    EXPECT_EQ(session.SendSync(c.method, "", &document, &answer), 200);
    EXPECT_NE(Request(sent++).find("<methodName>" + std::string(c.name) + "</methodName>"),
              std::string::npos)
        << c.name;
  }
  // A read method is no sync document: nothing is sent.
  EXPECT_EQ(session.SendSync(method::kScheduleGetDatas, "", &document, &answer), kFailedExchange);
  EXPECT_EQ(requests_->bodies.size(), sent);
}

// Answers are queued as CP932 bytes. The session lists keep document order and pair each name with
// its id, whatever the member order in the struct.
TEST_F(ApiClientTest, SessionListsNamesWithTheirIds) {
  ClientSession session(client_, clock_, settings_);
  // Answers arrive as CP932 bytes.
  Answer(platform::Utf8ToCp932(
      "<?xml version=\"1.0\"?><methodResponse><params><param><array><data>"
      "<value><struct><member><name>name</name><value><string>山田 太郎</string></value></member>"
      "<member><name>id</name><value><string>7</string></value></member></struct></value>"
      "<value><struct><member><name>name</name><value><string>鈴木</string></value></member>"
      "<member><name>id</name><value><string>9</string></value></member></struct></value>"
      "</data></array></param></params></methodResponse>"));
  ASSERT_EQ(session.LoadUsers(), 0);
  Answer(platform::Utf8ToCp932(
      "<?xml version=\"1.0\"?><methodResponse><params><param><array><data>"
      "<value><struct><member><name>id</name><value><string>F3</string></value></member>"
      "<member><name>name</name><value><string>第一会議室</string></value></member></struct>"
      "</value></data></array></param></params></methodResponse>"));
  ASSERT_EQ(session.LoadFacilities(), 0);
  // Flattens a list into name-id pairs so a whole list compares in one expectation.
  auto pairs = [](const std::vector<core::NamedId>& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const core::NamedId& n : list) out.emplace_back(n.name, n.id);
    return out;
  };
  EXPECT_EQ(pairs(session.UserList()),
            (std::vector<std::pair<std::string, std::string>>{{"山田 太郎", "7"}, {"鈴木", "9"}}));
  EXPECT_EQ(pairs(session.FacilityList()),
            (std::vector<std::pair<std::string, std::string>>{{"第一会議室", "F3"}}));
}

// With Error.overlook set to "yes", NoticeBox shows nothing and returns 0. It collects each
// distinct message once, joined by CRLF, and keeps the last call's caption and style.
TEST_F(ApiClientTest, QuietModeCollectsEachMessageOnce) {
  settings_.PutString("Option", "Error.overlook", "yes");
  EXPECT_EQ(client_.NoticeBox("first", "caption A", core::mb::kIconQuestion), 0);
  EXPECT_EQ(client_.NoticeBox("second", "", core::mb::kIconExclamation), 0);
  EXPECT_EQ(client_.NoticeBox("first", "caption C", core::mb::kIconError), 0);
  EXPECT_EQ(client_.collected_messages(), "first\r\nsecond");
  EXPECT_EQ(client_.collected_caption(), "caption C");
  EXPECT_EQ(client_.collected_style(), core::mb::kIconError);
  EXPECT_TRUE(host_.CallsOf(HostCall::kMessageBox).empty());

  // With the option off, boxes appear again, and an empty text is shown as "Error!".
  settings_.PutString("Option", "Error.overlook", "No");
  host_.AnswerNextMessageBox(core::id::kOk);
  EXPECT_EQ(client_.NoticeBox("", "c", core::mb::kOk), core::id::kOk);
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).back().text, "Error!");
  // set_quiet collects just as the option does, appending to the messages gathered earlier.
  client_.set_quiet(true);
  EXPECT_EQ(client_.NoticeBox("third", "c", core::mb::kOk), 0);
  EXPECT_EQ(client_.collected_messages(), "first\r\nsecond\r\nthird");
}

// The report flag decides how error 12029 ends. With it, the result is kFailedExchange; without
// it, kEmptyWindowAnswer, the same outcome as an empty body. Errors 12044 and 12157 keep their
// codes. Each case that fails shows one box beginning with the message start given.
TEST_F(ApiClientTest, WindowedFetchReportsByOutcome) {
  struct Case {
    ScriptedSend send;
    bool report;
    int outcome;
    const char* message;  // the start of the message shown, or "" for none
  } cases[] = {
      {{.error = 12029}, true, kFailedExchange, "サイボウズ Office に接続できませんでした。"},
      {{.error = 12029}, false, kEmptyWindowAnswer, "サイボウズ Office から「Lenght = 0」"},
      {{.error = 12044}, false, 12044, "サイボウズ Office に接続するには、"},
      {{.error = 12157}, false, 12157, "サイボウズ Office に接続するには、"},
      {{.body = ""}, true, kEmptyWindowAnswer, "サイボウズ Office から「Lenght = 0」"},
      {{.body = "<methodResponse/>"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    requests_->script.push_back(c.send);
    size_t boxes_before = host_.CallsOf(HostCall::kMessageBox).size();
    // A box is answered only when one is expected, and the box count before and after confirms no
    // other box appeared.
    if (*c.message) host_.AnswerNextMessageBox(core::id::kOk);
    std::vector<std::string> parts;
    EXPECT_EQ(client_.FetchWindowed(method::kGetFacilities, "a", "p", "1", &parts, false, c.report),
              c.outcome);
    auto boxes = host_.CallsOf(HostCall::kMessageBox);
    if (*c.message) {
      ASSERT_EQ(boxes.size(), boxes_before + 1);
      EXPECT_TRUE(boxes.back().text.starts_with(c.message)) << boxes.back().text;
    } else {
      EXPECT_EQ(boxes.size(), boxes_before);
      EXPECT_EQ(parts, std::vector<std::string>{"<methodResponse/>"});
    }
  }
  // The second box, from the unreported 12029, uses the error icon and includes the support
  // address.
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  EXPECT_EQ(boxes[1].style, core::mb::kOk | core::mb::kIconError);
  EXPECT_NE(boxes[1].text.find(std::string(kSupportAddress)), std::string::npos);
}

TEST_F(ApiClientTest, WindowedFetchFailsWhenAnySliceFails) {
  // Two slices of six months; a fault in either one fails the whole fetch, and the fault
  // document never reaches the caller as an answer.
  settings_.PutString("Option", "Date.start", "6");
  settings_.PutString("Option", "Date.stop", "6");
  for (bool first_fails : {true, false}) {
    SCOPED_TRACE(first_fails);
    std::string fault = FaultAnswer(11213, "");
    Answer(first_fails ? fault : "<methodResponse>one</methodResponse>");
    Answer(first_fails ? "<methodResponse>two</methodResponse>" : fault);
    host_.AnswerNextMessageBox(core::id::kOk);
    std::vector<std::string> parts;
    EXPECT_EQ(client_.FetchWindowed(method::kScheduleGetDatas, "a", "p", "1", &parts, true, true),
              11213);
    // Whatever parts were gathered, none may hold the fault document.
    for (const std::string& part : parts) EXPECT_EQ(part.find("faultCode"), std::string::npos);
    // Drops any queued answer the round left unused, so the next round starts from its own two.
    requests_->script.clear();
  }
  EXPECT_EQ(host_.unanswered_boxes(), 0u);
}

TEST_F(ApiClientTest, WindowOfTodayAloneIsStillAsked) {
  // "Today" before and after: one call for yesterday and today, the days the Outlook side
  // reads, so paired items of those days are not taken for deleted.
  settings_.PutString("Option", "Date.start", "0");
  settings_.PutString("Option", "Date.stop", "0");
  Answer("<methodResponse/>");
  std::vector<std::string> parts;
  // With both settings at 0, one request is still sent, covering the day before the clock's date
  // through that date.
  EXPECT_EQ(client_.FetchWindowed(method::kScheduleGetDatas, "a", "p", "1", &parts, true, true), 0);
  ASSERT_EQ(requests_->bodies.size(), 1u);
  EXPECT_NE(Request(0).find("<name>setDate</name><value><string>2026-12-11<"), std::string::npos)
      << Request(0);
  EXPECT_NE(Request(0).find("<name>endDate</name><value><string>2026-12-12<"), std::string::npos);
  EXPECT_EQ(parts.size(), 1u);
}

// The windowed fetch against the simulator, whose clock stands at the same time as ours, as
// it checks "created" against it.
class ApiClientSimTest : public ClientParts {
 protected:
  // Built without the scripted opener that ApiClientTest uses.
  transport::RequestSender sender_{host_, settings_};
  CJsSubClass2 client_{host_, clock_, settings_, log_, sender_};
  // The simulator is seeded and given the same date and time as clock_, so its data and its check
  // of created are repeatable.
  testing_support::GroupwareSim sim_{
      {"--seed-number", "7", "--schedules", "40", "--today", "2026-12-12"},
      {"--fixed-time", std::to_string(platform::ToEpochSeconds(At(2026, 12, 12, 10)))}};

  ApiClientSimTest() { client_.set_url(sim_.Url()); }
  // Reads the requests the simulator logged through its admin endpoint, keeping only entries that
  // name a method.
  std::vector<std::string> Methods() {
    std::vector<std::string> methods;
    for (const auto& request : sim_.Admin("GET", "/_sim/requests")) {
      if (!request["method"].is_null()) methods.push_back(request["method"]);
    }
    return methods;
  }
};

// Six months back and twelve forward make three slices, and each answer becomes one part. A method
// without a date range is sent once, and the simulator's log shows the exact sequence.
TEST_F(ApiClientSimTest, SlicesBecomePartsAndRangelessMethodsGoOnce) {
  settings_.PutString("Option", "Date.start", "6");
  settings_.PutString("Option", "Date.stop", "12");
  std::vector<std::string> parts;
  ASSERT_EQ(
      client_.FetchWindowed(method::kScheduleGetDatas, "yamada", "secret", "1", &parts, true, true),
      0)
      << sim_.Log();
  ASSERT_EQ(parts.size(), 3u);
  for (const std::string& part : parts) EXPECT_NE(part.find("<methodResponse>"), std::string::npos);

  parts.clear();
  ASSERT_EQ(
      client_.FetchWindowed(method::kGetFacilities, "yamada", "secret", "1", &parts, false, true),
      0);
  EXPECT_EQ(parts.size(), 1u);
  EXPECT_EQ(Methods(), (std::vector<std::string>{"schedule.getDatas", "schedule.getDatas",
                                                 "schedule.getDatas", "system.getFacilities"}));
}

// The simulator is told to answer one request empty, which gives kEmptyWindowAnswer and no parts.
// A wrong password then draws fault 11209, shown with the code in angle brackets.
TEST_F(ApiClientSimTest, EmptyAnswerAndRefusalAreReported) {
  sim_.Admin("POST", "/_sim/faults", {{"kind", "empty"}, {"count", 1}});
  host_.AnswerNextMessageBox(core::id::kOk);
  std::vector<std::string> parts;
  EXPECT_EQ(client_.FetchWindowed(method::kGetUsers, "yamada", "secret", "1", &parts, true, true),
            kEmptyWindowAnswer);
  EXPECT_TRUE(parts.empty());

  host_.AnswerNextMessageBox(core::id::kOk);
  EXPECT_EQ(client_.FetchWindowed(method::kGetUsers, "yamada", "wrong", "1", &parts, true, true),
            11209)
      << sim_.Log();
  EXPECT_NE(host_.CallsOf(HostCall::kMessageBox).back().text.find("<11209>"), std::string::npos);
}

}  // namespace
}  // namespace groupware
