// The sync window: the days around today that a run compares, in months before and after
// today. The groupware is asked for it in slices of at most six months, at most four of them;
// the Outlook side reads the span the slices cover, so both sides always see the same days
// and an edge day can never look like a deletion.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace core {

inline constexpr int kMaxSliceMonths = 6;
inline constexpr int kMaxSlices = 4;

// A local calendar date (the time fields are 0).
struct CalendarDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

struct DateSlice {
  CalendarDate start;
  CalendarDate end;
};

// The slices of a window of `months_before` + `months_after` months around `today`. The first
// starts `months_before` months before today, one day earlier again when that day exists in
// the target month (else on the last day of that month); each of at most six months ends on
// the day as many months further on from that start day (today, shifted; the last day of the
// month where the day does not exist); the next starts one day before the previous end, so
// neighbours overlap by one day. The last slice ends `months_after` months after today. A
// window of 0 months is one slice from yesterday to today. Negative counts count as 0.
std::vector<DateSlice> WindowSlices(const CalendarDate& today, int months_before, int months_after);

// From the start of the first slice to the end of the last.
DateSlice WindowSpan(const CalendarDate& today, int months_before, int months_after);

// `date` moved by `days` (negative: back).
CalendarDate AddDays(const CalendarDate& date, int days);
CalendarDate ToCalendarDate(const platform::CivilTime& time);
// The date at 00:00:00 local time.
platform::CivilTime ToCivilTime(const CalendarDate& date);

// A date in the form "%Y-%m-%d" (four, two and two digits, a day that the month has);
// nothing for any other text.
std::optional<CalendarDate> ParseDate(std::string_view text);
std::string FormatDate(const CalendarDate& date);
// The next calendar day.
CalendarDate NextDay(const CalendarDate& date);
// True when `date` is today or later (compared by year, month, day).
bool NotBefore(const CalendarDate& date, const CalendarDate& today);

}  // namespace core
