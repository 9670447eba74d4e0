/*
 * Writes groupware records into Outlook's calendar after reconciliation and, with deletion sync,
 * deletes the Outlook items whose groupware partner is gone. Write resets its per-phase state;
 * Prepare gathers each series' weekday mask, first date and exception dates; WriteOrder picks the
 * pending records; WriteRecord opens or creates each appointment, sets its pattern or times and
 * its fields, saves it and updates the partner id. Write then corrects the Outlook list for pairs
 * the writes ended, deletes exception occurrences and handles partner-gone items. Error lines
 * gather in errors_ and reach the run as one phase message.
 */
#include "schedule/outlook_writer.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/sync_engine.h"
#include "platform/text.h"
#include "schedule/groupware_reader.h"
#include "schedule/repeat_rules.h"

namespace schedule {
namespace {

using outlook::Required;
using platform::ReplaceAll;

using outlook::ComError;
using outlook::DateTime;

constexpr std::string_view kRegular = "regular";
constexpr std::string_view kBanner = "banner";
constexpr int kDay = 86400;

// "HH:MM:SS" or "HH:MM" as seconds of the day; "24:00:00" is 86400.
std::optional<int> ParseTime(std::string_view text) {
  int h = 0, m = 0, s = 0;
  char tail = 0;
  std::string copy(text);
  // A trailing character after the seconds makes n 4, and a lone number makes n 1; both are
  // rejected. "9:30" gives n 2 and 34200 seconds.
  int n = std::sscanf(copy.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail);
  if (n < 2 || n > 3 || h < 0 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
  int seconds = h * 3600 + m * 60 + s;
  // Hours are capped only through the total, so "24:00" (86400) passes and "24:01" is rejected.
  if (seconds > kDay) return std::nullopt;
  return seconds;
}

// A date with a time of day; an empty time is 00:00 and "24:00" is 00:00 of the next day.
DateTime At(std::string_view date, std::string_view time) {
  std::optional<DateTime> day = DateTime::Parse(date);
  if (!day) {
    throw ComError(outlook::error::kInvalidArgument, "not a date: \"" + std::string(date) + "\"");
  }
  int seconds = 0;
  if (!time.empty()) {
    std::optional<int> parsed = ParseTime(time);
    if (!parsed) {
      throw ComError(outlook::error::kInvalidArgument, "not a time: \"" + std::string(time) + "\"");
    }
    seconds = *parsed;
  }
  // Date() drops any time in the parsed text before the seconds are added, so 86400 lands on 00:00
  // of the next day.
  return day->Date().AddSeconds(seconds);
}

// A time of day as Outlook's patterns take it.
DateTime TimeOfDay(int seconds) {
  // The modulo turns 86400 into 00:00. The fixed date 1899-12-30 is the zero day of OLE dates, so
  // only the time of day is carried.
  seconds %= kDay;
  return DateTime{1899, 12, 30, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

std::string DateText(const DateTime& t) { return t.ToString().substr(0, 10); }

// The key of the Outlook item a groupware record is paired with, as the reconciliation groups
// them: the partner id up to its first ".".
std::string_view SeriesKey(std::string_view partner_id) {
  // An id without a dot comes back whole; "A.2" gives "A".
  return partner_id.substr(0, partner_id.find('.'));
}

class EngineRun final : public OutlookWriteRun {
 public:
  explicit EngineRun(core::SyncEngine& engine) : engine_(engine) {}
  bool Aborted() override {
    // Pending messages are handled before the test, so a cancel clicked during a long write is
    // seen.
    engine_.ProcessMessages(0);
    return engine_.AbortRequested();
  }
  void SetError(std::string text) override { engine_.set_last_error(std::move(text)); }
  void AddRunError(std::string text) override { engine_.AddRunError(std::move(text)); }

 private:
  core::SyncEngine& engine_;
};

}  // namespace

std::unique_ptr<OutlookWriteRun> EngineWriteRun(core::SyncEngine& engine) {
  return std::make_unique<EngineRun>(engine);
}

OutlookWriteOptions MakeOutlookWriteOptions(const core::RunSettings& settings) {
  OutlookWriteOptions options;
  options.deleteSync = settings.window.delete_sync;
  options.afterDelete = settings.after_delete;
  options.exceptionsOn = settings.exceptions;
  options.alarmEnable = settings.alarm_enable;
  options.alarmTime = settings.alarm_time;
  options.alarmFileEnable = settings.alarm_file_enable;
  options.alarmFile = settings.alarm_file;
  options.categoryTitle = settings.catsub_enable;
  options.categoryFormat = settings.catsub_format;
  options.categoryAllEvents = settings.catsub_allevent;
  return options;
}

std::string SubjectOf(const COfficeSchedule& r, const OutlookWriteOptions& options) {
  // With categoryAllEvents off, only a record with an empty detail gets the formatted subject;
  // every other record keeps its detail as the subject.
  if (!options.categoryTitle || options.categoryFormat.empty() || r.event.empty() ||
      (!options.categoryAllEvents && !r.detail.empty())) {
    return r.detail;
  }
  // The title first: a menu word holding "件名" must not be taken for the placeholder.
  std::string subject = options.categoryFormat;
  const size_t title_at = subject.find("件名");
  const size_t word_at = subject.find("項目");
  if (title_at != std::string::npos && word_at != std::string::npos && word_at > title_at) {
    subject = ReplaceAll(subject, "項目", r.event);
    return ReplaceAll(subject, "件名", r.detail);
  }
  subject = ReplaceAll(subject, "件名", r.detail);
  return ReplaceAll(subject, "項目", r.event);
}

OutlookScheduleWriter::OutlookScheduleWriter(outlook::Application& outlook, core::Host& host,
                                             core::Log& log, OutlookWriteRun& run,
                                             OutlookWriteOptions options)
    : outlook_(outlook),
      host_(host),
      log_(log),
      run_(run),
      options_(std::move(options)),
      entries_(host) {}

void OutlookScheduleWriter::Line(std::string line) {
  // Each line goes both to the console and into errors_, which Write turns into the phase message.
  host_.StatusLine(line);
  errors_ += line;
}

void OutlookScheduleWriter::ReportError(std::string_view set_date, std::string_view detail,
                                        std::string_view text, const ComError& error) {
  std::string message = std::string(text) + error.description;
  char code[16];
  // The code is printed as eight hex digits of its 32-bit value, so a negative code shows in its
  // unsigned form.
  std::snprintf(code, sizeof code, "%08lX",
                static_cast<unsigned long>(static_cast<std::uint32_t>(error.code)));
  Line(std::string(set_date) + ":" + std::string(detail) + ":＞エラー内容:" + message + "(" +
       step_ + "<" + code + " " + error.description + ">)\r\n");
  // The run gets only the text and the description, without the date, detail or step.
  run_.SetError(std::move(message));
}

void OutlookScheduleWriter::Prepare(const ScheduleList& groupware) {
  series_mask_.clear();
  series_first_.clear();
  series_exceptions_.clear();
  for (const COfficeSchedule& r : groupware) {
    // Unpaired records are skipped: the maps are keyed by the Outlook item they were paired with.
    if (r.partnerId.empty()) continue;
    // Most records are single entries without exception dates: nothing of them is kept.
    const bool exceptions = r.partnerGone == 0 && !r.exceptionDates.empty();
    if (r.type != kRegular && !exceptions) continue;
    const std::string key(SeriesKey(r.partnerId));
    if (r.type == kRegular) {
      series_mask_[key] |= WeekdayBit(r.repeatType, r.repeatDay);
      const std::string& first = r.date.empty() ? r.setDate : r.date;
      // The first record of a series stores its date; a later one replaces it only when it is
      // non-empty and sorts earlier as text, or when the stored date is empty.
      auto [it, fresh] = series_first_.try_emplace(key, first);
      if (!fresh && !first.empty() && (it->second.empty() || first < it->second)) {
        it->second = first;
      }
    }
    if (!exceptions) continue;
    std::vector<std::string>& dates = series_exceptions_[key];
    std::vector<std::string> own = steps::ExceptionSet(r.exceptionDates);
    std::vector<std::string> merged;
    // The series' dates are merged with this record's through set_union, so dates shared by
    // several weekday records appear once when both ranges are sorted.
    std::set_union(dates.begin(), dates.end(), own.begin(), own.end(), std::back_inserter(merged));
    dates = std::move(merged);
  }
}

std::vector<size_t> OutlookScheduleWriter::WriteOrder(const ScheduleList& groupware,
                                                      const ScheduleList& outlook) const {
  std::vector<size_t> order;
  // The weekday records of one split series, by their places in `order`.
  std::unordered_map<std::string_view, std::vector<size_t>> siblings;
  for (size_t i = 0; i < groupware.size(); ++i) {
    const COfficeSchedule& g = groupware[i];
    // Only pending records are written; with deletion sync a record whose partner is gone is
    // deleted instead and never written.
    if (g.pending != 1 || (options_.deleteSync && g.partnerGone != 0)) continue;
    if (g.partnerId.find('.') != std::string::npos) {
      // Records whose partner id has a dot are weekday records of one split series; their places
      // in `order` are kept per series key.
      siblings[SeriesKey(g.partnerId)].push_back(order.size());
    }
    order.push_back(i);
  }
  std::unordered_map<std::string_view, size_t> outlook_ids;
  // Stands for "no exception dates" for series without gathered dates; static so the reference
  // handed to PairEqual outlives each call.
  static const std::vector<std::string> kNoDates;
  for (auto& [key, places] : siblings) {
    if (places.size() < 2) continue;
    // The id map is built once, and only when some series has two or more weekday records.
    if (outlook_ids.empty()) {
      for (size_t i = 0; i < outlook.size(); ++i) outlook_ids.emplace(outlook[i].id, i);
    }
    auto dates = series_exceptions_.find(std::string(key));
    // A record that differs from its partner won its own comparison: it is written last, so
    // the series ends with the edit and not with a sibling's older state.
    auto differs = [&](size_t i) {
      const COfficeSchedule& g = groupware[i];
      auto o = outlook_ids.find(g.partnerId);
      return o != outlook_ids.end() &&
             !steps::PairEqual(g, outlook[o->second],
                               dates == series_exceptions_.end() ? kNoDates : dates->second);
    };
    std::vector<size_t> records;
    for (size_t place : places) records.push_back(order[place]);
    // Records equal to their partner go first and the differing ones last, each group in its old
    // order; the series keeps its places. For places 2, 5, 7 holding a, b, c with only b
    // differing, they end up holding a, c, b.
    std::stable_partition(records.begin(), records.end(), [&](size_t i) { return !differs(i); });
    for (size_t k = 0; k < places.size(); ++k) order[places[k]] = records[k];
  }
  return order;
}

int OutlookScheduleWriter::Write(ScheduleList& groupware, ScheduleList& outlook,
                                 std::vector<COfficeSchedule>& deleted_from_outlook,
                                 WriteCounts* counts) {
  // Every per-phase set is emptied, since a writer may run more than one phase.
  errors_.clear();
  counts_ = {};
  replaced_.clear();
  rewritten_.clear();
  deleted_entries_.clear();
  leaving_.clear();
  unpaired_.clear();
  entries_.Restart();
  // Prepare must come before WriteOrder, which compares pairs with the gathered exception dates.
  Prepare(groupware);

  int result = kOutlookWritten;
  try {
    Step("OpenFolder");
    mapi_ = Required(outlook_.GetNamespace("MAPI"));
    Required(mapi_->GetDefaultFolder(outlook::kFolderCalendar));
  } catch (const ComError&) {
    Line(std::string(kUnreachableLine) + "\r\n");
    // Without the namespace or the calendar folder no record is written; the loop below is
    // skipped.
    result = kOutlookWriteUnreachable;
  }
  if (result == kOutlookWritten) {
    for (size_t i : WriteOrder(groupware, outlook)) {
      // The abort test comes before each record, so a record is never left half written by a
      // cancel.
      if (run_.Aborted()) {
        result = kOutlookWriteAborted;
        break;
      }
      WriteRecord(groupware[i]);
      // A record that could not be opened or created means Outlook is unreachable: the remaining
      // records are not tried.
      if (groupware[i].writeStatus == kWriteUnreachable) {
        result = kOutlookWriteUnreachable;
        break;
      }
    }
  }
  entries_.Flush();

  // The Outlook side of pairs that the writes changed.
  if (!unpaired_.empty() || !leaving_.empty()) {
    // unpaired_ holds (old partner id, groupware id); an Outlook record with that id that still
    // points at that groupware record loses its partner id. With a repeated old id the map keeps
    // the first pair.
    std::unordered_map<std::string_view, std::string_view> ended(unpaired_.begin(),
                                                                 unpaired_.end());
    for (COfficeSchedule& o : outlook) {
      auto it = ended.find(o.id);
      if (it != ended.end() && o.partnerId == it->second) o.partnerId.clear();
    }
    // Changed occurrences that were written out as appointments of their own leave the Outlook
    // list.
    std::erase_if(outlook, [this](const COfficeSchedule& o) { return leaving_.contains(o.id); });
  }

  if (result == kOutlookWritten) {
    // Runs only when every write went through. WriteRecord clears seriesTouched on records it
    // wrote, so this loop reaches records still marked, and deletes exception occurrences only for
    // those with writeStatus kWriteDone.
    for (COfficeSchedule& g : groupware) {
      if (g.seriesTouched != 1) continue;
      if (run_.Aborted()) {
        result = kOutlookWriteAborted;
        break;
      }
      if (g.writeStatus == kWriteDone) DeleteExceptions(g, nullptr);
      g.seriesTouched = 0;
    }
  }
  if (options_.deleteSync) {
    if (result == kOutlookWritten) {
      // DeletePartnerGone returns false only when the user cancelled; after a failed or cancelled
      // write every partner-gone pair is kept instead.
      if (!DeletePartnerGone(outlook, deleted_from_outlook)) result = kOutlookWriteAborted;
    } else {
      KeepPairs(outlook);
    }
  }

  if (!errors_.empty()) {
    std::string message = core::PhaseErrorMessage(kOutlookSchedulePhase, errors_);
    log_.Trace(message);
    run_.AddRunError(std::move(message));
  }
  if (counts) *counts = counts_;
  return result;
}

void OutlookScheduleWriter::WriteRecord(COfficeSchedule& g) {
  g.writeStatus = kWriteDone;
  // Restored on every failure, so a record that was not written keeps the pairing it had.
  const std::string partner_before = g.partnerId;
  // Paired with a changed occurrence of a series: written as an appointment of its own.
  std::string occurrence_partner;
  // A colon marks a changed occurrence: the partner id is cleared so a new appointment is created,
  // and the old id goes to leaving_ once it is saved.
  if (g.partnerId.find(':') != std::string::npos) {
    occurrence_partner = g.partnerId;
    g.partnerId.clear();
  }
  const std::string key(SeriesKey(g.partnerId));
  std::string entry = key;
  // A series already recreated this run under a new entry id is reached through replaced_, so its
  // sibling weekday records update the new item.
  if (auto it = replaced_.find(entry); it != replaced_.end()) entry = it->second;

  std::shared_ptr<outlook::AppointmentItem> item;
  bool found = false;
  try {
    Step("00:OpenItems");
    if (!entry.empty()) {
      Step("01:Find");
      try {
        item = std::dynamic_pointer_cast<outlook::AppointmentItem>(mapi_->GetItemFromID(entry));
      } catch (const ComError& e) {
        // An item that is gone is written anew; any other error goes to the outer catch and marks
        // Outlook unreachable.
        if (e.code != outlook::error::kNotFound) throw;
      }
      found = item != nullptr;
    }
    if (!item) {
      Step("02:New Appointment");
      item = std::dynamic_pointer_cast<outlook::AppointmentItem>(
          Required(outlook_.CreateItem(outlook::kAppointmentItem)));
      if (!item) throw ComError(outlook::error::kFail, "Outlook gave no appointment");
    }
  } catch (const ComError& e) {
    ReportError(g.setDate, g.detail, kWriteErrorText, e);
    g.partnerId = partner_before;
    g.writeStatus = kWriteUnreachable;
    return;
  }

  std::string entry_id;
  try {
    const bool series = g.type == kRegular;
    const bool banner = g.type == kBanner;
    OutlookPattern rule;
    if (series) {
      Step("04:RecurrencePattern");
      auto own = series_mask_.find(key);
      // A new record has no key and gets mask 0; a paired one gets the OR of all its series'
      // weekday bits, so one write carries every weekday.
      rule = PatternOfRule(g.repeatType, g.repeatDay,
                           key.empty() || own == series_mask_.end() ? 0 : own->second);
      if (!rule.supported) {
        throw ComError(outlook::error::kInvalidArgument,
                       "no Outlook pattern for the repeat rule \"" + g.repeatType + "\" \"" +
                           g.repeatDay + "\"");
      }
    }
    Step("03:Reminder");
    item->SetReminderSet(false);

    if (series) {
      Step("05:RecurrencePattern2");
      // An existing yearly series keeps its pattern: the groupware holds it only as a monthly
      // rule with the other months left out, which would make it a monthly series.
      const bool keep_yearly =
          found && item->IsRecurring() &&
          Required(item->GetRecurrencePattern())->RecurrenceType() == outlook::kRecursYearly;
      std::shared_ptr<outlook::RecurrencePattern> pattern = Required(item->GetRecurrencePattern());
      Step("P-28:AllDayEvent:FALSE");
      item->SetAllDayEvent(false);
      if (!keep_yearly) {
        // Values already in place are left alone: a changed pattern drops the series'
        // exceptions.
        Step("P-11:RecurrenceType");
        if (pattern->RecurrenceType() != rule.recurrenceType) {
          pattern->SetRecurrenceType(rule.recurrenceType);
        }
        Step("P-10:Interval");
        if (pattern->Interval() != rule.interval) pattern->SetInterval(rule.interval);
        Step("P-12:DayOfWeekMask");
        if (rule.dayOfWeekMask != 0 && pattern->DayOfWeekMask() != rule.dayOfWeekMask) {
          pattern->SetDayOfWeekMask(rule.dayOfWeekMask);
        }
        Step("P-13:DayOfMonth");
        if (rule.dayOfMonth != 0 && pattern->DayOfMonth() != rule.dayOfMonth) {
          pattern->SetDayOfMonth(rule.dayOfMonth);
        }
        Step("P-14:Instance");
        if (rule.instance != 0 && pattern->Instance() != rule.instance) {
          pattern->SetInstance(rule.instance);
        }
        Step("06:PatternStartDate");
        // The series' first date: the earliest of the records written to it, so that a
        // weekday written back from a later record does not cut the first week short.
        auto first = series_first_.find(key);
        std::string first_date = g.date.empty() ? g.setDate : g.date;
        // A new record or a series with no gathered date falls back to the record's own date or
        // setDate.
        if (!key.empty() && first != series_first_.end() && !first->second.empty()) {
          first_date = first->second;
        }
        const DateTime start_date = At(first_date, "");
        if (pattern->PatternStartDate().Date() != start_date) {
          pattern->SetPatternStartDate(start_date);
        }
      }
      // The times of every occurrence, through the pattern.
      const DateTime start = At(g.setDate, g.setTime);
      const int start_seconds = start.hour * 3600 + start.minute * 60 + start.second;
      Step(g.setTime.empty() ? "08:StartTime" : "07:StartTime");
      pattern->SetStartTime(TimeOfDay(start_seconds));
      Step("09:EndTime");
      // A series without an end time has no length.
      DateTime end = start;
      // An empty end time leaves end equal to start. An end before start is first retried on
      // setDate, then moved a day: 22:00 to 01:00 gives 01:00 of the next day and 180 minutes.
      if (!g.endTime.empty()) end = At(g.endDate.empty() ? g.setDate : g.endDate, g.endTime);
      if (end < start) end = At(g.setDate, g.endTime);
      if (end < start) end = end.AddDays(1);
      pattern->SetEndTime(TimeOfDay(end.hour * 3600 + end.minute * 60 + end.second));
      const std::int64_t minutes = (end.Serial() - start.Serial()) / 60;
      // The duration is set only under a week (10080 minutes) and only when it differs from the
      // pattern's value.
      if (minutes < 7 * 1440 && pattern->Duration() != minutes) {
        pattern->SetDuration(static_cast<int>(minutes));
      }
      if (!keep_yearly) {
        Step("P-26:PatternEndDate");
        // No limitDate is no end: an end taken away on the groupware goes in Outlook too.
        const DateTime last = g.limitDate.empty() ? outlook::kNoEndDate : At(g.limitDate, "");
        if (pattern->PatternEndDate().Date() != last) pattern->SetPatternEndDate(last);
      }
    } else {
      Step(banner ? "P-27:ClearRecurrence" : "P-30:ClearRecurrence");
      // A former series becomes a single appointment again.
      item->ClearRecurrencePattern();
      Step(banner ? "P-28:AllDayEvent:TRUE" : "P-28:AllDayEvent:FALSE");
      item->SetAllDayEvent(banner);
      const DateTime start = At(g.setDate, g.setTime);
      const std::string& end_date = g.endDate.empty() ? g.date : g.endDate;
      DateTime end = start;
      if (banner) {
        // Outlook's all-day end is exclusive.
        Step("P-29:endDate");
        // With banner dates from the 1st to the 3rd and no end time the end is 00:00 on the 4th.
        end = At(end_date.empty() ? g.setDate : end_date, g.endTime).AddDays(1);
      } else if (!(end_date == g.date && g.endTime.empty())) {
        // An entry without times on one day is an appointment of no length at 00:00.
        end = At(end_date.empty() ? g.setDate : end_date, g.endTime);
      }
      Step("P-32:Start");
      item->SetStart(start);
      Step("P-34:End");
      item->SetEnd(end);
    }

    Step("P-35:Sensitivity");
    // Sensitivity 2 is Outlook's private and 0 its normal.
    item->SetSensitivity(g.private_ == "1" ? 2 : 0);
    // A field marked as not carried is left as Outlook has it; an empty facility list also leaves
    // the old location, while attendees are set even when empty.
    if (!(g.notCarried & kFacilitiesNotCarried) && !g.facilities.empty()) {
      Step("P-36:Location");
      item->SetLocation(ReduceNames(g.facilities, {"fid"}));
    }
    if (!(g.notCarried & kUsersNotCarried)) {
      Step("P-37:RequiredAttendees");
      item->SetRequiredAttendees(ReduceNames(g.users, {"uid", "gid"}));
    }
    Step("P-38:Subject");
    item->SetSubject(SubjectOf(g, options_));
    if (!(g.notCarried & kMemoNotCarried)) {
      Step("P-39:Body");
      item->SetBody(g.memo);
    }
    Step("P-40:Categories ");
    item->SetCategories(g.event);
    Step("P-43:ReminderSet:");
    item->SetReminderSet(options_.alarmEnable);
    if (options_.alarmEnable) {
      if (options_.alarmTime >= 0) {
        Step("P-44:ReminderMinutesBeforeStart");
        item->SetReminderMinutesBeforeStart(options_.alarmTime);
      }
      item->SetReminderPlaySound(options_.alarmFileEnable && !options_.alarmFile.empty());
      if (options_.alarmFileEnable) {
        Step("P-44:ReminderSoundFile:");
        item->SetReminderSoundFile(options_.alarmFile);
      }
    }
    Step("P-41:Save");
    item->Save();
    // Counted only after Save: as changed when an existing item was opened, as created otherwise.
    ++(found ? counts_.changed : counts_.created);
    Step("P-42:EntryID");
    entry_id = item->EntryID();
  } catch (const ComError& e) {
    ReportError(g.setDate, g.detail, kWriteErrorText, e);
    g.partnerId = partner_before;
    g.writeStatus = kWriteFailed;
    return;
  }
  // Logged only after a successful save.
  entries_.Add(LogLine(g));

  // What was written keeps its pair, whatever fails after this.
  rewritten_.insert(entry_id);
  if (!occurrence_partner.empty()) leaving_.insert(occurrence_partner);
  const size_t dot = g.partnerId.find('.');
  // A record without a partner, or a changed occurrence, is now paired with the saved item.
  if (g.partnerId.empty()) {
    g.partnerId = entry_id;
  } else if (key != entry_id) {
    // The partner could not be found and was written anew.
    unpaired_.emplace_back(g.partnerId, g.id);
    if (dot == std::string::npos) {
      // Only with both afterDelete and deletion sync is the old id removed; it was not found
      // above, so the quiet call normally does nothing.
      if (options_.afterDelete != 0 && options_.deleteSync) {
        COfficeSchedule old = g;
        old.id = key;
        // Nothing found is what is expected here: the item was looked for already.
        DeleteById(old, key, "", /*quiet_when_missing=*/true);
      }
      g.partnerId = entry_id;
    } else {
      // A weekday record keeps its weekday; its siblings find the new item too.
      replaced_[key] = entry_id;
      // The weekday suffix is kept: "A.2" written to new item N becomes "N.2".
      g.partnerId = entry_id + g.partnerId.substr(dot);
    }
  }
  // Cleared so Write's later loop skips it; a series has its exception occurrences removed here on
  // the item already open.
  g.seriesTouched = 0;
  if (g.type == kRegular) DeleteExceptions(g, item.get());
}

void OutlookScheduleWriter::DeleteExceptions(COfficeSchedule& g, outlook::AppointmentItem* item) {
  const std::string key(SeriesKey(g.partnerId));
  auto gathered = series_exceptions_.find(key);
  std::vector<std::string> dates;
  // A paired series uses the dates gathered from all its records; otherwise only the record's own.
  if (!g.partnerId.empty() && gathered != series_exceptions_.end()) {
    dates = gathered->second;
  } else {
    dates = steps::ExceptionSet(g.exceptionDates);
  }
  if (dates.empty()) return;
  try {
    std::shared_ptr<outlook::AppointmentItem> found;
    if (item == nullptr) {
      std::string entry(EntryIdPart(g.partnerId));
      if (auto it = replaced_.find(entry); it != replaced_.end()) entry = it->second;
      // An unpaired record has no item to touch.
      if (entry.empty()) return;
      Step("01:Find");
      found = std::dynamic_pointer_cast<outlook::AppointmentItem>(mapi_->GetItemFromID(entry));
      if (!found) return;
      item = found.get();
    }
    if (!item->IsRecurring()) return;
    Step("04:RecurrencePattern");
    std::shared_ptr<outlook::RecurrencePattern> pattern = Required(item->GetRecurrencePattern());
    // Yearly series are left alone, matching keep_yearly in WriteRecord.
    if (pattern->RecurrenceType() == outlook::kRecursYearly) return;
    const DateTime time = pattern->StartTime();
    for (const std::string& date : dates) {
      log_.Trace("Outlook 例外削除:" + date);
      std::optional<DateTime> day = DateTime::Parse(date);
      if (!day) continue;
      std::shared_ptr<outlook::AppointmentItem> occurrence;
      try {
        Step("P-31:Occurrence");
        // The occurrence is addressed by its date plus the pattern's start time, which is how its
        // start is matched.
        occurrence = pattern->GetOccurrence(
            day->Date().AddSeconds(time.hour * 3600 + time.minute * 60 + time.second));
      } catch (const ComError& e) {
        // Deleted already, or a day the series does not fall on.
        if (e.code == outlook::error::kNotFound) continue;
        throw;
      }
      Step("P-54:Delete");
      Required(occurrence)->Delete();
    }
  } catch (const ComError& e) {
    // A failure here is reported but does not change writeStatus or the pairing.
    ReportError(g.setDate, g.detail, kWriteErrorText, e);
  }
}

// Returns true when the item or changed occurrence was deleted or the occurrence was already
// deleted; false on a failure, which is reported, or on a quietly missing item.
bool OutlookScheduleWriter::DeleteById(const COfficeSchedule& record, std::string_view entry_id,
                                       std::string_view occurrence_date, bool quiet_when_missing) {
  try {
    Step("P-53:EntryID");
    std::shared_ptr<outlook::Item> item;
    try {
      item = Required(mapi_->GetItemFromID(entry_id));
    } catch (const ComError& e) {
      if (quiet_when_missing && e.code == outlook::error::kNotFound) return false;
      throw;
    }
    if (!occurrence_date.empty()) {
      auto series = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
      if (!series || !series->IsRecurring()) {
        throw ComError(outlook::error::kNotFound, "the item is no series");
      }
      Step("P-31:Occurrence");
      std::shared_ptr<outlook::Exceptions> exceptions =
          Required(Required(series->GetRecurrencePattern())->Exceptions());
      const int count = exceptions->Count();
      // Exceptions are numbered from 1; the first one whose original date matches the occurrence
      // date is taken.
      for (int i = 1; i <= count; ++i) {
        std::shared_ptr<outlook::Exception> exception = Required(exceptions->Item(i));
        if (DateText(exception->OriginalDate()) != occurrence_date) continue;
        if (exception->Deleted()) return true;  // gone already
        Step("P-54:Delete");
        Required(exception->AppointmentItem())->Delete();
        ++counts_.deleted;
        return true;
      }
      throw ComError(outlook::error::kNotFound,
                     "the series has no changed occurrence on " + std::string(occurrence_date));
    }
    Step("P-54:Delete");
    item->Delete();
    ++counts_.deleted;
    // Only whole items are noted, so later records of the same item count as done without another
    // request.
    deleted_entries_.insert(std::string(entry_id));
    return true;
  } catch (const ComError& e) {
    ReportError(record.setDate, record.detail, kDeleteErrorText, e);
    return false;
  }
}

bool OutlookScheduleWriter::DeletePartnerGone(ScheduleList& outlook,
                                              std::vector<COfficeSchedule>& deleted) {
  // Per split series: how many weekday records it has, and how many of them lost their partner.
  std::unordered_map<std::string_view, std::pair<int, int>> weekdays;
  // Counts, per item of a split series, its weekday records and how many of them lost their
  // partner.
  for (const COfficeSchedule& o : outlook) {
    if (o.id.find('.') == std::string::npos) continue;
    auto& [all, gone] = weekdays[EntryIdPart(o.id)];
    ++all;
    gone += o.partnerGone != 0;
  }
  bool headed = false;
  bool emptied = false;
  bool aborted = false;
  for (COfficeSchedule& o : outlook) {
    if (o.partnerGone != 1 || o.id.empty()) continue;
    // After a cancel no further abort test is made; each remaining partner-gone record keeps its
    // pair and gets an error line.
    if (!aborted && run_.Aborted()) aborted = true;
    if (aborted) {
      Left(o);
      continue;
    }
    if (!headed) {
      host_.StatusLine(kDeletionHeading);
      headed = true;
    }
    host_.StatusLine("▼ " + LogLine(o));
    const std::string entry(EntryIdPart(o.id));
    const size_t colon = o.id.find(':');
    bool done = false;
    if (deleted_entries_.contains(entry)) {
      done = true;  // went with its series
    } else if (colon != std::string::npos) {
      done = DeleteById(o, entry, std::string_view(o.id).substr(colon + 1));
    } else if (o.id.find('.') != std::string::npos) {
      auto [all, gone] = weekdays[EntryIdPart(o.id)];
      // The item goes only when all its weekday records lost their partner.
      if (gone == all) {
        done = DeleteById(o, entry, "");
      } else if (rewritten_.contains(entry)) {
        // Its siblings were written back without this weekday.
        done = true;
      } else {
        Line(o.setDate + ":" + o.detail + ":＞エラー内容:" + std::string(kDeleteErrorText) +
             std::string(kDeletionLeftText) + "\r\n");
      }
    } else {
      done = DeleteById(o, entry, "");
    }
    if (!done) {
      // The pair comes back, so the next run tries again.
      o.partnerId = o.gonePartnerId;
      continue;
    }
    if (!emptied) {
      // The list of deleted copies is cleared only at the first deletion, so a phase that deletes
      // nothing keeps the previous copies.
      deleted.clear();
      emptied = true;
    }
    COfficeSchedule copy = o;
    copy.partnerGone = 0;
    deleted.push_back(std::move(copy));
  }
  return !aborted;
}

void OutlookScheduleWriter::Left(COfficeSchedule& o) {
  // Puts the pair back and reports the record as not deleted.
  o.partnerId = o.gonePartnerId;
  Line(o.setDate + ":" + o.detail + ":＞エラー内容:" + std::string(kDeleteErrorText) +
       std::string(kDeletionLeftText) + "\r\n");
}

void OutlookScheduleWriter::KeepPairs(ScheduleList& outlook) {
  for (COfficeSchedule& o : outlook) {
    // Used after a failed or cancelled write, when no deletion is attempted.
    if (o.partnerGone == 1 && !o.id.empty()) Left(o);
  }
}

}  // namespace schedule
