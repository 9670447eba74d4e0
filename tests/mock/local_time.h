// A moment given by its date and hour in the local time zone (the tests run in Asia/Tokyo).
#pragma once

#include "platform/clock.h"

namespace testing_support {

inline platform::TimePoint LocalTime(int year, int month, int day, int hour = 0) {
  platform::CivilTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  return platform::FromLocalTime(t);
}

}  // namespace testing_support
