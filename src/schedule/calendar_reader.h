// The Outlook calendar reader: fills the Outlook list of schedule records from the default
// calendar folder. Each appointment, each changed occurrence of a series and, for a weekly
// series on several weekdays, each weekday becomes a record in the groupware's terms (dates
// and times as text, the groupware repeat rules, exception dates, the title without its
// category prefix). A second pass fetches by EntryID the items paired at the last sync that
// the window did not hold, so that a series whose start lies before the window (or was moved
// out of it) is never taken for a deleted one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry_log.h"
#include "core/host.h"
#include "core/log.h"
#include "core/run_settings.h"
#include "core/state_files.h"
#include "outlook/outlook.h"
#include "schedule/schedule_record.h"

namespace core {
class SyncEngine;
}

namespace schedule {

// Results of the calendar read.
inline constexpr int kCalendarRead = 0;
inline constexpr int kCalendarFolderUnreachable = -2;  // namespace or calendar folder
inline constexpr int kCalendarItemsUnreachable = -3;   // the folder's items
inline constexpr int kCalendarWalkFailed = -4;         // counting or walking the items
inline constexpr int kCalendarAborted = -5;
inline constexpr int kCalendarItemFailed = -6;
// Results of reading one item.
inline constexpr int kItemHandled = 1;
inline constexpr int kItemFailed = -4;
// Second pass: nothing to do (no saved pairs).
inline constexpr int kNoSavedPairs = -4;

// The start of the error text of every Outlook failure of the read.
inline constexpr std::string_view kReadErrorText =
    "Outlook スケジュールの読み込み でエラーが発生しました。\n\n";

// What the reader asks of the run.
class CalendarReadRun {
 public:
  virtual ~CalendarReadRun() = default;
  // Idle processing, then the abort test: true when the user asked to stop.
  virtual bool Aborted() = 0;
  // The text the user reads when the run fails.
  virtual void SetError(std::string text) = 0;
  // A series the groupware cannot hold ("この指定は変換できません。").
  virtual void Warn(std::string text) = 0;
};

// The engine as the reader's run.
std::unique_ptr<CalendarReadRun> EngineReadRun(core::SyncEngine& engine);

struct CalendarReadOptions {
  ReadOptions read;
  int monthsBefore = 3;  // "Date.start"
  int monthsAfter = 3;   // "Date.stop"
  // "cat+sub.Enable" and "cat+sub.format": a subject that begins with the categories in this
  // format gives the title without them.
  bool categoryPrefix = false;
  std::string categoryFormat = "項目:件名";
  // Seconds added to Outlook's timestamps: the server's clock minus this computer's.
  std::int64_t timeOffset = 0;
  // Each item's properties go to the trace (the support trace is on).
  bool dumpItems = false;
};

CalendarReadOptions MakeCalendarReadOptions(const core::RunSettings& settings,
                                            const core::CalendarDate& today,
                                            std::int64_t time_offset, bool dump_items);

class CalendarReader {
 public:
  // All references must outlive the reader. Entry lines go to the host's console, the item
  // dump to `log`'s trace.
  CalendarReader(outlook::Application& outlook, core::Host& host, core::Log& log,
                 CalendarReadRun& run, CalendarReadOptions options);

  // Empties `out` and the EntryIDs read, then reads the items whose first start lies in the
  // window. kCalendarRead, or one of the negative results above; on an Outlook failure the
  // run's error text is set and a line goes to the log. A read that failed part way leaves
  // in `out` what it read, but never returns kCalendarRead.
  int ReadCalendar(std::vector<COfficeSchedule>& out);

  // For each saved pair (groupware id to Outlook id) whose groupware record is in
  // `groupware` and whose Outlook item was not read: fetches the item by its EntryID (the
  // Outlook id up to its first "." or else ":") and reads it into `out`. An item that no
  // longer exists is left for the reconciliation to find gone. kCalendarRead,
  // kNoSavedPairs, kCalendarItemsUnreachable (no namespace), kCalendarAborted or
  // kCalendarItemFailed.
  int SecondPass(const core::IdMap& pairs, const std::vector<COfficeSchedule>& groupware,
                 std::vector<COfficeSchedule>& out);

  // Reads one appointment into zero or more records appended to `out`. `occurrence_date`
  // ("%Y-%m-%d") is empty for a top-level item and the original date of a changed
  // occurrence. kItemHandled (also when only a warning came of it), or kItemFailed.
  int ReadItem(outlook::AppointmentItem& item, std::string_view occurrence_date,
               std::vector<COfficeSchedule>& out);

  // Writes the entry lines held back; the read functions do it when they end.
  void FlushLog() { entries_.Flush(); }

  // Looked up by EntryIDs as texts of any kind.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  using EntryIds = std::unordered_set<std::string, TextHash, std::equal_to<>>;
  const EntryIds& entry_ids_read() const { return entry_ids_; }

 private:
  void Step(std::string_view label) { step_ = label; }
  void ReportError(std::string_view set_date, std::string_view subject,
                   const outlook::ComError& error);
  int ReadFields(outlook::AppointmentItem& item, std::string_view occurrence_date,
                 std::vector<COfficeSchedule>& out, COfficeSchedule& record, std::string& subject);
  void Dump(outlook::AppointmentItem& item, const COfficeSchedule& record,
            const std::string& subject);
  std::string Timestamp(const outlook::DateTime& modified);
  void Append(COfficeSchedule record, std::vector<COfficeSchedule>& out);
  enum class TextSlot { kLocation, kAttendees, kSubject, kBody, kCategories, kCount };
  std::string FromOutlook(TextSlot slot, std::string_view text);
  // The text through CP932 and back.
  std::string RoundTrip(std::string_view text);

  outlook::Application& outlook_;
  core::Host& host_;
  core::Log& log_;
  CalendarReadRun& run_;
  CalendarReadOptions options_;
  core::EntryCounterLog entries_;
  EntryIds entry_ids_;
  std::string step_;
  // The last text of each property and what it became.
  struct RecentText {
    bool valid = false;
    std::string from, to;
  };
  std::array<RecentText, static_cast<size_t>(TextSlot::kCount)> recent_texts_;
  // Each character met (its UTF-8 bytes) and what it becomes through CP932 and back; whether
  // ASCII comes back as it is (-1 not known yet).
  std::unordered_map<std::uint32_t, std::string> round_trips_;
  int ascii_kept_ = -1;
  // The last modification time read in this pass and its timestamp.
  std::optional<outlook::DateTime> last_modified_;
  std::string last_timestamp_;
};

}  // namespace schedule
