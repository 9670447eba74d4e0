// An item as pimstore sees it: the changes a command line or an import file asks for, applied
// through the Outlook interfaces, and the item's properties as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outlook/outlook.h"
#include "platform/clock.h"

namespace cli {

using Json = nlohmann::ordered_json;

// What the user asked for cannot be done as asked: a bad value, a missing property, a property
// the item does not have. pimstore reports it as bad usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class ItemKind { kAppointment, kTask, kContact, kDistList, kNote };

// "appointment", "task", "contact", "distlist", "note".
std::string_view KindName(ItemKind kind);
std::optional<ItemKind> KindFromName(std::string_view name);
// The kind of an item from its Class; nothing for a class pimstore does not know.
std::optional<ItemKind> KindOf(outlook::Item& item);
// The folder an item of this kind lives in, and the item type that makes one there.
int FolderOf(ItemKind kind);
int ItemTypeOf(ItemKind kind);

// "daily", "weekly", "monthly", "monthnth", "yearly", "yearnth" and back; nothing when unknown.
std::optional<int> RecurrenceTypeFromName(std::string_view name);
std::string RecurrenceTypeName(int type);
// "mon,wed" and back (bit n = weekday n, 0 Sunday); nothing for an unknown day or an empty list.
std::optional<int> DayMaskFromNames(std::string_view names);
std::vector<std::string> DayMaskNames(int mask);

struct RecurrenceChange {
  std::optional<int> type, interval, day_of_week_mask, day_of_month, instance, month_of_year;
  // The command line counts a yearly series' interval in years; the pattern counts months.
  bool interval_in_years = false;
  std::optional<outlook::DateTime> pattern_start;  // 00:00 of the first day
  std::optional<outlook::DateTime> pattern_end;    // kNoEndDate for a series without end
};

// One occurrence of a series: removed, or moved and renamed.
struct OccurrenceChange {
  outlook::DateTime original;  // the start it has in the series
  bool deleted = false;
  std::optional<outlook::DateTime> start, end;
  std::optional<std::string> subject;
};

// The properties to set; whatever is empty stays as the item has it.
struct ItemChange {
  std::optional<std::string> subject, body, categories;
  std::optional<int> importance, sensitivity;
  // Appointments.
  std::optional<outlook::DateTime> start, end;
  std::optional<bool> all_day;
  std::optional<std::string> location, attendees, reminder_sound_file;
  std::optional<bool> reminder_set, reminder_play_sound;  // reminder_set also for tasks
  std::optional<int> reminder_minutes;
  bool clear_recurrence = false;
  std::optional<RecurrenceChange> recurrence;
  std::vector<OccurrenceChange> occurrences;  // applied by ApplyOccurrences after the Save
  // Tasks; kNoDate clears a date.
  std::optional<outlook::DateTime> due_date, date_completed;
  std::optional<bool> complete;
  // Contacts.
  std::optional<std::string> last_name, first_name, yomi_last_name, yomi_first_name, job_title,
      email, business_phone, home_phone;
};

// Sets the changed properties on `item` (of `kind`) without saving it. A new item needs its
// start (and, unless all day, its end); when only the start of an existing appointment or
// occurrence changes, its length stays. Marking a task complete without a completion date
// dates it today (from `clock`). Throws UsageError when the result would make no sense (an end
// before the start, pattern fields on an appointment that is no series) and ComError from the
// item.
void ApplyChange(outlook::Item& item, ItemKind kind, bool is_new, const ItemChange& change,
                 const platform::Clock& clock);

// Deletes or changes occurrences of the saved series `series`, each written at once.
void ApplyOccurrences(outlook::AppointmentItem& series,
                      const std::vector<OccurrenceChange>& occurrences);

// The item's properties; `with_trace` adds those only the support trace reads (the import
// ignores them).
Json ItemToJson(outlook::Item& item, bool with_trace);

// An item of an import file: its kind and everything to set on a new item. Read-only
// properties (EntryID, LastModificationTime, ...) are skipped; an unknown property, a value of
// the wrong type or a missing start throws UsageError.
std::pair<ItemKind, ItemChange> ItemFromJson(const Json& item);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace cli
