// The Outlook calendar writer against the local PIM store: records are written with the
// writer and read back with the store's objects and with the calendar reader.
#include "schedule/outlook_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/sync_engine.h"
#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/shell.h"
#include "schedule/calendar_reader.h"
#include "schedule/reconcile.h"

namespace schedule {
namespace {

using outlook::AppointmentItem;
using outlook::DateTime;
using testing_support::HostCall;
using testing_support::OutlookFault;
using testing_support::ScriptedHost;
using testing_support::TempFolder;

// Builds a timestamp with the seconds fixed at zero. Hour and minute default to midnight, so
// T(2027, 7, 4) is 00:00 on that day.
DateTime T(int y, int m, int d, int h = 0, int mi = 0) { return DateTime{y, m, d, h, mi, 0}; }

// A reader run that never aborts and drops errors and warnings. ReadBack therefore returns
// whatever the store holds, and a reader complaint cannot fail these tests.
class FakeReadRun : public CalendarReadRun {
 public:
  bool Aborted() override { return false; }
  void SetError(std::string) override {}
  void Warn(std::string) override {}
};

// A write run that records every error text and can abort on a chosen poll, so tests can check
// messages and cancellation.
class FakeWriteRun : public OutlookWriteRun {
 public:
  // polls is incremented before the comparison. With abort_after = 1 the first poll gives 1 > 1,
  // false, and the second gives 2 > 1, true. With 0 the very first poll aborts, and -1 never
  // aborts.
  bool Aborted() override { return abort_after >= 0 && ++polls > abort_after; }
  void SetError(std::string text) override { errors.push_back(std::move(text)); }
  void AddRunError(std::string text) override { run_errors.push_back(std::move(text)); }

  int abort_after = -1;  // the poll after this many answers "abort"
  int polls = 0;
  // Texts passed to SetError, in call order.
  std::vector<std::string> errors;
  // Texts passed to AddRunError. The tests check their count and exact wording.
  std::vector<std::string> run_errors;
};

// A groupware record as the groupware reader leaves it.
COfficeSchedule Entry(std::string id, std::string type, std::string set_date,
                      std::string set_time = "", std::string end_date = "",
                      std::string end_time = "") {
  // Each record gets the same fixed timestamp and the public flag "0". date and setDate both take
  // the start date, and an empty end date becomes the start date, so a one-day entry needs only
  // one date.
  COfficeSchedule r;
  r.id = std::move(id);
  r.timestamp = "1800000000";
  r.type = std::move(type);
  r.date = set_date;
  r.setDate = set_date;
  r.setTime = std::move(set_time);
  r.endDate = end_date.empty() ? set_date : std::move(end_date);
  r.endTime = std::move(end_time);
  r.private_ = "0";
  // The title carries the id, for example "件名 a". This lets error lines and items be matched to
  // their record.
  r.detail = "件名 " + r.id;
  return r;
}

COfficeSchedule Series(std::string id, std::string set_date, std::string repeat_type,
                       std::string repeat_day, std::string limit = "") {
  // Every series runs from 10:00 to 11:00 on its start date. An empty limit leaves the series
  // open-ended.
  COfficeSchedule r = Entry(std::move(id), "regular", set_date, "10:00:00", "", "11:00:00");
  r.repeatType = std::move(repeat_type);
  r.repeatDay = std::move(repeat_day);
  r.limitDate = std::move(limit);
  return r;
}

// Every test gets its own temporary store, log and scripted host. Write, ReadBack, Item and the
// builders all use the same store_, so what one side writes the other reads. outlook_list_,
// deleted_ and counts_ outlive a single Write, so a test can prepare them and inspect them
// afterwards.
class OutlookWriterTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};  // 2027-01-15 (Fri)
  // The store opens in the fixture's temporary folder with the fixed clock, so timestamps and
  // "today" do not depend on the machine.
  std::shared_ptr<outlook::Application> store_ =
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  ScriptedHost host_;
  FakeWriteRun run_;
  OutlookWriteOptions options_;
  ScheduleList outlook_list_;
  std::vector<COfficeSchedule> deleted_;
  WriteCounts counts_;

  // Builds a new writer for each call, over the plain store or over a fault-injecting wrapper when
  // one is given. Every writer shares the fixture's host, log, run and options, so a test can
  // change options_ or run_ between calls.
  int Write(ScheduleList& groupware, outlook::Application* app = nullptr) {
    OutlookScheduleWriter writer(app ? *app : *store_, host_, log_, run_, options_);
    return writer.Write(groupware, outlook_list_, deleted_, &counts_);
  }

  // Reads the calendar back through the calendar reader, with today fixed at 2027-01-15 and a
  // window of three months before and six after. The February to July dates used in these tests
  // fall inside that window.
  std::vector<COfficeSchedule> ReadBack() {
    CalendarReadOptions options;
    options.read.today = {2027, 1, 15};
    options.read.limit_on = false;
    options.monthsBefore = 3;
    options.monthsAfter = 6;
    FakeReadRun run;
    ScriptedHost host;
    CalendarReader reader(*store_, host, log_, run, options);
    std::vector<COfficeSchedule> out;
    // A failed read fails the test but still returns what was collected, so later checks report
    // their own mismatches.
    EXPECT_EQ(reader.ReadCalendar(out), kCalendarRead);
    return out;
  }

  // Fetches an item by entry id through the MAPI namespace. The cast gives null if the id names
  // something other than an appointment.
  std::shared_ptr<AppointmentItem> Item(const std::string& entry_id) {
    return std::dynamic_pointer_cast<AppointmentItem>(
        store_->GetNamespace("MAPI")->GetItemFromID(entry_id));
  }
  // Counts the items in the default calendar folder. The tests use it to see whether a write
  // created or deleted an item.
  int ItemCount() {
    return store_->GetNamespace("MAPI")
        ->GetDefaultFolder(outlook::kFolderCalendar)
        ->Items()
        ->Count();
  }
  // Creates and saves one appointment directly in the store, without the writer. It stands for an
  // item that already existed before the run.
  std::shared_ptr<AppointmentItem> Add(const std::string& subject, DateTime start, DateTime end) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetStart(start);
    item->SetEnd(end);
    item->Save();
    return item;
  }
  // Creates a weekly series whose weekdays come from an Outlook day-of-week mask (Sunday 1, Monday
  // 2, Tuesday 4, Wednesday 8, Thursday 16, Friday 32, Saturday 64). For example, 2 | 8 means
  // Monday and Wednesday.
  std::shared_ptr<AppointmentItem> AddWeekly(const std::string& subject, DateTime start,
                                             DateTime end, int mask) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetStart(start);
    item->SetEnd(end);
    auto pattern = item->GetRecurrencePattern();
    pattern->SetRecurrenceType(outlook::kRecursWeekly);
    pattern->SetDayOfWeekMask(mask);
    item->Save();
    return item;
  }

  // The status lines the writer sent to the host, in the order they were sent.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> lines;
    for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) lines.push_back(call.text);
    return lines;
  }
};

// Finds a record by id and returns null when there is none. The pointer points into the list, so
// it is valid only while that list is unchanged.
const COfficeSchedule* ById(const std::vector<COfficeSchedule>& list, const std::string& id) {
  auto at = std::find_if(list.begin(), list.end(), [&](auto& r) { return r.id == id; });
  return at == list.end() ? nullptr : &*at;
}

// The fields the rules carry, as the comparison of the next run sees them.
void ExpectCarried(const COfficeSchedule& g, const COfficeSchedule& o, const std::string& name) {
  // Names the record in every failure message below.
  SCOPED_TRACE(name);
  EXPECT_EQ(o.type, g.type);
  // The start date of a regular series is not compared. Only the rule fields below pin the series
  // down.
  if (g.type != "regular") {
    EXPECT_EQ(o.setDate, g.setDate);
  }
  // An empty start time is 00:00 to the comparison.
  auto start_time = [](const std::string& t) { return t.empty() ? std::string("00:00:00") : t; };
  EXPECT_EQ(start_time(o.setTime), start_time(g.setTime));
  EXPECT_EQ(o.repeatType, g.repeatType);
  EXPECT_EQ(o.repeatDay, g.repeatDay);
  EXPECT_EQ(o.limitDate, g.limitDate);
  EXPECT_EQ(o.private_, g.private_);
  EXPECT_EQ(o.users, g.users);
  EXPECT_EQ(o.facilities, g.facilities);
  EXPECT_EQ(o.event, g.event);
  EXPECT_EQ(o.detail, g.detail);
  EXPECT_EQ(o.memo, g.memo);
  // Exception dates are compared through steps::ExceptionSet rather than as raw tab-separated
  // text, so their order and any trailing tab do not matter.
  EXPECT_EQ(steps::ExceptionSet(o.exceptionDates), steps::ExceptionSet(g.exceptionDates));
  // What the next run's comparison decides: nothing to write.
  EXPECT_TRUE(steps::PairEqual(g, o, steps::ExceptionSet(g.exceptionDates)));
}

TEST_F(OutlookWriterTest, EveryTypeAndRuleReadsBackAsWritten) {
  // 2027-02-01 is a Monday.
  std::vector<COfficeSchedule> cases;
  // 2027-02-03 is a Wednesday, 10:00 to 11:30.
  cases.push_back(Entry("timed", "normal", "2027-02-03", "10:00:00", "", "11:30:00"));
  // No start or end time, on a single day.
  cases.push_back(Entry("no times", "normal", "2027-02-04"));
  // 1 to 3 February without times: the groupware keeps it ending at midnight after the 3rd.
  cases.push_back(Entry("days", "normal", "2027-02-01", "", "2027-02-04", "00:00:00"));
  // 22:00 to 24:00, kept as ending at 00:00 of the next day.
  cases.push_back(
      Entry("to midnight", "normal", "2027-02-05", "22:00:00", "2027-02-06", "00:00:00"));
  cases.push_back(
      Entry("over night", "normal", "2027-02-05", "22:00:00", "2027-02-06", "02:00:00"));
  cases.push_back(Entry("banner", "banner", "2027-03-01", "", "2027-03-03"));
  cases.push_back(Entry("banner day", "banner", "2027-03-05"));
  COfficeSchedule rich = Entry("rich", "normal", "2027-02-10", "09:00:00", "", "09:30:00");
  rich.private_ = "1";
  rich.users = "山田 太郎;佐藤 花子";
  rich.facilities = "会議室A";
  rich.event = "会議";
  rich.memo = "一行目\r\n二行目";
  cases.push_back(rich);
  // A daily series from 1 to 10 February with the 3rd and 7th removed. Exception dates are
  // separated by tabs and end with one.
  COfficeSchedule daily = Series("day", "2027-02-01", "day", "1", "2027-02-10");
  daily.exceptionDates = "2027-02-03\t2027-02-07\t";
  cases.push_back(daily);
  // The weekday rule repeats Monday to Friday until the end of March.
  cases.push_back(Series("weekday", "2027-02-01", "weekday", "1", "2027-03-31"));
  // No limit date, so the series has no end.
  cases.push_back(Series("week", "2027-02-03", "week", "3"));
  cases.push_back(Series("twoweek", "2027-02-05", "twoweek", "5", "2027-05-31"));
  // For the week-of-month rules the repeat day is a weekday number, so "0" is Sunday.
  cases.push_back(Series("1st Sunday", "2027-02-07", "1stweek", "0"));
  cases.push_back(Series("2nd Tuesday", "2027-02-09", "2ndweek", "2"));
  cases.push_back(Series("3rd Wednesday", "2027-02-17", "3rdweek", "3"));
  cases.push_back(Series("4th Thursday", "2027-02-25", "4thweek", "4"));
  cases.push_back(Series("last Friday", "2027-02-26", "lastweek", "5"));
  cases.push_back(Series("last Sunday", "2027-02-28", "lastweek", "0"));
  cases.push_back(Series("15th", "2027-02-15", "month", "15", "2027-12-15"));
  // For the month rule, day "0" stands for the last day of the month, as the pattern test shows
  // with instance 5.
  cases.push_back(Series("month end", "2027-02-28", "month", "0"));
  // A weekly series whose times are cleared. Its empty start time must compare equal to 00:00
  // after reading back.
  COfficeSchedule untimed = Series("untimed", "2027-02-02", "week", "2");
  untimed.setTime.clear();
  untimed.endTime.clear();
  cases.push_back(untimed);

  ScheduleList groupware = cases;
  // Stops here if the write fails, because the read-back checks would be meaningless.
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_TRUE(run_.run_errors.empty()) << (run_.run_errors.empty() ? "" : run_.run_errors[0]);
  // No case has a partnerId yet, so every one counts as created and none as changed.
  EXPECT_EQ(counts_.created, static_cast<int>(cases.size()));
  EXPECT_EQ(counts_.changed, 0);

  std::vector<COfficeSchedule> read = ReadBack();
  // groupware is checked rather than cases, because the writer sets writeStatus and partnerId on
  // the list it was given. cases keeps the records as they were built, for the field comparison.
  for (size_t i = 0; i < cases.size(); ++i) {
    const COfficeSchedule& g = groupware[i];
    EXPECT_EQ(g.writeStatus, kWriteDone) << g.id;
    ASSERT_FALSE(g.partnerId.empty()) << g.id;
    // The partner id the writer stores is the id the reader gives that item. ById therefore pairs
    // each written record with its read-back.
    const COfficeSchedule* o = ById(read, g.partnerId);
    ASSERT_NE(o, nullptr) << g.id;
    ExpectCarried(cases[i], *o, g.id);
  }
}

// Checks the item each rule produces: start, end, all-day flag and recurrence pattern, with
// expected values chosen per case.
TEST_F(OutlookWriterTest, ItemsTakeTheFormsAndPatternsTheRulesGive) {
  struct Case {
    COfficeSchedule record;
    DateTime start, end;
    bool all_day;
    int type = -1;  // RecurrenceType; -1 for a single appointment
    int mask = 0, instance = 0, day_of_month = 0, interval = 1;
  };
  // An end time of 24:00:00 becomes midnight of the next day, 2027-05-06 00:00.
  COfficeSchedule midnight = Entry("midnight", "normal", "2027-05-05", "20:00:00", "", "24:00:00");
  // A banner from 1 to 3 July is an all-day item ending at 00:00 on the 4th. An untimed normal
  // entry is a zero-length item at 00:00 and is not all-day. "month end" becomes MonthNth with
  // every weekday (127) and instance 5, that is, the last day. "twoweek" Friday gives mask 32 with
  // interval 2. "weekday" gives mask 62, Monday to Friday.
  const Case cases[] = {
      {Entry("banner", "banner", "2027-07-01", "", "2027-07-03"), T(2027, 7, 1), T(2027, 7, 4),
       true},
      {midnight, T(2027, 5, 5, 20), T(2027, 5, 6), false},
      {Entry("untimed", "normal", "2027-05-07"), T(2027, 5, 7), T(2027, 5, 7), false},
      {Series("month end", "2027-02-28", "month", "0"), T(2027, 2, 28, 10), T(2027, 2, 28, 11),
       false, outlook::kRecursMonthNth, 127, 5},
      {Series("15th", "2027-02-15", "month", "15"), T(2027, 2, 15, 10), T(2027, 2, 15, 11), false,
       outlook::kRecursMonthly, 0, 0, 15},
      // A week rule on weekday "0" is Sunday, not the last day of the month.
      {Series("1st Sunday", "2027-02-07", "1stweek", "0"), T(2027, 2, 7, 10), T(2027, 2, 7, 11),
       false, outlook::kRecursMonthNth, 1, 1},
      {Series("last Sunday", "2027-02-28", "lastweek", "0"), T(2027, 2, 28, 10), T(2027, 2, 28, 11),
       false, outlook::kRecursMonthNth, 1, 5},
      {Series("twoweek", "2027-02-05", "twoweek", "5"), T(2027, 2, 5, 10), T(2027, 2, 5, 11), false,
       outlook::kRecursWeekly, 32, 0, 0, 2},
      {Series("weekday", "2027-02-01", "weekday", "1"), T(2027, 2, 1, 10), T(2027, 2, 1, 11), false,
       outlook::kRecursWeekly, 62},
  };
  // Each case is written on its own into the same store. Items build up, but each is fetched by
  // its own new partner id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.id);
    ScheduleList groupware = {c.record};
    ASSERT_EQ(Write(groupware), kOutlookWritten);
    auto item = Item(groupware[0].partnerId);
    EXPECT_EQ(item->Start(), c.start);
    EXPECT_EQ(item->End(), c.end);
    EXPECT_EQ(item->AllDayEvent(), c.all_day);
    EXPECT_EQ(item->IsRecurring(), c.type >= 0);
    // A single appointment stops here. For a series, the mask, instance and day-of-month are
    // checked only where a non-zero value is expected.
    if (c.type < 0) continue;
    auto p = item->GetRecurrencePattern();
    EXPECT_EQ(p->RecurrenceType(), c.type);
    EXPECT_EQ(p->Interval(), c.interval);
    if (c.mask) {
      EXPECT_EQ(p->DayOfWeekMask(), c.mask);
    }
    if (c.instance) {
      EXPECT_EQ(p->Instance(), c.instance);
    }
    if (c.day_of_month) {
      EXPECT_EQ(p->DayOfMonth(), c.day_of_month);
    }
  }
}

// Checks how the write options shape the subject, the categories and the reminder of a written
// item.
TEST_F(OutlookWriterTest, PropertiesFollowTheOptions) {
  struct Case {
    const char* name;
    std::function<void(OutlookWriteOptions&)> set;
    std::string event, detail;
    std::string subject;
    bool reminder;
    int minutes;  // -1: not checked
    std::string sound_file;
  };
  // With categoryTitle and categoryAllEvents both set, the subject is "event:detail".
  // categoryTitle alone adds the event only to an entry with an empty title, giving "E:". An empty
  // event leaves the subject as just the detail. In every case the event becomes the item's
  // categories.
  const Case cases[] = {
      {"plain", [](auto&) {}, "E", "D", "D", false, -1, ""},
      {"category and title",
       [](auto& o) {
         o.categoryTitle = true;
         o.categoryAllEvents = true;
       },
       "E", "D", "E:D", false, -1, ""},
      {"category only for entries without a title", [](auto& o) { o.categoryTitle = true; }, "E",
       "D", "D", false, -1, ""},
      {"category for an entry without a title", [](auto& o) { o.categoryTitle = true; }, "E", "",
       "E:", false, -1, ""},
      {"no menu word",
       [](auto& o) {
         o.categoryTitle = true;
         o.categoryAllEvents = true;
       },
       "", "D", "D", false, -1, ""},
      {"reminder",
       [](auto& o) {
         o.alarmEnable = true;
         o.alarmTime = 10;
         o.alarmFileEnable = true;
         o.alarmFile = "/usr/share/sounds/bell.wav";
       },
       "E", "D", "D", true, 10, "/usr/share/sounds/bell.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are reset for each case, so one case's switches do not leak into the next.
    options_ = {};
    c.set(options_);
    // The record's partner stays empty, so each case creates a new item.
    COfficeSchedule r = Entry("x", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
    r.event = c.event;
    r.detail = c.detail;
    ScheduleList groupware = {r};
    ASSERT_EQ(Write(groupware), kOutlookWritten);
    auto item = Item(groupware[0].partnerId);
    EXPECT_EQ(item->Subject(), c.subject);
    EXPECT_EQ(item->Categories(), c.event);
    EXPECT_EQ(item->ReminderSet(), c.reminder);
    if (c.minutes >= 0) {
      EXPECT_EQ(item->ReminderMinutesBeforeStart(), c.minutes);
    }
    // The sound plays exactly when a sound file is expected.
    EXPECT_EQ(item->ReminderPlaySound(), !c.sound_file.empty());
    if (!c.sound_file.empty()) {
      EXPECT_EQ(item->ReminderSoundFile(), c.sound_file);
    }
  }
}

// With deletion sync on, a record whose pending flag is 0 is skipped, and a record whose partner
// is gone is not recreated. Only fresh is written, so there is one item and one creation.
TEST_F(OutlookWriterTest, OnlyPendingRecordsAreWritten) {
  options_.deleteSync = true;
  COfficeSchedule done = Entry("done", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
  done.pending = 0;
  COfficeSchedule gone = Entry("gone", "normal", "2027-02-04", "10:00:00", "", "11:00:00");
  gone.partnerGone = 1;
  COfficeSchedule fresh = Entry("fresh", "normal", "2027-02-05", "10:00:00", "", "11:00:00");
  ScheduleList groupware = {done, gone, fresh};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_TRUE(groupware[0].partnerId.empty());
  EXPECT_TRUE(groupware[1].partnerId.empty());
  EXPECT_FALSE(groupware[2].partnerId.empty());
  EXPECT_EQ(counts_.created, 1);

  // Without deletion sync a record whose partner is gone is created again.
  options_.deleteSync = false;
  ScheduleList again = {gone};
  ASSERT_EQ(Write(again), kOutlookWritten);
  // The recreated record is a second item next to fresh.
  EXPECT_EQ(ItemCount(), 2);
}

TEST_F(OutlookWriterTest, FieldsSwitchedOffAreNeitherSetNorCreated) {
  auto item = Add("old", T(2027, 2, 3, 10), T(2027, 2, 3, 11));
  item->SetLocation("部屋");
  item->SetRequiredAttendees("鈴木");
  item->SetBody("メモ");
  item->Save();
  COfficeSchedule r = Entry("g", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
  // The three flags mark users, facilities and memo as not carried. Since r's partner is the
  // existing item, its location, attendees and body must survive the update while the subject is
  // rewritten.
  r.notCarried = kUsersNotCarried | kFacilitiesNotCarried | kMemoNotCarried;
  r.partnerId = item->EntryID();
  // fresh is the same record without a partner, so it is created rather than updated.
  COfficeSchedule fresh = r;
  fresh.partnerId.clear();
  // A new item gets none of them even if the record still held them.
  fresh.users = "誰か";
  fresh.facilities = "どこか";
  fresh.memo = "何か";
  ScheduleList groupware = {r, fresh};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  auto kept = Item(item->EntryID());
  EXPECT_EQ(kept->Subject(), "件名 g");
  EXPECT_EQ(kept->Location(), "部屋");
  EXPECT_EQ(kept->RequiredAttendees(), "鈴木");
  EXPECT_EQ(kept->Body(), "メモ");
  auto created = Item(groupware[1].partnerId);
  EXPECT_EQ(created->Location(), "");
  EXPECT_EQ(created->RequiredAttendees(), "");
  EXPECT_EQ(created->Body(), "");
  // r updates its partner and fresh creates a new item, so each count is 1.
  EXPECT_EQ(counts_.changed, 1);
  EXPECT_EQ(counts_.created, 1);
}

TEST_F(OutlookWriterTest, SeriesEndFollowsTheLimitDate) {
  ScheduleList groupware = {Series("s", "2027-02-01", "week", "1", "2027-03-29")};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  // The id is kept to show that later writes update the same item rather than create another.
  const std::string id = groupware[0].partnerId;
  EXPECT_EQ(Item(id)->GetRecurrencePattern()->PatternEndDate(), T(2027, 3, 29));
  // The end taken away on the groupware is taken away in Outlook.
  groupware[0].limitDate.clear();
  // Clearing the limit must remove the pattern end, not keep the old one.
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(groupware[0].partnerId, id);
  EXPECT_EQ(Item(id)->GetRecurrencePattern()->PatternEndDate(), outlook::kNoEndDate);
  // A later limit moves the pattern end forward.
  groupware[0].limitDate = "2027-04-26";
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(Item(id)->GetRecurrencePattern()->PatternEndDate(), T(2027, 4, 26));
}

TEST_F(OutlookWriterTest, ExistingYearlySeriesKeepsItsPattern) {
  auto item =
      std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
  item->SetSubject("誕生日");
  item->SetStart(T(2027, 2, 10, 10));
  item->SetEnd(T(2027, 2, 10, 11));
  // A yearly series created directly in the store. The reader marks such an item with yearly = 1.
  item->GetRecurrencePattern()->SetRecurrenceType(outlook::kRecursYearly);
  item->Save();
  std::vector<COfficeSchedule> read = ReadBack();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].yearly, 1);
  // Uses the reader's record as the groupware side, so only the title and the times below differ
  // from the item.
  COfficeSchedule g = read[0];  // the groupware holds it as the reader sent it
  g.id = "g1";
  g.partnerId = read[0].id;
  g.detail = "記念日";
  g.setTime = "12:00:00";
  g.endTime = "13:00:00";
  ScheduleList groupware = {g};
  // The write must keep the yearly type, the open end and the empty exception list, and move only
  // the title and the times, to 12:00–13:00 on the same date.
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  auto written = Item(read[0].id);
  auto p = written->GetRecurrencePattern();
  EXPECT_EQ(p->RecurrenceType(), outlook::kRecursYearly);
  EXPECT_EQ(p->PatternEndDate(), outlook::kNoEndDate);
  EXPECT_EQ(p->Exceptions()->Count(), 0);
  EXPECT_EQ(written->Subject(), "記念日");
  EXPECT_EQ(written->Start(), T(2027, 2, 10, 12));
  EXPECT_EQ(written->End(), T(2027, 2, 10, 13));
}

TEST_F(OutlookWriterTest, WeekdayRecordsOfOneSeriesWriteOneSeries) {
  // One series on Monday and Wednesday reads back as two records. Their ids are the entry id plus
  // "." and the weekday number: .1 for Monday, .3 for Wednesday.
  auto item = AddWeekly("週", T(2027, 2, 1, 10), T(2027, 2, 1, 11), 2 | 8);
  const std::string e = item->EntryID();
  std::vector<COfficeSchedule> read = ReadBack();
  ASSERT_EQ(read.size(), 2u);
  COfficeSchedule monday = Series("g1", "2027-02-01", "week", "1");
  monday.partnerId = e + ".1";
  COfficeSchedule wednesday = Series("g3", "2027-02-03", "week", "3");
  wednesday.partnerId = e + ".3";
  // One item holds one title for both.
  monday.detail = wednesday.detail = "週";
  ScheduleList groupware = {monday, wednesday};
  // Both records have the same item as partner. The write must leave one item whose mask still
  // holds both days and whose pattern still starts on the Monday.
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(ItemCount(), 1);
  auto p = Item(e)->GetRecurrencePattern();
  EXPECT_EQ(p->DayOfWeekMask(), 2 | 8);
  EXPECT_EQ(p->PatternStartDate(), T(2027, 2, 1));
  // The partner ids keep their weekday suffixes.
  EXPECT_EQ(groupware[0].partnerId, e + ".1");
  EXPECT_EQ(groupware[1].partnerId, e + ".3");
  // Read back, the two records are what was written.
  read = ReadBack();
  ASSERT_NE(ById(read, e + ".1"), nullptr);
  ASSERT_NE(ById(read, e + ".3"), nullptr);
  ExpectCarried(monday, *ById(read, e + ".1"), "Monday");
  ExpectCarried(wednesday, *ById(read, e + ".3"), "Wednesday");
}

TEST_F(OutlookWriterTest, TheSiblingThatChangedIsWrittenLast) {
  auto item = AddWeekly("old", T(2027, 2, 1, 10), T(2027, 2, 1, 11), 2 | 8);
  const std::string e = item->EntryID();
  std::vector<COfficeSchedule> read = ReadBack();
  ASSERT_EQ(read.size(), 2u);
  // outlook_list_ holds the Outlook side as read, so the writer can tell which of the two sibling
  // records differs from it.
  outlook_list_ = read;
  // Both groupware entries as the Outlook side holds them; the Wednesday one was edited.
  COfficeSchedule monday = *ById(read, e + ".1");
  monday.id = "g1";
  monday.partnerId = e + ".1";
  COfficeSchedule wednesday = *ById(read, e + ".3");
  wednesday.id = "g3";
  wednesday.partnerId = e + ".3";
  wednesday.detail = "new";
  wednesday.setTime = "14:00:00";
  wednesday.endTime = "15:00:00";
  // Both orders are tried. In each, the edited Wednesday record must decide the shared item's
  // subject and time, whichever place it has in the list.
  for (auto order : {std::vector<COfficeSchedule>{wednesday, monday},
                     std::vector<COfficeSchedule>{monday, wednesday}}) {
    ScheduleList groupware = order;
    ASSERT_EQ(Write(groupware), kOutlookWritten);
    auto written = Item(e);
    EXPECT_EQ(written->Subject(), "new");
    // A pattern's StartTime is a time of day held on 1899-12-30, the zero day of OLE automation
    // dates, so only the 14:00 matters.
    EXPECT_EQ(written->GetRecurrencePattern()->StartTime(), (DateTime{1899, 12, 30, 14, 0, 0}));
    Item(e)->SetSubject("old");  // unsaved: the next round starts from the store again
  }
}

TEST_F(OutlookWriterTest, ExceptionDatesDeleteTheirOccurrences) {
  // A daily series from 1 to 7 February at 10:00, with the 2nd and the 5th excepted.
  COfficeSchedule s = Series("s", "2027-02-01", "day", "1", "2027-02-07");
  s.exceptionDates = "2027-02-02\t2027-02-05\t";
  ScheduleList groupware = {s};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  auto p = Item(groupware[0].partnerId)->GetRecurrencePattern();
  ASSERT_EQ(p->Exceptions()->Count(), 2);
  // Exceptions are indexed from 1. Each one holds the start of the occurrence it replaced, 10:00
  // on its date.
  EXPECT_EQ(p->Exceptions()->Item(1)->OriginalDate(), T(2027, 2, 2, 10));
  EXPECT_TRUE(p->Exceptions()->Item(1)->Deleted());
  EXPECT_EQ(p->Exceptions()->Item(2)->OriginalDate(), T(2027, 2, 5, 10));

  // A series not written whose changed occurrence lost: its exceptions are deleted as well.
  COfficeSchedule touched = groupware[0];
  // With pending at 0 the record is not rewritten. seriesTouched alone must make the writer add
  // the new 6 February exception.
  touched.pending = 0;
  touched.seriesTouched = 1;
  touched.exceptionDates += "2027-02-06\t";
  ScheduleList second = {touched};
  ASSERT_EQ(Write(second), kOutlookWritten);
  p = Item(touched.partnerId)->GetRecurrencePattern();
  EXPECT_EQ(p->Exceptions()->Count(), 3);
  // The flag is cleared once handled, and the counts show that no item was created or changed.
  EXPECT_EQ(second[0].seriesTouched, 0);
  EXPECT_EQ(counts_.created + counts_.changed, 0);
}

TEST_F(OutlookWriterTest, PartnerOfAChangedOccurrenceBecomesAnItemOfItsOwn) {
  auto item = AddWeekly("週", T(2027, 2, 1, 10), T(2027, 2, 1, 11), 2);
  const std::string e = item->EntryID();
  // Moving the 8 February occurrence to 15:00 turns it into an exception. The reader lists that
  // occurrence under the entry id plus ":" and its original date.
  auto occurrence = item->GetRecurrencePattern()->GetOccurrence(T(2027, 2, 8, 10));
  occurrence->SetStart(T(2027, 2, 8, 15));
  occurrence->Save();
  outlook_list_ = ReadBack();
  ASSERT_NE(ById(outlook_list_, e + ":2027-02-08"), nullptr);
  COfficeSchedule g = Entry("moved", "normal", "2027-02-08", "16:00:00", "", "17:00:00");
  g.partnerId = e + ":2027-02-08";
  ScheduleList groupware = {g};
  // The partner of a changed occurrence is written as a new single item and not into the series.
  // Created is 1, and the partner id no longer names the series.
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(counts_.created, 1);
  EXPECT_NE(groupware[0].partnerId, e);
  EXPECT_EQ(Item(groupware[0].partnerId)->Start(), T(2027, 2, 8, 16));
  // The writer drops the occurrence's record from outlook_list_.
  EXPECT_EQ(ById(outlook_list_, e + ":2027-02-08"), nullptr);
}

TEST_F(OutlookWriterTest, PartnerNotFoundIsWrittenAnewAndTheOldIdTriedForDeletion) {
  auto old = Add("old", T(2027, 2, 3, 10), T(2027, 2, 3, 11));
  const std::string old_id = old->EntryID();
  // The partner is deleted before the run, so looking up old_id finds nothing.
  old->Delete();
  COfficeSchedule g = Entry("g", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
  g.partnerId = old_id;
  COfficeSchedule o = g;
  o.id = old_id;
  o.partnerId = "g";
  outlook_list_ = {o};
  options_.afterDelete = 1;
  options_.deleteSync = true;
  auto faults = std::make_shared<testing_support::OutlookFaults>();
  // The wrapper passes every call through to the store and counts it, so the test can see how
  // often an item is looked up.
  auto app = testing_support::WrapWithFaults(store_, faults);
  ScheduleList groupware = {g};
  ASSERT_EQ(Write(groupware, app.get()), kOutlookWritten);
  EXPECT_NE(groupware[0].partnerId, old_id);
  // Only the newly created item exists.
  EXPECT_EQ(ItemCount(), 1);
  // Two lookups: one when writing the record and one when trying to delete the old id.
  EXPECT_EQ(faults->Calls("GetItemFromID"), 2);
  EXPECT_TRUE(run_.run_errors.empty());
  // The Outlook record no longer claims the pair.
  EXPECT_TRUE(outlook_list_[0].partnerId.empty());
}

// The same fixture with deletion sync switched on for every test.
class OutlookWriterDeletionTest : public OutlookWriterTest {
 protected:
  void SetUp() override { options_.deleteSync = true; }

  // The Outlook record of an item whose groupware partner "gid" is gone.
  static COfficeSchedule Gone(const std::string& id, const std::string& gid) {
    // The record is marked as having lost its groupware partner. gonePartnerId keeps the id the
    // pair had.
    COfficeSchedule o = Entry(id, "normal", "2027-02-03", "10:00:00", "", "11:00:00");
    o.partnerGone = 1;
    o.gonePartnerId = gid;
    return o;
  }
};

TEST_F(OutlookWriterDeletionTest, ItemsWhosePartnerIsGoneAreDeletedAndListed) {
  auto a = Add("a", T(2027, 2, 3, 10), T(2027, 2, 3, 11));
  auto b = Add("b", T(2027, 2, 4, 10), T(2027, 2, 4, 11));
  // deleted_ starts with a record from an earlier run. Afterwards it holds only this run's
  // deletion, so the list is replaced, not added to.
  deleted_ = {Entry("from an earlier run", "normal", "2027-01-01")};
  outlook_list_ = {Gone(a->EntryID(), "ga")};
  ScheduleList groupware;
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(ItemCount(), 1);
  ASSERT_EQ(deleted_.size(), 1u);
  EXPECT_EQ(deleted_[0].id, a->EntryID());
  // The listed record has its partnerGone flag cleared.
  EXPECT_EQ(deleted_[0].partnerGone, 0);
  EXPECT_EQ(counts_.deleted, 1);
  std::vector<std::string> lines = Statuses();
  // A heading line and one "▼" line per deleted item reach the host as status lines.
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kDeletionHeading)), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "▼ " + LogLine(outlook_list_[0])), lines.end());

  // Without deletion sync nothing is deleted.
  options_.deleteSync = false;
  // b's partner is gone too, but with deletion sync off b stays and deleted_ keeps a's entry.
  outlook_list_ = {Gone(b->EntryID(), "gb")};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_EQ(deleted_.size(), 1u);
}

TEST_F(OutlookWriterDeletionTest, PartnerOfAChangedOccurrenceDeletesThatOccurrence) {
  auto item = AddWeekly("週", T(2027, 2, 1, 10), T(2027, 2, 1, 11), 2);
  const std::string e = item->EntryID();
  auto occurrence = item->GetRecurrencePattern()->GetOccurrence(T(2027, 2, 8, 10));
  occurrence->SetStart(T(2027, 2, 8, 15));
  occurrence->Save();
  // Only the changed occurrence's record has lost its partner. The writer deletes that occurrence,
  // leaving one exception marked deleted, and keeps the series.
  outlook_list_ = {Gone(e + ":2027-02-08", "g")};
  ScheduleList groupware;
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  auto p = Item(e)->GetRecurrencePattern();
  ASSERT_EQ(p->Exceptions()->Count(), 1);
  EXPECT_TRUE(p->Exceptions()->Item(1)->Deleted());
  ASSERT_EQ(deleted_.size(), 1u);
  EXPECT_TRUE(run_.run_errors.empty());
}

TEST_F(OutlookWriterDeletionTest, SplitSeriesGoesWhenAllItsWeekdaysAreGone) {
  auto item = AddWeekly("週", T(2027, 2, 1, 10), T(2027, 2, 1, 11), 2 | 8);
  const std::string e = item->EntryID();
  std::vector<COfficeSchedule> read = ReadBack();
  ASSERT_EQ(read.size(), 2u);
  COfficeSchedule monday = *ById(read, e + ".1");
  COfficeSchedule wednesday = *ById(read, e + ".3");

  // One weekday gone, nothing written back: the item stays, the pair too, and it is said.
  monday.partnerGone = 1;
  monday.gonePartnerId = "g1";
  wednesday.partnerId = "g3";
  outlook_list_ = {monday, wednesday};
  ScheduleList groupware;
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_EQ(outlook_list_[0].partnerId, "g1");
  EXPECT_TRUE(deleted_.empty());
  // The kept pair is reported in exactly one run error.
  ASSERT_EQ(run_.run_errors.size(), 1u);

  // The remaining weekday written back: the series is rebuilt without the lost one.
  run_.run_errors.clear();
  outlook_list_ = {monday, wednesday};
  COfficeSchedule g3 = wednesday;
  g3.id = "g3";
  g3.partnerId = e + ".3";
  groupware = {g3};
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  // Mask 8 is Wednesday alone, so Monday's bit is dropped.
  EXPECT_EQ(Item(e)->GetRecurrencePattern()->DayOfWeekMask(), 8);
  // Once the series no longer holds Monday, Monday's record gives up the pair.
  EXPECT_TRUE(outlook_list_[0].partnerId.empty());
  EXPECT_TRUE(run_.run_errors.empty());

  // Both weekdays gone: the item is deleted once and both records are listed.
  wednesday.partnerGone = 1;
  wednesday.gonePartnerId = "g3";
  wednesday.partnerId.clear();
  outlook_list_ = {monday, wednesday};
  groupware.clear();
  ASSERT_EQ(Write(groupware), kOutlookWritten);
  // One item deletion is counted once, but deleted_ lists both weekday records.
  EXPECT_EQ(ItemCount(), 0);
  EXPECT_EQ(counts_.deleted, 1);
  EXPECT_EQ(deleted_.size(), 2u);
  EXPECT_TRUE(run_.run_errors.empty());
}

TEST_F(OutlookWriterDeletionTest, DeletionThatDoesNotHappenKeepsItsPair) {
  auto a = Add("a", T(2027, 2, 3, 10), T(2027, 2, 3, 11));
  auto b = Add("b", T(2027, 2, 4, 10), T(2027, 2, 4, 11));
  // missing_id names an item that is already removed, so the "nothing found" case has nothing to
  // delete.
  const std::string missing_id = a->EntryID();
  a->Delete();
  struct Case {
    const char* name;
    std::function<void(testing_support::OutlookFaults&)> fault;
    int abort_after;
    int result;
  };
  // In every case the deletion does not happen: the item is not found, Delete fails, the run
  // aborts at the first poll (abort_after 0 makes 1 > 0 true), or the calendar folder cannot be
  // reached. Only the result code differs. The pair, deleted_ and the count stay unchanged, with
  // one run error.
  const Case cases[] = {
      {"nothing found", [](auto&) {}, -1, kOutlookWritten},
      {"delete fails", [](auto& f) { f.Fail(OutlookFault("Delete")); }, -1, kOutlookWritten},
      {"cancelled", [](auto&) {}, 0, kOutlookWriteAborted},
      {"unreachable", [](auto& f) { f.Fail(OutlookFault("GetDefaultFolder")); }, -1,
       kOutlookWriteUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto faults = std::make_shared<testing_support::OutlookFaults>();
    c.fault(*faults);
    auto app = testing_support::WrapWithFaults(store_, faults);
    // A fresh run for each case clears the recorded errors and the poll count.
    run_ = FakeWriteRun{};
    run_.abort_after = c.abort_after;
    deleted_ = {Entry("kept for the restore", "normal", "2027-01-01")};
    // Only the first case points at the removed item. The others target b, which must survive them
    // all.
    const bool found = std::string(c.name) != "nothing found";
    outlook_list_ = {Gone(found ? b->EntryID() : missing_id, "g")};
    ScheduleList groupware;
    EXPECT_EQ(Write(groupware, app.get()), c.result);
    EXPECT_EQ(outlook_list_[0].partnerId, "g");
    ASSERT_EQ(deleted_.size(), 1u);
    EXPECT_EQ(deleted_[0].id, "kept for the restore");
    EXPECT_EQ(counts_.deleted, 0);
    ASSERT_EQ(run_.run_errors.size(), 1u);
    EXPECT_TRUE(run_.run_errors[0].starts_with("「　Outlook スケジュール　」 で"));
  }
  // b is still there after all four cases.
  EXPECT_EQ(ItemCount(), 1);
}

TEST_F(OutlookWriterTest, FailuresAreLinesOfTheErrorTextAndTheirStatus) {
  Add("x", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  // The text passed to SetError: the phase message, a blank line, then the fault's own text.
  const std::string text =
      "Outlook スケジュールの書き込み でエラーが発生しました。\n\ninjected fault";
  // A failing property: that record fails with -1, the next is written.
  {
    auto faults = std::make_shared<testing_support::OutlookFaults>();
    // Setting the body fails. b does not carry its memo, so b is still written while a fails.
    faults->Fail(OutlookFault("SetBody"));
    auto app = testing_support::WrapWithFaults(store_, faults);
    COfficeSchedule a = Entry("a", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
    COfficeSchedule b = Entry("b", "normal", "2027-02-04", "10:00:00", "", "11:00:00");
    b.notCarried = kMemoNotCarried;
    ScheduleList groupware = {a, b};
    EXPECT_EQ(Write(groupware, app.get()), kOutlookWritten);
    EXPECT_EQ(groupware[0].writeStatus, kWriteFailed);
    EXPECT_TRUE(groupware[0].partnerId.empty());
    EXPECT_EQ(groupware[1].writeStatus, kWriteDone);
    // A failing record becomes one line: its date, its title, the error text and the failing
    // property in parentheses, ended by CRLF.
    const std::string line =
        "2027-02-03:件名 a:＞エラー内容:" + text + "(P-39:Body<80004005 injected fault>)\r\n";
    ASSERT_EQ(run_.run_errors.size(), 1u);
    EXPECT_EQ(run_.run_errors[0], core::PhaseErrorMessage("Outlook スケジュール", line));
    EXPECT_EQ(run_.errors, std::vector<std::string>{text});
  }
  // Outlook unreachable: -2, the phase stops.
  {
    run_ = FakeWriteRun{};
    auto faults = std::make_shared<testing_support::OutlookFaults>();
    // GetItemFromID fails, so a's partner cannot be looked up. The write stops as unreachable, a
    // keeps its partner, b is never written, and no item is added.
    faults->Fail(OutlookFault("GetItemFromID"));
    auto app = testing_support::WrapWithFaults(store_, faults);
    COfficeSchedule a = Entry("a", "normal", "2027-02-03", "10:00:00", "", "11:00:00");
    a.partnerId = "somewhere";
    COfficeSchedule b = Entry("b", "normal", "2027-02-04", "10:00:00", "", "11:00:00");
    ScheduleList groupware = {a, b};
    const int before = ItemCount();
    EXPECT_EQ(Write(groupware, app.get()), kOutlookWriteUnreachable);
    EXPECT_EQ(groupware[0].writeStatus, kWriteUnreachable);
    EXPECT_EQ(groupware[0].partnerId, "somewhere");
    EXPECT_TRUE(groupware[1].partnerId.empty());
    EXPECT_EQ(ItemCount(), before);
  }
  {
    run_ = FakeWriteRun{};
    auto faults = std::make_shared<testing_support::OutlookFaults>();
    // With GetNamespace failing, the phase stops before any record. Its single run error carries
    // the -2 code.
    faults->Fail(OutlookFault("GetNamespace"));
    auto app = testing_support::WrapWithFaults(store_, faults);
    ScheduleList groupware = {Entry("a", "normal", "2027-02-03")};
    EXPECT_EQ(Write(groupware, app.get()), kOutlookWriteUnreachable);
    ASSERT_EQ(run_.run_errors.size(), 1u);
    EXPECT_EQ(run_.run_errors[0],
              core::PhaseErrorMessage("Outlook スケジュール",
                                      "エラー内容：Outlook 通信できません。(-2)\r\n"));
  }
}

TEST_F(OutlookWriterTest, CancelStopsBetweenRecords) {
  // The first poll passes and the second aborts, so a is written and b is not.
  run_.abort_after = 1;
  ScheduleList groupware = {Entry("a", "normal", "2027-02-03"), Entry("b", "normal", "2027-02-04")};
  EXPECT_EQ(Write(groupware), kOutlookWriteAborted);
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_FALSE(groupware[0].partnerId.empty());
  EXPECT_TRUE(groupware[1].partnerId.empty());
}

}  // namespace
}  // namespace schedule
