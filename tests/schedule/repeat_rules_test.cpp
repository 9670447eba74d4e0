/*
 * Checks the translation between Outlook recurrence patterns and groupware repeat rules in both
 * directions. MapRecurrence turns an OutlookRecurrence into a GroupwareRule, or marks it
 * unsupported with a user-facing line; the rule holds a repeat type and day, a weekday split flag,
 * dates to leave out, a yearly flag and a limit. PatternOfRule and WeekdayBit turn a rule back
 * into a pattern. SplitWeekdays and TakeNextWeekday break a weekly mask into one entry per
 * weekday, OccursOn tells whether a rule falls on a day, and these are compared day by day with
 * the local store's own recurrence expansion.
 */
#include "schedule/repeat_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outlook/localstore/recurrence.h"
#include "outlook/outlook.h"

namespace schedule {
namespace {

using outlook::DateTime;

// Time of day is zero, so equality checks compare whole days.
DateTime D(int y, int m, int d) { return DateTime{y, m, d, 0, 0, 0}; }

std::vector<std::string> Texts(const std::vector<DateTime>& dates) {
  std::vector<std::string> texts;
  // Keeps only the leading YYYY-MM-DD part of ToString so failures print readable dates.
  for (const DateTime& d : dates) texts.push_back(d.ToString().substr(0, 10));
  return texts;
}

// Builds a recurrence from its first day: a weekday mask with only that day's bit (Weekday gives
// Sunday 0, so a Tuesday sets bit 2, value 4), the day of month from the date, instance 1 and a
// start ten hours into the day. Interval keeps its default, and cases overwrite whatever they
// test.
OutlookRecurrence Series(int type, const DateTime& first,
                         const DateTime& last = outlook::kNoEndDate) {
  OutlookRecurrence r;
  r.type = type;
  r.patternStart = first;
  r.patternEnd = last;
  r.start = first.AddSeconds(10 * 3600);
  r.dayOfWeekMask = 1 << first.Weekday();
  r.dayOfMonth = first.day;
  r.instance = 1;
  return r;
}

TEST(RepeatRulesTest, MapsEachOutlookPatternToItsGroupwareRule) {
  struct Case {
    const char* name;
    OutlookRecurrence r;
    const char* type;
    const char* day;
    bool split;
  };
  // 2010-06-01 is a Tuesday, 2010-06-07 a Monday.
  auto with = [](OutlookRecurrence r, auto change) {
    change(r);
    return r;
  };
  // For the week rules repeatDay is the weekday digit with Sunday 0; for month it is the day of
  // month, with 0 standing for the last day. A two-day weekly mask maps to week on the first of
  // them with split set, every third week maps to twoweek, and lastweek comes from instance 5.
  const Case cases[] = {
      {"daily", Series(outlook::kRecursDaily, D(2010, 6, 1)), "day", "1", false},
      {"weekly one day", Series(outlook::kRecursWeekly, D(2010, 6, 1)), "week", "2", false},
      {"weekly Mon+Wed",
       with(Series(outlook::kRecursWeekly, D(2010, 6, 7)),
            [](auto& r) { r.dayOfWeekMask = 2 | 8; }),
       "week", "1", true},
      {"every three weeks",
       with(Series(outlook::kRecursWeekly, D(2010, 6, 1)), [](auto& r) { r.interval = 3; }),
       "twoweek", "2", false},
      {"Monday to Friday, started on a Saturday",
       with(Series(outlook::kRecursWeekly, D(2010, 6, 5)),
            [](auto& r) { r.dayOfWeekMask = kMaskMondayToFriday; }),
       "weekday", "1", false},
      {"monthly",
       with(Series(outlook::kRecursMonthly, D(2010, 6, 1)), [](auto& r) { r.dayOfMonth = 17; }),
       "month", "17", false},
      {"second Tuesday",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 8)), [](auto& r) { r.instance = 2; }),
       "2ndweek", "2", false},
      {"fourth Tuesday",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 22)), [](auto& r) { r.instance = 4; }),
       "4thweek", "2", false},
      {"last Friday",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 25)), [](auto& r) { r.instance = 5; }),
       "lastweek", "5", false},
      {"last day of month",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 30)),
            [](auto& r) {
              r.instance = 5;
              r.dayOfWeekMask = kMaskAnyDay;
            }),
       "month", "0", false},
  };
  for (const Case& c : cases) {
    // With exception dates allowed, none of these needs dates left out or the yearly flag; on
    // failure the unsupported text says why.
    GroupwareRule rule = MapRecurrence(c.r, true);
    EXPECT_TRUE(rule.supported) << c.name << ": " << rule.unsupported;
    EXPECT_EQ(rule.repeatType, c.type) << c.name;
    EXPECT_EQ(rule.repeatDay, c.day) << c.name;
    EXPECT_EQ(rule.splitWeekdays, c.split) << c.name;
    EXPECT_FALSE(rule.yearly) << c.name;
    EXPECT_TRUE(rule.leftOutDates.empty()) << c.name;
  }
}

// The groupware rule repeats every day, so a daily interval of n is sent as day with the off days
// left out up to the end: interval 2 over June 1 to 7 keeps 1, 3, 5, 7 and leaves out 2, 4, 6,
// while interval 3 keeps 1, 4, 7.
TEST(RepeatRulesTest, DailyIntervalLeavesOutTheDaysBetween) {
  OutlookRecurrence r = Series(outlook::kRecursDaily, D(2010, 6, 1), D(2010, 6, 7));
  r.interval = 2;
  GroupwareRule rule = MapRecurrence(r, true);
  ASSERT_TRUE(rule.supported);
  EXPECT_EQ(rule.repeatType, "day");
  EXPECT_EQ(Texts(rule.leftOutDates),
            (std::vector<std::string>{"2010-06-02", "2010-06-04", "2010-06-06"}));
  r.interval = 3;
  EXPECT_EQ(Texts(MapRecurrence(r, true).leftOutDates),
            (std::vector<std::string>{"2010-06-02", "2010-06-03", "2010-06-05", "2010-06-06"}));
}

// Yearly becomes month on the same day with the other months left out, over 120 months from the
// first month. Starting 10 May 2010 the limit is 10 April 2020, and the left-out dates are 7 in
// 2010, 11 in each year from 2011 to 2019 and 4 in 2020, 110 in all.
TEST(RepeatRulesTest, YearlyBecomesMonthlyWithTenYearsOfOtherMonthsLeftOut) {
  OutlookRecurrence r = Series(outlook::kRecursYearly, D(2010, 5, 10));
  r.interval = 12;
  GroupwareRule rule = MapRecurrence(r, true);
  ASSERT_TRUE(rule.supported);
  EXPECT_EQ(rule.repeatType, "month");
  EXPECT_EQ(rule.repeatDay, "10");
  EXPECT_TRUE(rule.yearly);
  ASSERT_TRUE(rule.hasLimit);
  EXPECT_EQ(rule.limit, D(2020, 4, 10));
  // The 10th of every month from June 2010 to April 2020 except May.
  std::vector<std::string> expected;
  for (int y = 2010; y <= 2020; ++y) {
    for (int m = 1; m <= 12; ++m) {
      DateTime d = D(y, m, 10);
      if (d > D(2010, 5, 10) && d <= D(2020, 4, 10) && m != 5) {
        expected.push_back(d.ToString().substr(0, 10));
      }
    }
  }
  EXPECT_EQ(Texts(rule.leftOutDates), expected);
  EXPECT_EQ(expected.size(), 110u);

  // A day that not every month has: those months need nothing left out.
  OutlookRecurrence late = Series(outlook::kRecursYearly, D(2011, 1, 31));
  late.interval = 12;
  GroupwareRule late_rule = MapRecurrence(late, true);
  // Months without a 31st have no monthly occurrence, so nothing is left out for them: February is
  // skipped and the first left-out date is 31 March. 120 months from January 2011 end in December
  // 2020.
  for (const DateTime& d : late_rule.leftOutDates) EXPECT_EQ(d.day, 31) << d.ToString();
  EXPECT_EQ(late_rule.leftOutDates.front(), D(2011, 3, 31));
  EXPECT_EQ(late_rule.limit, D(2020, 12, 31));

  // A series that ends within the ten years ends the rule on its last day.
  OutlookRecurrence short_series = Series(outlook::kRecursYearly, D(2010, 5, 10), D(2012, 5, 10));
  short_series.interval = 12;
  GroupwareRule short_rule = MapRecurrence(short_series, true);
  // The series end becomes the limit and cuts the left-out dates to 7 + 11 + 4 = 22, the last in
  // April 2012.
  EXPECT_EQ(short_rule.limit, D(2012, 5, 10));
  EXPECT_EQ(short_rule.leftOutDates.back(), D(2012, 4, 10));
  EXPECT_EQ(short_rule.leftOutDates.size(), 22u);
}

TEST(RepeatRulesTest, PatternsTheGroupwareCannotHoldAreUnsupportedAndNamed) {
  struct Case {
    const char* name;
    OutlookRecurrence r;
    bool exceptions_on;
    std::string line;
  };
  // Every monthly nth pattern other than a single weekday, or the any-day mask on the last
  // instance, gets this same line.
  const std::string monthNth =
      "→ サイボウズ Office "
      "では、毎月繰り返し週指定では最終週の「日」(月末)以外はサポートしていません。";
  auto with = [](OutlookRecurrence r, auto change) {
    change(r);
    return r;
  };
  // Daily intervals above one and yearly series rely on left-out dates, so they are refused
  // without exception dates; daily is also refused without an end date. Some intervals are refused
  // outright, such as every 2 months, every 2 years or weekdays every 2 weeks.
  const Case cases[] = {
      {"first weekday of the month",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 1)),
            [](auto& r) { r.dayOfWeekMask = kMaskMondayToFriday; }),
       true, monthNth},
      {"first day of the month (any day)",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 1)),
            [](auto& r) { r.dayOfWeekMask = kMaskAnyDay; }),
       true, monthNth},
      {"last weekend day",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 27)),
            [](auto& r) {
              r.instance = 5;
              r.dayOfWeekMask = kMaskWeekend;
            }),
       true, monthNth},
      {"last weekday",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 30)),
            [](auto& r) {
              r.instance = 5;
              r.dayOfWeekMask = kMaskMondayToFriday;
            }),
       true, monthNth},
      {"year-nth", Series(outlook::kRecursYearNth, D(2010, 6, 1)), true,
       "→ サイボウズ Office では、年間スケジュールの指定曜日をサポートしていません。"},
      {"endless every 3 days",
       with(Series(outlook::kRecursDaily, D(2010, 6, 1)), [](auto& r) { r.interval = 3; }), true,
       "→ サイボウズ Office では、終了日のない「3日ごと」の繰り返しをサポートしていません。"},
      {"every 2 days without exception dates",
       with(Series(outlook::kRecursDaily, D(2010, 6, 1), D(2010, 6, 30)),
            [](auto& r) { r.interval = 2; }),
       false,
       "→ サイボウズ Office "
       "では、例外日を送らない設定での「2日ごと」の繰り返しをサポートしていません。"},
      {"every 2 months",
       with(Series(outlook::kRecursMonthly, D(2010, 6, 1)), [](auto& r) { r.interval = 2; }), true,
       "→ サイボウズ Office では、「2か月ごと」の繰り返しをサポートしていません。"},
      {"second Tuesday every 3 months",
       with(Series(outlook::kRecursMonthNth, D(2010, 6, 8)),
            [](auto& r) {
              r.instance = 2;
              r.interval = 3;
            }),
       true, "→ サイボウズ Office では、「3か月ごと」の繰り返しをサポートしていません。"},
      {"Monday to Friday every 2 weeks",
       with(Series(outlook::kRecursWeekly, D(2010, 6, 7)),
            [](auto& r) {
              r.dayOfWeekMask = kMaskMondayToFriday;
              r.interval = 2;
            }),
       true, "→ サイボウズ Office では、「2週ごとの平日」の繰り返しをサポートしていません。"},
      {"every 2 years",
       with(Series(outlook::kRecursYearly, D(2010, 6, 1)), [](auto& r) { r.interval = 24; }), true,
       "→ サイボウズ Office では、「2年ごと」の繰り返しをサポートしていません。"},
      {"yearly without exception dates",
       with(Series(outlook::kRecursYearly, D(2010, 6, 1)), [](auto& r) { r.interval = 12; }), false,
       "→ サイボウズ Office "
       "では、例外日を送らない設定での「毎年」の繰り返しをサポートしていません。"},
  };
  for (const Case& c : cases) {
    // An unsupported rule carries no repeatType, only the message in unsupported.
    GroupwareRule rule = MapRecurrence(c.r, c.exceptions_on);
    EXPECT_FALSE(rule.supported) << c.name;
    EXPECT_EQ(rule.unsupported, c.line) << c.name;
    EXPECT_TRUE(rule.repeatType.empty()) << c.name;
  }
  // What stays supported: every 2 days with an end and exception dates, yearly every 12
  // months, every 3 weeks (sent as every other week).
  OutlookRecurrence daily = Series(outlook::kRecursDaily, D(2010, 6, 1), D(2010, 6, 30));
  daily.interval = 2;
  EXPECT_TRUE(MapRecurrence(daily, true).supported);
}

TEST(RepeatRulesTest, WeekdayMaskWalkTakesTheDaysFromTheStartOnwards) {
  // 2010-06-02 is a Wednesday; mask Monday, Wednesday, Friday.
  int mask = 2 | 8 | 32;
  DateTime day = D(2010, 6, 2);
  // TakeNextWeekday finds the first day at or after day whose weekday bit is set, moves day there,
  // clears that bit and returns the weekday. From Wednesday 2 June it takes Wednesday without
  // moving, then Friday the 4th, then wraps to Monday the 7th.
  EXPECT_EQ(TakeNextWeekday(mask, day), 3);
  EXPECT_EQ(day, D(2010, 6, 2));
  EXPECT_EQ(TakeNextWeekday(mask, day), 5);
  EXPECT_EQ(day, D(2010, 6, 4));
  EXPECT_EQ(TakeNextWeekday(mask, day), 1);
  EXPECT_EQ(day, D(2010, 6, 7));
  EXPECT_EQ(mask, 0);
  // With the mask empty it returns -1 and leaves day where it was.
  EXPECT_EQ(TakeNextWeekday(mask, day), -1);
  EXPECT_EQ(day, D(2010, 6, 7));

  // SplitWeekdays gives the same order, one entry per set bit, each with the first date of its
  // weekday from the start.
  auto split = SplitWeekdays(2 | 8 | 32, D(2010, 6, 2), 1);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].weekday, 3);
  EXPECT_EQ(split[1].weekday, 5);
  EXPECT_EQ(split[2].weekday, 1);
  EXPECT_EQ(split[2].firstDay, D(2010, 6, 7));
}

// Each weekday's first day is a real occurrence of the series, whatever the interval: checked
// against the store's own recurrence expansion.
TEST(RepeatRulesTest, SplitWeekdaysStartOnRealOccurrences) {
  // The first day comes from the store's own NextOccurrenceDay, and the pattern is re-anchored
  // there. The store's OccursOn then counts interval weeks from the same day SplitWeekdays starts
  // from.
  for (int interval : {1, 2, 3}) {
    for (int mask : {2 | 8, 1 | 64, 2 | 8 | 32, 16 | 4}) {
      for (DateTime start : {D(2010, 6, 2), D(2010, 6, 3), D(2010, 6, 6)}) {
        outlook::localstore::Pattern p =
            outlook::localstore::DefaultPattern(outlook::kRecursWeekly, start, 60);
        p.interval = interval;
        p.day_of_week_mask = mask;
        std::optional<DateTime> first = outlook::localstore::NextOccurrenceDay(p, start);
        ASSERT_TRUE(first);
        p.start_date = *first;
        for (const WeekdayEntry& entry : SplitWeekdays(mask, *first, interval)) {
          EXPECT_EQ(entry.firstDay.Weekday(), entry.weekday);
          // No earlier day of that weekday belongs to the series.
          for (DateTime d = *first; d < entry.firstDay; d = d.AddDays(1)) {
            if (d.Weekday() == entry.weekday) {
              EXPECT_FALSE(outlook::localstore::OccursOn(p, d))
                  << "interval " << interval << " mask " << mask << " " << d.ToString();
            }
          }
          EXPECT_TRUE(outlook::localstore::OccursOn(p, entry.firstDay))
              << "interval " << interval << " mask " << mask << " " << entry.firstDay.ToString();
        }
      }
    }
  }
}

// The groupware rules agree day by day with the Outlook patterns they stand for, over a year.
TEST(RepeatRulesTest, OccursOnAgreesWithTheOutlookPatternItMapsFrom) {
  struct Case {
    const char* type;
    const char* day;
    int outlook_type;
    int interval, mask, day_of_month, instance;
  };
  // Day strings use the week-rule digits (Sunday 0) and match the single mask bit: 2ndweek 6 is
  // mask 64, the second Saturday. Month 0 is the last instance of any day, the month's last day.
  const Case cases[] = {
      {"day", "", outlook::kRecursDaily, 1, 0, 0, 0},
      {"weekday", "", outlook::kRecursWeekly, 1, kMaskMondayToFriday, 0, 0},
      {"week", "3", outlook::kRecursWeekly, 1, 8, 0, 0},
      {"twoweek", "3", outlook::kRecursWeekly, 2, 8, 0, 0},
      {"twoweek", "0", outlook::kRecursWeekly, 2, 1, 0, 0},
      {"1stweek", "1", outlook::kRecursMonthNth, 1, 2, 0, 1},
      {"2ndweek", "6", outlook::kRecursMonthNth, 1, 64, 0, 2},
      {"3rdweek", "2", outlook::kRecursMonthNth, 1, 4, 0, 3},
      {"4thweek", "5", outlook::kRecursMonthNth, 1, 32, 0, 4},
      {"lastweek", "4", outlook::kRecursMonthNth, 1, 16, 0, 5},
      {"month", "0", outlook::kRecursMonthNth, 1, kMaskAnyDay, 0, 5},
      {"month", "17", outlook::kRecursMonthly, 1, 0, 17, 0},
  };
  for (const Case& c : cases) {
    // Each start gives a different first occurrence, and the store pattern is anchored there just
    // as the rule is.
    for (DateTime start : {D(2011, 1, 1), D(2011, 1, 5), D(2011, 1, 13)}) {
      outlook::localstore::Pattern p;
      p.type = c.outlook_type;
      p.interval = c.interval;
      p.day_of_week_mask = c.mask;
      p.day_of_month = c.day_of_month;
      p.instance = c.instance;
      std::optional<DateTime> first = outlook::localstore::NextOccurrenceDay(p, start);
      ASSERT_TRUE(first) << c.type;
      p.start_date = *first;
      // The check begins three days before the start, so days before the first occurrence must be
      // false on both sides. It runs through February 2012, a leap February, so month-end rules
      // meet a 29th.
      for (DateTime d = start.AddDays(-3); d < D(2012, 3, 1); d = d.AddDays(1)) {
        EXPECT_EQ(OccursOn(c.type, c.day, *first, d), outlook::localstore::OccursOn(p, d))
            << c.type << " " << c.day << " from " << first->ToString() << " on " << d.ToString();
      }
    }
  }
}

TEST(RepeatRulesTest, OccursOnRefusesWhatItCannotRead) {
  const DateTime start = D(2011, 1, 3);  // a Monday
  // Unreadable input answers false rather than failing: an empty or non-numeric day, a weekday
  // above 6, or an unknown type.
  EXPECT_FALSE(OccursOn("week", "", start, D(2011, 1, 10)));
  EXPECT_FALSE(OccursOn("week", "x", start, D(2011, 1, 10)));
  EXPECT_FALSE(OccursOn("week", "7", start, D(2011, 1, 10)));
  EXPECT_FALSE(OccursOn("fortnight", "1", start, D(2011, 1, 10)));
  EXPECT_TRUE(OccursOn("week", "1", start, D(2011, 1, 10)));
  // A day of month that a month lacks falls on nothing in that month.
  EXPECT_FALSE(OccursOn("month", "31", start, D(2011, 4, 30)));
  EXPECT_TRUE(OccursOn("month", "31", start, D(2011, 5, 31)));
}

TEST(RepeatRulesTest, RulesGoBackToTheirOutlookPatterns) {
  struct Case {
    const char* type;
    const char* day;
    int merged;  // weekday bits of the other records of the same series
    bool supported;
    int recurrence, interval, mask, day_of_month, instance;
  };
  const Case cases[] = {
      {"day", "", 0, true, outlook::kRecursDaily, 1, 127, 0, 0},
      {"weekday", "", 0, true, outlook::kRecursWeekly, 1, 62, 0, 0},
      {"week", "3", 0, true, outlook::kRecursWeekly, 1, 8, 0, 0},
      {"week", "3", 2, true, outlook::kRecursWeekly, 1, 2 | 8, 0, 0},
      {"week", "0", 0, true, outlook::kRecursWeekly, 1, 1, 0, 0},
      {"twoweek", "5", 0, true, outlook::kRecursWeekly, 2, 32, 0, 0},
      {"1stweek", "1", 0, true, outlook::kRecursMonthNth, 1, 2, 0, 1},
      {"2ndweek", "2", 0, true, outlook::kRecursMonthNth, 1, 4, 0, 2},
      {"3rdweek", "3", 0, true, outlook::kRecursMonthNth, 1, 8, 0, 3},
      {"4thweek", "4", 0, true, outlook::kRecursMonthNth, 1, 16, 0, 4},
      {"lastweek", "5", 0, true, outlook::kRecursMonthNth, 1, 32, 0, 5},
      // For the week rules "0" is Sunday, not the last day of the month.
      {"1stweek", "0", 0, true, outlook::kRecursMonthNth, 1, 1, 0, 1},
      {"lastweek", "0", 0, true, outlook::kRecursMonthNth, 1, 1, 0, 5},
      {"month", "15", 0, true, outlook::kRecursMonthly, 1, 0, 15, 0},
      {"month", "0", 0, true, outlook::kRecursMonthNth, 1, 127, 0, 5},
      {"month", "32", 0, false, 0, 0, 0, 0, 0},
      {"week", "7", 0, false, 0, 0, 0, 0, 0},
      {"week", "", 0, false, 0, 0, 0, 0, 0},
      {"year", "1", 0, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.day);
    // merged ORs the weekday bits of the other records of a split series into the mask, so week 3
    // with merged 2 comes back as one weekly pattern on Monday and Wednesday. Day becomes daily
    // with all seven bits (127), and weekday becomes weekly Monday to Friday (62).
    OutlookPattern p = PatternOfRule(c.type, c.day, c.merged);
    EXPECT_EQ(p.supported, c.supported);
    if (!c.supported) continue;
    EXPECT_EQ(p.recurrenceType, c.recurrence);
    EXPECT_EQ(p.interval, c.interval);
    EXPECT_EQ(p.dayOfWeekMask, c.mask);
    EXPECT_EQ(p.dayOfMonth, c.day_of_month);
    EXPECT_EQ(p.instance, c.instance);
  }
  // WeekdayBit is 1 shifted left by the digit for week rules, and 0 for month and weekday, which
  // name no single weekday.
  EXPECT_EQ(WeekdayBit("week", "0"), 1);
  EXPECT_EQ(WeekdayBit("lastweek", "6"), 64);
  EXPECT_EQ(WeekdayBit("month", "3"), 0);
  EXPECT_EQ(WeekdayBit("weekday", "1"), 0);
}

TEST(RepeatRulesTest, ARuleTakenBackToOutlookMapsToItselfAgain) {
  // 2010-06-06 is a Sunday; each rule starts on a day it falls on.
  struct Case {
    const char* type;
    const char* day;
    DateTime first;
  };
  const Case cases[] = {
      {"day", "6", D(2010, 6, 6)},       {"weekday", "1", D(2010, 6, 7)},
      {"week", "0", D(2010, 6, 6)},      {"twoweek", "4", D(2010, 6, 10)},
      {"1stweek", "0", D(2010, 6, 6)},   {"2ndweek", "1", D(2010, 6, 14)},
      {"3rdweek", "3", D(2010, 6, 16)},  {"4thweek", "6", D(2010, 6, 26)},
      {"lastweek", "0", D(2010, 6, 27)}, {"lastweek", "2", D(2010, 6, 29)},
      {"month", "15", D(2010, 6, 15)},   {"month", "0", D(2010, 6, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.day);
    // With nothing merged, each rule becomes a pattern and is rebuilt as a recurrence on a day it
    // falls on. It must then map back to the same type and day with no dates left out.
    OutlookPattern p = PatternOfRule(c.type, c.day, 0);
    ASSERT_TRUE(p.supported);
    // Series fills the dates; the pattern's fields then replace the mask, day of month, instance
    // and interval it derived from the first day.
    OutlookRecurrence r = Series(p.recurrenceType, c.first);
    r.interval = p.interval;
    r.dayOfWeekMask = p.dayOfWeekMask;
    r.dayOfMonth = p.dayOfMonth;
    r.instance = p.instance;
    GroupwareRule back = MapRecurrence(r, true);
    ASSERT_TRUE(back.supported) << back.unsupported;
    EXPECT_EQ(back.repeatType, c.type);
    EXPECT_EQ(back.repeatDay, c.day);
    EXPECT_TRUE(back.leftOutDates.empty());
  }
}

}  // namespace
}  // namespace schedule
