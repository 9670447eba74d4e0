/*
 * Turns the local PIM store into three tables of display texts. LoadPimStore checks the path,
 * opens the store, calls ReadPimTables and turns a ComError into a message for the user.
 * ReadPimTables takes the default calendar, task and contact folders in turn. Each Read function
 * walks its folder with GetFirst/GetNext, skips items of other kinds and builds one row of texts
 * per item. The cell texts come from the small public helpers below, so they can be checked on
 * their own.
 */
#include "ui/pim_models.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "outlook/localstore/local_store.h"

namespace ui {
namespace {

constexpr const char* kYes = "○";

std::string Flag(bool value) { return value ? kYes : ""; }

std::string Interval(int interval, const char* every, const char* unit) {
  // An interval of 0 or 1 gives the "every" word; Interval(3, "毎日", "日ごと") gives "3日ごと".
  if (interval <= 1) return every;
  return std::to_string(interval) + unit;
}

struct Appointment {
  outlook::DateTime start;
  std::vector<std::string> texts;
};

outlook::DateTime Midnight(const core::CalendarDate& date) {
  return {date.year, date.month, date.day, 0, 0, 0};
}

// The six texts follow the order of EmptyAppointmentTable's titles; the subject sits at index 3,
// which the sort in ReadAppointments relies on.
std::vector<std::string> AppointmentTexts(outlook::AppointmentItem& item) {
  const outlook::DateTime start = item.Start();
  const outlook::DateTime end = item.End();
  const bool all_day = item.AllDayEvent();
  std::string recurring;
  if (item.IsRecurring()) {
    std::shared_ptr<outlook::RecurrencePattern> pattern =
        outlook::Required(item.GetRecurrencePattern());
    recurring =
        RecurrenceText(pattern->RecurrenceType(), pattern->Interval(), pattern->DayOfWeekMask());
  }
  return {PimDateText(start, all_day),
          PimDateText(all_day ? AllDayLastDay(start, end) : end, all_day),
          Flag(all_day),
          item.Subject(),
          item.Location(),
          std::move(recurring)};
}

// The items a sync run reads (first start from the window's first day to its last day's
// 00:00, as its search on [Start] finds them), and also the series that began earlier and
// still run into the window: the sync keeps those through their pairs, and a user who missed
// a weekly meeting here would take it for lost.
void ReadAppointments(outlook::Items& items, const core::DateSlice& window, PimTable& table) {
  const outlook::DateTime low = Midnight(window.start);
  // Both bounds are midnights, so an item that starts on the window's last day after 00:00 lies
  // above `high` and is left out.
  const outlook::DateTime high = Midnight(window.end);
  std::vector<Appointment> found;
  for (std::shared_ptr<outlook::Item> item = items.GetFirst(); item; item = items.GetNext()) {
    auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
    if (!appointment) continue;
    const outlook::DateTime start = appointment->Start();
    if (start > high) continue;
    // An item that starts before the window is kept only when it is a series whose pattern end is
    // not before the first midnight. Single items and series that have already ended are skipped.
    if (start < low &&
        (!appointment->IsRecurring() ||
         outlook::Required(appointment->GetRecurrencePattern())->PatternEndDate() < low)) {
      continue;
    }
    found.push_back({start, AppointmentTexts(*appointment)});
  }
  // By start, then by subject, so the table reads like a calendar whatever the store's order.
  std::stable_sort(found.begin(), found.end(), [](const Appointment& a, const Appointment& b) {
    if (a.start != b.start) return a.start < b.start;
    // Equal starts fall back to subject order, and stable_sort keeps the store's order when the
    // subjects are equal too.
    return a.texts[3] < b.texts[3];
  });
  table.rows.reserve(found.size());
  // The texts are moved into the table, so `found` is left with empty rows and is not read again.
  for (Appointment& a : found) table.rows.push_back(std::move(a.texts));
}

void ReadTasks(outlook::Items& items, PimTable& table) {
  for (std::shared_ptr<outlook::Item> item = items.GetFirst(); item; item = items.GetNext()) {
    auto task = std::dynamic_pointer_cast<outlook::TaskItem>(item);
    if (!task) continue;
    const outlook::DateTime due = task->DueDate();
    // A task without a due date (kNoDate) gets an empty cell; due dates are shown as whole days,
    // without a time.
    table.rows.push_back({task->Subject(), due == outlook::kNoDate ? "" : PimDateText(due, true),
                          Flag(task->Complete()), ImportanceText(task->Importance())});
  }
}

void ReadContacts(outlook::Items& items, PimTable& table) {
  for (std::shared_ptr<outlook::Item> item = items.GetFirst(); item; item = items.GetNext()) {
    auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(item);
    if (!contact) continue;
    // The address sync's telephone: the business number, else the home number.
    std::string phone = contact->BusinessTelephoneNumber();
    if (phone.empty()) phone = contact->HomeTelephoneNumber();
    table.rows.push_back({JoinName(contact->LastName(), contact->FirstName()),
                          JoinName(contact->YomiLastName(), contact->YomiFirstName()),
                          contact->JobTitle(), contact->Email1Address(), std::move(phone)});
  }
}

std::shared_ptr<outlook::Items> FolderItems(outlook::Namespace& mapi, int folder) {
  return outlook::Required(outlook::Required(mapi.GetDefaultFolder(folder))->Items());
}

}  // namespace

// Each title list must match the order of the rows that the matching Read function builds.
PimTable EmptyAppointmentTable() { return {{"開始", "終了", "終日", "件名", "場所", "定期"}, {}}; }
PimTable EmptyTaskTable() { return {{"件名", "期限", "完了", "重要度"}, {}}; }
PimTable EmptyContactTable() { return {{"氏名", "よみ", "役職", "電子メール", "電話"}, {}}; }

PimTables ReadPimTables(outlook::Application& app, const core::CalendarDate& today,
                        PimWindowMonths months) {
  // The window is computed before any reading, so the caller sees the window even when the tables
  // come back empty.
  PimTables tables{core::WindowSpan(today, months.before, months.after), EmptyAppointmentTable(),
                   EmptyTaskTable(), EmptyContactTable()};
  std::shared_ptr<outlook::Namespace> mapi = outlook::Required(app.GetNamespace("MAPI"));
  ReadAppointments(*FolderItems(*mapi, outlook::kFolderCalendar), tables.window,
                   tables.appointments);
  ReadTasks(*FolderItems(*mapi, outlook::kFolderTasks), tables.tasks);
  ReadContacts(*FolderItems(*mapi, outlook::kFolderContacts), tables.contacts);
  return tables;
}

PimLoad LoadPimStore(const std::string& path, const platform::Clock& clock,
                     PimWindowMonths months) {
  const core::CalendarDate today = core::ToCalendarDate(clock.LocalNow());
  PimLoad load;
  load.tables = {core::WindowSpan(today, months.before, months.after), EmptyAppointmentTable(),
                 EmptyTaskTable(), EmptyContactTable()};
  std::error_code error;
  // The error_code overload does not throw: a missing path, a folder or a failed check all end
  // here with the message.
  if (!std::filesystem::is_regular_file(path, error)) {
    load.message = "PIM ストアが見つかりません: " + path;
    return load;
  }
  // The store would set itself up in an empty file.
  if (std::filesystem::file_size(path, error) == 0 && !error) {
    load.message = "PIM ストアが空のファイルです: " + path;
    return load;
  }
  try {
    std::shared_ptr<outlook::Application> app = outlook::localstore::OpenLocalStore(path, clock);
    // The tables are assigned only after the whole read succeeds, so a ComError partway leaves the
    // empty tables with their window.
    load.tables = ReadPimTables(*app, today, months);
    load.ok = true;
  } catch (const outlook::ComError& e) {
    load.message = "PIM ストアを読み込めません: " + path + "\n" + e.description;
  }
  return load;
}

// The buffer holds either format with four-digit years; snprintf cuts the text short rather than
// overrunning the buffer.
std::string PimDateText(const outlook::DateTime& value, bool whole_day) {
  char text[32];
  if (whole_day) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", value.year, value.month, value.day);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", value.year, value.month, value.day,
                  value.hour, value.minute);
  }
  return text;
}

outlook::DateTime AllDayLastDay(const outlook::DateTime& start, const outlook::DateTime& end) {
  // An end exactly at midnight means the day before is the last one covered: an item from one
  // midnight to the next yields its start day. An end with a time of day keeps its own day.
  const outlook::DateTime last = end.Date() == end ? end.AddDays(-1) : end.Date();
  // The result is never before the start day, as for an item that starts and ends at the same
  // midnight.
  return last < start.Date() ? start.Date() : last;
}

std::string RecurrenceText(int type, int interval, int day_of_week_mask) {
  switch (type) {
    case outlook::kRecursDaily:
      return Interval(interval, "毎日", "日ごと");
    case outlook::kRecursWeekly: {
      static constexpr const char* kDays[] = {"日", "月", "火", "水", "木", "金", "土"};
      std::string days;
      for (int day = 0; day < 7; ++day) {
        // Bit 0 is Sunday, following kDays; with interval 1, a mask with bits 1 and 3 set gives
        // "毎週 月・水".
        if (!(day_of_week_mask & (1 << day))) continue;
        if (!days.empty()) days += "・";
        days += kDays[day];
      }
      std::string text = Interval(interval, "毎週", "週ごと");
      return days.empty() ? text : text + " " + days;
    }
    case outlook::kRecursMonthly:
    case outlook::kRecursMonthNth:
      return Interval(interval, "毎月", "か月ごと");
    case outlook::kRecursYearly:
    case outlook::kRecursYearNth:
      // Yearly intervals count months.
      if (interval > 12 && interval % 12 == 0) return std::to_string(interval / 12) + "年ごと";
      if (interval == 12 || interval <= 1) return "毎年";
      return std::to_string(interval) + "か月ごと";
    default:
      return "定期";
  }
}

std::string ImportanceText(int importance) {
  switch (importance) {
    // 0 is low and 2 is high; every other value, 1 included, shows as normal.
    case 0:
      return "低";
    case 2:
      return "高";
    default:
      return "標準";
  }
}

std::string JoinName(const std::string& last, const std::string& first) {
  // When both parts are empty the result is empty.
  if (last.empty()) return first;
  if (first.empty()) return last;
  return last + " " + first;
}

}  // namespace ui
