// The one source of time for the whole program. No other code reads the system clock, so
// tests can fix the time (and set TZ for the local calendar).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

// A calendar date and time of day, in local time or UTC depending on where it came from.
struct CivilTime {
  int year = 1970;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..60
  int weekday = 4;  // 0 = Sunday .. 6 = Saturday; ignored on input

  friend bool operator==(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
  }
};

class Clock {
 public:
  virtual ~Clock() = default;

  // The current instant (UTC).
  virtual TimePoint Now() const = 0;

  // Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
  virtual std::uint32_t TickCount() const = 0;

  CivilTime LocalNow() const;
  CivilTime UtcNow() const;
};

// The real clock.
class SystemClock : public Clock {
 public:
  TimePoint Now() const override;
  std::uint32_t TickCount() const override;
};

// A clock that stands still until told to move; for tests and replays.
class FixedClock : public Clock {
 public:
  explicit FixedClock(TimePoint now, std::uint32_t tick = 0) : now_(now), tick_(tick) {}

  TimePoint Now() const override { return now_; }
  std::uint32_t TickCount() const override { return tick_; }

  void Set(TimePoint now) { now_ = now; }
  void SetTick(std::uint32_t tick) { tick_ = tick; }
  // Moves both the time and the tick count forward.
  void Advance(std::chrono::milliseconds delta);

 private:
  TimePoint now_;
  std::uint32_t tick_;
};

// Seconds since the epoch, rounded down.
std::int64_t ToEpochSeconds(TimePoint t);
TimePoint FromEpochSeconds(std::int64_t seconds);

// Calendar conversions. Local time follows the process's time zone (TZ).
CivilTime ToLocalTime(TimePoint t);
CivilTime ToUtcTime(TimePoint t);
// Local calendar value to an instant; out-of-range fields are normalised (day 32 is the first
// of the next month), and a time skipped or repeated by a daylight-saving change resolves as
// the C library's mktime does.
TimePoint FromLocalTime(const CivilTime& local);
TimePoint FromUtcTime(const CivilTime& utc);

// strftime over a calendar value; `format` as for strftime.
std::string FormatTime(const char* format, const CivilTime& t);

}  // namespace platform
