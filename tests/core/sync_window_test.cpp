/*
 * Checks how a sync window around today is cut into date slices. Each case gives today, the months
 * before and after, and the expected slices as one text, so a mismatch shows every slice at once.
 * The span must run from the first slice's start to the last one's end. AddDays must cross a leap
 * day and a year end.
 */
#include "core/sync_window.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace core {
namespace {

std::string Text(const CalendarDate& d) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buffer;
}

std::string Text(const std::vector<DateSlice>& slices) {
  std::string text;
  for (const DateSlice& slice : slices) text += Text(slice.start) + ".." + Text(slice.end) + " ";
  return text;
}

// From the cases: 3 before and 3 after on 2026-12-12 give one slice, 2026-09-11..2027-03-12,
// starting a day before the date three months back. 12 before and 24 after give only four
// six-month slices, ending 2027-12-12.
TEST(SyncWindowTest, SlicesOverlapByOneDayAndStopAfterFour) {
  struct Case {
    CalendarDate today;
    int before, after;
    const char* slices;
  } cases[] = {
      {{2026, 12, 12}, 3, 3, "2026-09-11..2027-03-12 "},
      {{2026, 12, 12}, 6, 6, "2026-06-11..2026-12-12 2026-12-11..2027-06-12 "},
      {{2026, 12, 12}, 0, 2, "2026-12-11..2027-02-12 "},
      {{2026, 12, 12}, 0, 0, "2026-12-11..2026-12-12 "},
      {{2026, 12, 12}, -4, 0, "2026-12-11..2026-12-12 "},
      // The 31st does not exist in the target month: its last day, without the extra day;
      // the window still ends today.
      {{2026, 3, 31}, 1, 0, "2026-02-28..2026-03-31 "},
      {{2026, 3, 31}, 0, 2, "2026-03-30..2026-05-31 "},
      {{2026, 1, 31}, 0, 1, "2026-01-30..2026-02-28 "},
      // Over a year end.
      {{2028, 1, 1}, 1, 1, "2027-11-30..2028-02-01 "},
      {{2026, 12, 12},
       12,
       24,
       "2025-12-11..2026-06-12 2026-06-11..2026-12-12 2026-12-11..2027-06-12 "
       "2027-06-11..2027-12-12 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(WindowSlices(c.today, c.before, c.after)), c.slices)
        << Text(c.today) << " " << c.before << "/" << c.after;
  }
}

TEST(SyncWindowTest, SpanCoversExactlyTheSlices) {
  DateSlice span = WindowSpan({2026, 12, 12}, 12, 24);
  EXPECT_EQ(Text(span.start), "2025-12-11");
  EXPECT_EQ(Text(span.end), "2027-12-12");
  EXPECT_EQ(Text(AddDays({2024, 2, 28}, 1)), "2024-02-29");
  EXPECT_EQ(Text(AddDays({2025, 1, 1}, -1)), "2024-12-31");
}

}  // namespace
}  // namespace core
