#include "core/sync_window.h"

#include <algorithm>
#include <cstdio>

namespace core {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The number of `digits` decimal digits at `text`; -1 when one of them is not a digit.
int Digits(std::string_view text, size_t at, size_t digits) {
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// `date` moved by `months`; `exists` tells whether its day exists in the target month (when
// it does not, the result is the last day of that month).
CalendarDate ShiftMonths(const CalendarDate& date, int months, bool* exists) {
  int index = date.year * 12 + (date.month - 1) + months;
  CalendarDate shifted{index / 12, index % 12 + 1, date.day};
  int last = DaysInMonth(shifted.year, shifted.month);
  *exists = date.day <= last;
  shifted.day = std::min(date.day, last);
  return shifted;
}

}  // namespace

CalendarDate AddDays(const CalendarDate& date, int days) {
  // Noon keeps a daylight-saving change from moving the date.
  platform::CivilTime noon = ToCivilTime(date);
  noon.hour = 12;
  noon.day += days;
  return ToCalendarDate(platform::ToLocalTime(platform::FromLocalTime(noon)));
}

CalendarDate ToCalendarDate(const platform::CivilTime& time) {
  return {time.year, time.month, time.day};
}

platform::CivilTime ToCivilTime(const CalendarDate& date) {
  platform::CivilTime time;
  time.year = date.year;
  time.month = date.month;
  time.day = date.day;
  return time;
}

std::vector<DateSlice> WindowSlices(const CalendarDate& today, int months_before,
                                    int months_after) {
  months_before = std::max(months_before, 0);
  months_after = std::max(months_after, 0);
  // Every slice boundary is counted from today, so a short month on the way cannot make the
  // window drift off the days it should end on.
  bool exists = false;
  CalendarDate start = ShiftMonths(today, -months_before, &exists);
  if (exists) start = AddDays(start, -1);

  std::vector<DateSlice> slices;
  int total = months_before + months_after;
  int covered = 0;
  do {
    covered += std::min(total - covered, kMaxSliceMonths);
    CalendarDate end = ShiftMonths(today, covered - months_before, &exists);
    slices.push_back({start, end});
    start = AddDays(end, -1);
  } while (covered < total && static_cast<int>(slices.size()) < kMaxSlices);
  return slices;
}

DateSlice WindowSpan(const CalendarDate& today, int months_before, int months_after) {
  std::vector<DateSlice> slices = WindowSlices(today, months_before, months_after);
  return {slices.front().start, slices.back().end};
}

std::optional<CalendarDate> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int year = Digits(text, 0, 4);
  int month = Digits(text, 5, 2);
  int day = Digits(text, 8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  return CalendarDate{year, month, day};
}

std::string FormatDate(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

CalendarDate NextDay(const CalendarDate& date) {
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  if (date.month < 12) return {date.year, date.month + 1, 1};
  return {date.year + 1, 1, 1};
}

bool NotBefore(const CalendarDate& date, const CalendarDate& today) {
  if (date.year != today.year) return date.year > today.year;
  if (date.month != today.month) return date.month > today.month;
  return date.day >= today.day;
}

}  // namespace core
