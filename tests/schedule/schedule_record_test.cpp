/*
 * Tests the schedule record COfficeSchedule and the free helpers around it. It covers how XML-RPC
 * member names land in fields through SetField, how exception dates build up, how users, memo and
 * event are normalised, the comma-separated log line, and the calendar-date helpers used for the
 * date window. The cases are table-driven, and each failure names its case through SCOPED_TRACE or
 * streamed input. The last test checks that ReadOptions built from RunSettings decide whether
 * exceptions, the limit and the excluded event words apply.
 */
#include "schedule/schedule_record.h"

#include <gtest/gtest.h>

namespace schedule {
namespace {

// Of the fields checked, pending is the only one that starts nonzero.
TEST(ScheduleRecordTest, NewRecordIsEmptyAndPending) {
  COfficeSchedule record;
  EXPECT_TRUE(record.id.empty());
  EXPECT_TRUE(record.partnerId.empty());
  EXPECT_EQ(record.pending, 1);
  EXPECT_EQ(record.partnerGone, 0);
  EXPECT_EQ(record.seriesTouched, 0);
  EXPECT_EQ(record.yearly, 0);
  EXPECT_EQ(record.writeStatus, 0);
  EXPECT_FALSE(record.filteredOut);
  EXPECT_FALSE(record.unmappable);
}

TEST(ScheduleRecordTest, SetFieldStoresEachMemberInItsField) {
  struct Case {
    const char* member;
    // A pointer to member lets one loop write through SetField and read back the exact field each
    // name must land in.
    std::string COfficeSchedule::*field;
  } cases[] = {
      {"id", &COfficeSchedule::id},
      {"timestamp", &COfficeSchedule::timestamp},
      {"date", &COfficeSchedule::date},
      {"type", &COfficeSchedule::type},
      {"setDate", &COfficeSchedule::setDate},
      {"setTime", &COfficeSchedule::setTime},
      {"endDate", &COfficeSchedule::endDate},
      {"endTime", &COfficeSchedule::endTime},
      {"repeatType", &COfficeSchedule::repeatType},
      {"repeatDay", &COfficeSchedule::repeatDay},
      {"private", &COfficeSchedule::private_},
      {"users", &COfficeSchedule::users},
      {"facilities", &COfficeSchedule::facilities},
      {"event", &COfficeSchedule::event},
      {"detail", &COfficeSchedule::detail},
      {"memo", &COfficeSchedule::memo},
      {"companyName", &COfficeSchedule::companyName},
      {"companyZip", &COfficeSchedule::companyZip},
      {"companyAddress", &COfficeSchedule::companyAddress},
      {"companyRoutePath", &COfficeSchedule::companyRoutePath},
      {"companyRouteTime", &COfficeSchedule::companyRouteTime},
      {"companyRouteFare", &COfficeSchedule::companyRouteFare},
      {"companyTel", &COfficeSchedule::companyTel},
      {"url", &COfficeSchedule::url},
      {"limitDate", &COfficeSchedule::limitDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    COfficeSchedule record;
    // The last argument switches exceptions handling and has no effect on plain fields; the
    // non-ASCII value must come back unchanged.
    EXPECT_TRUE(SetField(record, c.member, "値 1", true));
    EXPECT_EQ(record.*c.field, "値 1");
    // Every other field stays empty.
    for (const Case& other : cases) {
      // Comparing member pointers skips the field under test and checks that every other listed
      // field is still empty.
      if (other.field != c.field) {
        EXPECT_EQ(record.*other.field, "") << other.member;
      }
    }
    // exceptionDates is outside the table, so it is checked on its own.
    EXPECT_EQ(record.exceptionDates, "");
  }
}

TEST(ScheduleRecordTest, SetFieldIgnoresOtherNames) {
  // Names are compared exactly; our own fields are no members.
  for (const char* member :
       {"ID", "Private", "private_", "partnerId", "exceptionsMember", "exceptionDates", "", "x"}) {
    SCOPED_TRACE(member);
    COfficeSchedule record;
    EXPECT_FALSE(SetField(record, member, "1", true));
    // An untouched record logs as sixteen commas, which means seventeen empty fields, so a false
    // return wrote nothing.
    EXPECT_EQ(LogLine(record), ",,,,,,,,,,,,,,,,");
    EXPECT_EQ(record.exceptionsMember, "");
    EXPECT_EQ(record.partnerId, "");
  }
}

TEST(ScheduleRecordTest, ExceptionsMemberAddsTabSeparatedDatesOnlyWhenOn) {
  struct Case {
    bool on;
    std::vector<std::string> values;  // one "exceptions" member each
    const char* dates;
  } cases[] = {
      {true, {"2010-01-01"}, "2010-01-01\t"},
      {true, {"2010-01-01 2010-01-08"}, "2010-01-01\t2010-01-08\t"},
      {true, {"2010-01-01", "2010-02-01 2010-03-01"}, "2010-01-01\t2010-02-01\t2010-03-01\t"},
      {true, {""}, "\t"},
      {false, {"2010-01-01 2010-01-08"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dates);
    COfficeSchedule record;
    for (const std::string& value : c.values) {
      // SetField returns true for "exceptions" even when the switch is off. When on, it splits
      // each value at blanks and appends each date followed by a tab, so an empty value still adds
      // one tab. It never fills exceptionsMember.
      EXPECT_TRUE(SetField(record, "exceptions", value, c.on));
    }
    EXPECT_EQ(record.exceptionDates, c.dates);
    EXPECT_EQ(record.exceptionsMember, "");
  }
}

TEST(ScheduleRecordTest, ExceptionSettersAppendOnlyWhenOn) {
  COfficeSchedule record;
  // AppendExceptionsMember appends its text exactly as given, CRLF included.
  AppendExceptionsMember(record, "<value><string>2010-01-01</string></value>\r\n", true);
  AppendExceptionsMember(record, "<value><string>2010-01-08</string></value>\r\n", true);
  AppendExceptionDates(record, "2010-01-01\t", true);
  AppendExceptionDates(record, "2010-01-08 ", true);
  EXPECT_EQ(record.exceptionsMember,
            "<value><string>2010-01-01</string></value>\r\n"
            "<value><string>2010-01-08</string></value>\r\n");
  // The setter appends as given; blanks become tabs only for the member.
  EXPECT_EQ(record.exceptionDates, "2010-01-01\t2010-01-08 ");

  // A copy keeps the originals to compare against after the calls with the switch off.
  COfficeSchedule off = record;
  AppendExceptionsMember(off, "more", false);
  AppendExceptionDates(off, "more", false);
  EXPECT_EQ(off.exceptionsMember, record.exceptionsMember);
  EXPECT_EQ(off.exceptionDates, record.exceptionDates);
}

TEST(ScheduleRecordTest, NormaliseUsersClosesTheGapsAroundSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"山田 太郎; 鈴木 花子", "山田 太郎;鈴木 花子"},
      {"山田 太郎 ;鈴木 花子", "山田 太郎;鈴木 花子"},
      {" 山田 太郎 ; 鈴木 花子 ", "山田 太郎;鈴木 花子"},
      {"a  ;  b", "a;b"},
      {"a;b", "a;b"},
      {"", ""},
      {"  ", ""},
  };
  // Blanks next to each ';' are removed and the whole string is trimmed, while a blank inside a
  // name stays; an all-blank string becomes empty.
  for (const Case& c : cases) {
    std::string users = c.in;
    NormaliseUsers(users);
    EXPECT_EQ(users, c.out) << c.in;
  }
}

TEST(ScheduleRecordTest, NormaliseLineBreaksMakesEveryBreakCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb", "a\r\nb"},     {"a\nb", "a\r\nb"},       {"a\rb", "a\r\nb"},
      {"a\n\rb", "a\r\nb"},     {"a\n\nb", "a\r\n\r\nb"}, {"a\r\n\r\nb", "a\r\n\r\nb"},
      {"a\r\rb", "a\r\n\r\nb"}, {"\nab\r", "\r\nab\r\n"}, {"ab", "ab"},
  };
  // A lone \n, a lone \r and the reversed pair \n\r each become \r\n, and an existing \r\n is
  // kept. So "a\r\rb" gives two CRLFs, while "a\n\rb" gives one.
  for (const Case& c : cases) {
    std::string text = c.in;
    NormaliseLineBreaks(text);
    EXPECT_EQ(text, c.out) << testing::PrintToString(std::string(c.in));
  }
}

TEST(ScheduleRecordTest, NormaliseTouchesUsersMemoAndEventOnly) {
  COfficeSchedule record;
  record.users = " 山田 ; 鈴木 ";
  record.facilities = "第一会議室 ; 第二会議室";
  record.memo = "一行目\n二行目";
  record.event = "  会議 ";
  record.detail = " 定例 ";
  // Normalise trims event, applies the separator rule to users and CRLF to memo. facilities keeps
  // its blanks even though it uses the same ';' form, and detail keeps its blanks too.
  Normalise(record);
  EXPECT_EQ(record.users, "山田;鈴木");
  EXPECT_EQ(record.facilities, "第一会議室 ; 第二会議室");
  EXPECT_EQ(record.memo, "一行目\r\n二行目");
  EXPECT_EQ(record.event, "会議");
  EXPECT_EQ(record.detail, " 定例 ");
}

TEST(ScheduleRecordTest, LogLineListsSeventeenFieldsInOrder) {
  // Each field's value is its position in the output, so the expected string reads off the column
  // order; facilities and url must not appear.
  COfficeSchedule r;
  r.timestamp = "1";
  r.date = "2";
  r.setDate = "3";
  r.setTime = "4";
  r.endDate = "5";
  r.endTime = "6";
  r.limitDate = "7";
  r.type = "8";
  r.repeatType = "9";
  r.repeatDay = "10";
  r.private_ = "11";
  r.users = "12";
  r.event = "13";
  r.detail = "14";
  r.memo = "15";
  r.id = "16";
  r.partnerId = "17";
  r.facilities = "not logged";
  r.url = "not logged";
  // The columns run: timestamp, date, setDate, setTime, endDate, endTime, limitDate, type,
  // repeatType, repeatDay, private, users, event, detail, memo, id, partnerId.
  EXPECT_EQ(LogLine(r), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
}

TEST(ScheduleRecordTest, DatesParseOnlyInTheirOneForm) {
  struct Case {
    const char* text;
    std::optional<core::CalendarDate> date;
  } cases[] = {
      {"2010-03-31", core::CalendarDate{2010, 3, 31}},
      {"2012-02-29", core::CalendarDate{2012, 2, 29}},
      {"2000-02-29", core::CalendarDate{2000, 2, 29}},
      {"2010-02-30", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2010-13-01", std::nullopt},
      {"2010-00-10", std::nullopt},
      {"2010-04-31", std::nullopt},
      {"2010-4-1", std::nullopt},
      {"2010/04/01", std::nullopt},
      {"2010-04-01 ", std::nullopt},
      {"", std::nullopt},
      {"junk", std::nullopt},
      {"0000-01-01", std::nullopt},
  };
  for (const Case& c : cases) {
    // Only a four-digit year with two-digit month and day, joined by hyphens, parses, and only for
    // a real day. The 29th of February is valid in a year divisible by 4 or by 400 but not in one
    // divisible only by 100. Year zero, month 0 or 13, the 31st of a 30-day month, single digits,
    // slashes and a trailing blank all fail.
    EXPECT_EQ(ParseDate(c.text), c.date) << c.text;
    if (c.date) {
      // Every accepted text formats back to itself, so parsing and formatting round-trip.
      EXPECT_EQ(FormatDate(*c.date), c.text);
    }
  }
}

TEST(ScheduleRecordTest, NextDayCrossesMonthsAndYears) {
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"2010-03-31", "2010-04-01"}, {"2010-05-03", "2010-05-04"}, {"2010-12-31", "2011-01-01"},
      {"2012-02-28", "2012-02-29"}, {"2011-02-28", "2011-03-01"}, {"2010-04-30", "2010-05-01"},
  };
  for (const Case& c : cases) {
    // The dereference needs every start date to parse; the cases cover month ends, the year end,
    // and February in leap and common years.
    EXPECT_EQ(FormatDate(NextDay(*ParseDate(c.from))), c.to) << c.from;
  }
}

TEST(ScheduleRecordTest, NotBeforeComparesYearThenMonthThenDay) {
  const core::CalendarDate today{2010, 6, 15};
  struct Case {
    core::CalendarDate date;
    bool not_before;
  } cases[] = {
      {{2010, 6, 15}, true},  {{2010, 6, 16}, true}, {{2010, 6, 14}, false},  {{2010, 7, 1}, true},
      {{2010, 5, 31}, false}, {{2011, 1, 1}, true},  {{2009, 12, 31}, false},
  };
  for (const Case& c : cases) {
    // True when the date equals or follows today, with the year compared first, then the month,
    // then the day. So the first of the next month is not before the 15th, and the last day of the
    // previous year is before it.
    EXPECT_EQ(NotBefore(c.date, today), c.not_before) << FormatDate(c.date);
  }
}

TEST(ScheduleRecordTest, ReadOptionsComeFromTheRunSettings) {
  core::RunSettings settings;
  settings.exceptions = false;
  settings.window.limit = false;
  settings.window.location_sync = false;
  settings.window.location_sync_words = {"祝日", "休日"};
  // With location sync off, the words in the settings are dropped, so even a listed word is not
  // excluded.
  ReadOptions off = MakeReadOptions(settings, {2010, 6, 15});
  EXPECT_FALSE(off.exceptions_on);
  EXPECT_FALSE(off.limit_on);
  // The words count only while "Location.sync" is on.
  EXPECT_TRUE(off.excluded_words.empty());
  EXPECT_FALSE(IsExcludedEvent(off, "祝日"));
  // today comes from the caller, not from a clock.
  EXPECT_EQ(off.today, (core::CalendarDate{2010, 6, 15}));

  settings.exceptions = true;
  settings.window.limit = true;
  settings.window.location_sync = true;
  ReadOptions on = MakeReadOptions(settings, {2010, 6, 15});
  EXPECT_TRUE(on.exceptions_on);
  EXPECT_TRUE(on.limit_on);
  EXPECT_TRUE(IsExcludedEvent(on, "祝日"));
  // A word matches only the whole event after trimming: a padded word matches, a longer text
  // containing it does not, and an empty event never does.
  EXPECT_TRUE(IsExcludedEvent(on, " 休日 "));
  EXPECT_FALSE(IsExcludedEvent(on, "祝日会"));
  EXPECT_FALSE(IsExcludedEvent(on, "会議"));
  EXPECT_FALSE(IsExcludedEvent(on, ""));
}

}  // namespace
}  // namespace schedule
