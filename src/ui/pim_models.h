// What the PIM viewer shows, apart from the window: the calendar items of the sync window, the
// tasks and the contacts of the local store as tables of texts, read once through the Outlook
// interfaces. Holds no Qt, so the reading and the texts can be checked without a window.
#pragma once

#include <string>
#include <vector>

#include "core/sync_window.h"
#include "outlook/outlook.h"
#include "platform/clock.h"

namespace ui {

// A read-only table: the column titles and one row of texts per item.
struct PimTable {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
};

// The months before and after today that the calendar table covers ("Date.start",
// "Date.stop"); the viewer shows the days a sync run compares.
struct PimWindowMonths {
  int before = 3;
  int after = 3;
};

struct PimTables {
  core::DateSlice window;  // the days of the calendar table
  PimTable appointments;   // 開始, 終了, 終日, 件名, 場所, 定期; ordered by start
  PimTable tasks;          // 件名, 期限, 完了, 重要度; in the folder's order
  PimTable contacts;       // 氏名, よみ, 役職, 電子メール, 電話; in the folder's order
};

// The column titles of each table.
PimTable EmptyAppointmentTable();
PimTable EmptyTaskTable();
PimTable EmptyContactTable();

// Reads the calendar items of the sync window around `today`: those whose first start lies
// from its first day to its last day's 00:00 (the items a sync run searches for), and the
// series that began earlier and run into it; a series is one row. Then every task and every
// contact. Other kinds of item in those folders (notes, distribution lists) are left out.
// Throws ComError when the store fails.
PimTables ReadPimTables(outlook::Application& app, const core::CalendarDate& today,
                        PimWindowMonths months);

// The result of opening the store and reading it.
struct PimLoad {
  bool ok = false;
  PimTables tables;     // with empty rows unless ok
  std::string message;  // why the store could not be read, for the user; empty when ok
};

// Opens the store at `path` (never creating one, nor setting one up in an empty file: a viewer
// that made an empty store would hide a wrong path), reads it and lets it go again, so the viewer
// holds nothing open while it stands on the screen. No exception leaves.
PimLoad LoadPimStore(const std::string& path, const platform::Clock& clock, PimWindowMonths months);

// The cell texts.
// "YYYY-MM-DD HH:MM", or "YYYY-MM-DD" for a whole day.
std::string PimDateText(const outlook::DateTime& value, bool whole_day);
// The last day an all-day item covers: its end is the following midnight.
outlook::DateTime AllDayLastDay(const outlook::DateTime& start, const outlook::DateTime& end);
// "毎日", "2週ごと", "毎週 月・水", "毎月", "毎年", ... for a pattern's type, interval and
// weekdays.
std::string RecurrenceText(int type, int interval, int day_of_week_mask);
// "低", "標準", "高".
std::string ImportanceText(int importance);
// The two parts with a blank between, or the one that is not empty.
std::string JoinName(const std::string& last, const std::string& first);

}  // namespace ui
