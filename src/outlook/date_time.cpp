/*
 * Converts calendar values to and from day and second counts since 1970-01-01, and builds
 * DateTime's arithmetic on top of them. DayNumber and Serial go out through DaysFromCivil;
 * FromDayNumber and FromSerial come back. AddDays, AddSeconds and AddMonths each pass through one
 * of these pairs. ToString and Parse handle the fixed "YYYY-MM-DD HH:MM:SS" text, and Parse
 * returns only values IsValid approves.
 */
#include "outlook/date_time.h"

#include <cstdio>

namespace outlook {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so February's leap day falls at its end, and 400-year eras of
  // 146097 days keep the division exact for negative years too. Example: 1970-01-01 gives y 1969,
  // era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Rounds toward negative infinity: FloorDiv(-1, 86400) is -1, where plain division gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An out-of-range month gives 0 days, so any day in it fails IsValid.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool DateTime::IsValid() const {
  return year >= 1601 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59;
}

std::int64_t DateTime::DayNumber() const {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// C++ % can give down to -6, so adding 11 (7 + 4) keeps the sum positive and moves day 0 to 4,
// Thursday. Day -1 gives (-1 + 11) % 7 = 3, Wednesday.
int DateTime::Weekday() const {
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((DayNumber() % 7) + 11) % 7);
}

// Counts only the calendar fields, so values before 1970 give negative serials.
std::int64_t DateTime::Serial() const {
  return DayNumber() * 86400 + hour * 3600 + minute * 60 + second;
}

// The inverse of DaysFromCivil, again with a March-based year. Day 0 gives doe 135080, yoe 369,
// doy 306 and mp 10, hence month 1, day 1 and year 369 + 1600 + 1 = 1970, at 00:00:00.
DateTime DateTime::FromDayNumber(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), 0, 0, 0};
}

DateTime DateTime::FromSerial(std::int64_t seconds) {
  // Floor division keeps `rest` in 0..86399 for negative counts: -1 gives day -1 and rest 86399,
  // that is 1969-12-31 23:59:59.
  std::int64_t days = FloorDiv(seconds, 86400);
  std::int64_t rest = seconds - days * 86400;
  DateTime t = FromDayNumber(days);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Only the date goes through the day number; the time of day is copied back unchanged.
DateTime DateTime::AddDays(std::int64_t days) const {
  DateTime t = FromDayNumber(DayNumber() + days);
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

DateTime DateTime::AddSeconds(std::int64_t seconds) const { return FromSerial(Serial() + seconds); }

DateTime DateTime::AddMonths(int months) const {
  // Months are counted from year 0, so carrying into the year takes one floor division. Example:
  // 2024-01-31 plus 1 gives index 2024*12 + 1, so year 2024, month 2, and the day is held to 29.
  // Minus 1 from a January gives December of the year before.
  std::int64_t index = static_cast<std::int64_t>(year) * 12 + (month - 1) + months;
  DateTime t = *this;
  t.year = static_cast<int>(FloorDiv(index, 12));
  t.month = static_cast<int>(index - static_cast<std::int64_t>(t.year) * 12) + 1;
  int last = DaysInMonth(t.year, t.month);
  if (t.day > last) t.day = last;
  return t;
}

std::string DateTime::ToString() const {
  auto fits = [](int value, int limit) { return value >= 0 && value <= limit; };
  // A field in these ranges fits its digit count, so the hand-written digits match the printf
  // format. Negative or oversized values take snprintf.
  if (fits(year, 9999) && fits(month, 99) && fits(day, 99) && fits(hour, 99) && fits(minute, 99) &&
      fits(second, 99)) {
    // The common case written digit by digit: the same text as the format below.
    std::string text(19, ' ');
    auto put = [&text](size_t at, int value, int digits) {
      for (int i = digits - 1; i >= 0; --i) {
        text[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
      }
    };
    // Position 10 keeps the space from the fill, between date and time.
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    put(11, hour, 2);
    text[13] = ':';
    put(14, minute, 2);
    text[16] = ':';
    put(17, second, 2);
    return text;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  // Time fields stay 0 for a date-only text. Each separator is checked on its own, so "2024/01-05"
  // is accepted too.
  DateTime t{0, 0, 0, 0, 0, 0};
  auto number = [&text](size_t at, size_t length, int& out) {
    if (at + length > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
  };
  auto separator = [&text](size_t at, std::string_view allowed) {
    return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
  };
  if (!number(0, 4, t.year) || !separator(4, "-/") || !number(5, 2, t.month) ||
      !separator(7, "-/") || !number(8, 2, t.day)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    if (!separator(10, " T") || !number(11, 2, t.hour) || !separator(13, ":") ||
        !number(14, 2, t.minute)) {
      return std::nullopt;
    }
    // Past 16 characters, only exactly 19 with ":SS" is taken; lengths 17, 18 and 20 or more are
    // refused.
    if (text.size() > 16 &&
        (!separator(16, ":") || !number(17, 2, t.second) || text.size() != 19)) {
      return std::nullopt;
    }
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
  }
  // Rejects well-formed but impossible values, such as 2023-02-29 or hour 24.
  if (!t.IsValid()) return std::nullopt;
  return t;
}

}  // namespace outlook
