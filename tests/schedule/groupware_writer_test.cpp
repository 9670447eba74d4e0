/*
 * Tests GroupwareWriter two ways: over RecordingSession, a fake session that records each sync
 * document's items and answers from a script, and over the real client session stack talking to a
 * simulator server. ParseItems turns the sent item text back into ordered name and value pairs, so
 * tests can check both member order and values, and EchoAnswer plays a server that accepts every
 * item. Each fixture builds a new writer for every Write call, but the outlook_, groupware_ and
 * deleted_ lists outlive it. Partner ids, pending flags and deletions left by one call are
 * therefore the input of the next call in the same test. Simulator tests call Start first, which
 * resets the server and loads the user and facility lists the writer maps names with.
 */
#include "schedule/groupware_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "core/app_strings.h"
#include "groupware/api_client.h"
#include "groupware/client_session.h"
#include "groupware/request_builder.h"
#include "mock/engine_doubles.h"
#include "mock/local_time.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/shell.h"
#include "schedule/groupware_reader.h"
#include "transport/test_peers.h"

namespace schedule {
namespace {

using testing::HasSubstr;
using testing_support::HostCall;

// ---- helpers --------------------------------------------------------------------------------

// The members of one item struct as name and value text: a string's text, an array's strings
// joined by ",", a boolean as "bool:" and its text.
using Members = std::vector<std::pair<std::string, std::string>>;

// The item structs of a document or of items text, each as its members.
std::vector<Members> ParseItems(const std::string& items) {
  // Each match of kStruct gives one Members list, in document order. Inside it, a <boolean> value
  // becomes "bool:" followed by its text, and any other value becomes its <string> contents joined
  // by commas. A value that holds no <string>, such as an int, gives empty text. kStruct needs the
  // CRLF framing the writer emits, so text without it, such as EchoAnswer's answers, yields no
  // items.
  std::vector<Members> out;
  // The lazy group stops each body at the first closing struct line, so one item's body holds only
  // its own members.
  static const std::regex kStruct(R"(<value>\r\n<struct>\r\n([\s\S]*?)</struct>\r\n</value>\r\n)");
  static const std::regex kMember(
      R"(<member><name>([^<]*)</name><value>([\s\S]*?)</value></member>\r\n)");
  static const std::regex kString(R"(<string>([\s\S]*?)</string>)");
  for (auto s = std::sregex_iterator(items.begin(), items.end(), kStruct);
       s != std::sregex_iterator(); ++s) {
    Members members;
    std::string body = (*s)[1];
    for (auto m = std::sregex_iterator(body.begin(), body.end(), kMember);
         m != std::sregex_iterator(); ++m) {
      std::string value = (*m)[2];
      std::string text;
      if (value.starts_with("<boolean>")) {
        // 9 is the length of "<boolean>", so "<boolean>1</boolean>" reads as "bool:1".
        text = "bool:" + value.substr(9, value.find("</boolean>") - 9);
      } else {
        for (auto v = std::sregex_iterator(value.begin(), value.end(), kString);
             v != std::sregex_iterator(); ++v) {
          // A comma goes in only once some text exists, so an array holding strings "1" and "2"
          // reads "1,2" and a single string reads as itself.
          if (!text.empty() || value.starts_with("\r\n<array>")) text += text.empty() ? "" : ",";
          text += (*v)[1];
        }
      }
      // A name that appears twice is kept twice, in order, so Names shows the duplicate.
      members.emplace_back((*m)[1], text);
    }
    out.push_back(std::move(members));
  }
  return out;
}

// Names in document order, so one EXPECT_EQ checks both which members were sent and in what order.
std::vector<std::string> Names(const Members& members) {
  std::vector<std::string> names;
  for (const auto& [name, value] : members) names.push_back(name);
  return names;
}

// Returns the first member with that name. "<absent>" keeps a missing member apart from one sent
// with empty text.
std::string ValueOf(const Members& members, std::string_view name) {
  for (const auto& [n, value] : members) {
    if (n == name) return value;
  }
  return "<absent>";
}

// The answer a server gives to a sync document: one result entry per item, "new-" and the
// client id for an entry, the item's own id otherwise.
std::string EchoAnswer(const std::string& items) {
  // An entry is answered with id "new-" plus its client id, so client id 103 comes back as
  // "new-103" and a test can tell which position got paired. A modify or delete is answered with
  // its own id, and every answer echoes the client id and method.
  std::string answer = "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>";
  for (const Members& item : ParseItems(items)) {
    std::string method = ValueOf(item, "method");
    std::string client_id = ValueOf(item, "clientId");
    std::string id = method == "entry" ? "new-" + client_id : ValueOf(item, "id");
    answer += "<value><struct><member><name>id</name><value><string>" + id +
              "</string></value></member><member><name>method</name><value><string>" + method +
              "</string></value></member><member><name>clientId</name><value><string>" + client_id +
              "</string></value></member></struct></value>";
  }
  return answer + "</data></array></value></param></params></methodResponse>";
}

// A methodResponse fault with an int faultCode and the message as faultString. An empty message
// gives an empty faultString, which the all-at-once fault test relies on.
std::string FaultAnswer(int code, std::string_view message) {
  return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode"
         "</name><value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name><value><string>" +
         std::string(message) +
         "</string></value></member></struct></value></fault>"
         "</methodResponse>";
}

// A session that records every document's items and answers from a script (by default as a
// server that accepts everything).
class RecordingSession : public testing_support::NoSession {
 public:
  // One scripted reply. SendSync takes replies front first and uses a default Reply once the deque
  // is empty.
  struct Reply {
    int status = 200;
    std::string answer;  // empty: the echo of the items
  };
  // The lists the writer resolves participant and facility names against. Each NamedId pairs a
  // name with an id, so "山田 太郎;鈴木 一郎" turns into ids 1 and 2.
  std::vector<core::NamedId> UserList() const override { return users; }
  std::vector<core::NamedId> FacilityList() const override { return facilities; }
  // Records the method and the items text. It hands back the document wrapped as "DOC[...]" so
  // trace checks can find it, together with the next scripted answer. With status 200 and no
  // scripted text the answer echoes the items. Any other status returns the scripted text
  // unchanged, even when it is empty.
  int SendSync(int method, std::string_view items, std::string* document,
               std::string* answer) override {
    methods.push_back(method);
    sent.emplace_back(items);
    *document = "DOC[" + std::string(items) + "]";
    Reply reply;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    *answer =
        reply.status == 200 && reply.answer.empty() ? EchoAnswer(std::string(items)) : reply.answer;
    return reply.status;
  }

  std::vector<core::NamedId> users = {{"山田 太郎", "1"}, {"鈴木 一郎", "2"}, {"佐藤 花子", "3"}};
  std::vector<core::NamedId> facilities = {{"第一会議室", "F1"}, {"第二会議室", "F2"}};
  std::deque<Reply> replies;
  std::vector<int> methods;
  std::vector<std::string> sent;
};

// Stands in for the writer's run. Aborted counts its calls and answers true only on the call
// numbered abort_at; since the count starts at 1, the default -1 never matches. Errors and notices
// are kept in order, and every notice box answers kOk.
class RecordingRun : public GroupwareWriteRun {
 public:
  bool Aborted() override { return ++asked == abort_at; }
  void AddRunError(std::string text) override { errors.push_back(std::move(text)); }
  int NoticeBox(std::string_view text, unsigned style) override {
    notices.emplace_back(text);
    styles.push_back(style);
    return core::id::kOk;
  }
  int asked = 0;
  int abort_at = -1;  // the call of Aborted that answers true
  std::vector<std::string> errors;
  std::vector<std::string> notices;
  std::vector<unsigned> styles;
};

// An Outlook record as the calendar reader gives it: a one-hour normal appointment.
COfficeSchedule Appointment(std::string id, std::string day, std::string title) {
  // In these tests the writer sends records built here, and NotPending marks one as already
  // written. The record covers one day from ten to eleven, with detail as its title.
  COfficeSchedule r;
  r.id = std::move(id);
  r.timestamp = "1800000000";
  r.type = "normal";
  r.date = r.setDate = r.endDate = std::move(day);
  r.setTime = "10:00:00";
  r.endTime = "11:00:00";
  r.private_ = "0";
  r.detail = std::move(title);
  return r;
}

COfficeSchedule NotPending(std::string id) {
  // A filler that keeps its position without being sent, so later client ids still count it. Three
  // fillers put a record at position 3, which gives client id 103.
  COfficeSchedule r = Appointment(std::move(id), "2026-12-20", "still");
  r.pending = 0;
  return r;
}

// A weekly series on Mondays from 2026-12-07 (a Monday).
COfficeSchedule MondaySeries(std::string id, std::string partner) {
  COfficeSchedule r = Appointment(std::move(id), "2026-12-07", "週次");
  // repeatType "week" with repeatDay "1" is the Monday form the comment above describes. partnerId
  // pairs the series with a groupware entry, so the writer sends a modify.
  r.type = "regular";
  r.repeatType = "week";
  r.repeatDay = "1";
  r.partnerId = std::move(partner);
  return r;
}

// The groupware record a partner id names.
COfficeSchedule GroupwareEntry(std::string id, std::string day) {
  // Not pending and titled "gw", which is why the error lines for groupware entries read
  // "<date>:gw＞…".
  COfficeSchedule g = Appointment(std::move(id), std::move(day), "gw");
  g.pending = 0;
  return g;
}

// ---- the writer over a recording session -----------------------------------------------------

class GroupwareWriterTest : public ::testing::Test {
 protected:
  testing_support::TempFolder temp_;
  // The fixed clock, together with the fixed today in options_, keeps every past-or-future
  // decision the same on every run.
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  platform::NullShell shell_;
  // The log is written under the temporary folder; Trace reads its log/meldo.txt.
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  RecordingSession session_;
  RecordingRun run_;
  GroupwareWriteOptions options_{.today = {2026, 12, 12}};
  // These lists outlive each Write call, so state left by one call feeds the next within a test.
  ScheduleList outlook_;
  ScheduleList groupware_;
  std::vector<COfficeSchedule> deleted_;
  // Passed by pointer to every Write. PairedRecordsAreModifiesOfTheirPartner expects changed to
  // reach 3 over three calls, so the counts add up rather than restart.
  WriteCounts counts_;

  // A new writer for each call, over the same session and run. Scripted replies, recorded
  // documents and the abort counter therefore carry over between calls.
  int Write() {
    GroupwareWriter writer(session_, run_, host_, log_, options_);
    return writer.Write(outlook_, groupware_, deleted_, &counts_);
  }
  // The items of every document sent, in order.
  std::vector<Members> SentItems() const {
    std::vector<Members> items;
    for (const std::string& doc : session_.sent) {
      for (Members& m : ParseItems(doc)) items.push_back(std::move(m));
    }
    return items;
  }
  // The single item of a write of `r` alone (position 0).
  Members ItemOf(const COfficeSchedule& r) {
    outlook_ = {r};
    session_.sent.clear();
    EXPECT_EQ(Write(), 0);
    std::vector<Members> items = SentItems();
    EXPECT_FALSE(items.empty());
    return items.empty() ? Members{} : items.front();
  }
  std::string Trace() const {
    // The log file is CP932 on disk. It is turned into UTF-8 so tests can match Japanese text.
    return platform::Cp932ToUtf8(testing_support::ReadFile(temp_.path() + "log/meldo.txt"));
  }
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    // The status lines the writer put on the host console, in order.
    for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) lines.push_back(call.text);
    return lines;
  }
};

TEST_F(GroupwareWriterTest, NewAppointmentIsOneEntryItemWithItsMembersInOrder) {
  // The title holds &, < and >, so the escaping shows in the expected text. The memo's CRLF passes
  // through unchanged.
  COfficeSchedule r = Appointment("EID-4", "2026-12-14", "A&B <定例>");
  r.setTime = "10:00:00";
  r.endTime = "11:30:00";
  r.event = "会議";
  r.memo = "一行目\r\n二行目";
  r.users = "山田 太郎;鈴木 一郎";
  r.facilities = "第一会議室";
  r.private_ = "1";
  // Three fillers ahead of r put it at position 3, which gives client id 103. Only r is pending,
  // so one document goes out.
  outlook_ = {NotPending("EID-1"), NotPending("EID-2"), NotPending("EID-3"), r};
  ASSERT_EQ(Write(), 0);
  ASSERT_EQ(session_.sent.size(), 1u);
  EXPECT_EQ(session_.methods[0], groupware::method::kScheduleSync);
  // Users become ids in the record's order, and the facility array holds the facility's id and
  // then its name. The members follow a fixed order with private last.
  EXPECT_EQ(session_.sent[0],
            "<value>\r\n<struct>\r\n"
            "<member><name>method</name><value><string>entry</string></value></member>\r\n"
            "<member><name>clientId</name><value><string>103</string></value></member>\r\n"
            "<member><name>type</name><value><string>normal</string></value></member>\r\n"
            "<member><name>event</name><value><string>会議</string></value></member>\r\n"
            "<member><name>detail</name><value><string>A&amp;B &lt;定例&gt;</string></value>"
            "</member>\r\n"
            "<member><name>memo</name><value><string>一行目\r\n二行目</string></value></member>\r\n"
            "<member><name>date</name><value><string>2026-12-14</string></value></member>\r\n"
            "<member><name>users</name><value>\r\n<array><data>\r\n"
            "<value><string>1</string></value>\r\n<value><string>2</string></value>\r\n"
            "</data></array></value></member>\r\n"
            "<member><name>facilities</name><value>\r\n<array><data>\r\n"
            "<value><string>F1</string></value>\r\n<value><string>第一会議室</string></value>\r\n"
            "</data></array></value></member>\r\n"
            "<member><name>setDate</name><value><string>2026-12-14</string></value></member>\r\n"
            "<member><name>setTime</name><value><string>10:00:00</string></value></member>\r\n"
            "<member><name>endTime</name><value><string>11:30:00</string></value></member>\r\n"
            "<member><name>private</name><value><string>1</string></value></member>\r\n"
            "</struct>\r\n</value>\r\n");
  // The answer's client id 103 names the record at position 3.
  EXPECT_EQ(outlook_[3].partnerId, "new-103");
  // A record that was not sent gets no partner.
  EXPECT_EQ(outlook_[0].partnerId, "");
  EXPECT_EQ(counts_.created, 1);
  EXPECT_EQ(counts_.changed, 0);
  EXPECT_TRUE(run_.errors.empty());
}

TEST_F(GroupwareWriterTest, MembersFollowTheRecord) {
  struct Case {
    std::string name;
    std::function<void(COfficeSchedule&)> edit;
    std::vector<std::string> names;                           // members in order
    std::vector<std::pair<std::string, std::string>> values;  // some of their values
  } cases[] = {
      {"empty texts are sent, empty others are left out",
       [](COfficeSchedule& r) {
         // Shows the split: event, detail and memo go even when empty, while an empty private,
         // start time or end time is not sent at all.
         r.detail.clear();
         r.private_.clear();
         r.setTime.clear();
         r.endTime.clear();
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate"},
       {{"event", ""}, {"detail", ""}, {"memo", ""}}},
      {"a banner has no times and no facility, but its end date",
       [](COfficeSchedule& r) {
         // A banner loses its times and its facility, but endDate still goes even though the
         // banner ends on its start day.
         r.type = "banner";
         r.setTime = r.endTime = "";
         r.facilities = "第一会議室";
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "endDate",
        "private"},
       {{"endDate", "2026-12-14"}}},
      {"several days: the end date goes",
       [](COfficeSchedule& r) { r.endDate = "2026-12-16"; },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "endDate",
        "setTime", "endTime", "private"},
       {{"endDate", "2026-12-16"}, {"endTime", "11:00:00"}}},
      {"no length: no end time",
       [](COfficeSchedule& r) { r.endTime = r.setTime; },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "private"},
       {}},
      {"series to 24:00 without end: no end date, the end time 24:00",
       [](COfficeSchedule& r) {
         // A series that starts at 23:00 and ends at 00:00 the next day, with no limitDate.
         // endDate is dropped and the end goes as "24:00:00" on the start day.
         r.type = "regular";
         r.repeatType = "week";
         r.repeatDay = "1";
         r.setTime = "23:00:00";
         r.endDate = "2026-12-15";
         r.endTime = "00:00:00";
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "endTime", "private", "repeatType", "repeatDay"},
       {{"endTime", "24:00:00"}, {"repeatType", "week"}, {"repeatDay", "1"}}},
      {"series over a day without end: no end date, no end time",
       [](COfficeSchedule& r) {
         // From 22:00 into the next morning the series has no end on its start day, so neither
         // endDate nor endTime is sent.
         r.type = "regular";
         r.repeatType = "day";
         r.setTime = "22:00:00";
         r.endDate = "2026-12-15";
         r.endTime = "02:00:00";
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "private", "repeatType"},
       {}},
      {"series with a last day: it is the end date too",
       [](COfficeSchedule& r) {
         // limitDate is sent, and endDate carries the same value in place of the record's own end
         // day.
         r.type = "regular";
         r.repeatType = "month";
         r.repeatDay = "14";
         r.limitDate = "2027-06-14";
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "limitDate",
        "endDate", "setTime", "endTime", "private", "repeatType", "repeatDay"},
       {{"limitDate", "2027-06-14"}, {"endDate", "2027-06-14"}}},
      {"a new series carries its exception dates last",
       [](COfficeSchedule& r) {
         r.type = "regular";
         r.repeatType = "day";
         // exceptionsMember is member text that is already formatted. For a new series the writer
         // puts it after every other member.
         r.exceptionsMember =
             groupware::FormatArrayMember("exceptions", groupware::FormatStringValue("2026-12-15"));
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "endTime", "private", "repeatType", "exceptions"},
       {{"exceptions", "2026-12-15"}}},
      {"participants in list order, facility as id and name",
       [](COfficeSchedule& r) {
         // The space after ";" does not stop the lookup. Ids follow the record's order, 3 then 1,
         // and 第二会議室 goes as F2 followed by its name.
         r.users = "佐藤 花子; 山田 太郎";
         r.facilities = "第二会議室";
       },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "users", "facilities",
        "setDate", "setTime", "endTime", "private"},
       {{"users", "3,1"}, {"facilities", "F2,第二会議室"}}},
      {"one participant the list does not hold: no participants at all",
       [](COfficeSchedule& r) { r.users = "山田 太郎;見えない人"; },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "endTime", "private"},
       {}},
      {"a facility the list does not hold is left out",
       [](COfficeSchedule& r) { r.facilities = "屋上"; },
       {"method", "clientId", "type", "event", "detail", "memo", "date", "setDate", "setTime",
        "endTime", "private"},
       {}},
      {"fields switched off are left out, so that the server keeps its own",
       [](COfficeSchedule& r) {
         // Each notCarried flag drops its member even when the record holds a value, memo
         // included, although an empty memo is otherwise sent.
         r.users = "山田 太郎";
         r.facilities = "第一会議室";
         r.memo = "x";
         r.notCarried = kUsersNotCarried | kFacilitiesNotCarried | kMemoNotCarried;
       },
       {"method", "clientId", "type", "event", "detail", "date", "setDate", "setTime", "endTime",
        "private"},
       {}},
  };
  // ItemOf replaces outlook_ on every pass and groupware_ stays empty, so each case is a fresh
  // entry item with client id 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COfficeSchedule r = Appointment("EID", "2026-12-14", "title");
    c.edit(r);
    Members item = ItemOf(r);
    EXPECT_EQ(Names(item), c.names);
    for (const auto& [name, value] : c.values) EXPECT_EQ(ValueOf(item, name), value) << name;
  }
}

TEST_F(GroupwareWriterTest, PairedRecordsAreModifiesOfTheirPartner) {
  struct Case {
    std::string name;
    COfficeSchedule partner;
    COfficeSchedule record;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> values;
  };
  // The partner starts before the record's series. The modify is expected to carry the partner's
  // date and apply "all", and to leave out the record's exceptions member.
  COfficeSchedule series_partner = GroupwareEntry("G1", "2026-11-30");
  series_partner.type = "regular";
  COfficeSchedule series = MondaySeries("EID", "G1");
  series.exceptionsMember =
      groupware::FormatArrayMember("exceptions", groupware::FormatStringValue("2026-12-14"));
  // Pairs a several-day record, whose end time equals its start time, with a partner that has no
  // times. With this partner the end time is left out; with the timed partner below it stays.
  COfficeSchedule untimed_partner = GroupwareEntry("G2", "2026-12-14");
  untimed_partner.setTime = untimed_partner.endTime = "";
  COfficeSchedule days = Appointment("EID", "2026-12-14", "days");
  days.partnerId = "G2";
  days.endDate = "2026-12-16";
  days.endTime = days.setTime;
  COfficeSchedule timed_partner = GroupwareEntry("G2", "2026-12-14");
  Case cases[] = {
      {"a series: apply all, the partner's date, no exception dates",
       series_partner,
       series,
       {"method", "clientId", "type", "event", "detail", "memo", "id", "apply", "date", "setDate",
        "setTime", "endTime", "private", "repeatType", "repeatDay"},
       {{"method", "modify"}, {"id", "G1"}, {"apply", "all"}, {"date", "2026-11-30"}}},
      {"a partner without times: an end at the start time is left out",
       untimed_partner,
       days,
       {"method", "clientId", "type", "event", "detail", "memo", "id", "date", "setDate", "endDate",
        "setTime", "private"},
       {{"endDate", "2026-12-16"}}},
      {"a partner with times: the end time of several days stays",
       timed_partner,
       days,
       {"method", "clientId", "type", "event", "detail", "memo", "id", "date", "setDate", "endDate",
        "setTime", "endTime", "private"},
       {{"endTime", "10:00:00"}}},
  };
  // Each pass puts the record alone at position 0, with only its partner in groupware_.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    groupware_ = {c.partner};
    Members item = ItemOf(c.record);
    EXPECT_EQ(Names(item), c.names);
    for (const auto& [name, value] : c.values) EXPECT_EQ(ValueOf(item, name), value) << name;
    // The answer names the partner again; the record keeps its pair.
    EXPECT_EQ(outlook_[0].partnerId, c.partner.id);
    EXPECT_EQ(outlook_[0].date, c.partner.date);
  }
  // Counts add up over the three writes: three modifies and no creations.
  EXPECT_EQ(counts_.changed, 3);
  EXPECT_EQ(counts_.created, 0);
}

TEST_F(GroupwareWriterTest, OnlyPendingRecordsAreSent) {
  // The partner of this record is gone. With deleteSync on it is skipped, so only the third record
  // goes out, as client id 102.
  COfficeSchedule gone = Appointment("EID-2", "2026-12-15", "gone");
  gone.partnerGone = 1;
  outlook_ = {NotPending("EID-1"), gone, Appointment("EID-3", "2026-12-16", "new")};
  options_.deleteSync = true;
  ASSERT_EQ(Write(), 0);
  std::vector<Members> items = SentItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(ValueOf(items[0], "clientId"), "102");

  // Without deletion sync, a record whose partner is gone is created again.
  session_.sent.clear();
  // The third record is marked as done. With deleteSync off, the gone record at position 1 is sent
  // again as a new entry with client id 101.
  outlook_[2].pending = 0;
  options_.deleteSync = false;
  ASSERT_EQ(Write(), 0);
  items = SentItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(ValueOf(items[0], "clientId"), "101");
  EXPECT_EQ(ValueOf(items[0], "method"), "entry");
}

TEST_F(GroupwareWriterTest, RemovedOccurrencesAreDeletedOnlyOnDaysTheRuleHas) {
  // Each case is a series paired with G1, whose partner already lists one exception. The
  // candidates are the record's exception dates, and deleted lists the single-occurrence deletions
  // the writer should send. In the week case four candidates are dropped: the Tuesday, a Monday
  // before the series start, a Monday after limitDate, and the partner's existing exception. One
  // Monday is left.
  struct Case {
    std::string repeatType;
    std::string repeatDay;
    std::string setDate;
    std::string candidates;  // the Outlook series' exception dates
    std::vector<std::string> deleted;
  } cases[] = {
      // Mondays from 2026-12-07 to 2027-01-25; 2026-12-21 is an exception on both sides.
      {"week",
       "1",
       "2026-12-07",
       "2026-12-14\t2026-12-15\t2026-12-21\t2027-02-01\t2026-11-30\t",
       {"2026-12-14"}},
      {"weekday", "", "2026-12-07", "2026-12-12\t2026-12-14\t", {"2026-12-14"}},
      {"day", "", "2026-12-07", "2026-12-12\t", {"2026-12-12"}},
      {"month", "0", "2026-11-30", "2026-12-30\t2026-12-31\t", {"2026-12-31"}},
      {"month", "7", "2026-12-07", "2027-01-07\t2027-01-08\t", {"2027-01-07"}},
      {"2ndweek", "1", "2026-12-14", "2027-01-04\t2027-01-11\t", {"2027-01-11"}},
      {"lastweek", "1", "2026-12-28", "2027-01-18\t2027-01-25\t", {"2027-01-25"}},
      {"twoweek", "1", "2026-12-07", "2026-12-14\t2027-01-04\t", {"2027-01-04"}},
  };
  // With deleteMode 0 these deletions carry deleteAll false. With deleteMode 1, further down,
  // entry deletions carry deleteAll true.
  options_.deleteMode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeatType + " " + c.repeatDay);
    COfficeSchedule partner = GroupwareEntry("G1", c.setDate);
    partner.type = "regular";
    // The partner's own exception list, the same in every case.
    partner.exceptionDates = "2026-12-21\t";
    groupware_ = {partner};
    COfficeSchedule r = MondaySeries("EID", "G1");
    r.repeatType = c.repeatType;
    r.repeatDay = c.repeatDay;
    // The series start follows the case, while limitDate stays the same for all cases.
    r.date = r.setDate = r.endDate = c.setDate;
    r.limitDate = "2027-01-25";
    r.exceptionDates = c.candidates;
    outlook_ = {r};
    session_.sent.clear();
    ASSERT_EQ(Write(), 0);
    std::vector<Members> items = SentItems();
    // One modify item for the series itself, then one delete item per expected date.
    ASSERT_EQ(items.size(), 1 + c.deleted.size());
    for (size_t i = 0; i < c.deleted.size(); ++i) {
      // Occurrence deletions number their client ids from 15000 within the write. Each one names a
      // single date and applies to "this" occurrence.
      EXPECT_EQ(items[1 + i], (Members{{"method", "delete"},
                                       {"id", "G1"},
                                       {"clientId", std::to_string(15000 + i)},
                                       {"date", c.deleted[i]},
                                       {"deleteAll", "bool:0"},
                                       {"apply", "this"}}));
    }
  }
}

TEST_F(GroupwareWriterTest, OccurrenceDeletionsFollowTheirItemInTheFixedForm) {
  // Everything goes in one document, so the order of the items can be checked: each series' modify
  // is followed by its own deletions.
  options_.allAtOnce = true;
  COfficeSchedule first_partner = GroupwareEntry("G1", "2026-12-07");
  first_partner.type = "regular";
  COfficeSchedule second_partner = GroupwareEntry("G2", "2026-12-07");
  second_partner.type = "regular";
  groupware_ = {first_partner, second_partner};
  COfficeSchedule first = MondaySeries("EID-1", "G1");
  first.exceptionDates = "2026-12-14\t";
  COfficeSchedule second = MondaySeries("EID-2", "G2");
  second.exceptionDates = "2026-12-21\t2026-12-28\t";
  outlook_ = {first, second};
  ASSERT_EQ(Write(), 0);
  ASSERT_EQ(session_.sent.size(), 1u);
  // With deleteMode as the fixture leaves it, deleteAll is true here. The substring runs from the
  // end of the first modify, through G1's deletion, to the start of the next modify.
  const std::string& doc = session_.sent[0];
  // The running number goes on from one record to the next.
  EXPECT_THAT(doc,
              HasSubstr("</struct>\r\n</value>\r\n"
                        "<value>\r\n<struct>\r\n"
                        "<member><name>method</name><value><string>delete</string></value>"
                        "</member>\r\n"
                        "<member><name>id</name><value><string>G1</string></value></member>\r\n"
                        "<member><name>clientId</name><value><string>15000</string></value>"
                        "</member>\r\n"
                        "<member><name>date</name><value><string>2026-12-14</string></value>"
                        "</member>\r\n"
                        "<member><name>deleteAll</name><value><boolean>1</boolean></value>"
                        "</member>\r\n"
                        "<member><name>apply</name><value><string>this</string></value>"
                        "</member>\r\n</struct>\r\n</value>\r\n"
                        "<value>\r\n<struct>\r\n"
                        "<member><name>method</name><value><string>modify</string>"));
  std::vector<Members> items = ParseItems(doc);
  // The items are modify G1, its deletion, modify G2 and G2's two deletions. The numbering does
  // not restart for the second series, which gives 15001 and 15002.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(ValueOf(items[3], "clientId"), "15001");
  EXPECT_EQ(ValueOf(items[4], "clientId"), "15002");
  EXPECT_EQ(ValueOf(items[4], "date"), "2026-12-28");
}

TEST_F(GroupwareWriterTest, PastEntriesAreSentButNotTrimmed) {
  COfficeSchedule partner = GroupwareEntry("G1", "2026-11-02");
  partner.type = "regular";
  groupware_ = {partner};
  COfficeSchedule r = MondaySeries("EID", "G1");
  // The whole series, and its exception, lie before the fixture's today.
  r.date = r.setDate = r.endDate = "2026-11-02";
  r.limitDate = "2026-11-30";  // ended before today, 2026-12-12
  r.exceptionDates = "2026-11-16\t";
  // With limitOn the past exception is not sent, which leaves only the modify. Without it the
  // deletion goes as a second item.
  for (bool limit : {true, false}) {
    SCOPED_TRACE(limit);
    options_.limitOn = limit;
    outlook_ = {r};
    session_.sent.clear();
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(SentItems().size(), limit ? 1u : 2u);
  }
}

TEST_F(GroupwareWriterTest, OfficeModeDecidesHowManyRecordsGoInOneDocument) {
  outlook_ = {Appointment("EID-1", "2026-12-14", "a"), NotPending("EID-2"),
              Appointment("EID-3", "2026-12-15", "c")};
  // By default each pending record gets its own document. The filler is skipped, so two documents
  // of one item each go out.
  ASSERT_EQ(Write(), 0);
  ASSERT_EQ(session_.sent.size(), 2u);
  EXPECT_EQ(ParseItems(session_.sent[1]).size(), 1u);

  session_.sent.clear();
  // The first call paired both records. Clearing the pairs makes them entries again, so the
  // all-at-once document holds two items whose ids follow position, 100 and 102.
  for (COfficeSchedule& r : outlook_) r.partnerId.clear();
  options_.allAtOnce = true;
  ASSERT_EQ(Write(), 0);
  ASSERT_EQ(session_.sent.size(), 1u);
  EXPECT_EQ(ParseItems(session_.sent[0]).size(), 2u);
  EXPECT_EQ(outlook_[0].partnerId, "new-100");
  EXPECT_EQ(outlook_[2].partnerId, "new-102");

  // Nothing pending: no document, and the console says so.
  session_.sent.clear();
  // With nothing pending the writer sends no document, returns 0, and puts kNothingToSendText on
  // the console.
  for (COfficeSchedule& r : outlook_) r.pending = 0;
  ASSERT_EQ(Write(), 0);
  EXPECT_TRUE(session_.sent.empty());
  EXPECT_THAT(StatusLines(), testing::Contains(std::string(kNothingToSendText)));
}

TEST_F(GroupwareWriterTest, AnOccurrenceDeletionsAnswerNeverPairsARecord) {
  // In a long list the client ids of the occurrence deletions meet those of the records.
  options_.allAtOnce = true;
  COfficeSchedule partner = GroupwareEntry("G1", "2026-12-07");
  partner.type = "regular";
  groupware_ = {partner};
  // Every position starts as a non-pending copy and then gets its own id.
  outlook_.assign(14902, NotPending("x"));
  for (size_t i = 0; i < outlook_.size(); ++i) outlook_[i].id = "EID-" + std::to_string(i);
  // Position 0 is a paired series with two exceptions, which become deletions with client ids
  // 15000 and 15001.
  outlook_[0] = MondaySeries("EID-0", "G1");
  outlook_[0].exceptionDates = "2026-12-14\t2026-12-21\t";
  // Position 14900 is pending (client id 15000, as the first deletion), 14901 is not.
  outlook_[14900] = Appointment("EID-14900", "2026-12-16", "late");
  ASSERT_EQ(Write(), 0);
  // Position 14900 has client id 100 plus 14900, the same number as the first deletion, and its
  // entry answer pairs it. The deletion answered with 15001 must leave position 14901 unpaired,
  // and the series keeps G1. The deletions add to neither count.
  EXPECT_EQ(outlook_[14900].partnerId, "new-15000");
  EXPECT_EQ(outlook_[14901].partnerId, "");
  EXPECT_EQ(outlook_[0].partnerId, "G1");
  EXPECT_EQ(counts_.created, 1);
  EXPECT_EQ(counts_.changed, 1);
}

TEST_F(GroupwareWriterTest, SingleModeFaultIsALineAndTheOthersGoOn) {
  log_.set_support_level("3333");  // the program log is written
  // Replies in order are echo, a fault for the second record, then echo. In the default mode each
  // record is its own document.
  session_.replies = {{}, {200, FaultAnswer(11213, "その日に予定はありません。")}, {}};
  outlook_ = {Appointment("EID-1", "2026-12-14", "一"), Appointment("EID-2", "2026-12-15", "二"),
              Appointment("EID-3", "2026-12-16", "三")};
  ASSERT_EQ(Write(), 0);
  EXPECT_EQ(session_.sent.size(), 3u);
  EXPECT_EQ(outlook_[0].partnerId, "new-100");
  // The refused record stays unpaired and the others are paired.
  EXPECT_EQ(outlook_[1].partnerId, "");
  EXPECT_EQ(outlook_[2].partnerId, "new-102");
  EXPECT_EQ(counts_.created, 2);
  ASSERT_EQ(run_.errors.size(), 1u);
  // The line names the record by its date and title, then gives the fault code with the message in
  // brackets.
  EXPECT_EQ(
      run_.errors[0],
      core::PhaseErrorMessage("Office スケジュール",
                              "2026-12-15:二＞エラー内容：11213(その日に予定はありません。) \r\n"));
  // In this mode a fault becomes an error line and no notice box appears.
  EXPECT_TRUE(run_.notices.empty());
  EXPECT_THAT(Trace(), HasSubstr("Error \n"));
}

TEST_F(GroupwareWriterTest, AllModeFaultIsShownAndEndsThePhase) {
  log_.set_support_level("3333");
  options_.allAtOnce = true;
  options_.deleteSync = true;
  // One fault answer for the single document, with deleteSync on and a gone groupware entry
  // waiting.
  session_.replies = {{200, FaultAnswer(11212, "")}};
  outlook_ = {Appointment("EID-1", "2026-12-14", "一"), Appointment("EID-2", "2026-12-15", "二")};
  COfficeSchedule gone = GroupwareEntry("G9", "2026-12-17");
  gone.partnerGone = 1;
  gone.gonePartnerId = "EID-9";
  groupware_ = {gone};
  // Write returns the fault code itself.
  EXPECT_EQ(Write(), 11212);
  EXPECT_EQ(session_.sent.size(), 1u);  // no deletion after it
  // A document that fails as a whole pairs none of its records.
  EXPECT_EQ(outlook_[0].partnerId, "");
  EXPECT_EQ(outlook_[1].partnerId, "");
  ASSERT_EQ(run_.notices.size(), 1u);
  // The server sent no text: the short message of the code.
  EXPECT_EQ(run_.notices[0],
            "次のエラーが発生しました。確認してください。\n\n"
            "予定の登録、変更で予定のタイプ指定が不正なです。 <11212>");
  // With the program log on, the trace holds the request document and the result.
  EXPECT_THAT(Trace(), HasSubstr("Request\nDOC["));
  EXPECT_THAT(Trace(), HasSubstr("\n\nResult\n"));
  // The deletion that did not happen keeps its pair and is reported.
  EXPECT_EQ(groupware_[0].partnerId, "EID-9");
  ASSERT_EQ(run_.errors.size(), 1u);
  EXPECT_THAT(run_.errors[0], HasSubstr("2026-12-17:gw＞エラー内容：削除できませんでした。"));
  // The deletion phase added nothing to deleted_.
  EXPECT_TRUE(deleted_.empty());
}

TEST_F(GroupwareWriterTest, TransportFailureIsShownAndNothingFurtherIsSent) {
  // The writer treats each of these statuses as a transport failure. Every pass resets the
  // documents, notices, replies and records.
  for (int status : {500, 12029, -1}) {
    SCOPED_TRACE(status);
    session_.sent.clear();
    run_.notices.clear();
    // The first record is echoed and the second send fails, so the third is never sent.
    session_.replies = {{}, {status, ""}};
    outlook_ = {Appointment("EID-1", "2026-12-14", "一"), Appointment("EID-2", "2026-12-15", "二"),
                Appointment("EID-3", "2026-12-16", "三")};
    // The writer returns kGroupwareTransportFailed, not the status.
    EXPECT_EQ(Write(), kGroupwareTransportFailed);
    EXPECT_EQ(session_.sent.size(), 2u);
    EXPECT_EQ(outlook_[0].partnerId, "new-100");  // what happened stays
    EXPECT_EQ(outlook_[2].partnerId, "");
    // Exactly one connection notice per failing pass.
    EXPECT_EQ(run_.notices,
              std::vector<std::string>{std::string(groupware::kCannotConnectMessage)});
  }
}

TEST_F(GroupwareWriterTest, AnAnswerThatCannotBeReadPairsNothingAndIsReported) {
  // Status 200 with a body that is not a method response.
  session_.replies = {{200, "<html>busy</html>"}};
  outlook_ = {Appointment("EID-1", "2026-12-14", "一")};
  // The write still returns 0. The record stays unpaired and one error line carries
  // kSyncResultUnreadableText.
  EXPECT_EQ(Write(), 0);
  EXPECT_EQ(outlook_[0].partnerId, "");
  ASSERT_EQ(run_.errors.size(), 1u);
  EXPECT_THAT(run_.errors[0], HasSubstr(std::string(kSyncResultUnreadableText)));
}

TEST_F(GroupwareWriterTest, ACancelEndsThePhaseAndKeepsThePairsOfDeletions) {
  options_.deleteSync = true;
  COfficeSchedule gone = GroupwareEntry("G9", "2026-12-17");
  gone.partnerGone = 1;
  gone.gonePartnerId = "EID-9";
  groupware_ = {gone};
  outlook_ = {Appointment("EID-1", "2026-12-14", "一"), Appointment("EID-2", "2026-12-15", "二")};
  run_.abort_at = 2;  // asked before each record: the second is not sent
  // The second record is not sent and the deletion phase does not start; Write returns
  // kGroupwareWriteAborted.
  EXPECT_EQ(Write(), kGroupwareWriteAborted);
  EXPECT_EQ(session_.sent.size(), 1u);
  EXPECT_EQ(outlook_[0].partnerId, "new-100");
  // The gone entry keeps both its pair and its partnerGone flag for the next run.
  EXPECT_EQ(groupware_[0].partnerId, "EID-9");
  EXPECT_EQ(groupware_[0].partnerGone, 1);
  ASSERT_EQ(run_.errors.size(), 1u);
  EXPECT_THAT(run_.errors[0], HasSubstr(std::string(core::kInterruptedText)));
}

TEST_F(GroupwareWriterTest, EntriesWhosePartnerIsGoneAreDeletedOneDocumentEach) {
  options_.deleteSync = true;
  // deleteMode 1 makes entry deletions go with deleteAll true and apply "all".
  options_.deleteMode = 1;
  COfficeSchedule first = GroupwareEntry("G5", "2026-12-15");
  first.partnerGone = 1;
  first.gonePartnerId = "EID-5";
  COfficeSchedule stays = GroupwareEntry("G6", "2026-12-16");
  COfficeSchedule second = GroupwareEntry("G7", "2026-12-17");
  second.partnerGone = 1;
  // An entry without an id is not deleted.
  COfficeSchedule no_id = GroupwareEntry("", "2026-12-18");
  no_id.partnerGone = 1;
  // Client ids for entry deletions are 20000 plus the position, so G5 at position 0 gets 20000 and
  // G7 at position 2 gets 20002. G6 is not gone and is skipped.
  groupware_ = {first, stays, second, no_id};
  // A leftover from an earlier run, which this write replaces with the entries it deletes.
  deleted_ = {GroupwareEntry("OLD", "2026-01-01")};
  ASSERT_EQ(Write(), 0);
  ASSERT_EQ(session_.sent.size(), 2u);
  EXPECT_EQ(session_.sent[0],
            "<value>\r\n<struct>\r\n"
            "<member><name>method</name><value><string>delete</string></value></member>\r\n"
            "<member><name>id</name><value><string>G5</string></value></member>\r\n"
            "<member><name>clientId</name><value><string>20000</string></value></member>\r\n"
            "<member><name>date</name><value><string>2026-12-15</string></value></member>\r\n"
            "<member><name>deleteAll</name><value><boolean>1</boolean></value></member>\r\n"
            "<member><name>apply</name><value><string>all</string></value></member>\r\n"
            "</struct>\r\n</value>\r\n");
  EXPECT_EQ(ValueOf(ParseItems(session_.sent[1])[0], "clientId"), "20002");
  ASSERT_EQ(deleted_.size(), 2u);
  EXPECT_EQ(deleted_[0].id, "G5");
  EXPECT_EQ(deleted_[1].id, "G7");
  // A deleted entry loses partnerGone both in deleted_ and in groupware_.
  EXPECT_EQ(deleted_[0].partnerGone, 0);
  EXPECT_EQ(groupware_[0].partnerGone, 0);
  EXPECT_EQ(groupware_[0].partnerId, "");  // the pair is gone with the entry
  EXPECT_EQ(counts_.deleted, 2);
  EXPECT_TRUE(run_.errors.empty());
  // The console first shows kGroupwareDeletionHeading, then each deleted entry as "▼ " plus its
  // LogLine.
  std::vector<std::string> lines = StatusLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], kGroupwareDeletionHeading);
  EXPECT_EQ(lines[1], "▼ " + LogLine(first));

  // Without deletion sync nothing is deleted.
  session_.sent.clear();
  // Mark the entry gone again, so that only the option decides.
  groupware_[0].partnerGone = 1;
  options_.deleteSync = false;
  ASSERT_EQ(Write(), 0);
  EXPECT_TRUE(session_.sent.empty());
}

TEST_F(GroupwareWriterTest, ADeletionThatDoesNotHappenKeepsItsPair) {
  options_.deleteSync = true;
  // Builds a gone entry titled "gw" on one fixed day, carrying the pair it should keep if its
  // deletion fails.
  auto gone = [](std::string id, std::string partner) {
    COfficeSchedule g = GroupwareEntry(std::move(id), "2026-12-15");
    g.partnerGone = 1;
    g.gonePartnerId = std::move(partner);
    return g;
  };
  // A fault keeps the pair of that one; a transport failure keeps those of the rest too.
  groupware_ = {gone("G1", "EID-1"), gone("G2", "EID-2"), gone("G3", "EID-3"), gone("G4", "EID-4")};
  deleted_ = {GroupwareEntry("OLD", "2026-01-01")};
  // G1 gets a fault, G2 is echoed, G3 meets a transport failure, and G4 is never sent.
  session_.replies = {{200, FaultAnswer(11213, "予定が見つかりません。")}, {}, {-1, ""}};
  EXPECT_EQ(Write(), kGroupwareTransportFailed);
  EXPECT_EQ(session_.sent.size(), 3u);
  // A fault or a transport failure keeps the pair, and so does G4, which was never tried; only G2
  // is cleared.
  EXPECT_EQ(groupware_[0].partnerId, "EID-1");
  EXPECT_EQ(groupware_[1].partnerId, "");
  EXPECT_EQ(groupware_[2].partnerId, "EID-3");
  EXPECT_EQ(groupware_[3].partnerId, "EID-4");
  ASSERT_EQ(deleted_.size(), 1u);  // emptied at the first deletion, then only G2
  EXPECT_EQ(deleted_[0].id, "G2");
  EXPECT_EQ(counts_.deleted, 1);
  // A single connection notice appears, none for the fault.
  EXPECT_EQ(run_.notices, std::vector<std::string>{std::string(groupware::kCannotConnectMessage)});
  ASSERT_EQ(run_.errors.size(), 1u);
  // All failed deletions share one error text, and G1's part also carries the fault code and
  // message.
  const std::string& text = run_.errors[0];
  EXPECT_THAT(text,
              HasSubstr("＞エラー内容：削除できませんでした。11213(予定が見つかりません。) \r\n"));
  // All four entries share a date and title, so the same title line appears once for each failed
  // deletion.
  for (const char* title_line : {"2026-12-15:gw＞エラー内容：削除できませんでした。"}) {
    size_t count = 0;
    for (size_t at = text.find(title_line); at != std::string::npos;
         at = text.find(title_line, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 3u);  // G1, G3, G4
  }
}

TEST_F(GroupwareWriterTest, EngineRunReachesTheEnginesErrorsAndNotices) {
  // Records each notice as caption and text joined by "|", and reports nothing collected.
  class Notices : public core::Notices {
   public:
    int NoticeBox(std::string_view text, std::string_view caption, unsigned) override {
      shown.push_back(std::string(caption) + "|" + std::string(text));
      return 0;
    }
    bool HasCollected() const override { return false; }
    void ClearCollected() override {}
    std::vector<std::string> shown;
  } notices;
  core::SettingsStore settings(temp_.path());
  // A real SyncEngine over the recording session; its factory yields an empty Application pointer.
  core::SyncEngine engine(host_, clock_, settings, log_, session_, notices,
                          [] { return std::shared_ptr<outlook::Application>(); });
  // The run the writer uses inside a sync; each of its calls should reach the engine.
  std::unique_ptr<GroupwareWriteRun> run = EngineGroupwareWriteRun(engine);
  run->AddRunError("a line");
  EXPECT_EQ(engine.run_errors(), std::vector<std::string>{"a line"});
  // The notice reaches core::Notices with kApplicationTitle as its caption.
  run->NoticeBox("text", core::mb::kOk);
  EXPECT_EQ(notices.shown,
            std::vector<std::string>{std::string(core::kApplicationTitle) + "|text"});
  EXPECT_FALSE(run->Aborted());
  // Once the host is scripted to cancel while it processes messages, Aborted turns true.
  host_.CancelOnProcessMessages({1});
  EXPECT_TRUE(run->Aborted());
}

// ---- against the simulator -------------------------------------------------------------------

platform::TimePoint Noon(int year, int month, int day) {
  // Local noon on the given day, used both for the simulator's fixed time and for the clock.
  return testing_support::LocalTime(year, month, day, 12);
}

nlohmann::json SimEntry(std::string id, std::string day, std::string title) {
  // One schedule in the simulator's JSON shape: a one-hour normal entry with user "1" as its sole
  // participant and empty series fields.
  return {{"id", id},
          {"timestamp", "1700000000"},
          {"type", "normal"},
          {"setDate", day},
          {"setTime", "10:00:00"},
          {"endDate", day},
          {"endTime", "11:00:00"},
          {"repeatType", ""},
          {"repeatDay", ""},
          {"limitDate", ""},
          {"exceptions", nlohmann::json::array()},
          {"private", "0"},
          {"users", {"1"}},
          {"groups", nlohmann::json::array()},
          {"facilities", nlohmann::json::array()},
          {"event", ""},
          {"detail", title},
          {"memo", ""}};
}

class GroupwareWriterSimTest : public ::testing::Test {
 protected:
  testing_support::TempFolder temp_;
  platform::FixedClock clock_{Noon(2026, 12, 12)};
  core::SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  // The real chain from request sender to client session, so items travel over the transport to
  // the simulator.
  transport::RequestSender sender_{host_, settings_};
  groupware::CJsSubClass2 client_{host_, clock_, settings_, log_, sender_};
  groupware::ClientSession session_{client_, clock_, settings_};
  testing_support::GroupwareSim sim_{
      {"--schedules", "0", "--todos", "0", "--addresses", "0"},
      {"--fixed-time", std::to_string(platform::ToEpochSeconds(Noon(2026, 12, 12)))}};
  RecordingRun run_;
  GroupwareWriteOptions options_{.today = {2026, 12, 12}};
  ScheduleList outlook_;
  ScheduleList groupware_;
  std::vector<COfficeSchedule> deleted_;

  // Resets the simulator to three users, two facilities and the given schedules, with new ids
  // counting from 100. It then logs in as user 1 and loads the user and facility lists the writer
  // maps names with, so every test calls it before writing.
  void Start(const std::vector<nlohmann::json>& schedules) {
    nlohmann::json state = {{"next_id", 100},
                            {"users",
                             {{{"id", "1"},
                               {"name", "山田 太郎"},
                               {"account", "yamada"},
                               {"password", "secret"},
                               {"group", "1"}},
                              {{"id", "2"},
                               {"name", "鈴木 一郎"},
                               {"account", "suzuki"},
                               {"password", "secret"},
                               {"group", "1"}},
                              {{"id", "3"},
                               {"name", "佐藤 花子"},
                               {"account", "sato"},
                               {"password", "secret"},
                               {"group", "1"}}}},
                            {"groups", nlohmann::json::array({{{"id", "1"}, {"name", "営業部"}}})},
                            {"facilities",
                             {{{"id", "7"}, {"name", "第一会議室"}, {"group", "本社"}},
                              {{"id", "8"}, {"name", "第二会議室"}, {"group", "本社"}}}},
                            {"schedules", nlohmann::json(schedules)},
                            {"todos", nlohmann::json::array()},
                            {"addresses", nlohmann::json::array()}};
    sim_.Admin("POST", "/_sim/reset", {{"state", state}});
    core::RunSettings run;
    run.url = sim_.Url();
    run.login_name = "yamada";
    run.user_id = "1";
    run.password = "secret";
    session_.Configure(run);
    ASSERT_EQ(session_.LoadUsers(), 0) << sim_.Log();
    ASSERT_EQ(session_.LoadFacilities(), 0);
  }
  int Write() {
    GroupwareWriter writer(session_, run_, host_, log_, options_);
    // No counts are collected here, so null goes in their place.
    return writer.Write(outlook_, groupware_, deleted_, nullptr);
  }
  // The server's schedules by id.
  std::map<std::string, nlohmann::json> Held() const {
    // Reads the simulator's admin state and keys every stored schedule by id, to see what the
    // server really holds.
    std::map<std::string, nlohmann::json> held;
    const nlohmann::json state = sim_.Admin("GET", "/_sim/state");
    for (const nlohmann::json& entry : state["schedules"]) {
      held[entry["id"]] = entry;
    }
    return held;
  }
  // The groupware list as a run reads it.
  ScheduleList ReadBack() {
    // Reads the groupware list the way a run does: a windowed fetch, then each part through
    // GroupwareScheduleReader, which must accept every part.
    std::vector<std::string> parts;
    EXPECT_EQ(session_.FetchWindowed(groupware::method::kScheduleGetDatas, true, &parts), 0);
    ScheduleList list;
    core::EntryCounterLog entry_log(host_);
    ReadOptions read = MakeReadOptions(core::RunSettings{}, {2026, 12, 12});
    // The reader is never stopped, and its messages are dropped.
    GroupwareScheduleReader reader(
        list, read, entry_log, [] { return false; }, [](std::string_view) {});
    for (const std::string& part : parts) EXPECT_EQ(reader.Read(part), AnswerRead::kRead);
    return list;
  }
};

TEST_F(GroupwareWriterSimTest, TheServerHoldsWhatWasSent) {
  Start({SimEntry("10", "2026-12-14", "old title")});
  // A new entry with participants, a facility, a two-line memo and an event.
  COfficeSchedule fresh = Appointment("EID-1", "2026-12-15", "新しい予定");
  fresh.users = "山田 太郎;佐藤 花子";
  fresh.facilities = "第二会議室";
  fresh.memo = "一行目\r\n二行目";
  fresh.event = "会議";
  // A weekly series from 23:00 to midnight, which the server should store with end time 24:00 and
  // no limit.
  COfficeSchedule series = Appointment("EID-2", "2026-12-14", "夜の定例");
  series.type = "regular";
  series.repeatType = "week";
  series.repeatDay = "1";
  series.setTime = "23:00:00";
  series.endDate = "2026-12-15";
  series.endTime = "00:00:00";
  // A modify of entry 10 with a new title and new times.
  COfficeSchedule changed = Appointment("EID-3", "2026-12-14", "new title");
  changed.partnerId = "10";
  changed.setTime = "13:00:00";
  changed.endTime = "14:00:00";
  groupware_ = {GroupwareEntry("10", "2026-12-14")};
  outlook_ = {fresh, series, changed};
  ASSERT_EQ(Write(), 0) << sim_.Log();
  EXPECT_TRUE(run_.errors.empty()) << run_.errors[0];

  std::map<std::string, nlohmann::json> held = Held();
  ASSERT_EQ(held.size(), 3u);
  // The created entry is found under the id the writer learned from the answer.
  ASSERT_TRUE(held.contains(outlook_[0].partnerId));
  const nlohmann::json& a = held[outlook_[0].partnerId];
  EXPECT_EQ(a["detail"], "新しい予定");
  // An XML reader takes the line break in the text as LF; the reader makes it CR LF again.
  EXPECT_EQ(a["memo"], "一行目\n二行目");
  EXPECT_EQ(a["users"], nlohmann::json({"1", "3"}));
  // Facilities are stored by id; in Start's state, 8 is 第二会議室.
  EXPECT_EQ(a["facilities"].at(0), "8");
  EXPECT_EQ(a["endTime"], "11:00:00");
  ASSERT_TRUE(held.contains(outlook_[1].partnerId));
  const nlohmann::json& b = held[outlook_[1].partnerId];
  EXPECT_EQ(b["type"], "regular");
  EXPECT_EQ(b["endTime"], "24:00:00");
  EXPECT_EQ(b["limitDate"], "");
  // The modify keeps its pair with entry 10.
  EXPECT_EQ(outlook_[2].partnerId, "10");
  EXPECT_EQ(held["10"]["detail"], "new title");
  EXPECT_EQ(held["10"]["setTime"], "13:00:00");
}

TEST_F(GroupwareWriterSimTest, WhatTheWriterLeavesOutTheServerKeeps) {
  nlohmann::json shared = SimEntry("10", "2026-12-14", "shared");
  // On the server, entry 10 has two participants and a memo.
  shared["users"] = {"1", "2"};
  shared["memo"] = "server memo";
  nlohmann::json mine = SimEntry("11", "2026-12-15", "mine");
  mine["users"] = {"1", "3"};
  mine["facilities"] = {"8"};
  mine["memo"] = "keep me";
  Start({shared, mine});
  groupware_ = {GroupwareEntry("10", "2026-12-14"), GroupwareEntry("11", "2026-12-15")};
  // A participant the account's list does not hold: the participants stay as they are.
  COfficeSchedule unknown = Appointment("EID-1", "2026-12-14", "shared, renamed");
  unknown.partnerId = "10";
  unknown.users = "山田 太郎;外部の人";
  // Participants, facility and memo switched off: the server keeps its own.
  COfficeSchedule off = Appointment("EID-2", "2026-12-15", "mine, renamed");
  off.partnerId = "11";
  off.notCarried = kUsersNotCarried | kFacilitiesNotCarried | kMemoNotCarried;
  outlook_ = {unknown, off};
  ASSERT_EQ(Write(), 0) << sim_.Log();
  std::map<std::string, nlohmann::json> held = Held();
  EXPECT_EQ(held["10"]["detail"], "shared, renamed");
  // The unknown participant leaves the server's list as it was.
  EXPECT_EQ(held["10"]["users"], nlohmann::json({"1", "2"}));
  EXPECT_EQ(held["10"]["memo"], "");  // carried, and empty in Outlook: cleared
  EXPECT_EQ(held["11"]["detail"], "mine, renamed");
  EXPECT_EQ(held["11"]["memo"], "keep me");
  EXPECT_EQ(held["11"]["users"], nlohmann::json({"1", "3"}));
  EXPECT_EQ(held["11"]["facilities"], nlohmann::json({"8"}));
}

TEST_F(GroupwareWriterSimTest, OccurrencesAndEntriesAreDeleted) {
  nlohmann::json series = SimEntry("20", "2026-12-07", "週次");
  series["type"] = "regular";
  series["repeatType"] = "week";
  series["repeatDay"] = "1";
  series["endDate"] = "2026-12-07";
  Start({series, SimEntry("21", "2026-12-16", "消す"), SimEntry("22", "2026-12-17", "拒む")});
  // The simulator is told to refuse entry 22 with fault 11213.
  sim_.Admin("POST", "/_sim/edit",
             {{"kind", "schedule"},
              {"op", "change"},
              {"id", "22"},
              {"fields", {{"refuse", {{"1", 11213}}}}}});
  options_.deleteSync = true;
  // The groupware side as a run would read it.
  ScheduleList read = ReadBack();
  ASSERT_EQ(read.size(), 3u);
  groupware_ = read;
  // Every read entry counts as already written; 21 and 22 are marked as having lost their partner.
  for (COfficeSchedule& g : groupware_) {
    g.pending = 0;
    if (g.id != "20") {
      g.partnerGone = 1;
      g.gonePartnerId = "EID-" + g.id;
    }
  }
  COfficeSchedule r = MondaySeries("EID-20", "20");
  r.exceptionDates = "2026-12-14\t2026-12-15\t";  // the Tuesday is no occurrence
  outlook_ = {r};
  ASSERT_EQ(Write(), 0) << sim_.Log();
  std::map<std::string, nlohmann::json> held = Held();
  // Only the Monday became a server exception.
  EXPECT_EQ(held["20"]["exceptions"], nlohmann::json({"2026-12-14"}));
  EXPECT_FALSE(held.contains("21"));
  EXPECT_TRUE(held.contains("22"));
  // deleted_ holds the removed entry with its data as it was read.
  ASSERT_EQ(deleted_.size(), 1u);
  EXPECT_EQ(deleted_[0].id, "21");
  EXPECT_EQ(deleted_[0].detail, "消す");
  // The refused deletion is reported and its pair stays for the next run.
  for (const COfficeSchedule& g : groupware_) {
    if (g.id == "22") {
      EXPECT_EQ(g.partnerId, "EID-22");
    } else if (g.id == "21") {
      EXPECT_EQ(g.partnerId, "");
    }
  }
  // The refused deletion gives the one error line.
  ASSERT_EQ(run_.errors.size(), 1u);
  EXPECT_THAT(run_.errors[0], HasSubstr("拒む＞エラー内容：削除できませんでした。11213("));
}

TEST_F(GroupwareWriterSimTest, SingleModeFaultLeavesTheOthersWritten) {
  nlohmann::json refused = SimEntry("30", "2026-12-14", "refused");
  // The simulator is told to refuse entry 30 with fault 11213.
  refused["refuse"] = {{"1", 11213}};
  Start({refused});
  groupware_ = {GroupwareEntry("30", "2026-12-14")};
  COfficeSchedule modify = Appointment("EID-1", "2026-12-14", "changed");
  modify.partnerId = "30";
  outlook_ = {Appointment("EID-0", "2026-12-15", "before"), modify,
              Appointment("EID-2", "2026-12-16", "after")};
  // In the default mode each record is its own document, so the refusal stops only the middle one
  // and Write returns 0.
  ASSERT_EQ(Write(), 0) << sim_.Log();
  std::map<std::string, nlohmann::json> held = Held();
  // The two created entries plus the untouched entry 30.
  EXPECT_EQ(held.size(), 3u);
  // Entry 30 keeps its old title.
  EXPECT_EQ(held["30"]["detail"], "refused");
  EXPECT_FALSE(outlook_[0].partnerId.empty());
  EXPECT_FALSE(outlook_[2].partnerId.empty());
  ASSERT_EQ(run_.errors.size(), 1u);
  EXPECT_THAT(run_.errors[0], HasSubstr("2026-12-14:changed＞エラー内容：11213("));
}

TEST_F(GroupwareWriterSimTest, APartlyAppliedDocumentDuplicatesNothingOnTheNextRun) {
  // The server keeps the items before a refused one and answers the fault: the writer learns
  // no id, and the next run pairs the entries it created by content.
  nlohmann::json refused = SimEntry("40", "2026-12-14", "refused");
  refused["refuse"] = {{"1", 11213}};
  Start({refused});
  // The simulator keeps the items that come before a refused one in the same document.
  sim_.Admin("POST", "/_sim/config", {{"partial_writes", true}});
  options_.allAtOnce = true;
  // Builds the local side afresh for each run: two new entries, the modify of 40, then one more
  // new entry.
  auto outlook_side = [] {
    COfficeSchedule changed = Appointment("EID-M", "2026-12-14", "changed");
    changed.partnerId = "40";
    ScheduleList list = {Appointment("EID-A", "2026-12-15", "予定A"),
                         Appointment("EID-B", "2026-12-16", "予定B"), changed,
                         Appointment("EID-C", "2026-12-17", "予定C")};
    for (COfficeSchedule& r : list) r.timestamp = "1900000000";  // newer than the server's
    return list;
  };
  groupware_ = ReadBack();
  outlook_ = outlook_side();
  // The document faults, so Write returns the fault code and no new record is paired.
  EXPECT_EQ(Write(), 11213);
  for (const COfficeSchedule& r : outlook_) {
    if (r.id != "EID-M") {
      EXPECT_EQ(r.partnerId, "") << r.id;
    }
  }
  ASSERT_EQ(Held().size(), 3u);  // A and B were created before the refusal

  // The next run: the saved pairs are the loaded one (40 with EID-M); the refusal is lifted.
  sim_.Admin("POST", "/_sim/edit",
             {{"kind", "schedule"}, {"op", "change"}, {"id", "40"}, {"fields", {{"refuse", {}}}}});
  // The saved pairs a run would load.
  core::IdMap pairs = {{"40", "EID-M"}};
  groupware_ = ReadBack();
  outlook_ = outlook_side();
  // Clear the pair on the local record, so that it comes only from the saved pairs.
  outlook_[2].partnerId.clear();
  ReconcileOptions reconcile;
  // Reconcile is expected to pair A and B with the entries the server already holds, by content,
  // so this write does not create them a second time.
  Reconcile(groupware_, outlook_, pairs, reconcile);
  ASSERT_EQ(Write(), 0) << sim_.Log();
  std::map<std::string, int> titles;
  for (const auto& [id, entry] : Held()) ++titles[entry["detail"].get<std::string>()];
  EXPECT_EQ(titles["予定A"], 1);
  EXPECT_EQ(titles["予定B"], 1);
  EXPECT_EQ(titles["予定C"], 1);
  // Entry 40, A, B and the newly created C.
  EXPECT_EQ(Held().size(), 4u);
  // Every local record ends up paired.
  for (const COfficeSchedule& r : outlook_) EXPECT_FALSE(r.partnerId.empty()) << r.id;
}

TEST_F(GroupwareWriterSimTest, AConnectionLostAfterTheDeletionKeepsThePair) {
  Start({SimEntry("50", "2026-12-16", "消える")});
  options_.deleteSync = true;
  COfficeSchedule gone = GroupwareEntry("50", "2026-12-16");
  gone.partnerGone = 1;
  gone.gonePartnerId = "EID-50";
  groupware_ = {gone};
  // The simulator closes the connection of the next request once.
  sim_.Admin("POST", "/_sim/faults", {{"kind", "close"}, {"count", 1}});
  EXPECT_EQ(Write(), kGroupwareTransportFailed);
  // The server did delete it, but the writer cannot know: the pair stays and the next run
  // finds both sides gone, which removes the pair without bringing anything back.
  EXPECT_EQ(groupware_[0].partnerId, "EID-50");
  // The writer saw no answer, so deleted_ stays empty.
  EXPECT_TRUE(deleted_.empty());
  // A single notice tells the user the writer could not connect.
  EXPECT_EQ(run_.notices, std::vector<std::string>{std::string(groupware::kCannotConnectMessage)});
}

}  // namespace
}  // namespace schedule
