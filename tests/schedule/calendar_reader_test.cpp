// The Outlook calendar reader against the local PIM store: items are made with the store and
// read back with the reader.
#include "schedule/calendar_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/sync_window.h"
#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/cp932.h"
#include "platform/shell.h"

namespace schedule {
namespace {

using outlook::AppointmentItem;
using outlook::DateTime;
using outlook::RecurrencePattern;
using testing_support::HostCall;
using testing_support::OutlookFault;
using testing_support::ScriptedHost;
using testing_support::TempFolder;

// Seconds are always zero; hour and minute default to midnight.
DateTime T(int y, int m, int d, int h = 0, int mi = 0) { return DateTime{y, m, d, h, mi, 0}; }

// Collects what the reader reports, and can answer "abort" after a set number of polls.
class FakeRun : public CalendarReadRun {
 public:
  // With abort_after 1, the first poll counts to 1 and answers false, and the second counts to 2
  // and answers true.
  bool Aborted() override { return abort_after >= 0 && ++polls > abort_after; }
  void SetError(std::string text) override { errors.push_back(std::move(text)); }
  void Warn(std::string text) override { warnings.push_back(std::move(text)); }

  // -1, the default, never aborts.
  int abort_after = -1;  // the poll after this many answers "abort"
  int polls = 0;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

using PatternSetup = std::function<void(RecurrencePattern&)>;

// Leaving out the last date keeps kNoEndDate, which makes the series endless.
PatternSetup Daily(int interval, DateTime last = outlook::kNoEndDate) {
  return [=](RecurrencePattern& p) {
    p.SetRecurrenceType(outlook::kRecursDaily);
    p.SetInterval(interval);
    p.SetPatternEndDate(last);
  };
}

// In the masks used here each weekday is one bit: Sunday 1, Monday 2, Tuesday 4, Wednesday 8,
// Friday 32, Saturday 64. So 62 is Monday to Friday and 127 is every day.
PatternSetup Weekly(int mask, int interval, DateTime last = outlook::kNoEndDate) {
  return [=](RecurrencePattern& p) {
    p.SetRecurrenceType(outlook::kRecursWeekly);
    p.SetDayOfWeekMask(mask);
    p.SetInterval(interval);
    p.SetPatternEndDate(last);
  };
}

// An instance of 5 is used below for "the last" such day of the month.
PatternSetup MonthNth(int instance, int mask, int interval = 1) {
  return [=](RecurrencePattern& p) {
    p.SetRecurrenceType(outlook::kRecursMonthNth);
    p.SetInstance(instance);
    p.SetDayOfWeekMask(mask);
    p.SetInterval(interval);
  };
}

// An interval of 0 leaves the pattern's own interval unchanged.
PatternSetup Of(int type, int interval = 0) {
  return [=](RecurrencePattern& p) {
    p.SetRecurrenceType(type);
    if (interval > 0) p.SetInterval(interval);
  };
}

// The member text the reader should give for a list of exception dates: one <value> per date, with
// CR LF line endings.
std::string Member(const std::vector<std::string>& dates) {
  std::string member = "<member><name>exceptions</name><value><array><data>\r\n";
  for (const std::string& d : dates) member += "<value><string>" + d + "</string></value>\r\n";
  return member + "</data></array></value></member>\r\n";
}

// Each date is followed by a tab, so the text ends in a tab; an empty list gives "".
std::string Tabbed(const std::vector<std::string>& dates) {
  std::string text;
  for (const std::string& d : dates) text += d + "\t";
  return text;
}

size_t CountOf(const std::string& text, std::string_view what) {
  size_t n = 0;
  // The search resumes one byte after each match, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CalendarReaderTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};  // 2027-01-15 (Fri)
  // The store uses the same fixed clock, so items saved here carry that clock's time, which the
  // timestamp test relies on.
  std::shared_ptr<outlook::Application> store_ =
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  ScriptedHost host_;
  FakeRun run_;
  CalendarReadOptions options_ = DefaultOptions();

  // "today" is the fixed clock's date, and the date limit is off, so no test filters by date
  // unless it turns the limit on. The window reaches three months either side.
  static CalendarReadOptions DefaultOptions() {
    CalendarReadOptions options;
    options.read.today = {2027, 1, 15};
    options.read.limit_on = false;
    options.monthsBefore = 3;
    options.monthsAfter = 3;
    return options;
  }

  // The item is returned unsaved, so callers can set more fields before Save.
  std::shared_ptr<AppointmentItem> New(const std::string& subject, DateTime start, DateTime end) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetStart(start);
    item->SetEnd(end);
    return item;
  }
  std::shared_ptr<AppointmentItem> Add(const std::string& subject, DateTime start, DateTime end,
                                       bool all_day = false) {
    auto item = New(subject, start, end);
    item->SetAllDayEvent(all_day);
    item->Save();
    return item;
  }
  // The pattern is set up before the single Save, so the item is stored as a series from the
  // start.
  std::shared_ptr<AppointmentItem> AddSeries(const std::string& subject, DateTime start,
                                             DateTime end, const PatternSetup& setup,
                                             bool all_day = false) {
    auto item = New(subject, start, end);
    item->SetAllDayEvent(all_day);
    setup(*item->GetRecurrencePattern());
    item->Save();
    return item;
  }

  // A new reader is built on each call, so option changes made between calls take effect. Passing
  // app reads through a wrapped application, and null reads the store itself.
  std::vector<COfficeSchedule> Read(int expected_result = kCalendarRead,
                                    outlook::Application* app = nullptr) {
    CalendarReader reader(app ? *app : *store_, host_, log_, run_, options_);
    std::vector<COfficeSchedule> out;
    EXPECT_EQ(reader.ReadCalendar(out), expected_result);
    return out;
  }

  // The status lines the reader sent to the host, which are where its log lines go.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> lines;
    for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) lines.push_back(call.text);
    return lines;
  }
};

// Returns null when no record has the id, so callers ASSERT before dereferencing.
const COfficeSchedule* ById(const std::vector<COfficeSchedule>& list, const std::string& id) {
  auto at = std::find_if(list.begin(), list.end(), [&](auto& r) { return r.id == id; });
  return at == list.end() ? nullptr : &*at;
}

// A weekly series on several days becomes one record per weekday, with a ".N" suffix and repeatDay
// N (1 for Monday, 3 for Wednesday). For every 2 days, the days skipped between occurrences are
// sent as exceptions. The last day of every month maps to "month" with repeatDay "0".
TEST_F(CalendarReaderTest, MapsTheRepeatPatternsAsTheTableSays) {
  struct Expected {
    std::string suffix;  // after the EntryID
    std::string repeatType, repeatDay, setDate, limitDate;
    std::vector<std::string> exceptions;
  };
  struct Case {
    const char* name;
    DateTime start;
    PatternSetup setup;
    std::vector<Expected> records;
  };
  // 2027-02-01 is a Monday.
  const Case cases[] = {
      {"daily",
       T(2027, 2, 1, 10),
       Daily(1, T(2027, 2, 10)),
       {{"", "day", "1", "2027-02-01", "2027-02-10", {}}}},
      {"every 2 days",
       T(2027, 2, 1, 10),
       Daily(2, T(2027, 2, 7)),
       {{"", "day", "1", "2027-02-01", "2027-02-07", {"2027-02-02", "2027-02-04", "2027-02-06"}}}},
      {"weekly Monday and Wednesday",
       T(2027, 2, 1, 10),
       Weekly(2 | 8, 1),
       {{".1", "week", "1", "2027-02-01", "", {}}, {".3", "week", "3", "2027-02-03", "", {}}}},
      {"weekly on Monday",
       T(2027, 2, 1, 10),
       Weekly(2, 1),
       {{"", "week", "1", "2027-02-01", "", {}}}},
      {"every three weeks",
       T(2027, 2, 1, 10),
       Weekly(2, 3),
       {{"", "twoweek", "1", "2027-02-01", "", {}}}},
      {"Monday to Friday",
       T(2027, 2, 1, 10),
       Weekly(62, 1),
       {{"", "weekday", "1", "2027-02-01", "", {}}}},
      {"monthly",
       T(2027, 2, 15, 10),
       Of(outlook::kRecursMonthly),
       {{"", "month", "15", "2027-02-15", "", {}}}},
      {"second Tuesday",
       T(2027, 2, 9, 10),
       MonthNth(2, 4),
       {{"", "2ndweek", "2", "2027-02-09", "", {}}}},
      {"last Friday",
       T(2027, 2, 26, 10),
       MonthNth(5, 32),
       {{"", "lastweek", "5", "2027-02-26", "", {}}}},
      {"last day of the month",
       T(2027, 2, 28, 10),
       MonthNth(5, 127),
       {{"", "month", "0", "2027-02-28", "", {}}}},
  };
  for (const Case& c : cases) {
    // Each series lasts one hour, from 10:00 to 11:00, which is what setTime and endTime are
    // checked against.
    auto item = AddSeries(c.name, c.start, c.start.AddSeconds(3600), c.setup);
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), c.records.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      const COfficeSchedule& r = out[i];
      const Expected& e = c.records[i];
      EXPECT_EQ(r.id, item->EntryID() + e.suffix) << c.name;
      EXPECT_EQ(r.type, "regular") << c.name;
      EXPECT_EQ(r.repeatType, e.repeatType) << c.name;
      EXPECT_EQ(r.repeatDay, e.repeatDay) << c.name;
      EXPECT_EQ(r.date, c.start.ToString().substr(0, 10)) << c.name;
      EXPECT_EQ(r.setDate, e.setDate) << c.name;
      EXPECT_EQ(r.endDate, e.setDate) << c.name;
      EXPECT_EQ(r.setTime, "10:00:00") << c.name;
      EXPECT_EQ(r.endTime, "11:00:00") << c.name;
      EXPECT_EQ(r.limitDate, e.limitDate) << c.name;
      EXPECT_EQ(r.exceptionDates, Tabbed(e.exceptions)) << c.name;
      EXPECT_EQ(r.exceptionsMember, e.exceptions.empty() ? "" : Member(e.exceptions)) << c.name;
      EXPECT_EQ(r.yearly, 0) << c.name;
      EXPECT_FALSE(r.unmappable) << c.name;
    }
    EXPECT_TRUE(run_.warnings.empty()) << c.name;
    // Deleting the item keeps the next case's read down to that case's own series.
    item->Delete();
  }
}

// A yearly series is sent as monthly on its day, flagged yearly, and ends about ten years on.
// Every monthly date outside the series' own month becomes an exception.
TEST_F(CalendarReaderTest, YearlySeriesIsSentAsMonthlyWithTenYearsOfExceptions) {
  auto item =
      AddSeries("誕生日", T(2027, 2, 10, 9), T(2027, 2, 10, 10), Of(outlook::kRecursYearly));
  std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), 1u);
  const COfficeSchedule& r = out[0];
  EXPECT_EQ(r.repeatType, "month");
  EXPECT_EQ(r.repeatDay, "10");
  EXPECT_EQ(r.yearly, 1);
  EXPECT_EQ(r.limitDate, "2037-01-10");
  std::vector<std::string> dates;
  // Runs from the month after the start up to the limit, skipping month 2: the series' month stays
  // a real occurrence.
  for (DateTime d = T(2027, 3, 10); d <= T(2037, 1, 10); d = d.AddMonths(1)) {
    if (d.month != 2) dates.push_back(d.ToString().substr(0, 10));
  }
  EXPECT_EQ(r.exceptionDates, Tabbed(dates));
  EXPECT_EQ(r.exceptionsMember, Member(dates));
}

// Each unsupported pattern still yields one record, marked unmappable, with no repeat type. It
// also yields one warning of the form "date:subject", then CR LF, then the reason.
TEST_F(CalendarReaderTest, UnsupportedPatternsWarnAndAreKeptFlagged) {
  struct Case {
    const char* name;
    DateTime start;
    PatternSetup setup;
    bool exceptions_on;
    std::string line;
  };
  // The same reason line is expected for both month-nth cases that are not the last day of the
  // month.
  const std::string monthNth =
      "→ サイボウズ Office "
      "では、毎月繰り返し週指定では最終週の「日」(月末)以外はサポートしていません。";
  const Case cases[] = {
      {"first weekday of the month", T(2027, 2, 1, 10), MonthNth(1, 62), true, monthNth},
      {"last weekend day", T(2027, 2, 28, 10), MonthNth(5, 65), true, monthNth},
      {"year-nth", T(2027, 2, 1, 10),
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(outlook::kRecursYearNth);
         p.SetInstance(1);
       },
       true, "→ サイボウズ Office では、年間スケジュールの指定曜日をサポートしていません。"},
      {"endless every 3 days", T(2027, 2, 1, 10), Daily(3), true,
       "→ サイボウズ Office では、終了日のない「3日ごと」の繰り返しをサポートしていません。"},
      {"every 2 days without exceptions", T(2027, 2, 1, 10), Daily(2, T(2027, 3, 1)), false,
       "→ サイボウズ Office "
       "では、例外日を送らない設定での「2日ごと」の繰り返しをサポートしていません。"},
      {"every 2 months", T(2027, 2, 15, 10), Of(outlook::kRecursMonthly, 2), true,
       "→ サイボウズ Office では、「2か月ごと」の繰り返しをサポートしていません。"},
      {"Monday to Friday every 2 weeks", T(2027, 2, 1, 10), Weekly(62, 2), true,
       "→ サイボウズ Office では、「2週ごとの平日」の繰り返しをサポートしていません。"},
  };
  for (const Case& c : cases) {
    // Warnings are cleared per case, and exceptions_on is set per case, because options_ is shared
    // across the loop.
    run_.warnings.clear();
    options_.read.exceptions_on = c.exceptions_on;
    auto item = AddSeries(c.name, c.start, c.start.AddSeconds(3600), c.setup);
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].id, item->EntryID()) << c.name;
    EXPECT_TRUE(out[0].unmappable) << c.name;
    EXPECT_EQ(out[0].type, "regular") << c.name;
    EXPECT_TRUE(out[0].repeatType.empty()) << c.name;
    std::string warning = c.start.ToString().substr(0, 10) + ":" + c.name + "\r\n" + c.line;
    EXPECT_EQ(run_.warnings, std::vector<std::string>{warning}) << c.name;
    // The log gets the same text on one line.
    std::string logged = c.start.ToString().substr(0, 10) + ":" + c.name + c.line;
    std::vector<std::string> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), logged), 1) << c.name;
    item->Delete();
  }
}

// Records follow the order of first occurrence from the Wednesday start: Wednesday, then Friday,
// then the next Monday. When the series ends on Friday, the first Monday falls after the end and
// gets no record. Every other week, the next Monday of the series is two weeks on, because the
// start week's Monday comes before the start.
TEST_F(CalendarReaderTest, WeeklySeriesOnSeveralDaysIsSplitPerWeekday) {
  struct Case {
    const char* name;
    PatternSetup setup;
    std::vector<std::pair<std::string, std::string>> records;  // suffix, setDate
  };
  // From Wednesday 2027-02-03.
  const Case cases[] = {
      {"Mon Wed Fri",
       Weekly(2 | 8 | 32, 1),
       {{".3", "2027-02-03"}, {".5", "2027-02-05"}, {".1", "2027-02-08"}}},
      {"Mon Wed ending Friday", Weekly(2 | 8, 1, T(2027, 2, 5)), {{".3", "2027-02-03"}}},
      {"Mon Wed every other week", Weekly(2 | 8, 2), {{".3", "2027-02-03"}, {".1", "2027-02-15"}}},
  };
  for (const Case& c : cases) {
    // The item runs from 23:00 to 01:00 the next day, so each record's end date is a day after its
    // start.
    auto item = AddSeries(c.name, T(2027, 2, 3, 23), T(2027, 2, 4, 1), c.setup);
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), c.records.size()) << c.name;
    auto pattern = item->GetRecurrencePattern();
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].id, item->EntryID() + c.records[i].first) << c.name;
      EXPECT_EQ(out[i].repeatDay, c.records[i].first.substr(1)) << c.name;
      EXPECT_EQ(out[i].setDate, c.records[i].second) << c.name;
      // The entry ends a day after its start, as the series' occurrences do.
      auto start = DateTime::Parse(c.records[i].second);
      EXPECT_EQ(out[i].endDate, start->AddDays(1).ToString().substr(0, 10)) << c.name;
      // Each entry starts on a real occurrence.
      EXPECT_NO_THROW(pattern->GetOccurrence(start->AddSeconds(23 * 3600))) << c.name;
    }
    item->Delete();
  }
}

// An end at midnight is shown as 24:00 on the day before. A zero-length item at midnight gets
// empty times, and a zero-length series keeps its start time with an empty end. For "two days to
// midnight", the end on the third day at 00:00 becomes the second day at 24:00.
TEST_F(CalendarReaderTest, TimesAreCleanedUpAsTheGroupwareKeepsThem) {
  struct Case {
    const char* name;
    DateTime start, end;
    PatternSetup setup;  // none: a single appointment
    std::string setTime, endDate, endTime;
  };
  const Case cases[] = {
      {"ends at midnight", T(2027, 2, 1, 22), T(2027, 2, 2), nullptr, "22:00:00", "2027-02-01",
       "24:00:00"},
      {"no length at midnight", T(2027, 2, 1), T(2027, 2, 1), nullptr, "", "2027-02-01", ""},
      {"an hour", T(2027, 2, 1, 10), T(2027, 2, 1, 11), nullptr, "10:00:00", "2027-02-01",
       "11:00:00"},
      {"two days to midnight", T(2027, 2, 1, 10), T(2027, 2, 3), nullptr, "10:00:00", "2027-02-02",
       "24:00:00"},
      {"overnight", T(2027, 2, 1, 21), T(2027, 2, 2, 9), nullptr, "21:00:00", "2027-02-02",
       "09:00:00"},
      {"series of no length", T(2027, 2, 1, 10), T(2027, 2, 1, 10), Daily(1, T(2027, 2, 3)),
       "10:00:00", "2027-02-01", ""},
      {"series to midnight", T(2027, 2, 1, 23), T(2027, 2, 2), Daily(1, T(2027, 2, 3)), "23:00:00",
       "2027-02-01", "24:00:00"},
  };
  for (const Case& c : cases) {
    auto item = c.setup ? AddSeries(c.name, c.start, c.end, c.setup) : Add(c.name, c.start, c.end);
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].type, c.setup ? "regular" : "normal") << c.name;
    EXPECT_EQ(out[0].setDate, "2027-02-01") << c.name;
    EXPECT_EQ(out[0].setTime, c.setTime) << c.name;
    EXPECT_EQ(out[0].endDate, c.endDate) << c.name;
    EXPECT_EQ(out[0].endTime, c.endTime) << c.name;
    item->Delete();
  }
}

// The exclusive end of an all-day item moves back one day: an item from the 1st to the 4th ends on
// the 3rd.
TEST_F(CalendarReaderTest, AllDayItemsBecomeBannersEndingOnTheirLastDay) {
  struct Case {
    const char* name;
    DateTime start, end;
    std::string endDate;
  };
  const Case cases[] = {
      {"one day", T(2027, 2, 1), T(2027, 2, 2), "2027-02-01"},
      {"three days", T(2027, 2, 1), T(2027, 2, 4), "2027-02-03"},
  };
  for (const Case& c : cases) {
    auto item = Add(c.name, c.start, c.end, true);
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].type, "banner") << c.name;
    EXPECT_EQ(out[0].setDate, "2027-02-01") << c.name;
    EXPECT_EQ(out[0].endDate, c.endDate) << c.name;
    item->Delete();
  }

  // A changed all-day occurrence over two days ends on its second day.
  auto series = AddSeries("休暇", T(2027, 2, 1), T(2027, 2, 2), Daily(1, T(2027, 2, 5)), true);
  auto occurrence = series->GetRecurrencePattern()->GetOccurrence(T(2027, 2, 3));
  occurrence->SetEnd(T(2027, 2, 5));
  occurrence->Save();
  std::vector<COfficeSchedule> out = Read();
  // A changed occurrence gets its own id: the series id, then ":" and the occurrence's original
  // date.
  const COfficeSchedule* changed = ById(out, series->EntryID() + ":2027-02-03");
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->type, "banner");
  EXPECT_EQ(changed->setDate, "2027-02-03");
  EXPECT_EQ(changed->endDate, "2027-02-04");
}

// The title loses a prefix only when the format is set, the option is on, and the prefix spells
// the item's own category in that format. Another category, an empty category or an empty format
// leaves the title whole. The categories always go to event.
TEST_F(CalendarReaderTest, CategoryPrefixIsTakenOffTheTitle) {
  struct Case {
    bool enabled;
    std::string format, categories, subject, detail;
  };
  const Case cases[] = {
      {true, "項目:件名", "会議", "会議:週次定例", "週次定例"},
      {true, "項目:件名", "会議", "週次定例", "週次定例"},
      {true, "項目:件名", "会議", "来客:週次定例", "来客:週次定例"},
      {true, "項目:件名", "", ":週次定例", ":週次定例"},
      {true, "[項目]件名", "会議", "[会議]週次定例", "週次定例"},
      {true, "", "会議", "会議:週次定例", "会議:週次定例"},
      {false, "項目:件名", "会議", "会議:週次定例", "会議:週次定例"},
  };
  for (const Case& c : cases) {
    options_.categoryPrefix = c.enabled;
    options_.categoryFormat = c.format;
    auto item = New(c.subject, T(2027, 2, 1, 10), T(2027, 2, 1, 11));
    item->SetCategories(c.categories);
    item->Save();
    std::vector<COfficeSchedule> out = Read();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].detail, c.detail) << c.subject << " with " << c.format;
    EXPECT_EQ(out[0].event, c.categories);
    item->Delete();
  }
}

// One occurrence is deleted and one is moved to 15:00 with a new subject. The moved one comes
// first, as its own "normal" record, and the series lists both dates as exceptions.
TEST_F(CalendarReaderTest, ChangedOccurrencesAreRecordsOfTheirOwnAndAllExceptionsAreListed) {
  auto series = AddSeries("朝会", T(2027, 2, 1, 10), T(2027, 2, 1, 11), Daily(1, T(2027, 2, 5)));
  auto pattern = series->GetRecurrencePattern();
  pattern->GetOccurrence(T(2027, 2, 2, 10))->Delete();
  auto moved = pattern->GetOccurrence(T(2027, 2, 3, 10));
  moved->SetStart(T(2027, 2, 3, 15));
  moved->SetSubject("朝会(午後)");
  moved->Save();

  std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), 2u);
  const COfficeSchedule& changed = out[0];
  EXPECT_EQ(changed.id, series->EntryID() + ":2027-02-03");
  EXPECT_EQ(changed.type, "normal");
  EXPECT_EQ(changed.setDate, "2027-02-03");
  EXPECT_EQ(changed.setTime, "15:00:00");
  EXPECT_EQ(changed.endTime, "16:00:00");
  EXPECT_EQ(changed.detail, "朝会(午後)");
  EXPECT_TRUE(changed.exceptionDates.empty());
  const COfficeSchedule& whole = out[1];
  EXPECT_EQ(whole.id, series->EntryID());
  EXPECT_EQ(whole.exceptionDates, "2027-02-02\t2027-02-03\t");
  EXPECT_EQ(whole.exceptionsMember, Member({"2027-02-02", "2027-02-03"}));

  // With "Exceptions" off neither the dates nor the changed occurrence are read.
  options_.read.exceptions_on = false;
  out = Read();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, series->EntryID());
  EXPECT_TRUE(out[0].exceptionDates.empty());
  EXPECT_TRUE(out[0].exceptionsMember.empty());
}

// The deleted occurrence comes first, then the days the every-other-day interval skips, all in one
// member and not two.
TEST_F(CalendarReaderTest, IntervalDatesAndOwnExceptionsGoInOneMember) {
  auto series = AddSeries("隔日", T(2027, 2, 1, 10), T(2027, 2, 1, 11), Daily(2, T(2027, 2, 7)));
  series->GetRecurrencePattern()->GetOccurrence(T(2027, 2, 3, 10))->Delete();
  std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), 1u);
  const std::vector<std::string> all = {"2027-02-03", "2027-02-02", "2027-02-04", "2027-02-06"};
  EXPECT_EQ(out[0].exceptionDates, Tabbed(all));
  EXPECT_EQ(out[0].exceptionsMember, Member(all));
  EXPECT_EQ(CountOf(out[0].exceptionsMember, "<name>exceptions</name>"), 1u);
}

// All items are saved before a single read. Each filtered record stays in the output with
// filteredOut set. An item that ends today is kept, a series is judged by its pattern end, an
// endless series is kept, and a category equal to an excluded word filters.
TEST_F(CalendarReaderTest, FilteredRecordsAreKeptAndFlagged) {
  struct Case {
    const char* name;
    DateTime start, end;
    PatternSetup setup;
    std::string categories;
    bool filtered;
  };
  const Case cases[] = {
      {"ended yesterday", T(2027, 1, 14, 10), T(2027, 1, 14, 11), nullptr, "", true},
      {"today", T(2027, 1, 15, 10), T(2027, 1, 15, 11), nullptr, "", false},
      {"ends today", T(2027, 1, 14, 22), T(2027, 1, 15, 9), nullptr, "", false},
      {"series ended", T(2026, 11, 2, 10), T(2026, 11, 2, 11), Daily(1, T(2026, 12, 1)), "", true},
      {"series ends later", T(2026, 11, 2, 10), T(2026, 11, 2, 11), Daily(1, T(2027, 2, 1)), "",
       false},
      {"endless series", T(2026, 11, 2, 10), T(2026, 11, 2, 11), Weekly(2, 1), "", false},
      {"excluded word", T(2027, 2, 11), T(2027, 2, 11, 1), nullptr, "祝日", true},
      {"other word", T(2027, 2, 11), T(2027, 2, 11, 1), nullptr, "会議", false},
  };
  options_.read.limit_on = true;
  options_.read.excluded_words = {"祝日"};
  for (const Case& c : cases) {
    auto item = New(c.name, c.start, c.end);
    item->SetCategories(c.categories);
    if (c.setup) c.setup(*item->GetRecurrencePattern());
    item->Save();
  }
  std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), std::size(cases));
  for (const Case& c : cases) {
    auto at = std::find_if(out.begin(), out.end(), [&](auto& r) { return r.detail == c.name; });
    ASSERT_NE(at, out.end()) << c.name;
    EXPECT_EQ(at->filteredOut, c.filtered) << c.name;
  }
  // Without the limit only the excluded word filters.
  options_.read.limit_on = false;
  out = Read();
  // With the limit off, the category is all that decides.
  for (const COfficeSchedule& r : out) EXPECT_EQ(r.filteredOut, r.event == "祝日") << r.detail;
}

// timeOffset is added to the save time, so -3600 gives an hour earlier. Blanks around the location
// and around each ";" go, every line break becomes CR LF, and sensitivity 2 gives private "1".
TEST_F(CalendarReaderTest, FieldsComeInTheServersClockAndTheGroupwaresRepertoire) {
  options_.timeOffset = -3600;
  auto item = New("会議〜😀", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  item->SetLocation("  第一会議室 ");
  item->SetRequiredAttendees("山田 太郎; 佐藤 花子 ");
  item->SetBody("一行目\n二行目\r三行目");
  item->SetSensitivity(2);
  item->Save();
  std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), 1u);
  const COfficeSchedule& r = out[0];
  // Saved at the clock's time; the offset moves it into the server's clock.
  EXPECT_EQ(r.timestamp, std::to_string(1'800'000'000 - 3600));
  EXPECT_EQ(r.detail, "会議～?");  // the CP932 forms: U+301C comes back as U+FF5E
  EXPECT_EQ(r.facilities, "第一会議室");
  EXPECT_EQ(r.users, "山田 太郎;佐藤 花子");
  EXPECT_EQ(r.memo, "一行目\r\n二行目\r\n三行目");
  EXPECT_EQ(r.private_, "1");
  EXPECT_EQ(r.type, "normal");
  EXPECT_EQ(r.date, "2027-02-01");
  EXPECT_FALSE(r.filteredOut);
}

// Only items that start inside the window are read, with both the first and the last day included.
// An item that began a minute before the first day is left out even though it runs into the
// window.
TEST_F(CalendarReaderTest, ReadsTheItemsStartingInTheWindow) {
  const core::DateSlice window = core::WindowSpan({2027, 1, 15}, 3, 3);
  const DateTime first{window.start.year, window.start.month, window.start.day, 0, 0, 0};
  const DateTime last{window.end.year, window.end.month, window.end.day, 0, 0, 0};
  Add("before", first.AddSeconds(-60), first.AddSeconds(3600));
  Add("first", first, first.AddSeconds(3600));
  Add("last", last, last.AddSeconds(3600));
  // A series that began before the window is left to the second pass.
  AddSeries("old series", first.AddDays(-7).AddSeconds(36000), first.AddDays(-7).AddSeconds(39600),
            Daily(1));
  std::vector<COfficeSchedule> out = Read();
  std::vector<std::string> titles;
  for (const COfficeSchedule& r : out) titles.push_back(r.detail);
  EXPECT_EQ(titles, (std::vector<std::string>{"first", "last"}));
}

// SecondPass fetches, by their paired ids, the listed entries the window missed. A split series is
// paired once per weekday suffix and read once per record. The in-window item is not read again.
// The unlisted and deleted ones add nothing and report no error.
TEST_F(CalendarReaderTest, SecondPassFetchesPairedItemsTheWindowMissed) {
  // (a) A weekly series whose start the user moved months back, out of the window.
  auto moved = AddSeries("移動した定例", T(2027, 1, 18, 10), T(2027, 1, 18, 11), Weekly(2, 1));
  moved->SetStart(T(2026, 6, 1, 10));
  moved->Save();
  // (b) A weekly series that simply began more than the window before today.
  auto old = AddSeries("古い定例", T(2026, 8, 4, 10), T(2026, 8, 4, 11), Weekly(4, 1));
  // A split series paired twice, read once.
  auto split = AddSeries("月水", T(2026, 8, 3, 9), T(2026, 8, 3, 10), Weekly(2 | 8, 1));
  // In the window, and paired: read once, by the window.
  auto near = Add("窓の中", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  // Paired, but its groupware entry is not in this run's list.
  auto unlisted = AddSeries("相手なし", T(2026, 8, 5, 10), T(2026, 8, 5, 11), Weekly(8, 1));
  // Paired, and deleted since.
  auto deleted = Add("削除済み", T(2026, 5, 1, 10), T(2026, 5, 1, 11));
  const std::string deleted_id = deleted->EntryID();
  deleted->Delete();

  // Keys are groupware ids and values are store ids; the split series is paired by its ".1" and
  // ".3" record ids.
  const core::IdMap pairs = {
      {"gw-moved", moved->EntryID()},      {"gw-old", old->EntryID()},
      {"gw-mon", split->EntryID() + ".1"}, {"gw-wed", split->EntryID() + ".3"},
      {"gw-near", near->EntryID()},        {"gw-unlisted", unlisted->EntryID()},
      {"gw-deleted", deleted_id},
  };
  std::vector<COfficeSchedule> groupware;
  for (const char* id : {"gw-moved", "gw-old", "gw-mon", "gw-wed", "gw-near", "gw-deleted"}) {
    groupware.push_back(COfficeSchedule{});
    groupware.back().id = id;
  }

  CalendarReader reader(*store_, host_, log_, run_, options_);
  std::vector<COfficeSchedule> out;
  ASSERT_EQ(reader.ReadCalendar(out), kCalendarRead);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, near->EntryID());
  ASSERT_EQ(reader.SecondPass(pairs, groupware, out), kCalendarRead);
  std::vector<std::string> ids;
  for (const COfficeSchedule& r : out) ids.push_back(r.id);
  // The in-window record stays first; the order of the second-pass records is not checked, so they
  // are sorted before comparing.
  std::sort(ids.begin() + 1, ids.end());
  std::vector<std::string> expected = {moved->EntryID(), old->EntryID(), split->EntryID() + ".1",
                                       split->EntryID() + ".3"};
  std::sort(expected.begin(), expected.end());
  expected.insert(expected.begin(), near->EntryID());
  EXPECT_EQ(ids, expected);
  const COfficeSchedule* moved_record = ById(out, moved->EntryID());
  ASSERT_NE(moved_record, nullptr);
  EXPECT_EQ(moved_record->repeatType, "week");
  EXPECT_EQ(moved_record->setDate, "2026-06-01");
  EXPECT_TRUE(run_.errors.empty());

  // With no saved pairs there is nothing to fetch, and a distinct result says so.
  EXPECT_EQ(reader.SecondPass({}, groupware, out), kNoSavedPairs);
}

TEST_F(CalendarReaderTest, OutlookFailureEndsTheReadWithItsErrorLine) {
  Add("A", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  Add("B", T(2027, 2, 2, 10), T(2027, 2, 2, 11));
  Add("C", T(2027, 2, 3, 10), T(2027, 2, 3, 11));
  AddSeries("S", T(2027, 2, 4, 10), T(2027, 2, 4, 11), Daily(1, T(2027, 2, 6)));
  struct Case {
    OutlookFault fault;
    int result;
    std::string line;  // the log line; empty: not checked
  };
  const std::string text =
      "Outlook スケジュールの読み込み でエラーが発生しました。\n\ninjected fault";
  const std::string code = std::to_string(outlook::error::kFail);
  // Each fault makes the call it names fail. Nth(2) fails only the second FindNext, and
  // OnSubject("B") fails only for item B. Each case must end with its result code and exactly one
  // error text. A line of "" skips the log check.
  const Case cases[] = {
      {OutlookFault("GetDefaultFolder"), kCalendarFolderUnreachable,
       "::＞エラー内容:" + text + "(G-00:Namespace<" + code + ">)\r\n"},
      {OutlookFault("Folder.Items"), kCalendarItemsUnreachable, ""},
      {OutlookFault("Find"), kCalendarWalkFailed,
       "::＞エラー内容:" + text + "(G-03:Find<" + code + ">)\r\n"},
      {OutlookFault("FindNext").Nth(2), kCalendarWalkFailed, ""},
      {OutlookFault("Body").OnSubject("B"), kCalendarItemFailed,
       "2027-02-02:B:＞エラー内容:" + text + "(G-10:Body<" + code + ">)\r\n"},
      {OutlookFault("Exceptions.Count"), kCalendarItemFailed,
       "2027-02-04:S:＞エラー内容:" + text + "(G-20:Exceptions<" + code + ">)\r\n"},
      {OutlookFault("PatternEndDate"), kCalendarItemFailed, ""},
  };
  for (const Case& c : cases) {
    auto faults = std::make_shared<testing_support::OutlookFaults>();
    faults->Fail(c.fault);
    auto app = testing_support::WrapWithFaults(store_, faults);
    run_.errors.clear();
    // A fresh host keeps Statuses down to this case's lines; the store's items stay the same
    // across cases.
    host_ = ScriptedHost{};
    Read(c.result, app.get());
    EXPECT_EQ(run_.errors, std::vector<std::string>{text}) << c.fault.call;
    if (!c.line.empty()) {
      std::vector<std::string> statuses = Statuses();
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.line), 1) << c.fault.call;
    }
  }
}

TEST_F(CalendarReaderTest, AbortEndsTheRead) {
  Add("A", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  Add("B", T(2027, 2, 2, 10), T(2027, 2, 2, 11));
  // The second poll answers abort, so only one of the two items is read.
  run_.abort_after = 1;
  std::vector<COfficeSchedule> out = Read(kCalendarAborted);
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(CalendarReaderTest, SupportTraceShowsEachItemsProperties) {
  // The trace needs both this support level and dumpItems. The trace is written in CP932, so it is
  // converted before searching.
  log_.set_support_level("11");
  options_.dumpItems = true;
  auto item = New("件名", T(2027, 2, 1, 10), T(2027, 2, 1, 11));
  item->SetBody("本文");
  item->SetCategories("会議");
  item->Save();
  Read();
  std::string trace = platform::Cp932ToUtf8(testing_support::ReadFile(log_.TraceFilePath()));
  // These properties must appear together in this order, one "name=value" per line. The lines
  // checked below only need to appear somewhere in the trace.
  std::string head =
      "\n■Outlook データ\nBillingInformation=\nBody=本文\nCategories=会議\n"
      "Companies=\nConversationIndex=\nConversationTopic=\nEntryID=" +
      item->EntryID() + "\nImportance=1\nMessageClass=IPM.Appointment\n";
  EXPECT_NE(trace.find(head), std::string::npos) << trace;
  for (std::string_view line : {"\nSubject=件名\n", "\nIsRecurring=0\n", "\nSensitivity=0\n",
                                "\nReminderSet=1\n", "\nConferenceServerPassword=\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace schedule
