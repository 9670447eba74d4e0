// The Outlook calendar writer: carries the groupware side of a reconciled pair out in Outlook.
// Every groupware record left pending becomes an appointment (created, or its partner item
// rewritten): its repeat pattern, all-day form, times, properties, title and reminder; the
// occurrences the groupware lists as exceptions are deleted; and, with deletion sync on, the
// Outlook items whose groupware partner is gone are deleted, a copy of each kept for the
// restore.
//
// A deletion that does not happen (nothing found, an Outlook error, a cancel, a phase that
// stopped early) is never forgotten: the Outlook record gets its pair back (partnerId =
// gonePartnerId), so that the bank saves it and the next run tries again, and the error text
// says so.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry_log.h"
#include "core/host.h"
#include "core/log.h"
#include "core/run_settings.h"
#include "outlook/outlook.h"
#include "schedule/reconcile.h"
#include "schedule/schedule_record.h"
#include "schedule/write_counts.h"

namespace core {
class SyncEngine;
}

namespace schedule {

// Results of Write.
inline constexpr int kOutlookWritten = 0;
inline constexpr int kOutlookWriteUnreachable = -2;  // the calendar could not be had: stop
inline constexpr int kOutlookWriteAborted = -5;      // the user cancelled

// writeStatus of a record after its write.
inline constexpr int kWriteDone = 0;
inline constexpr int kWriteFailed = -1;       // an Outlook error after the item was in hand
inline constexpr int kWriteUnreachable = -2;  // before: Outlook cannot be reached

// The phase's name in the run's error message (string 106).
inline constexpr std::string_view kOutlookSchedulePhase = "Outlook スケジュール";
inline constexpr std::string_view kWriteErrorText =
    "Outlook スケジュールの書き込み でエラーが発生しました。\n\n";
inline constexpr std::string_view kDeleteErrorText =
    "Outlook スケジュールの削除 でエラーが発生しました。\n\n";
inline constexpr std::string_view kUnreachableLine = "エラー内容：Outlook 通信できません。(-2)";
inline constexpr std::string_view kDeletionHeading = "▼Outlokk からスケジュール削除";
// Why a deletion waits for the next run (after kDeleteErrorText).
inline constexpr std::string_view kDeletionLeftText =
    "削除されていません。次回のシンクで再度削除します。";

// What the writer asks of the run.
class OutlookWriteRun {
 public:
  virtual ~OutlookWriteRun() = default;
  // Idle processing, then the abort test: true when the user asked to stop.
  virtual bool Aborted() = 0;
  // The text the user reads when the run fails (the engine's last error text).
  virtual void SetError(std::string text) = 0;
  // One of the run's error messages, shown at its end.
  virtual void AddRunError(std::string text) = 0;
};

// The engine as the writer's run.
std::unique_ptr<OutlookWriteRun> EngineWriteRun(core::SyncEngine& engine);

struct OutlookWriteOptions {
  bool deleteSync = false;       // "Delete.sync"
  int afterDelete = 0;           // "AfterDelete": a partner written anew replaces the old item
  bool exceptionsOn = true;      // "Exceptions"
  bool alarmEnable = false;      // "Alarm.Enable"
  int alarmTime = -1;            // "Alarm.Time", minutes; a negative one is left as Outlook has it
  bool alarmFileEnable = false;  // "Alarm.File.Enable"
  std::string alarmFile;         // "Alarm.File"
  // "cat+sub.Enable", "cat+sub.format", "cat+sub.allevent": the subject shows the menu word
  // in the format ("項目" the menu word, "件名" the title), for every entry or only for those
  // without a title.
  bool categoryTitle = false;
  std::string categoryFormat = "項目:件名";
  bool categoryAllEvents = false;
};

OutlookWriteOptions MakeOutlookWriteOptions(const core::RunSettings& settings);

// The subject an entry gets in Outlook (the category-and-subject title).
std::string SubjectOf(const COfficeSchedule& record, const OutlookWriteOptions& options);

class OutlookScheduleWriter {
 public:
  // All references must outlive the writer. Entry lines and the deletion lines go to the
  // host's console, the exception deletions and the phase's error message to `log`'s trace.
  OutlookScheduleWriter(outlook::Application& outlook, core::Host& host, core::Log& log,
                        OutlookWriteRun& run, OutlookWriteOptions options);

  // The phase, after reconciliation:
  // 1. writes every groupware record with pending 1 (and, with deletion sync, partnerGone 0)
  //    to Outlook; a record's partnerId becomes the EntryID written (a weekday record of a
  //    split series keeps its suffix), seriesTouched is cleared and writeStatus set. Several
  //    pending records of one split series are written those pulled in by the series first,
  //    the one that differs from its partner last. An Outlook record whose changed
  //    occurrence was written as an appointment of its own leaves `outlook`.
  // 2. deletes, for the records with seriesTouched, the occurrences their series lists as
  //    exceptions;
  // 3. with deletion sync on, deletes the Outlook items (or changed occurrences) of the
  //    Outlook records with partnerGone; `deleted_from_outlook` is emptied at the first
  //    deletion and gets a copy (partnerGone 0) of every record whose item was deleted. A
  //    split series goes once all its weekday records' partners are gone.
  // 4. adds the run error "「　Outlook スケジュール　」 で..." when any line was written to the
  //    phase's error text.
  // Returns kOutlookWritten, kOutlookWriteUnreachable (the calendar could not be opened or an
  // item could not be looked up: the records after it are not written) or
  // kOutlookWriteAborted. What was written keeps its partnerId in every case; `counts`
  // (may be null) gets what was created, changed and deleted.
  int Write(ScheduleList& groupware, ScheduleList& outlook,
            std::vector<COfficeSchedule>& deleted_from_outlook, WriteCounts* counts);

  // The phase's error text so far (one line per failure, each ending in CR LF).
  const std::string& error_text() const { return errors_; }

 private:
  void WriteRecord(COfficeSchedule& g);
  void DeleteExceptions(COfficeSchedule& g, outlook::AppointmentItem* item);
  // The deletions of step 3; false when the user cancelled part way.
  bool DeletePartnerGone(ScheduleList& outlook, std::vector<COfficeSchedule>& deleted);
  // Deletes the item `entry_id`, or its changed occurrence of `occurrence_date` when that is
  // not empty; true when done. A failure is reported under `record`'s date and title.
  bool DeleteById(const COfficeSchedule& record, std::string_view entry_id,
                  std::string_view occurrence_date, bool quiet_when_missing = false);
  // A deletion that does not happen this run: the pair stays and the error text says so.
  void Left(COfficeSchedule& o);
  // Every deletion left for the next run (the phase stopped before them).
  void KeepPairs(ScheduleList& outlook);
  void ReportError(std::string_view set_date, std::string_view detail, std::string_view text,
                   const outlook::ComError& error);
  void Line(std::string line);
  void Step(std::string_view label) { step_ = label; }
  std::vector<size_t> WriteOrder(const ScheduleList& groupware, const ScheduleList& outlook) const;
  void Prepare(const ScheduleList& groupware);

  outlook::Application& outlook_;
  core::Host& host_;
  core::Log& log_;
  OutlookWriteRun& run_;
  OutlookWriteOptions options_;
  core::EntryCounterLog entries_;
  std::shared_ptr<outlook::Namespace> mapi_;
  std::string errors_;
  std::string step_;
  WriteCounts counts_;
  // Per Outlook item (EntryID) the records paired with it hold: their weekday bits, their
  // first date and their exception dates.
  std::unordered_map<std::string, int> series_mask_;
  std::unordered_map<std::string, std::string> series_first_;
  std::unordered_map<std::string, std::vector<std::string>> series_exceptions_;
  // Items written anew this run in place of one that could not be found (old -> new EntryID).
  std::unordered_map<std::string, std::string> replaced_;
  // Items rewritten this run (EntryIDs), and items deleted.
  std::unordered_set<std::string> rewritten_;
  std::unordered_set<std::string> deleted_entries_;
  // Outlook ids that leave the Outlook list (changed occurrences written as items of their own).
  std::unordered_set<std::string> leaving_;
  // Outlook records (by id) whose pair with a written groupware record must end: its partner
  // now points elsewhere.
  std::vector<std::pair<std::string, std::string>> unpaired_;
};

}  // namespace schedule
