// Outlook's dates and times: local calendar values to the second, without a time zone.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace outlook {

struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  auto operator<=>(const DateTime&) const = default;

  // A real calendar date between the years 1601 and 9999 with a real time of day.
  bool IsValid() const;
  // The same day at 00:00:00.
  DateTime Date() const { return {year, month, day, 0, 0, 0}; }
  // 0 Sunday .. 6 Saturday.
  int Weekday() const;
  // Days since 1970-01-01 of the date part.
  std::int64_t DayNumber() const;
  // Seconds since 1970-01-01 00:00:00 of this calendar value (no time zone involved).
  std::int64_t Serial() const;

  DateTime AddDays(std::int64_t days) const;
  DateTime AddSeconds(std::int64_t seconds) const;
  // The same time on the same day of a month `months` later, the day held to the month's end.
  DateTime AddMonths(int months) const;

  static DateTime FromDayNumber(std::int64_t days);
  static DateTime FromSerial(std::int64_t seconds);

  // "YYYY-MM-DD HH:MM:SS".
  std::string ToString() const;
  // "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (also with "T" or "/"); nothing
  // for anything else or an impossible date.
  static std::optional<DateTime> Parse(std::string_view text);
};

int DaysInMonth(int year, int month);

// The date Outlook shows for "none": a task without due or completion date.
inline constexpr DateTime kNoDate{4501, 1, 1, 0, 0, 0};
// The pattern end of a series without end.
inline constexpr DateTime kNoEndDate{4500, 8, 31, 0, 0, 0};

}  // namespace outlook
