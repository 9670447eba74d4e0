/*
 * Reads appointments from the Outlook default calendar into groupware-style schedule records, with
 * dates and times as text, repeat rules, exception dates and titles stripped of their category
 * prefix. ReadCalendar walks the items whose start lies in the configured window. SecondPass then
 * fetches, by EntryID, paired items the walk did not reach. Both passes hand each appointment to
 * ReadItem and ReadFields, which may emit several records and recurse into changed occurrences.
 * Text from Outlook passes through a cached CP932 round trip. Step labels record the current
 * Outlook call so that ReportError can name it.
 */
#include "schedule/calendar_reader.h"

#include <cstdio>

#include "core/sync_engine.h"
#include "core/sync_window.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/text.h"
#include "schedule/large_pages.h"
#include "schedule/repeat_rules.h"

namespace schedule {
namespace {

using outlook::Required;
using platform::ReplaceAll;

using outlook::DateTime;

// An end time equal to this marks a day boundary; CleanUpTimes rewrites or clears it.
constexpr std::string_view kMidnight = "00:00:00";

// True when every field fits the digit counts that DateText and TimeText write. A year of 10000 or
// a negative field falls back to DateTime::ToString.
bool Plain(const DateTime& t) {
  return t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 99 && t.day >= 0 &&
         t.day <= 99 && t.hour >= 0 && t.hour <= 99 && t.minute >= 0 && t.minute <= 99 &&
         t.second >= 0 && t.second <= 99;
}

// Writes `value` as exactly `digits` decimals, right to left, padding with zeros. For example, 7
// with 2 digits gives "07". It assumes a non-negative value; higher digits that do not fit are
// dropped.
void PutDigits(char* at, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DD" and "HH:MM:SS": the two halves of DateTime::ToString.
std::string DateText(const DateTime& t) {
  if (!Plain(t)) return t.ToString().substr(0, 10);
  // The dashes at offsets 4 and 7 are the separators; digits overwrite the other positions. A year
  // of 987 comes out as "0987".
  std::string text(10, '-');
  PutDigits(text.data(), t.year, 4);
  PutDigits(text.data() + 5, t.month, 2);
  PutDigits(text.data() + 8, t.day, 2);
  return text;
}
std::string TimeText(const DateTime& t) {
  if (!Plain(t)) return t.ToString().substr(11);
  // The colons at offsets 2 and 5 stay, so hour 9, minute 5, second 0 gives "09:05:00".
  std::string text(8, ':');
  PutDigits(text.data(), t.hour, 2);
  PutDigits(text.data() + 3, t.minute, 2);
  PutDigits(text.data() + 6, t.second, 2);
  return text;
}

// The length of the well-formed UTF-8 character (shortest form, no surrogate, at most
// U+10FFFF) of two or more bytes at the start of `s`, or 0.
size_t WellFormedLength(std::string_view s) {
  // Callers pass a non-empty view. A lead byte that is ASCII, a continuation byte, C0, C1 or F5
  // and above leaves n at 0.
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // The narrowed ranges for the second byte reject overlong forms (after E0 and F0), surrogates
    // (after ED) and code points past U+10FFFF (after F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // A character cut short by the end of the text counts as malformed.
  if (n == 0 || n > s.size()) return 0;
  const auto second = static_cast<unsigned char>(s[1]);
  if (second < low || second > high) return 0;
  // Third and fourth bytes only need the 10xxxxxx pattern. For example, E3 81 82 gives 3.
  for (size_t i = 2; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

std::string Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  // A text made only of blanks gives an empty string.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// `date` ("%Y-%m-%d") moved by `days`; unchanged when it is no date.
std::string ShiftDate(const std::string& date, int days) {
  std::optional<DateTime> parsed = DateTime::Parse(date);
  // Relies on DateTime::Parse reading the "%Y-%m-%d" text back. If parsing fails, the text passes
  // through unchanged.
  return parsed ? DateText(parsed->AddDays(days)) : date;
}

// The title: the subject without the categories written in front of it in the user's format.
std::string TitleOf(const std::string& subject, const std::string& event,
                    const CalendarReadOptions& options) {
  if (!options.categoryPrefix || options.categoryFormat.empty() || event.empty()) return subject;
  // The format's subject marker is removed and its category marker replaced by the categories.
  // With format "項目:件名" and categories "Meeting", the prefix is "Meeting:", so a subject of
  // "Meeting:Plan" gives "Plan".
  std::string prefix = ReplaceAll(ReplaceAll(options.categoryFormat, "件名", ""), "項目", event);
  if (!subject.starts_with(prefix)) return subject;
  return subject.substr(prefix.size());
}

// Builds one struct member named "exceptions" whose array holds each date's DateText as a string
// value. It is called only with at least one date.
std::string ExceptionsMember(const std::vector<DateTime>& dates) {
  constexpr std::string_view kHead = "<member><name>exceptions</name><value><array><data>\r\n";
  constexpr std::string_view kOpen = "<value><string>";
  constexpr std::string_view kClose = "</string></value>\r\n";
  constexpr std::string_view kTail = "</data></array></value></member>\r\n";
  std::string member;
  // Ten characters per date is the length of a plain DateText.
  member.reserve(kHead.size() + dates.size() * (kOpen.size() + 10 + kClose.size()) + kTail.size());
  member.append(kHead);
  for (const DateTime& date : dates) {
    member.append(kOpen).append(DateText(date)).append(kClose);
  }
  member.append(kTail);
  return member;
}

// Times as the groupware keeps them: an end at midnight is "24:00:00" of the day before, an
// entry of no length at midnight has no times, and a series of no length no end time.
void CleanUpTimes(COfficeSchedule& r) {
  // All-day records already had their end date set in ReadFields and keep their times as read.
  if (r.type == "banner") return;
  const bool one_day = r.setDate == r.endDate || r.endDate.empty();
  // First case, an end at midnight on another day. For example, setDate D, endDate D+1 and endTime
  // 00:00:00 become endDate D and endTime 24:00:00. An empty endDate takes the record's date. This
  // case is tested first, so an entry spanning midnight is never cleared by the one-day cases
  // below.
  if (!r.date.empty() && r.endDate != r.date && r.endTime == kMidnight) {
    r.endDate = r.endDate.empty() ? r.date : ShiftDate(r.endDate, -1);
    r.endTime = "24:00:00";
  } else if (r.setTime == kMidnight && r.endTime == kMidnight && one_day) {
    r.setTime.clear();
    r.endTime.clear();
  } else if (r.setTime == r.endTime && one_day && r.type != "normal") {
    r.endTime.clear();
  }
}

bool DateNotBefore(const std::string& date, const core::CalendarDate& today) {
  // An unparsable date counts as before today, so it never keeps a record.
  std::optional<core::CalendarDate> parsed = ParseDate(date);
  return parsed && NotBefore(*parsed, today);
}

// Whether the other side may get this record: not while it ended before today under the
// past-data limit, nor with an excluded menu word. A series with an end counts by its last
// day, an endless one always.
bool FilteredOut(const COfficeSchedule& r, const ReadOptions& options) {
  // The excluded-event test applies even with the past-data limit off.
  if (IsExcludedEvent(options, r.event)) return true;
  if (!options.limit_on) return false;
  const bool series = r.type == "regular";
  if (series && r.limitDate.empty()) return false;
  // A bounded series is judged by its limit date, anything else by its start. The record is
  // dropped only when neither that date nor the end date is not before today.
  const std::string& first = series ? r.limitDate : r.setDate;
  return !DateNotBefore(first, options.today) && !DateNotBefore(r.endDate, options.today);
}

// The saved Outlook id of a pair names the item: the EntryID before a weekday suffix (".n")
// or an occurrence date (":date").
std::string_view EntryIdOf(std::string_view outlook_id) {
  // The '.' cut is tried first, so "ABC.3" and "ABC:x" both give "ABC". An id with neither
  // separator is returned whole.
  size_t cut = outlook_id.find('.');
  if (cut == std::string_view::npos) cut = outlook_id.find(':');
  return outlook_id.substr(0, cut);
}

class EngineRun final : public CalendarReadRun {
 public:
  explicit EngineRun(core::SyncEngine& engine) : engine_(engine) {}
  // Pumps pending messages before the test so that the user's stop request can arrive during a
  // long read.
  bool Aborted() override {
    engine_.ProcessMessages(0);
    return engine_.AbortRequested();
  }
  void SetError(std::string text) override { engine_.set_last_error(std::move(text)); }
  void Warn(std::string text) override {
    // Every warning is filed under the unconvertible-title heading.
    engine_.AddRunWarning(std::string(core::kUnconvertibleTitle), std::move(text));
  }

 private:
  core::SyncEngine& engine_;
};

}  // namespace

std::unique_ptr<CalendarReadRun> EngineReadRun(core::SyncEngine& engine) {
  return std::make_unique<EngineRun>(engine);
}

// Copies the run settings and the clock details the reader needs; the read filter options come
// from MakeReadOptions.
CalendarReadOptions MakeCalendarReadOptions(const core::RunSettings& settings,
                                            const core::CalendarDate& today,
                                            std::int64_t time_offset, bool dump_items) {
  CalendarReadOptions options;
  options.read = MakeReadOptions(settings, today);
  options.monthsBefore = settings.date_start;
  options.monthsAfter = settings.date_stop;
  options.categoryPrefix = settings.catsub_enable;
  options.categoryFormat = settings.catsub_format;
  options.timeOffset = time_offset;
  options.dumpItems = dump_items;
  return options;
}

CalendarReader::CalendarReader(outlook::Application& outlook, core::Host& host, core::Log& log,
                               CalendarReadRun& run, CalendarReadOptions options)
    : outlook_(outlook),
      host_(host),
      log_(log),
      run_(run),
      options_(std::move(options)),
      entries_(host) {}

// Writes date, subject, error text, the last Step label and the COM code to the status line. Only
// the error text becomes the run's error. The date and subject are empty when the failure is not
// tied to one item.
void CalendarReader::ReportError(std::string_view set_date, std::string_view subject,
                                 const outlook::ComError& error) {
  std::string text = std::string(kReadErrorText) + error.description;
  host_.StatusLine(std::string(set_date) + ":" + std::string(subject) + ":＞エラー内容:" + text +
                   "(" + step_ + "<" + std::to_string(error.code) + ">)\r\n");
  run_.SetError(std::move(text));
}

std::string CalendarReader::FromOutlook(TextSlot slot, std::string_view text) {
  // Outlook's texts enter in the repertoire the groupware's CP932 documents can hold, so that
  // both sides compare alike. Neighbouring items often share a text (a category, a room, the
  // attendees): the last conversion of each property is kept and reused.
  RecentText& recent = recent_texts_[static_cast<size_t>(slot)];
  // Reuses the last result when this slot's text is the same as the previous one. Otherwise it
  // converts and replaces the cached pair.
  if (!recent.valid || recent.from != text) {
    recent.from.assign(text);
    recent.to = RoundTrip(text);
    recent.valid = true;
  }
  return recent.to;
}

std::string CalendarReader::RoundTrip(std::string_view text) {
  auto convert = [](std::string_view part) {
    return platform::Cp932ToUtf8(platform::Utf8ToCp932(part));
  };
  // Both conversions go character by character, so well-formed text comes back as the
  // characters' own round trips one after the other: each character is converted once per
  // reader and then looked up. Anything else takes the whole conversion.
  if (ascii_kept_ < 0) {
    // Sends all 128 ASCII codes through one conversion, once per reader. If any code changes,
    // every text that contains ASCII takes the whole-text conversion.
    std::string ascii(128, '\0');
    for (int c = 0; c < 128; ++c) ascii[static_cast<size_t>(c)] = static_cast<char>(c);
    ascii_kept_ = convert(ascii) == ascii ? 1 : 0;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (!ascii_kept_) return convert(text);
      const size_t from = at;
      while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
      out.append(text.substr(from, at - from));
      continue;
    }
    const size_t length = WellFormedLength(text.substr(at));
    // Any malformed byte discards what was built so far and converts the whole text at once.
    if (length == 0) return convert(text);
    std::uint32_t key = 0;
    // Packs the character's bytes into the key. The lead byte fixes the length, so keys of
    // different lengths cannot collide; a 2-byte key stays below 0x10000 and a 3-byte key starts
    // at 0xE00000.
    for (size_t i = 0; i < length; ++i) key = key << 8 | static_cast<unsigned char>(text[at + i]);
    auto found = round_trips_.find(key);
    if (found == round_trips_.end()) {
      found = round_trips_.emplace(key, convert(text.substr(at, length))).first;
    }
    out.append(found->second);
    at += length;
  }
  return out;
}

// Caches only the most recent time. ReadCalendar and SecondPass reset it so that a changed offset
// or clock is not carried over.
std::string CalendarReader::Timestamp(const DateTime& modified) {
  // Items saved together share their time; the last one converted is kept for one read.
  if (last_modified_ && *last_modified_ == modified) return last_timestamp_;
  platform::CivilTime local{modified.year, modified.month,  modified.day,
                            modified.hour, modified.minute, modified.second};
  // Treats the Outlook time as local time and converts it to epoch seconds before adding the
  // offset. For example, 1000 seconds with an offset of -30 gives "970".
  std::int64_t seconds = platform::ToEpochSeconds(platform::FromLocalTime(local));
  last_timestamp_ = std::to_string(seconds + options_.timeOffset);
  last_modified_ = modified;
  return last_timestamp_;
}

int CalendarReader::ReadCalendar(std::vector<COfficeSchedule>& out) {
  // Clearing the EntryIDs matters because SecondPass skips every id left in the set.
  out.clear();
  entry_ids_.clear();
  entries_.Restart();
  last_modified_.reset();
  const core::DateSlice window =
      core::WindowSpan(options_.read.today, options_.monthsBefore, options_.monthsAfter);
  char filter[96];
  // The filter writes window dates as month/day/year; both ends are inclusive.
  std::snprintf(filter, sizeof filter, "[Start] >= '%02d/%02d/%d' and [Start] <= '%02d/%02d/%d'",
                window.start.month, window.start.day, window.start.year, window.end.month,
                window.end.day, window.end.year);

  std::shared_ptr<outlook::Folder> folder;
  try {
    Step("G-00:Namespace");
    // Required turns a missing object into a ComError, so it is handled by the same catch.
    folder = Required(
        Required(outlook_.GetNamespace("MAPI"))->GetDefaultFolder(outlook::kFolderCalendar));
  } catch (const outlook::ComError& e) {
    ReportError("", "", e);
    return kCalendarFolderUnreachable;
  }
  std::shared_ptr<outlook::Items> items;
  try {
    Step("G-01:Items");
    items = Required(folder->Items());
  } catch (const outlook::ComError& e) {
    ReportError("", "", e);
    return kCalendarItemsUnreachable;
  }

  // Each return before this point happened before any entry line was added, so skipping the Flush
  // there loses nothing.
  int result = kCalendarRead;
  try {
    Step("G-02:Count");
    // Room for as many records as the folder has items: a list of large records grown by
    // doubling copies each one several times, and the room never filled is never touched.
    const int count = items->Count();
    if (count > 0) {
      out.reserve(static_cast<size_t>(count));
      // The EntryID set is sized alongside the records, since each item read adds one id.
      AskForLargePages(out);
      entry_ids_.reserve(static_cast<size_t>(count));
    }
    Step("G-03:Find");
    for (std::shared_ptr<outlook::Item> found = items->Find(filter); found;
         found = items->FindNext()) {
      if (run_.Aborted()) {
        result = kCalendarAborted;
        break;
      }
      // Anything else in the calendar (a meeting request, a note) is no appointment to sync.
      auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(found);
      // ReadItem has already reported its own error, so the walk only stops.
      if (appointment && ReadItem(*appointment, "", out) != kItemHandled) {
        result = kCalendarItemFailed;
        break;
      }
      // Resets the label after ReadItem changed it, so a FindNext failure is reported as the find
      // step.
      Step("G-03:Find");
    }
  } catch (const outlook::ComError& e) {
    ReportError("", "", e);
    result = kCalendarWalkFailed;
  }
  // Runs on every path after the walk, including abort and failure, so the held-back entry lines
  // are not lost.
  entries_.Flush();
  return result;
}

// Appends to `out` without clearing it. It must follow ReadCalendar, whose EntryID set decides
// which pairs are skipped.
int CalendarReader::SecondPass(const core::IdMap& pairs,
                               const std::vector<COfficeSchedule>& groupware,
                               std::vector<COfficeSchedule>& out) {
  if (pairs.empty()) return kNoSavedPairs;
  last_modified_.reset();
  std::shared_ptr<outlook::Namespace> mapi;
  try {
    Step("N-00:Namespace");
    mapi = Required(outlook_.GetNamespace("MAPI"));
  } catch (const outlook::ComError& e) {
    ReportError("", "", e);
    return kCalendarItemsUnreachable;
  }
  // The views point into `groupware`, which must stay unchanged during this call.
  std::unordered_set<std::string_view> groupware_ids;
  for (const COfficeSchedule& record : groupware) groupware_ids.insert(record.id);

  int result = kCalendarRead;
  for (const auto& [groupware_id, outlook_id] : pairs) {
    const std::string_view entry_id = EntryIdOf(outlook_id);
    // Only a partner of an entry this run holds can be compared; the others are the
    // reconciliation's to judge.
    if (entry_id.empty() || entry_ids_.contains(entry_id) ||
        !groupware_ids.contains(groupware_id)) {
      continue;
    }
    if (run_.Aborted()) {
      result = kCalendarAborted;
      break;
    }
    std::shared_ptr<outlook::Item> item;
    try {
      Step("N-05:GetItemFromID");
      item = mapi->GetItemFromID(entry_id);
    } catch (const outlook::ComError& e) {
      // Gone: the reconciliation sees that its partner is missing.
      if (e.code == outlook::error::kNotFound) continue;
      ReportError("", "", e);
      result = kCalendarItemFailed;
      break;
    }
    // A fetched item that is not an appointment is skipped silently.
    auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
    if (appointment && ReadItem(*appointment, "", out) != kItemHandled) {
      result = kCalendarItemFailed;
      break;
    }
  }
  entries_.Flush();
  return result;
}

int CalendarReader::ReadItem(outlook::AppointmentItem& item, std::string_view occurrence_date,
                             std::vector<COfficeSchedule>& out) {
  // Declared outside the try so that the error line can name the date and subject read before the
  // failure. Both are empty if Start itself failed.
  COfficeSchedule record;
  std::string subject;
  try {
    return ReadFields(item, occurrence_date, out, record, subject);
  } catch (const outlook::ComError& e) {
    ReportError(record.setDate, subject, e);
    return kItemFailed;
  }
}

int CalendarReader::ReadFields(outlook::AppointmentItem& item, std::string_view occurrence_date,
                               std::vector<COfficeSchedule>& out, COfficeSchedule& record,
                               std::string& subject) {
  // A changed occurrence arrives with its original date. It is never read as a series, which stops
  // the recursion after one level.
  const bool occurrence = !occurrence_date.empty();
  const bool exceptions_on = options_.read.exceptions_on;
  Step("G-04:Start");
  const DateTime start = item.Start();
  // For a series, the date is replaced below by the pattern start, while setDate keeps this item's
  // own start.
  record.date = record.setDate = DateText(start);
  record.setTime = TimeText(start);
  Step("G-05:End");
  const DateTime end = item.End();
  record.endDate = DateText(end);
  record.endTime = TimeText(end);
  // NetMeetingDocPathName (G-06) is of no use to the sync and is not asked.
  Step("G07:Location");
  record.facilities = Trimmed(FromOutlook(TextSlot::kLocation, item.Location()));
  Step("G-08:RequiredAttendees");
  record.users = FromOutlook(TextSlot::kAttendees, item.RequiredAttendees());
  Step("G-09:Subject");
  subject = FromOutlook(TextSlot::kSubject, item.Subject());
  Step("G-10:Body");
  record.memo = FromOutlook(TextSlot::kBody, item.Body());
  Step("G-11:Categories");
  record.event = FromOutlook(TextSlot::kCategories, item.Categories());
  Step("G-12:EntryID");
  const std::string entry_id = item.EntryID();
  record.id = entry_id;
  Step("G-13:Sensitivity");
  // Private is "1" only for a Sensitivity of 2.
  record.private_ = item.Sensitivity() == 2 ? "1" : "0";
  Step("G-14:LastModificationTime");
  record.timestamp = Timestamp(item.LastModificationTime());
  record.detail = TitleOf(subject, record.event, options_);
  if (options_.dumpItems) Dump(item, record, subject);

  Step("G-15:RecurrencePattern");
  const bool series = !occurrence && item.IsRecurring();
  Step("G-18:AllDayEvent");
  const bool all_day = item.AllDayEvent();
  GroupwareRule rule;
  OutlookRecurrence recurrence;
  if (series) {
    Step("G-19:GetRecurrencePattern");
    std::shared_ptr<outlook::RecurrencePattern> pattern = Required(item.GetRecurrencePattern());
    std::vector<DateTime> exception_dates;
    if (exceptions_on) {
      Step("G-20:Exceptions");
      std::shared_ptr<outlook::Exceptions> exceptions = Required(pattern->Exceptions());
      const int count = exceptions->Count();
      for (int i = 1; i <= count; ++i) {
        std::shared_ptr<outlook::Exception> exception = Required(exceptions->Item(i));
        const DateTime original = exception->OriginalDate();
        // Only the date part of each original occurrence goes into the exceptions member.
        exception_dates.push_back(original.Date());
        AppendExceptionDates(record, DateText(original) + "\t", exceptions_on);
        if (!exception->Deleted()) {
          Step("G-21:AppointmentItem(2nd)");
          auto changed = Required(exception->AppointmentItem());
          // A changed occurrence is read recursively, and its records are appended before the
          // series record itself. Its failure fails the whole series.
          if (ReadItem(*changed, DateText(original), out) != kItemHandled) return kItemFailed;
        }
      }
    }
    Step("G-22:PatternStartDate");
    recurrence.patternStart = pattern->PatternStartDate();
    record.date = DateText(recurrence.patternStart);
    Step("G-23:StartTime");
    record.setTime = TimeText(pattern->StartTime());
    Step("G-24:PatternEndDate");
    recurrence.patternEnd = pattern->PatternEndDate();
    // A series with no end keeps an empty limit date, which FilteredOut treats as never past.
    record.limitDate = HasEnd(recurrence.patternEnd) ? DateText(recurrence.patternEnd) : "";
    Step("G-25:EndTime");
    record.endTime = TimeText(pattern->EndTime());
    record.type = "regular";
    Step("G-16:RecurrenceType");
    recurrence.type = pattern->RecurrenceType();
    Step("G-30:Interval");
    recurrence.interval = pattern->Interval();
    Step("G-33:DayOfWeekMask");
    recurrence.dayOfWeekMask = pattern->DayOfWeekMask();
    Step("G-36:DayOfMonth");
    recurrence.dayOfMonth = pattern->DayOfMonth();
    Step("G-34:Instance");
    recurrence.instance = pattern->Instance();
    recurrence.start = start;

    // The mapping receives the item's own start as well as the pattern.
    rule = MapRecurrence(recurrence, exceptions_on);
    if (rule.supported) {
      record.repeatType = rule.repeatType;
      record.repeatDay = rule.repeatDay;
      record.yearly = rule.yearly ? 1 : 0;
      // A limit from the mapped rule replaces the pattern's end date.
      if (rule.hasLimit) record.limitDate = DateText(rule.limit);
      // The series' own exceptions and the dates the rule must leave out go as one member.
      for (const DateTime& date : rule.leftOutDates) {
        exception_dates.push_back(date);
        AppendExceptionDates(record, DateText(date) + "\t", exceptions_on);
      }
    } else {
      // Kept, flagged, so that its pair is never taken for a deletion; the user is told.
      record.unmappable = true;
      // The run gets the full warning; the status line gets it with line breaks removed.
      std::string warning = record.setDate + ":" + subject + "\r\n" + rule.unsupported;
      host_.StatusLine(ReplaceAll(warning, "\r\n", ""));
      run_.Warn(std::move(warning));
    }
    if (!exception_dates.empty()) {
      AppendExceptionsMember(record, ExceptionsMember(exception_dates), exceptions_on);
    }
  } else {
    record.type = "normal";
    if (all_day) {
      record.type = "banner";
      if (!occurrence) {
        // A whole number of days from its start; the last day is the one before the end.
        const std::int64_t days = (end.Serial() - start.Serial()) / 60 / 1440;
        record.endDate = days > 1 ? DateText(start.Date().AddDays(days - 1)) : record.setDate;
      } else if (record.endDate != record.setDate) {
        // An all-day occurrence with an end on another day ends one day earlier.
        record.endDate = ShiftDate(record.endDate, -1);
      }
    }
  }

  CleanUpTimes(record);
  record.filteredOut = FilteredOut(record, options_.read);
  // Inserted before the occurrence suffix is added, so the set holds bare EntryIDs that match what
  // EntryIdOf extracts.
  entry_ids_.insert(entry_id);
  if (occurrence) record.id += ":" + std::string(occurrence_date);
  Normalise(record);

  if (!rule.supported || !rule.splitWeekdays) {
    Append(std::move(record), out);
    return kItemHandled;
  }
  // One entry per weekday, each from its own first day; none that would start after the
  // series' end.
  const std::optional<DateTime> first = DateTime::Parse(record.setDate);
  const std::optional<DateTime> last = DateTime::Parse(record.endDate);
  const std::optional<DateTime> limit = DateTime::Parse(record.limitDate);
  // The day count between start and end. It is 0 when either date does not parse, so later entries
  // become one-day entries.
  const std::int64_t length = first && last ? last->DayNumber() - first->DayNumber() : 0;
  bool first_entry = true;
  for (const WeekdayEntry& day :
       SplitWeekdays(recurrence.dayOfWeekMask, recurrence.patternStart, recurrence.interval)) {
    // The first weekday entry is always emitted, even if its first day lies past the limit.
    if (!first_entry && limit && day.firstDay > *limit) break;
    COfficeSchedule entry = record;
    // Gives ids of the form EntryID.weekday, which EntryIdOf cuts back at the '.'.
    entry.id = entry_id + "." + std::to_string(day.weekday);
    entry.repeatDay = std::to_string(day.weekday);
    if (!first_entry) {
      // Later entries start on their weekday's first day and keep the record's length. With length
      // 0, first day F gives start F and end F.
      entry.setDate = DateText(day.firstDay);
      entry.endDate = DateText(day.firstDay.AddDays(length));
    }
    first_entry = false;
    Append(std::move(entry), out);
  }
  return kItemHandled;
}

void CalendarReader::Append(COfficeSchedule record, std::vector<COfficeSchedule>& out) {
  // The log line is built before the record is moved into `out`.
  entries_.Add(LogLine(record));
  out.push_back(std::move(record));
}

void CalendarReader::Dump(outlook::AppointmentItem& item, const COfficeSchedule& record,
                          const std::string& subject) {
  // Texts already converted for the record are reused; other values come from the item or its
  // trace properties.
  const outlook::AppointmentTraceProperties p = item.TraceProperties();
  std::string text = "\n■Outlook データ\n";
  auto put = [&text](std::string_view name, std::string_view value) {
    text.append(name).append("=").append(value).append("\n");
  };
  auto num = [&put](std::string_view name, long long value) { put(name, std::to_string(value)); };
  put("BillingInformation", p.billingInformation);
  put("Body", record.memo);
  put("Categories", record.event);
  put("Companies", p.companies);
  put("ConversationIndex", p.conversationIndex);
  put("ConversationTopic", p.conversationTopic);
  put("EntryID", record.id);
  num("Importance", item.Importance());
  put("MessageClass", item.MessageClass());
  put("Mileage", p.mileage);
  num("NoAging", p.noAging);
  num("OutlookInternalVersion", p.outlookInternalVersion);
  put("OutlookVersion", p.outlookVersion);
  num("Saved", p.saved);
  num("Sensitivity", item.Sensitivity());
  num("Size", p.size);
  put("Subject", subject);
  num("UnRead", p.unRead);
  num("IsOnlineMeeting", p.isOnlineMeeting);
  num("IsRecurring", item.IsRecurring() ? 1 : 0);
  put("Location", record.facilities);
  num("MeetingStatus", p.meetingStatus);
  num("NetMeetingAutoStart", p.netMeetingAutoStart);
  put("NetMeetingOrganizerAlias", p.netMeetingOrganizerAlias);
  put("NetMeetingServer", p.netMeetingServer);
  num("NetMeetingType", p.netMeetingType);
  put("OptionalAttendees", p.optionalAttendees);
  put("Organizer", p.organizer);
  num("RecurrenceState", p.recurrenceState);
  num("ReminderMinutesBeforeStart", item.ReminderMinutesBeforeStart());
  num("ReminderOverrideDefault", p.reminderOverrideDefault);
  num("ReminderPlaySound", item.ReminderPlaySound() ? 1 : 0);
  num("ReminderSet", item.ReminderSet() ? 1 : 0);
  put("ReminderSoundFile", item.ReminderSoundFile());
  put("RequiredAttendees", record.users);
  put("Resources", p.resources);
  num("ResponseRequested", p.responseRequested);
  num("ResponseStatus", p.responseStatus);
  put("NetMeetingDocPathName", item.NetMeetingDocPathName());
  put("NetShowURL", p.netShowURL);
  num("ConferenceServerAllowExternal", p.conferenceServerAllowExternal);
  put("ConferenceServerPassword", p.conferenceServerPassword);
  // The whole dump goes to the trace as one text of name=value lines.
  log_.Trace(text);
}

}  // namespace schedule
