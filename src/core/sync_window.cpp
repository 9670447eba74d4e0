#include "core/sync_window.h"

#include <algorithm>

namespace core {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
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

}  // namespace core
