/*
 * Converts between Outlook recurrence patterns and the groupware's repeat type and day.
 * MapRecurrence dispatches on the Outlook type and returns either a supported rule or a warning
 * line; patterns the groupware cannot hold directly are approximated with left-out dates sent as
 * exception dates, or marked for splitting into one entry per weekday. Weekday masks use bit n for
 * weekday n, Sunday being 0; TakeNextWeekday and SplitWeekdays consume such a mask day by day.
 * OccursOn tests whether a groupware rule falls on a date, and PatternOfRule, with WeekdayBit,
 * maps a rule back to an Outlook pattern.
 */
#include "schedule/repeat_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

#include "outlook/outlook.h"

namespace schedule {
namespace {

using outlook::DateTime;

// Fixed warning lines, returned as the unsupported text of rules that take no pattern name.
constexpr std::string_view kMonthNthUnsupported =
    "→ サイボウズ Office "
    "では、毎月繰り返し週指定では最終週の「日」(月末)以外はサポートしていません。";
constexpr std::string_view kYearNthUnsupported =
    "→ サイボウズ Office では、年間スケジュールの指定曜日をサポートしていません。";

// The warning line of a pattern the groupware rules cannot hold, `pattern` naming it.
std::string PatternUnsupported(const std::string& pattern) {
  return "→ サイボウズ Office では、" + pattern + "の繰り返しをサポートしていません。";
}

GroupwareRule Unsupported(std::string line) {
  GroupwareRule rule;
  rule.unsupported = std::move(line);
  return rule;
}

// repeatDay is decimal text: the day of the month for month rules (0 meaning the last day), or the
// weekday 0 to 6 for weekly and nth-week types.
GroupwareRule Rule(std::string_view type, int day) {
  GroupwareRule rule;
  rule.supported = true;
  rule.repeatType = type;
  rule.repeatDay = std::to_string(day);
  return rule;
}

// True for exactly one bit: a Tuesday-only mask is single, Monday plus Wednesday is not.
bool SingleWeekday(int mask) { return std::popcount(static_cast<unsigned>(mask)) == 1; }

// The first weekday of `mask` met walking from `from`.
int FirstWeekday(int mask, const DateTime& from) {
  // Date() drops the time so the walk starts at midnight; the mask is a by-value copy, so the
  // caller's mask is not consumed.
  DateTime day = from.Date();
  return TakeNextWeekday(mask, day);
}

constexpr std::array<std::string_view, 4> kNthWeek = {repeat::kFirstWeek, repeat::kSecondWeek,
                                                      repeat::kThirdWeek, repeat::kFourthWeek};

GroupwareRule Daily(const OutlookRecurrence& r, int interval, bool exceptions_on) {
  GroupwareRule rule = Rule(repeat::kDay, r.patternStart.day);
  if (interval == 1) return rule;
  // The groupware knows only "every day": the days between are sent as exception dates, which
  // needs both an end and the exception dates.
  std::string every = "「" + std::to_string(interval) + "日ごと」";
  if (!HasEnd(r.patternEnd)) return Unsupported(PatternUnsupported("終了日のない" + every));
  if (!exceptions_on) return Unsupported(PatternUnsupported("例外日を送らない設定での" + every));
  // Example: interval 3 over days N to N+7 leaves out N+1, N+2, N+4, N+5 and N+7, keeping N, N+3
  // and N+6.
  const std::int64_t first = r.patternStart.DayNumber();
  const std::int64_t last = r.patternEnd.DayNumber();
  for (std::int64_t day = first; day <= last; ++day) {
    if ((day - first) % interval != 0) rule.leftOutDates.push_back(DateTime::FromDayNumber(day));
  }
  return rule;
}

GroupwareRule Weekly(const OutlookRecurrence& r, int interval) {
  // Bits outside the seven weekdays are ignored.
  const int mask = r.dayOfWeekMask & kMaskAnyDay;
  if (mask == 0) return Unsupported(PatternUnsupported("曜日のない「毎週」"));
  if (mask == kMaskMondayToFriday) {
    if (interval > 1) {
      return Unsupported(PatternUnsupported("「" + std::to_string(interval) + "週ごとの平日」"));
    }
    return Rule(repeat::kWeekday, FirstWeekday(mask, r.patternStart));
  }
  // Every interval above one goes as every other week: the groupware has nothing closer.
  GroupwareRule rule =
      Rule(interval == 1 ? repeat::kWeek : repeat::kTwoWeek, FirstWeekday(mask, r.patternStart));
  // repeatDay names only one weekday, so a mask of several weekdays marks the rule for splitting
  // into one entry per weekday.
  rule.splitWeekdays = !SingleWeekday(mask);
  return rule;
}

GroupwareRule MonthlyInterval(int interval) {
  return Unsupported(PatternUnsupported("「" + std::to_string(interval) + "か月ごと」"));
}

GroupwareRule MonthNth(const OutlookRecurrence& r, int interval) {
  if (interval > 1) return MonthlyInterval(interval);
  const int mask = r.dayOfWeekMask & kMaskAnyDay;
  // Instance 5 on any day is the month's last day, written as month day 0, which OccursOn and
  // PatternOfRule read back as the last day.
  if (r.instance == 5 && mask == kMaskAnyDay) return Rule(repeat::kMonth, 0);  // the last day
  if (!SingleWeekday(mask) || r.instance < 1 || r.instance > 5) {
    return Unsupported(std::string(kMonthNthUnsupported));
  }
  // Instances 1 to 4 index kNthWeek; instance 5 is the last week.
  std::string_view type = r.instance == 5 ? repeat::kLastWeek : kNthWeek[r.instance - 1];
  return Rule(type, FirstWeekday(mask, r.patternStart));
}

// A yearly series becomes a monthly rule on the start's day, with ten years of the other
// months left out.
GroupwareRule Yearly(const OutlookRecurrence& r, int interval, bool exceptions_on) {
  // The interval is in months; when it is a multiple of 12 the warning names it in years, e.g. 24
  // as two years.
  if (interval > 12) {
    std::string every = interval % 12 == 0 ? std::to_string(interval / 12) + "年ごと"
                                           : std::to_string(interval) + "か月ごと";
    return Unsupported(PatternUnsupported("「" + every + "」"));
  }
  // Without exception dates the rule would fall on every month.
  if (!exceptions_on) return Unsupported(PatternUnsupported("例外日を送らない設定での「毎年」"));
  const DateTime start = r.start.Date();
  GroupwareRule rule = Rule(repeat::kMonth, start.day);
  rule.yearly = true;
  rule.hasLimit = true;
  const DateTime first_of_month{start.year, start.month, 1, 0, 0, 0};
  constexpr int kMonths = 121;  // the start month and ten years more
  // Example: a start on the 15th with no end gives k = 1 to 120 less the ten multiples of 12 (the
  // start's own month each year), so 110 left-out dates; a start on the 31st also skips months
  // shorter than 31 days.
  for (int k = 1; k < kMonths; ++k) {
    if (k % 12 == 0) continue;
    DateTime month = first_of_month.AddMonths(k);
    if (start.day > outlook::DaysInMonth(month.year, month.month)) continue;
    DateTime date{month.year, month.month, start.day, 0, 0, 0};
    // A series that ends earlier ends the rule there: no later date is sent.
    if (HasEnd(r.patternEnd) && date > r.patternEnd.Date()) break;
    rule.leftOutDates.push_back(date);
  }
  // The limit is the last left-out date, or the start when none was sent (a series ending before
  // the next month).
  rule.limit = rule.leftOutDates.empty() ? start : rule.leftOutDates.back();
  // A series ending before the ten-year window is over limits the rule at its own end date.
  if (HasEnd(r.patternEnd) && r.patternEnd.Date() < first_of_month.AddMonths(kMonths - 1)) {
    rule.limit = r.patternEnd.Date();
  }
  return rule;
}

// The whole text must parse: "" and "3a" fail; a leading minus parses, so callers check the range.
bool ParseDay(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

GroupwareRule MapRecurrence(const OutlookRecurrence& r, bool exceptions_on) {
  // An interval below 1 is taken as 1.
  const int interval = r.interval < 1 ? 1 : r.interval;
  switch (r.type) {
    case outlook::kRecursDaily:
      return Daily(r, interval, exceptions_on);
    case outlook::kRecursWeekly:
      return Weekly(r, interval);
    case outlook::kRecursMonthly:
      if (interval > 1) return MonthlyInterval(interval);
      return Rule(repeat::kMonth, r.dayOfMonth);
    case outlook::kRecursMonthNth:
      return MonthNth(r, interval);
    case outlook::kRecursYearly:
      return Yearly(r, interval, exceptions_on);
    case outlook::kRecursYearNth:
      return Unsupported(std::string(kYearNthUnsupported));
    default:
      return Unsupported(PatternUnsupported("種類 " + std::to_string(r.type) + " "));
  }
}

// Walks forward from `date` to the first day whose bit is set, clears that bit and moves `date`
// there; returns -1 once the mask is empty. Example: Monday and Wednesday from a Tuesday gives 3,
// leaves Monday and moves `date` to Wednesday. A set bit is always met within seven days, so the
// loop ends.
int TakeNextWeekday(int& mask, DateTime& date) {
  if ((mask & kMaskAnyDay) == 0) return -1;
  DateTime day = date;
  while (((mask >> day.Weekday()) & 1) == 0) day = day.AddDays(1);
  int weekday = day.Weekday();
  mask &= ~(1 << weekday);
  date = day;
  return weekday;
}

std::vector<WeekdayEntry> SplitWeekdays(int mask, const DateTime& start, int interval) {
  std::vector<WeekdayEntry> entries;
  const DateTime first = start.Date();
  // The Sunday on or before the start, the beginning of the series' first week.
  const std::int64_t first_sunday = first.DayNumber() - first.Weekday();
  int rest = mask & kMaskAnyDay;
  DateTime day = first;
  // Example: start Wednesday, mask Monday, Wednesday and Friday, interval 2: Wednesday and Friday
  // fall in the first week, then Monday is 8 days past that Sunday, so it moves one extra week on.
  for (int weekday; (weekday = TakeNextWeekday(rest, day)) >= 0;) {
    // The walk stays within seven days; a day in the next week belongs to the next week of
    // the series, `interval` weeks on.
    bool next_week = day.DayNumber() - first_sunday >= 7;
    int extra_weeks = next_week && interval > 1 ? interval - 1 : 0;
    entries.push_back({weekday, day.AddDays(7 * extra_weeks)});
  }
  return entries;
}

bool OccursOn(std::string_view type, std::string_view repeat_day, const DateTime& set_date,
              const DateTime& date) {
  const DateTime day = date.Date();
  const DateTime first = set_date.Date();
  // No occurrence falls before the entry's first day.
  if (day < first) return false;
  const int weekday = day.Weekday();
  if (type == repeat::kDay) return true;
  if (type == repeat::kWeekday) return weekday >= 1 && weekday <= 5;
  int n = 0;
  if (!ParseDay(repeat_day, n)) return false;
  if (type == repeat::kMonth) {
    const int days = outlook::DaysInMonth(day.year, day.month);
    // With n = 0 only the month's last day matches; a day such as 31 never matches in a shorter
    // month.
    return n == 0 ? day.day == days : day.day == n;
  }
  if (n < 0 || n > 6 || weekday != n) return false;
  if (type == repeat::kWeek) return true;
  if (type == repeat::kTwoWeek) {
    // Counted from the entry's first day on that weekday.
    std::int64_t anchor = first.DayNumber() + (n - first.Weekday() + 7) % 7;
    return (day.DayNumber() - anchor) / 7 % 2 == 0;
  }
  // The last week is the last seven days of the month, e.g. the 24th to the 30th in a 30-day
  // month.
  if (type == repeat::kLastWeek) return day.day + 7 > outlook::DaysInMonth(day.year, day.month);
  for (size_t i = 0; i < kNthWeek.size(); ++i) {
    // Days 1 to 7 are the first week, 8 to 14 the second, and so on.
    if (type == kNthWeek[i]) return (day.day - 1) / 7 == static_cast<int>(i);
  }
  return false;
}

// Returns 0 for types that name no weekday or for a day outside 0 to 6.
int WeekdayBit(std::string_view repeat_type, std::string_view repeat_day) {
  const bool names_weekday =
      repeat_type == repeat::kWeek || repeat_type == repeat::kTwoWeek ||
      repeat_type == repeat::kLastWeek ||
      std::find(kNthWeek.begin(), kNthWeek.end(), repeat_type) != kNthWeek.end();
  int n = 0;
  if (!names_weekday || !ParseDay(repeat_day, n) || n < 0 || n > 6) return 0;
  return 1 << n;
}

OutlookPattern PatternOfRule(std::string_view repeat_type, std::string_view repeat_day,
                             int weekday_mask) {
  OutlookPattern p;
  p.supported = true;
  if (repeat_type == repeat::kDay) {
    p.recurrenceType = outlook::kRecursDaily;
    p.dayOfWeekMask = kMaskAnyDay;
    return p;
  }
  if (repeat_type == repeat::kWeekday) {
    p.recurrenceType = outlook::kRecursWeekly;
    p.dayOfWeekMask = kMaskMondayToFriday;
    return p;
  }
  if (repeat_type == repeat::kMonth) {
    int day = 0;
    // An unreadable or out-of-range day gives an empty pattern.
    if (!ParseDay(repeat_day, day) || day < 0 || day > 31) return {};
    if (day == 0) {  // the last day of the month
      p.recurrenceType = outlook::kRecursMonthNth;
      p.instance = 5;
      p.dayOfWeekMask = kMaskAnyDay;
    } else {
      p.recurrenceType = outlook::kRecursMonthly;
      p.dayOfMonth = day;
    }
    return p;
  }
  const int own = WeekdayBit(repeat_type, repeat_day);
  if (own == 0) return {};
  // The caller's extra weekdays are joined with the rule's own day, so split weekday entries can
  // be merged back into one pattern.
  p.dayOfWeekMask = (weekday_mask & kMaskAnyDay) | own;
  if (repeat_type == repeat::kWeek || repeat_type == repeat::kTwoWeek) {
    p.recurrenceType = outlook::kRecursWeekly;
    p.interval = repeat_type == repeat::kWeek ? 1 : 2;
    return p;
  }
  p.recurrenceType = outlook::kRecursMonthNth;
  // The last week is instance 5, the nth-week types 1 to 4, as in MonthNth.
  p.instance = repeat_type == repeat::kLastWeek ? 5 : 0;
  for (size_t i = 0; i < kNthWeek.size(); ++i) {
    if (repeat_type == kNthWeek[i]) p.instance = static_cast<int>(i) + 1;
  }
  return p;
}

}  // namespace schedule
