/*
 * Tests the groupware schedule reader, which turns an XML-RPC methodResponse into COfficeSchedule
 * records appended to a shared list. The helpers build a tree of Value nodes (strings, arrays,
 * structs), render it in one of three layouts and wrap it as a response; Entry supplies a full
 * entry as the simulator sends it. The fixture is parameterised on a bool, so each test reads the
 * answer either as decoded text through Read or as CP932 bytes through ReadCp932. The last test
 * checks that both paths give the same records and reports for raw bytes next to markup.
 */
#include "schedule/groupware_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "mock/scripted_host.h"
#include "platform/cp932.h"

namespace schedule {
namespace {

using testing::HasSubstr;
using testing_support::HostCall;
using testing_support::ScriptedHost;

// How a server lays out its answer: nothing between elements, a line break after each array
// value and struct member (the simulator), or indentation.
enum class Layout { kCompact, kCrLf, kIndented };

// An XML-RPC value: a string, an array or a struct.
struct Value {
  // Only the member that matches kind is filled; Render reads just that one and ignores the other
  // two.
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  enum Kind { kString, kArray, kStruct } kind = kString;
};

// The braces follow the field order text, items, members, kind, so each builder leaves the two
// unused members empty.
Value Str(std::string text) { return Value{std::move(text), {}, {}, Value::kString}; }
Value Array(std::vector<Value> items) { return Value{"", std::move(items), {}, Value::kArray}; }
Value Struct(std::vector<std::pair<std::string, Value>> members) {
  return Value{"", {}, std::move(members), Value::kStruct};
}

// Only '&' and '<' are escaped, which is all XML character data needs; "a&b<c" becomes
// "a&amp;b&lt;c". Member names are written raw by Render and never pass through here.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Recurses through arrays and structs. In kCrLf a "\r\n" follows each opening and each item or
// member; in kIndented a newline and six spaces come before each item, member and closing tag;
// kCompact adds neither. For example, an array of one string in kCrLf renders as
// "<value><array><data>\r\n<value><string>x</string></value>\r\n</data></array></value>".
void Render(const Value& value, Layout layout, std::string& out) {
  const std::string after = layout == Layout::kCrLf ? "\r\n" : "";
  const std::string before = layout == Layout::kIndented ? "\n      " : "";
  switch (value.kind) {
    case Value::kString:
      out += "<value><string>" + Escape(value.text) + "</string></value>";
      break;
    case Value::kArray:
      out += "<value><array><data>" + after;
      for (const Value& item : value.items) {
        out += before;
        Render(item, layout, out);
        out += after;
      }
      out += before + "</data></array></value>";
      break;
    case Value::kStruct:
      out += "<value><struct>" + after;
      for (const auto& [name, member] : value.members) {
        out += before + "<member><name>" + name + "</name>";
        Render(member, layout, out);
        out += "</member>" + after;
      }
      out += before + "</struct></value>";
      break;
  }
}

// The entries always form one top-level array in a single param. The declaration names Shift_JIS
// in both modes; the fixture converts the whole text to CP932 only when it calls ReadCp932.
std::string Answer(const std::vector<Value>& entries, Layout layout = Layout::kCrLf) {
  std::string out = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse>\r\n";
  out += "<params>\r\n<param>\r\n";
  Render(Array(entries), layout, out);
  out += "\r\n</param>\r\n</params>\r\n</methodResponse>\r\n";
  return out;
}

// Users, groups and facilities differ only in their id member (uid, gid, fid), which is the word
// ReduceNames treats as a separator when it reduces them to names.
Value User(const std::string& name, const std::string& uid) {
  return Struct({{"name", Str(name)}, {"uid", Str(uid)}});
}
Value Group(const std::string& name, const std::string& gid) {
  return Struct({{"name", Str(name)}, {"gid", Str(gid)}});
}
Value Facility(const std::string& name, const std::string& fid) {
  return Struct({{"name", Str(name)}, {"fid", Str(fid)}});
}

// An entry as the simulator sends it: every member, the given ones changed. A member given
// as "-" is left out.
Value Entry(const std::map<std::string, std::string>& changed, Value users = Array({}),
            Value facilities = Array({}), Value exceptions = Array({})) {
  // A std::map keeps members sorted by name, so text members always render in alphabetical order,
  // followed by users, facilities and exceptions in that order.
  std::map<std::string, std::string> texts = {
      {"id", "10"},
      {"timestamp", "1282273445"},
      {"date", "2010-08-20"},
      {"type", "normal"},
      {"setDate", "2010-08-20"},
      {"setTime", "10:00:00"},
      {"endDate", "2010-08-20"},
      {"endTime", "11:00:00"},
      {"repeatType", ""},
      {"repeatDay", ""},
      {"limitDate", ""},
      {"private", "0"},
      {"event", "会議"},
      {"detail", "定例"},
      {"memo", ""},
  };
  // An override replaces a default or adds a member the defaults lack, such as companyName or
  // unknownMember.
  for (const auto& [name, value] : changed) texts[name] = value;
  std::vector<std::pair<std::string, Value>> members;
  for (const auto& [name, value] : texts) {
    // "-" marks a member to leave out, for example {"id", "-"} gives an entry with no id at all.
    if (value != "-") members.push_back({name, Str(value)});
  }
  members.push_back({"users", std::move(users)});
  members.push_back({"facilities", std::move(facilities)});
  members.push_back({"exceptions", std::move(exceptions)});
  return Struct(std::move(members));
}

// Every case is read twice: as decoded text, and as the server's CP932 bytes that the run
// hands over (decoded entry by entry).
class GroupwareReaderTest : public ::testing::TestWithParam<bool> {
 protected:
  // Tuesday 2010-06-15.
  GroupwareReaderTest() { options_.today = {2010, 6, 15}; }

  // Builds a new reader on each call, over the shared list_, options_ and log_. The abort callback
  // decrements abort_after_ and answers true only when it reaches zero: with 3 the third question
  // aborts, and with 0 the first call gives -1, so it never reaches zero afterwards. Reported
  // lines are collected in reports_, and unreadable_ids_ is copied before the reader goes out of
  // scope.
  AnswerRead Read(const std::string& answer) {
    GroupwareScheduleReader reader(
        list_, options_, log_, [this] { return --abort_after_ == 0; },
        [this](std::string_view line) { reports_.emplace_back(line); });
    AnswerRead result =
        GetParam() ? reader.ReadCp932(platform::Utf8ToCp932(answer)) : reader.Read(answer);
    unreadable_ids_ = reader.unreadable_ids();
    return result;
  }
  // Reads one entry alone; the record, or nothing when it was dropped.
  std::optional<COfficeSchedule> ReadOne(const Value& entry) {
    // Clearing first means the one record left afterwards can only come from this entry.
    list_.clear();
    EXPECT_EQ(Read(Answer({entry})), AnswerRead::kRead);
    // An empty list after kRead means the reader dropped the entry rather than failing the answer.
    if (list_.empty()) return std::nullopt;
    EXPECT_EQ(list_.size(), 1u);
    return list_.front();
  }

  // The constructor sets today to 2010-06-15. Each test changes the other options before it reads.
  ReadOptions options_;
  ScriptedHost host_;
  // The log writes through host_, whose recorded kStatusLine calls the logging tests inspect.
  core::EntryCounterLog log_{host_};
  std::vector<COfficeSchedule> list_;
  std::vector<std::string> reports_;
  std::vector<std::string> unreadable_ids_;
  int abort_after_ = 0;  // 0: never; n: the n-th question says aborted
};

// The '&' in url and the '<' in detail go through Escape and must come back exactly as written.
// unknownMember must be ignored without a report. pending and partnerId are set by the reader, not
// taken from the answer.
TEST_P(GroupwareReaderTest, MembersGoToTheirFields) {
  std::optional<COfficeSchedule> r = ReadOne(Entry({{"id", "77"},
                                                    {"companyName", "株式会社 東京"},
                                                    {"companyZip", "100-0001"},
                                                    {"companyAddress", "千代田区"},
                                                    {"companyRoutePath", "東京駅"},
                                                    {"companyRouteTime", "10分"},
                                                    {"companyRouteFare", "160円"},
                                                    {"companyTel", "03-0000-0000"},
                                                    {"url", "http://example.com/?a=1&b=2"},
                                                    {"detail", "定例 <営業部>"},
                                                    {"private", "1"},
                                                    {"memo", "C:\\共有"},
                                                    {"unknownMember", "x"}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "77");
  EXPECT_EQ(r->timestamp, "1282273445");
  EXPECT_EQ(r->companyName, "株式会社 東京");
  EXPECT_EQ(r->companyZip, "100-0001");
  EXPECT_EQ(r->companyAddress, "千代田区");
  EXPECT_EQ(r->companyRoutePath, "東京駅");
  EXPECT_EQ(r->companyRouteTime, "10分");
  EXPECT_EQ(r->companyRouteFare, "160円");
  EXPECT_EQ(r->companyTel, "03-0000-0000");
  EXPECT_EQ(r->url, "http://example.com/?a=1&b=2");
  EXPECT_EQ(r->detail, "定例 <営業部>");
  EXPECT_EQ(r->private_, "1");
  EXPECT_EQ(r->memo, "C:\\共有");
  EXPECT_EQ(r->pending, 1);
  EXPECT_EQ(r->partnerId, "");
  EXPECT_FALSE(r->filteredOut);
  EXPECT_TRUE(reports_.empty());
}

// Each case traces how the end is derived. 24:00 rolls to 00:00 of the next day across month and
// year ends (2010-03-31 to 2010-04-01, 2010-12-31 to 2011-01-01, 2010-02-28 to 2010-03-01 in a
// non-leap year). An empty endDate falls back to date. An untimed normal entry over several days
// ends at 00:00 after its last day.
TEST_P(GroupwareReaderTest, EndTimesAndMidnightEnds) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> entry;
    const char* end_date;
    const char* end_time;
  } cases[] = {
      {"an end at 24:00 is 00:00 of the next day",
       {{"date", "2010-03-31"},
        {"setDate", "2010-03-31"},
        {"endDate", "2010-03-31"},
        {"endTime", "24:00:00"}},
       "2010-04-01",
       "00:00:00"},
      {"24:00 without an end date counts from the date",
       {{"date", "2010-12-31"},
        {"setDate", "2010-12-31"},
        {"endDate", ""},
        {"endTime", "24:00:00"}},
       "2011-01-01",
       "00:00:00"},
      {"a start time without an end time ends then",
       {{"setTime", "10:00:00"}, {"endTime", ""}},
       "2010-08-20",
       "10:00:00"},
      {"a start time without an end time over several days is no midnight end",
       {{"date", "2010-05-01"},
        {"setDate", "2010-05-01"},
        {"endDate", "2010-05-03"},
        {"setTime", "10:00:00"},
        {"endTime", ""}},
       "2010-05-03",
       "10:00:00"},
      {"untimed over several days ends at midnight after the last day",
       {{"date", "2010-05-01"},
        {"setDate", "2010-05-01"},
        {"endDate", "2010-05-03"},
        {"setTime", ""},
        {"endTime", ""}},
       "2010-05-04",
       "00:00:00"},
      {"untimed on one day keeps no times",
       {{"date", "2010-05-01"},
        {"setDate", "2010-05-01"},
        {"endDate", "2010-05-01"},
        {"setTime", ""},
        {"endTime", ""}},
       "2010-05-01",
       ""},
      {"only normal entries end at midnight by their days",
       {{"type", "banner"},
        {"date", "2010-05-01"},
        {"setDate", "2010-05-01"},
        {"endDate", "2010-05-03"},
        {"setTime", ""},
        {"endTime", ""}},
       "2010-05-03",
       ""},
      {"an end at 24:00 moves any type",
       {{"type", "regular"},
        {"repeatType", "day"},
        {"date", "2010-02-28"},
        {"setDate", "2010-02-28"},
        {"endDate", "2010-02-28"},
        {"setTime", "22:00:00"},
        {"endTime", "24:00:00"}},
       "2010-03-01",
       "00:00:00"},
      {"timed ends stay", {{"endTime", "11:30:00"}}, "2010-08-20", "11:30:00"},
  };
  // With the date window off, no case is flagged, so only the computed end varies between cases.
  options_.limit_on = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<COfficeSchedule> r = ReadOne(Entry(c.entry));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->endDate, c.end_date);
    EXPECT_EQ(r->endTime, c.end_time);
  }
}

// today is 2010-06-15. With the limit on, an entry is flagged when its end day, or its date when
// there is no end day, lies before today. A series with no limitDate counts as endless, while a
// limitDate before today flags it and one equal to today does not. An excluded word flags only an
// exact event match, so "祝日会" passes.
TEST_P(GroupwareReaderTest, FiltersFlagWhatTheyWouldDrop) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> entry;
    bool limit;
    bool location_sync;
    bool filtered;
  } cases[] = {
      {"ended yesterday", {{"date", "2010-06-14"}, {"endDate", "2010-06-14"}}, true, false, true},
      {"ended yesterday, no limit",
       {{"date", "2010-06-14"}, {"endDate", "2010-06-14"}},
       false,
       false,
       false},
      {"ends today", {{"date", "2010-06-15"}, {"endDate", "2010-06-15"}}, true, false, false},
      {"started before, ends later",
       {{"date", "2010-06-01"}, {"setDate", "2010-06-01"}, {"endDate", "2010-07-01"}},
       true,
       false,
       false},
      {"an earlier year, a later month",
       {{"date", "2009-12-20"}, {"endDate", "2009-12-20"}},
       true,
       false,
       true},
      {"without an end date the date counts",
       {{"date", "2010-06-16"}, {"setDate", "2010-06-16"}, {"endDate", ""}},
       true,
       false,
       false},
      // The day it ended is what counts, not the midnight after it.
      {"untimed, ended yesterday",
       {{"date", "2010-06-13"},
        {"setDate", "2010-06-13"},
        {"endDate", "2010-06-14"},
        {"setTime", ""},
        {"endTime", ""}},
       true,
       false,
       true},
      {"endless series",
       {{"type", "regular"},
        {"repeatType", "week"},
        {"repeatDay", "2"},
        {"date", "2009-01-06"},
        {"setDate", "2009-01-06"},
        {"endDate", "2009-01-06"}},
       true,
       false,
       false},
      {"series that ended",
       {{"type", "regular"},
        {"repeatType", "week"},
        {"repeatDay", "2"},
        {"date", "2009-01-06"},
        {"setDate", "2009-01-06"},
        {"endDate", "2009-01-06"},
        {"limitDate", "2010-06-14"}},
       true,
       false,
       true},
      {"series that goes on",
       {{"type", "regular"},
        {"repeatType", "week"},
        {"repeatDay", "2"},
        {"date", "2009-01-06"},
        {"setDate", "2009-01-06"},
        {"endDate", "2009-01-06"},
        {"limitDate", "2010-06-15"}},
       true,
       false,
       false},
      {"excluded menu word", {{"event", "祝日"}}, false, true, true},
      {"excluded menu word, words off", {{"event", "祝日"}}, false, false, false},
      {"other menu word", {{"event", "祝日会"}}, false, true, false},
      {"excluded word beats an endless series",
       {{"type", "regular"}, {"repeatType", "day"}, {"event", "祝日"}},
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options_.limit_on = c.limit;
    // The location_sync column only decides whether "祝日" is on the exclusion list.
    options_.excluded_words =
        c.location_sync ? std::vector<std::string>{"祝日"} : std::vector<std::string>{};
    std::optional<COfficeSchedule> r = ReadOne(Entry(c.entry));
    // Kept either way: the filters only decide what is created on the other side.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filteredOut, c.filtered);
  }
}

// Users and groups go into users, in the order sent, joined by ';' with their ids dropped. The
// result must be the same for every layout, so the whitespace between elements must not end up in
// names.
TEST_P(GroupwareReaderTest, ParticipantsAndFacilitiesAreReducedToNamesFromAnyLayout) {
  Value users = Array({User("山田 太郎", "1"), User("鈴木 花子", "12"), Group("営業部", "3")});
  Value facilities = Array({Facility("第一会議室", "1"), Facility("プロジェクター", "7")});
  for (Layout layout : {Layout::kCompact, Layout::kCrLf, Layout::kIndented}) {
    SCOPED_TRACE(static_cast<int>(layout));
    list_.clear();
    ASSERT_EQ(Read(Answer({Entry({}, users, facilities)}, layout)), AnswerRead::kRead);
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(list_[0].users, "山田 太郎;鈴木 花子;営業部");
    EXPECT_EQ(list_[0].facilities, "第一会議室;プロジェクター");
  }
}

// ReduceNames is called directly, so the parameter only makes the table run twice. Separator words
// count only as whole words, so "Fiddle name" and "uidai" survive. A text with no separator word
// comes back unchanged. "name fid 1" has an empty name, so the result is "".
TEST_P(GroupwareReaderTest, NameReduction) {
  struct Case {
    const char* flattened;
    std::initializer_list<std::string_view> words;
    const char* names;
  } cases[] = {
      {"name 山田 太郎 uid 1 name 鈴木 uid 12", {"uid", "gid"}, "山田 太郎;鈴木"},
      {"name 営業部 gid 3", {"uid", "gid"}, "営業部"},
      {"name 山田 uid 1 name 営業部 gid 3", {"uid", "gid"}, "山田;営業部"},
      // Ids written before the names.
      {"uid 1 name 山田 uid 2 name 鈴木", {"uid", "gid"}, "山田;鈴木"},
      {"name 第一会議室 fid 1", {"fid"}, "第一会議室"},
      // Words inside names are no separators.
      {"name Fiddle name fid 1", {"fid"}, "Fiddle name"},
      {"name uidai uid 1", {"uid"}, "uidai"},
      // Without a separator word the text stays as it came.
      {"山田;鈴木", {"uid", "gid"}, "山田;鈴木"},
      {"name 山田", {"uid"}, "name 山田"},
      {"", {"fid"}, ""},
      {"name fid 1", {"fid"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReduceNames(c.flattened, c.words), c.names) << c.flattened;
  }
}

// Exception dates are written each followed by a tab. They appear only while exceptions_on is set,
// and since Read builds a new reader each time, changing the option between reads takes effect.
TEST_P(GroupwareReaderTest, ExceptionDatesFromAnyLayoutAndOnlyWithExceptionsOn) {
  Value dates = Array({Str("2010-08-27"), Str("2010-09-03")});
  Value series = Entry({{"type", "regular"}, {"repeatType", "week"}, {"repeatDay", "5"}}, Array({}),
                       Array({}), dates);
  for (Layout layout : {Layout::kCompact, Layout::kCrLf, Layout::kIndented}) {
    SCOPED_TRACE(static_cast<int>(layout));
    list_.clear();
    options_.exceptions_on = true;
    ASSERT_EQ(Read(Answer({series}, layout)), AnswerRead::kRead);
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(list_[0].exceptionDates, "2010-08-27\t2010-09-03\t");

    list_.clear();
    options_.exceptions_on = false;
    ASSERT_EQ(Read(Answer({series}, layout)), AnswerRead::kRead);
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(list_[0].exceptionDates, "");
  }
}

// A lone "\n" and a lone "\r" both become "\r\n". The event is trimmed, and users sent as a plain
// string are trimmed around each ';'.
TEST_P(GroupwareReaderTest, NormalisedAsTheListsHoldThem) {
  std::optional<COfficeSchedule> r = ReadOne(Entry({{"memo", "一行目\n二行目\r三行目"},
                                                    {"event", " 会議 "},
                                                    {"type", "banner"},
                                                    {"private", "1"}},
                                                   Str("山田 ; 鈴木")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->memo, "一行目\r\n二行目\r\n三行目");
  EXPECT_EQ(r->event, "会議");
  EXPECT_EQ(r->users, "山田;鈴木");
  // A banner is never private.
  EXPECT_EQ(r->private_, "0");
}

// The three reads use three readers that share only list_, options_ and log_. Id 3 appears twice
// in the last answer, and the record from the first copy must be the one kept.
TEST_P(GroupwareReaderTest, AnIdIsKeptOnceAcrossParts) {
  // Neighbouring slices overlap by a day, so both bring the entry of that day.
  std::string first = Answer({Entry({{"id", "1"}}), Entry({{"id", "2"}})});
  std::string second =
      Answer({Entry({{"id", "2"}, {"detail", "second copy"}}), Entry({{"id", "3"}})});
  ASSERT_EQ(Read(first), AnswerRead::kRead);
  ASSERT_EQ(Read(second), AnswerRead::kRead);
  ASSERT_EQ(Read(Answer({Entry({{"id", "3"}}), Entry({{"id", "3"}})})), AnswerRead::kRead);
  std::vector<std::string> ids;
  for (const COfficeSchedule& r : list_) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(list_[1].detail, "定例");  // the first copy stays
}

// One status line is written per record taken. In it the memo shows its "\n" already turned into
// "\r\n", and the users are already reduced to "山田".
TEST_P(GroupwareReaderTest, EachEntryIsLoggedWithItsLine) {
  ASSERT_EQ(Read(Answer({Entry({{"id", "5"}, {"memo", "a\nb"}}, Array({User("山田", "1")}))})),
            AnswerRead::kRead);
  std::vector<HostCall> lines = host_.CallsOf(HostCall::kStatusLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "1282273445,2010-08-20,2010-08-20,10:00:00,2010-08-20,11:00:00,,normal,,,0,山田,"
            "会議,定例,a\r\nb,5,");
}

// Each broken entry sits between two sound ones. The reader must drop only that entry, keep both
// neighbours in order, and report it on exactly one line that names the offending member and its
// value (a memberless struct as members=0).
TEST_P(GroupwareReaderTest, UnreadableEntriesAreDroppedAndTheRestIsRead) {
  struct Case {
    const char* what;
    Value entry;
    const char* reported;  // part of the line about it
  } cases[] = {
      {"struct without members", Struct({}), "members=0"},
      {"no id", Entry({{"id", "-"}}), "id="},
      {"impossible date", Entry({{"setDate", "2010-02-30"}}), "setDate=2010-02-30"},
      {"empty start date", Entry({{"setDate", ""}}), "setDate="},
      {"junk end date", Entry({{"endDate", "soon"}}), "endDate=soon"},
      {"no end date and no date", Entry({{"endDate", ""}, {"date", ""}}), "endDate="},
      {"junk limit date", Entry({{"limitDate", "2010-13-01"}}), "limitDate=2010-13-01"},
      {"hour 25", Entry({{"endTime", "25:00:00"}}), "endTime=25:00:00"},
      {"start at 24:00", Entry({{"setTime", "24:00:00"}}), "setTime=24:00:00"},
      {"minute 60", Entry({{"setTime", "10:60:00"}}), "setTime=10:60:00"},
      {"unknown repeat rule", Entry({{"type", "regular"}, {"repeatType", "yearly"}}),
       "repeatType=yearly"},
      {"weekday out of range",
       Entry({{"type", "regular"}, {"repeatType", "week"}, {"repeatDay", "7"}}), "repeatDay=7"},
      {"day of month out of range",
       Entry({{"type", "regular"}, {"repeatType", "month"}, {"repeatDay", "32"}}), "repeatDay=32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_.clear();
    reports_.clear();
    Value good_before = Entry({{"id", "1"}});
    Value good_after = Entry({{"id", "2"}});
    ASSERT_EQ(Read(Answer({good_before, c.entry, good_after})), AnswerRead::kRead);
    ASSERT_EQ(list_.size(), 2u);
    EXPECT_EQ(list_[0].id, "1");
    EXPECT_EQ(list_[1].id, "2");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_THAT(reports_[0], HasSubstr(std::string(kSkippedEntryText)));
    EXPECT_THAT(reports_[0], HasSubstr(c.reported));
  }
}

// Only a dropped entry that has an id is listed; the memberless struct has none, so "40" is the
// only id in the list.
TEST_P(GroupwareReaderTest, DroppedEntriesAreNamedSoTheirPairsStay) {
  ASSERT_EQ(Read(Answer({Entry({{"id", "40"}, {"setDate", "2010-02-30"}}), Struct({}),
                         Entry({{"id", "41"}})})),
            AnswerRead::kRead);
  EXPECT_EQ(unreadable_ids_, std::vector<std::string>{"40"});
}

// Two members are inserted before detail: memo with no value element and url with an empty one;
// both must read as empty, without a report. The repeat rules day and weekday need no repeatDay,
// and month accepts 0 and 31 (32 is rejected above).
TEST_P(GroupwareReaderTest, SoundPartsOfAnEntryAreRead) {
  // Members without values, and repeat rules that need no day.
  std::string answer = Answer({Entry({{"id", "1"}})});
  size_t at = answer.find("<member><name>detail</name>");
  answer.insert(at, "<member><name>memo</name></member><member><name>url</name><value/></member>");
  list_.clear();
  ASSERT_EQ(Read(answer), AnswerRead::kRead);
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_[0].url, "");
  EXPECT_TRUE(reports_.empty());
  for (const char* rule : {"day", "weekday"}) {
    std::optional<COfficeSchedule> r =
        ReadOne(Entry({{"type", "regular"}, {"repeatType", rule}, {"repeatDay", ""}}));
    ASSERT_TRUE(r) << rule;
  }
  for (const char* day : {"0", "31"}) {
    ASSERT_TRUE(ReadOne(Entry({{"type", "regular"}, {"repeatType", "month"}, {"repeatDay", day}})))
        << day;
  }
}

// Each case rewrites every occurrence of a tag into an equivalent form: a blank or line break
// before '>', a comment, or an attribute. The search resumes after the inserted text, so it never
// matches inside a replacement. Facilities are compared on their own, next to the log line.
TEST_P(GroupwareReaderTest, MarkupThatMeansTheSameReadsTheSame) {
  const Value entry = Entry({{"id", "7"}, {"detail", "定例 & 報告"}, {"memo", "一行目\r\n二行目"}},
                            Array({User("山田 太郎", "1")}), Array({Facility("第一会議室", "2")}));
  const std::string plain = Answer({entry});
  std::optional<COfficeSchedule> expected = ReadOne(entry);
  ASSERT_TRUE(expected);
  struct Case {
    std::string from, to;
  };
  const Case cases[] = {
      {"</string>", "</string >"},      {"</name>", "</name\r\n>"},
      {"</member>", "</member\t>"},     {"<value><string>", "<value><!-- c --><string>"},
      {"<struct>", "<struct x=\"1\">"}, {"<member>", "<member >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string answer = plain;
    for (size_t at = answer.find(c.from); at != std::string::npos;
         at = answer.find(c.from, at + c.to.size())) {
      answer.replace(at, c.from.size(), c.to);
    }
    list_.clear();
    ASSERT_EQ(Read(answer), AnswerRead::kRead);
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(LogLine(list_[0]), LogLine(*expected));
    EXPECT_EQ(list_[0].facilities, expected->facilities);
  }
}

// For an answer that is not one whole methodResponse, the reader must return kUnreadable, add
// nothing, remove nothing (the sentinel record "0" stays) and report exactly once.
TEST_P(GroupwareReaderTest, AnswersThatAreNoMethodResponseAddNothing) {
  const std::string good = Answer({Entry({{"id", "1"}}), Entry({{"id", "2"}})});
  const std::string cases[] = {
      "",
      "junk",
      "<html><body>Service Unavailable</body></html>",
      good.substr(0, good.size() / 2),                       // cut off
      good + "<methodResponse/>",                            // a second document
      Answer({Entry({{"id", "1"}, {"detail", "&nbsp;"}})}),  // see below
  };
  // An entity the document does not define, inside an entry, spoils the whole answer.
  std::string undefined = cases[5];
  // Escape has turned "&nbsp;" into the 10 characters "&amp;nbsp;"; putting back the raw reference
  // makes it an entity the document never defines.
  undefined.replace(undefined.find("&amp;nbsp;"), 10, "&nbsp;");
  for (std::string text : {cases[0], cases[1], cases[2], cases[3], cases[4], undefined}) {
    SCOPED_TRACE(text.substr(0, 60));
    list_.clear();
    list_.emplace_back().id = "0";
    reports_.clear();
    EXPECT_EQ(Read(text), AnswerRead::kUnreadable);
    ASSERT_EQ(list_.size(), 1u);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_THAT(reports_[0], HasSubstr(std::string(kUnreadableAnswerText)));
  }
  // After an unreadable answer the same ids read normally.
  list_.clear();
  // A fresh reader over the cleared list reads the sound answer completely.
  EXPECT_EQ(Read(good), AnswerRead::kRead);
  EXPECT_EQ(list_.size(), 2u);
}

// An answer that breaks after some of its entries: none of them is taken, no line of them is
// written (neither entry lines nor lines about dropped entries), and their ids stay free, so
// that the same reader takes them from a sound answer afterwards.
TEST_P(GroupwareReaderTest, AnAnswerBrokenAfterItsEntriesLeavesNoTrace) {
  // The middle entry has a junk setDate, so a sound read takes ids 1 and 3 and drops 2. Each
  // broken variant keeps every entry whole and breaks only the document around them: a second
  // document, a cut before </params>, or closing tags out of order.
  const std::string good =
      Answer({Entry({{"id", "1"}}), Entry({{"id", "2"}, {"setDate", "x"}}), Entry({{"id", "3"}})});
  const std::string broken[] = {
      good + "<methodResponse/>",
      good.substr(0, good.rfind("</params>")),
      good.substr(0, good.rfind("</data>")) + "</value></data>",
  };
  // One reader is used for every read here, so its unreadable ids and any state it keeps carry
  // over between reads; the test checks that a failed answer leaves none behind.
  GroupwareScheduleReader reader(
      list_, options_, log_, [] { return false; },
      [this](std::string_view line) { reports_.emplace_back(line); });
  auto read = [&](const std::string& text) {
    return GetParam() ? reader.ReadCp932(platform::Utf8ToCp932(text)) : reader.Read(text);
  };
  for (const std::string& text : broken) {
    SCOPED_TRACE(text.substr(text.size() - 40));
    EXPECT_EQ(read(text), AnswerRead::kUnreadable);
    EXPECT_TRUE(list_.empty());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_THAT(reports_[0], HasSubstr(std::string(kUnreadableAnswerText)));
    EXPECT_TRUE(reader.unreadable_ids().empty());
    // No status lines either: the host records nothing for the entries of a broken answer.
    EXPECT_TRUE(host_.calls().empty());
    reports_.clear();
  }
  EXPECT_EQ(read(good), AnswerRead::kRead);
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(list_[0].id, "1");
  EXPECT_EQ(list_[1].id, "3");
  EXPECT_EQ(reader.unreadable_ids(), std::vector<std::string>{"2"});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_THAT(reports_[0], HasSubstr("(id=2) setDate=x"));
  // Two calls match the two records taken; the dropped entry writes a report but no status line.
  EXPECT_EQ(host_.calls().size(), 2u);  // one console line per record taken
}

// A param holding an empty string and an empty entry array are both sound answers with nothing to
// add.
TEST_P(GroupwareReaderTest, WellFormedAnswersWithoutEntriesReadEmpty) {
  for (std::string text :
       {std::string("<methodResponse><params><param><value><string/></value></param></params>"
                    "</methodResponse>"),
        Answer({})}) {
    list_.clear();
    EXPECT_EQ(Read(text), AnswerRead::kRead);
    EXPECT_TRUE(list_.empty());
  }
}

// The question is asked before each entry, so with abort_after_ 3 entries 1 and 2 are taken and
// the third question stops the read before entry 3.
TEST_P(GroupwareReaderTest, AbortIsAskedBeforeEachEntry) {
  abort_after_ = 3;
  std::string answer = Answer(
      {Entry({{"id", "1"}}), Entry({{"id", "2"}}), Entry({{"id", "3"}}), Entry({{"id", "4"}})});
  EXPECT_EQ(Read(answer), AnswerRead::kAborted);
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(list_[1].id, "2");
}

// The suffixes Text and Cp932 name the run that reads decoded text and the run that reads CP932
// bytes.
INSTANTIATE_TEST_SUITE_P(TextAndBytes, GroupwareReaderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Cp932" : "Text";
                         });

// The server's bytes are read entry by entry without decoding the markup; whatever bytes a
// text holds (cut-off, invalid or unusual characters next to markup, blanks and references),
// the records and reports are those of reading the decoded answer.
TEST(GroupwareReaderBytesTest, BytesReadAsTheirDecodedText) {
  // Each text is raw CP932 bytes, put into both memo and event of one entry. The bytes path reads
  // the answer as it is, while the text path first decodes the whole answer; both must give the
  // same result, record lines and reports.
  const std::vector<std::string> texts = {
      "\x82",                // a first byte cut off by the end tag
      "\x82 ",               // ... by a blank that is trimmed
      " \x82\xA0 ",          // a whole character between blanks
      "\x82&amp;\x82&yen;",  // first bytes before references
      "\x81\x5C\x83\x7E",    // second bytes that read as ASCII alone
      "\x80\xA0\xFD\xFE\xFF",
      "\x82\r\n\x82\xA0\r",  // line breaks after a first byte
      "\xB1\xB2 \x88\x9F",   // half-width kana and a kanji
      "\x82\x82\xA0",        // a first byte before a whole character
      "&lt;\x82&gt;",
  };
  for (const std::string& text : texts) {
    std::string answer = Answer({Entry({{"id", "1"}, {"memo", "@memo@"}, {"event", "@event@"}})});
    for (const char* mark : {"@memo@", "@event@"}) answer.replace(answer.find(mark), 6, text);
    // Each run builds its own host, log, list and options, so neither run can see state the other
    // left behind.
    auto read = [&](bool bytes, std::vector<std::string>* reports) {
      ScriptedHost host;
      core::EntryCounterLog log(host);
      std::vector<COfficeSchedule> list;
      ReadOptions options;
      options.today = {2010, 6, 15};
      GroupwareScheduleReader reader(
          list, options, log, [] { return false; },
          [&](std::string_view line) { reports->emplace_back(line); });
      AnswerRead result =
          bytes ? reader.ReadCp932(answer) : reader.Read(platform::Cp932ToUtf8(answer));
      // The result code comes first, so a difference in outcome shows up in the same comparison as
      // the records.
      std::vector<std::string> lines = {std::to_string(static_cast<int>(result))};
      for (const COfficeSchedule& r : list) lines.push_back(LogLine(r));
      return lines;
    };
    std::vector<std::string> bytes_reports, text_reports;
    EXPECT_EQ(read(true, &bytes_reports), read(false, &text_reports))
        << testing::PrintToString(text);
    EXPECT_EQ(bytes_reports, text_reports) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace schedule
