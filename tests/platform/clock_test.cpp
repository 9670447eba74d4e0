#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// An instant from a UTC calendar value, computed with the standard library's own calendar so
// that it does not depend on the code under test.
TimePoint Utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  std::chrono::sys_days day = std::chrono::year{y} / std::chrono::month{mo} / std::chrono::day{d};
  return TimePoint(day) + hours(h) + std::chrono::minutes(mi) + seconds(s);
}

CivilTime Civil(int y, int mo, int d, int h, int mi, int s) {
  CivilTime c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return c;
}

std::string Show(const CivilTime& c) {
  return FormatTime("%Y-%m-%d %H:%M:%S", c) + " wd" + std::to_string(c.weekday);
}

// Sets TZ for the lifetime of the object and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

class ClockTest : public testing::Test {
 protected:
  // The tests run with TZ=Asia/Tokyo; this pins it when the binary is started by hand.
  ScopedTimeZone tokyo_{"Asia/Tokyo"};
};

TEST(FixedClockTest, StandsStillUntilMoved) {
  const TimePoint start = Utc(2026, 12, 31, 20);
  FixedClock clock(start, 1000);
  EXPECT_EQ(clock.Now(), start);
  EXPECT_EQ(clock.Now(), start);
  EXPECT_EQ(clock.TickCount(), 1000u);

  clock.Advance(milliseconds(1500));
  EXPECT_EQ(clock.Now(), start + milliseconds(1500));
  EXPECT_EQ(clock.TickCount(), 2500u);

  clock.Set(Utc(2027, 3, 1));
  clock.SetTick(7);
  EXPECT_EQ(clock.Now(), Utc(2027, 3, 1));
  EXPECT_EQ(clock.TickCount(), 7u);
}

TEST(FixedClockTest, TickCountWrapsAt32Bits) {
  FixedClock clock(Utc(2026, 1, 1), 0xFFFFFF00u);
  clock.Advance(milliseconds(0x200));
  EXPECT_EQ(clock.TickCount(), 0x100u);
  EXPECT_EQ(clock.Now(), Utc(2026, 1, 1) + milliseconds(0x200));

  // 50 days is more than 2^32 ms: the tick count wraps, the time does not.
  clock.SetTick(0);
  clock.Advance(hours(24 * 50));
  EXPECT_EQ(clock.TickCount(), static_cast<std::uint32_t>(50ull * 24 * 3600 * 1000 % (1ull << 32)));
  EXPECT_EQ(clock.Now(), Utc(2026, 2, 20) + milliseconds(0x200));
}

TEST_F(ClockTest, FixedClockGivesCalendarNow) {
  FixedClock clock(Utc(2026, 12, 31, 20, 0, 0));
  EXPECT_EQ(clock.UtcNow(), Civil(2026, 12, 31, 20, 0, 0));
  EXPECT_EQ(clock.LocalNow(), Civil(2027, 1, 1, 5, 0, 0));
}

// Known instants with their UTC and Tokyo (+9:00, no daylight saving) calendar values.
TEST_F(ClockTest, ConvertsBetweenInstantsAndCalendarValues) {
  struct Case {
    TimePoint instant;
    CivilTime utc;
    int utc_weekday;
    CivilTime local;
    int local_weekday;
  };
  const Case cases[] = {
      {Utc(2026, 12, 31, 20), Civil(2026, 12, 31, 20, 0, 0), 4, Civil(2027, 1, 1, 5, 0, 0), 5},
      {Utc(1970, 1, 1), Civil(1970, 1, 1, 0, 0, 0), 4, Civil(1970, 1, 1, 9, 0, 0), 4},
      {Utc(2024, 2, 28, 15, 30, 59), Civil(2024, 2, 28, 15, 30, 59), 3,
       Civil(2024, 2, 29, 0, 30, 59), 4},  // into a leap day
      {Utc(2027, 2, 28, 15), Civil(2027, 2, 28, 15, 0, 0), 0, Civil(2027, 3, 1, 0, 0, 0), 1},
      {Utc(2038, 1, 19, 3, 14, 8), Civil(2038, 1, 19, 3, 14, 8), 2, Civil(2038, 1, 19, 12, 14, 8),
       2},  // past 32-bit time_t
      {Utc(1969, 12, 31, 23, 59, 59), Civil(1969, 12, 31, 23, 59, 59), 3,
       Civil(1970, 1, 1, 8, 59, 59), 4},  // before the epoch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.utc));
    CivilTime utc = ToUtcTime(c.instant);
    EXPECT_EQ(utc, c.utc) << Show(utc);
    EXPECT_EQ(utc.weekday, c.utc_weekday);
    CivilTime local = ToLocalTime(c.instant);
    EXPECT_EQ(local, c.local) << Show(local);
    EXPECT_EQ(local.weekday, c.local_weekday);
    EXPECT_EQ(FromUtcTime(c.utc), c.instant);
    EXPECT_EQ(FromLocalTime(c.local), c.instant);
  }
}

TEST_F(ClockTest, SubSecondPartsRoundDown) {
  // Just before the epoch is still the last second of 1969, not the first of 1970.
  EXPECT_EQ(ToUtcTime(TimePoint(milliseconds(-1))), Civil(1969, 12, 31, 23, 59, 59));
  EXPECT_EQ(ToEpochSeconds(TimePoint(milliseconds(-1))), -1);
  EXPECT_EQ(ToLocalTime(Utc(2026, 5, 1) + milliseconds(999)), Civil(2026, 5, 1, 9, 0, 0));
  EXPECT_EQ(FromEpochSeconds(ToEpochSeconds(Utc(2026, 5, 1, 1, 2, 3) + milliseconds(999))),
            Utc(2026, 5, 1, 1, 2, 3));
}

TEST_F(ClockTest, OutOfRangeFieldsAreNormalised) {
  struct Case {
    CivilTime given;
    CivilTime means;
  };
  const Case cases[] = {
      {Civil(2026, 1, 32, 10, 0, 0), Civil(2026, 2, 1, 10, 0, 0)},
      {Civil(2026, 12, 32, 0, 0, 0), Civil(2027, 1, 1, 0, 0, 0)},
      {Civil(2024, 2, 30, 0, 0, 0), Civil(2024, 3, 1, 0, 0, 0)},
      {Civil(2026, 13, 1, 0, 0, 0), Civil(2027, 1, 1, 0, 0, 0)},
      {Civil(2026, 3, 0, 0, 0, 0), Civil(2026, 2, 28, 0, 0, 0)},
      {Civil(2026, 3, 1, 24, 0, 0), Civil(2026, 3, 2, 0, 0, 0)},
      {Civil(2026, 3, 1, 0, 0, -1), Civil(2026, 2, 28, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.given));
    EXPECT_EQ(FromLocalTime(c.given), FromLocalTime(c.means));
    EXPECT_EQ(ToLocalTime(FromLocalTime(c.given)), c.means);
    EXPECT_EQ(FromUtcTime(c.given), FromUtcTime(c.means));
  }
}

TEST_F(ClockTest, WeekdayOnInputIsIgnored) {
  CivilTime t = Civil(2027, 1, 1, 5, 0, 0);
  for (int weekday : {0, 3, 6}) {
    t.weekday = weekday;
    EXPECT_EQ(FromLocalTime(t), Utc(2026, 12, 31, 20));
    EXPECT_EQ(FormatTime("%a %j", t), "Fri 001");
  }
}

TEST_F(ClockTest, FormatsCalendarValues) {
  const CivilTime t = Civil(2027, 1, 1, 5, 6, 7);
  EXPECT_EQ(FormatTime("%y/%m/%d-%H:%M:%S ", t), "27/01/01-05:06:07 ");
  EXPECT_EQ(FormatTime("%Y-%m-%dT%H:%M:%SZ", ToUtcTime(FromLocalTime(t))), "2026-12-31T20:06:07Z");
  EXPECT_EQ(FormatTime("%Y%m%d", Civil(987, 12, 3, 0, 0, 0)), "9871203");
}

TEST_F(ClockTest, LocalTimeFollowsTheTimeZone) {
  const TimePoint summer = Utc(2026, 7, 1, 12);
  const TimePoint winter = Utc(2026, 1, 15, 12);
  {
    // A rule written out in full, so the test does not depend on installed zone files.
    ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(ToLocalTime(summer), Civil(2026, 7, 1, 8, 0, 0));
    EXPECT_EQ(ToLocalTime(winter), Civil(2026, 1, 15, 7, 0, 0));
    EXPECT_EQ(FromLocalTime(Civil(2026, 7, 1, 8, 0, 0)), summer);
    EXPECT_EQ(FromLocalTime(Civil(2026, 1, 15, 7, 0, 0)), winter);
    // UTC does not move with the zone.
    EXPECT_EQ(ToUtcTime(summer), Civil(2026, 7, 1, 12, 0, 0));
    EXPECT_EQ(FromUtcTime(Civil(2026, 7, 1, 12, 0, 0)), summer);
  }
  EXPECT_EQ(ToLocalTime(summer), Civil(2026, 7, 1, 21, 0, 0));
  EXPECT_EQ(FromLocalTime(Civil(2026, 7, 1, 21, 0, 0)), summer);
}

}  // namespace
}  // namespace platform
