// Which days a recurrence pattern falls on, computed from its fields as Outlook does.
#pragma once

#include <optional>
#include <string>

#include "outlook/date_time.h"

namespace outlook::localstore {

struct Pattern {
  int type = 1;  // kRecurs...
  int interval = 1;
  int day_of_week_mask = 0;
  int day_of_month = 0;
  int month_of_year = 0;
  int instance = 0;
  DateTime start_date;             // 00:00 of the first day
  DateTime end_date = kNoEndDate;  // 00:00 of the last day
  int start_seconds = 0;           // time of day of each start
  int duration_minutes = 0;

  bool operator==(const Pattern&) const = default;
};

// Why the pattern cannot be saved, or nothing when it can.
std::optional<std::string> PatternProblem(const Pattern& pattern);

// True when a series of `pattern` has an occurrence on the day of `date` (time ignored).
bool OccursOn(const Pattern& pattern, const DateTime& date);

// The first day on or after `from` with an occurrence, up to the pattern end; nothing when
// there is none.
std::optional<DateTime> NextOccurrenceDay(const Pattern& pattern, const DateTime& from);

// The fields a pattern of `type` starts with for a series beginning on `start`.
Pattern DefaultPattern(int type, const DateTime& start, int duration_minutes);

}  // namespace outlook::localstore
