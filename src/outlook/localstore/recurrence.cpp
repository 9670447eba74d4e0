#include "outlook/localstore/recurrence.h"

#include "outlook/outlook.h"

namespace outlook::localstore {
namespace {

std::int64_t MonthIndex(const DateTime& d) { return std::int64_t{d.year} * 12 + d.month - 1; }

bool InMask(int mask, int weekday) { return (mask >> weekday) & 1; }

// The day of the month that is the `instance`-th (5: the last) day whose weekday is in
// `mask`; 0 when the month has no such day.
int NthDayOfMonth(int year, int month, int mask, int instance) {
  int days = DaysInMonth(year, month);
  int first_weekday = DateTime{year, month, 1, 0, 0, 0}.Weekday();
  int found = 0;
  int last = 0;
  for (int day = 1; day <= days; ++day) {
    if (!InMask(mask, (first_weekday + day - 1) % 7)) continue;
    last = day;
    // The fifth is always the last, even in a month with five or more matching days.
    if (instance != 5 && ++found == instance) return day;
  }
  return instance == 5 ? last : 0;
}

int HeldDay(int year, int month, int day) {
  int days = DaysInMonth(year, month);
  return day > days ? days : day;
}

// Yearly intervals count months from the first month of the pattern's month on or after its
// start, which need not be the start's own month.
bool YearlyTurn(const Pattern& p, const DateTime& day) {
  std::int64_t first = MonthIndex(p.start_date) + (p.month_of_year - p.start_date.month + 12) % 12;
  std::int64_t months = MonthIndex(day) - first;
  return months >= 0 && months % p.interval == 0;
}

}  // namespace

std::optional<std::string> PatternProblem(const Pattern& p) {
  switch (p.type) {
    case kRecursDaily:
    case kRecursWeekly:
    case kRecursMonthly:
    case kRecursMonthNth:
    case kRecursYearly:
    case kRecursYearNth:
      break;
    default:
      return "unknown recurrence type " + std::to_string(p.type);
  }
  if (p.interval < 1 || p.interval > 999) return "the interval must lie between 1 and 999";
  bool needs_mask =
      p.type == kRecursWeekly || p.type == kRecursMonthNth || p.type == kRecursYearNth;
  if (needs_mask && (p.day_of_week_mask < 1 || p.day_of_week_mask > 127)) {
    return "the pattern needs at least one weekday";
  }
  if ((p.type == kRecursMonthly || p.type == kRecursYearly) &&
      (p.day_of_month < 1 || p.day_of_month > 31)) {
    return "the day of the month must lie between 1 and 31";
  }
  if ((p.type == kRecursYearly || p.type == kRecursYearNth) &&
      (p.month_of_year < 1 || p.month_of_year > 12)) {
    return "the month must lie between 1 and 12";
  }
  if ((p.type == kRecursMonthNth || p.type == kRecursYearNth) &&
      (p.instance < 1 || p.instance > 5)) {
    return "the instance must lie between 1 and 5";
  }
  if (!p.start_date.IsValid() || !p.end_date.IsValid()) return "the pattern dates are invalid";
  if (p.end_date.Date() < p.start_date.Date()) return "the pattern ends before it starts";
  if (p.duration_minutes < 0) return "the duration is negative";
  if (p.start_seconds < 0 || p.start_seconds >= 86400) return "the start time is invalid";
  if (!NextOccurrenceDay(p, p.start_date)) return "the pattern has no occurrence";
  return std::nullopt;
}

bool OccursOn(const Pattern& p, const DateTime& date) {
  DateTime day = date.Date();
  if (day < p.start_date.Date() || day > p.end_date.Date()) return false;
  std::int64_t months = MonthIndex(day) - MonthIndex(p.start_date);
  switch (p.type) {
    case kRecursDaily:
      return (day.DayNumber() - p.start_date.DayNumber()) % p.interval == 0;
    case kRecursWeekly: {
      if (!InMask(p.day_of_week_mask, day.Weekday())) return false;
      // Weeks run Sunday to Saturday; the first week is the one holding the start.
      std::int64_t first_sunday = p.start_date.DayNumber() - p.start_date.Weekday();
      return (day.DayNumber() - first_sunday) / 7 % p.interval == 0;
    }
    case kRecursMonthly:
      return months % p.interval == 0 && day.day == HeldDay(day.year, day.month, p.day_of_month);
    case kRecursMonthNth:
      return months % p.interval == 0 &&
             day.day == NthDayOfMonth(day.year, day.month, p.day_of_week_mask, p.instance);
    case kRecursYearly:
      return day.month == p.month_of_year && YearlyTurn(p, day) &&
             day.day == HeldDay(day.year, day.month, p.day_of_month);
    case kRecursYearNth:
      return day.month == p.month_of_year && YearlyTurn(p, day) &&
             day.day == NthDayOfMonth(day.year, day.month, p.day_of_week_mask, p.instance);
  }
  return false;
}

std::optional<DateTime> NextOccurrenceDay(const Pattern& p, const DateTime& from) {
  DateTime day = from.Date() < p.start_date.Date() ? p.start_date.Date() : from.Date();
  // Every valid pattern falls within its interval (in months at most) plus a year or two; the
  // bound keeps an impossible pattern from looping for long.
  std::int64_t limit = day.DayNumber() + 31LL * (p.interval + 36);
  DateTime end = p.end_date.Date();
  for (; day <= end && day.DayNumber() <= limit; day = day.AddDays(1)) {
    if (OccursOn(p, day)) return day;
  }
  return std::nullopt;
}

Pattern DefaultPattern(int type, const DateTime& start, int duration_minutes) {
  Pattern p;
  p.type = type;
  p.interval = type == kRecursYearly || type == kRecursYearNth ? 12 : 1;
  p.day_of_week_mask = 1 << start.Weekday();
  p.day_of_month = start.day;
  p.month_of_year = start.month;
  p.instance = (start.day - 1) / 7 + 1;
  if (p.instance > 4) p.instance = 5;
  p.start_date = start.Date();
  p.start_seconds = start.hour * 3600 + start.minute * 60 + start.second;
  p.duration_minutes = duration_minutes;
  return p;
}

}  // namespace outlook::localstore
