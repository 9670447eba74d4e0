// The repeat rules of both sides in one place: how an Outlook recurrence pattern becomes a
// groupware rule (repeatType, repeatDay and the dates the rule must leave out), the walk over
// a weekday mask, and on which days a groupware rule falls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outlook/date_time.h"

namespace schedule {

// The groupware's repeatType values.
namespace repeat {
inline constexpr std::string_view kDay = "day";          // every day
inline constexpr std::string_view kWeekday = "weekday";  // Monday to Friday
inline constexpr std::string_view kWeek = "week";        // repeatDay: weekday, 0 Sunday
inline constexpr std::string_view kTwoWeek = "twoweek";  // every other week
inline constexpr std::string_view kFirstWeek = "1stweek";
inline constexpr std::string_view kSecondWeek = "2ndweek";
inline constexpr std::string_view kThirdWeek = "3rdweek";
inline constexpr std::string_view kFourthWeek = "4thweek";
inline constexpr std::string_view kLastWeek = "lastweek";
inline constexpr std::string_view kMonth = "month";  // repeatDay: day of month, "0" the last
}  // namespace repeat

// Outlook weekday masks with a meaning of their own.
inline constexpr int kMaskMondayToFriday = 62;
inline constexpr int kMaskWeekend = 65;
inline constexpr int kMaskAnyDay = 127;

// A pattern end from this year on counts as "no end": the groupware gets no limitDate.
inline constexpr int kNoEndYear = 2100;

// What the mapping needs of an Outlook series.
struct OutlookRecurrence {
  int type = 0;  // outlook::kRecurs...
  int interval = 1;
  int dayOfWeekMask = 0;
  int dayOfMonth = 0;
  int instance = 0;
  outlook::DateTime patternStart;  // the first day
  outlook::DateTime patternEnd;    // the last day; outlook::kNoEndDate without end
  outlook::DateTime start;         // the first occurrence's start
};

// The groupware rule of a series, or why there is none.
struct GroupwareRule {
  bool supported = false;
  // When not supported: the line the warning ends with ("→ サイボウズ Office では、...").
  std::string unsupported;
  std::string repeatType;
  std::string repeatDay;
  // A weekly rule on several weekdays: one groupware entry per weekday (SplitWeekdays).
  bool splitWeekdays = false;
  // A yearly series sent as a monthly rule.
  bool yearly = false;
  // Days the groupware rule falls on but the series does not, oldest first; they are sent as
  // exception dates.
  std::vector<outlook::DateTime> leftOutDates;
  // The rule's own last day, when the conversion sets one (yearly series); else the series'
  // end decides.
  bool hasLimit = false;
  outlook::DateTime limit;
};

// The groupware rule of an Outlook series. `exceptions_on`: exception dates are sent (the
// "Exceptions" option); rules that need left-out dates to be right are unsupported without.
GroupwareRule MapRecurrence(const OutlookRecurrence& recurrence, bool exceptions_on);

// True when `pattern_end` is a real last day rather than "no end".
inline bool HasEnd(const outlook::DateTime& pattern_end) { return pattern_end.year < kNoEndYear; }

// The weekday-mask walk: from `date` forward one day at a time to the first day whose weekday
// is in `mask`; that weekday is taken out of `mask`, `date` is left on the day found, and the
// weekday (0 Sunday .. 6 Saturday) is returned. -1, with both unchanged, when `mask` holds no
// weekday.
int TakeNextWeekday(int& mask, outlook::DateTime& date);

// One groupware entry of a weekly series split per weekday.
struct WeekdayEntry {
  int weekday = 0;
  outlook::DateTime firstDay;  // the series' first occurrence on that weekday
};

// The weekdays of `mask` in the order the walk meets them from `start` (the series' first
// day), each with its first occurrence: within the first week, or `interval` weeks (Sunday to
// Saturday) later for the days of the mask before the start's weekday.
std::vector<WeekdayEntry> SplitWeekdays(int mask, const outlook::DateTime& start, int interval);

// True when the groupware rule (`repeat_type` with `repeat_day`) of an entry starting on
// `set_date` falls on `date`. False before `set_date`, for an unknown rule and for a
// `repeat_day` that is not a number the rule can use. The last date (limitDate) and the
// exception dates are the caller's to check.
bool OccursOn(std::string_view repeat_type, std::string_view repeat_day,
              const outlook::DateTime& set_date, const outlook::DateTime& date);

// The way back: the Outlook pattern of a groupware rule.
struct OutlookPattern {
  bool supported = false;  // false for an unknown rule or a repeatDay it cannot use
  int recurrenceType = 0;  // outlook::kRecurs...
  int interval = 1;
  int dayOfWeekMask = 0;  // 0: not part of this pattern
  int dayOfMonth = 0;     // 0: not part of this pattern
  int instance = 0;       // 0: not part of this pattern
};

// The Outlook weekday bit of a rule that names a weekday ("week", "twoweek", "1stweek" ..
// "lastweek"; repeatDay "0" Sunday .. "6" Saturday); 0 for any other rule or day.
int WeekdayBit(std::string_view repeat_type, std::string_view repeat_day);

// The Outlook pattern of the rule `repeat_type` with `repeat_day`. `weekday_mask` holds the
// weekday bits of every groupware record written to the same Outlook series (the weekdays of a
// split weekly series go back as one series); the rule's own bit is always added. Only "month"
// with "0" is the last day of the month; for the week rules "0" is Sunday.
OutlookPattern PatternOfRule(std::string_view repeat_type, std::string_view repeat_day,
                             int weekday_mask);

}  // namespace schedule
