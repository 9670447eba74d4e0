/*
 * Converts between chrono instants, whole epoch seconds and calendar values by going through the C
 * library's struct tm, in local time or UTC. LocalNow and UtcNow call the virtual Now, so a
 * FixedClock fixes the calendar they report as well. SystemClock reads the real wall clock for Now
 * and the monotonic clock for TickCount.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

CivilTime FromTm(const struct tm& tm) {
  CivilTime c;
  // struct tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  return c;
}

struct tm ToTm(const CivilTime& c) {
  struct tm tm = {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // -1 lets mktime work out whether daylight saving applies; the weekday is never copied, since
  // the library derives it.
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace

CivilTime Clock::LocalNow() const { return ToLocalTime(Now()); }
CivilTime Clock::UtcNow() const { return ToUtcTime(Now()); }

TimePoint SystemClock::Now() const { return std::chrono::system_clock::now(); }

std::uint32_t SystemClock::TickCount() const {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock does not jump when the wall clock is set; the cast keeps the low 32 bits,
  // so the count wraps after about 49.7 days.
  std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
  return static_cast<std::uint32_t>(ms);
}

void FixedClock::Advance(std::chrono::milliseconds delta) {
  now_ += delta;
  tick_ += static_cast<std::uint32_t>(delta.count());
}

std::int64_t ToEpochSeconds(TimePoint t) {
  // floor rounds toward negative infinity: -1500 ms before the epoch gives -2, not -1.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

TimePoint FromEpochSeconds(std::int64_t seconds) {
  return TimePoint(std::chrono::seconds(seconds));
}

CivilTime ToLocalTime(TimePoint t) {
  time_t s = static_cast<time_t>(ToEpochSeconds(t));
  struct tm tm;
  localtime_r(&s, &tm);
  return FromTm(tm);
}

CivilTime ToUtcTime(TimePoint t) {
  time_t s = static_cast<time_t>(ToEpochSeconds(t));
  struct tm tm;
  gmtime_r(&s, &tm);
  return FromTm(tm);
}

TimePoint FromLocalTime(const CivilTime& local) {
  struct tm tm = ToTm(local);
  return FromEpochSeconds(mktime(&tm));
}

TimePoint FromUtcTime(const CivilTime& utc) {
  struct tm tm = ToTm(utc);
  // UTC has no daylight saving, so the flag is fixed at 0 rather than guessed.
  tm.tm_isdst = 0;
  return FromEpochSeconds(timegm(&tm));
}

std::string FormatTime(const char* format, const CivilTime& t) {
  struct tm tm = ToTm(t);
  // Let the C library fill in the weekday and day of year for %a, %j and the like.
  struct tm copy = tm;
  // Only the copy is normalised, so fields of `t` that are out of range are still printed as
  // given.
  timegm(&copy);
  tm.tm_wday = copy.tm_wday;
  tm.tm_yday = copy.tm_yday;
  char buf[256];
  // strftime returns 0 when the text does not fit in 256 bytes, which yields an empty string.
  size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace platform
