// The groupware schedule writer: carries the Outlook side over to the groupware after
// reconciliation. Every pending Outlook record becomes an item of a "schedule.sync" document
// ("entry" for a new entry, "modify" for a paired one), followed by "delete" items for the
// occurrences removed from its series in Outlook; the ids the server answers become the
// records' partner ids. With deletion sync on, the groupware entries whose Outlook partner is
// gone are then deleted, one document each, and copies of them are kept for the restore.
//
// What happened is never forgotten. A deletion that does not happen (a fault, a transport
// failure, a cancel, or a phase that ended before it) puts the record's pair back (its
// partnerId becomes its gonePartnerId, so the bank keeps it and the next run tries again) and
// adds a line to the phase's error text. When a document fails as a whole, the writer knows
// nothing of which items the server may have applied before the failure (a server that keeps
// the items before a refused one, or a connection lost after the server did its work): no
// record is paired from such a document, and the next run's pairing by content pairs the
// entries that were created, so that nothing is created twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/entry_log.h"
#include "core/host.h"
#include "core/log.h"
#include "core/run_settings.h"
#include "core/sync_engine.h"
#include "core/sync_window.h"
#include "groupware/api_client.h"
#include "schedule/reconcile.h"
#include "schedule/schedule_record.h"
#include "schedule/write_counts.h"

namespace schedule {

// Results of GroupwareWriter::Write besides 0 and a fault code.
inline constexpr int kGroupwareTransportFailed = -1;   // an exchange failed; the user was told
inline constexpr int kGroupwareWriteAborted = -2;      // the user cancelled
inline constexpr int kGroupwareFaultWithoutCode = -3;  // "ALL" mode: a fault with no code

// The phase's name in the run's error message.
inline constexpr std::string_view kGroupwarePhaseName = "Office スケジュール";
// Lines of the log console.
using groupware::kNothingToSendText;
inline constexpr std::string_view kGroupwareDeletionHeading = "▼Office からスケジュール削除";
// Error-text lines of the writer's own.
inline constexpr std::string_view kGroupwareNotDeletedText = "削除できませんでした。";
using groupware::kSyncResultUnreadableText;

// What the writer asks of the run.
class GroupwareWriteRun {
 public:
  virtual ~GroupwareWriteRun() = default;
  // Idle processing, then the abort test: true when the user asked to stop.
  virtual bool Aborted() = 0;
  // Adds a message to the run's error messages.
  virtual void AddRunError(std::string text) = 0;
  // Shows a message with the program's title (or collects it in quiet mode).
  virtual int NoticeBox(std::string_view text, unsigned style) = 0;
};

// The engine as the writer's run.
std::unique_ptr<GroupwareWriteRun> EngineGroupwareWriteRun(core::SyncEngine& engine);

struct GroupwareWriteOptions {
  bool allAtOnce = false;   // "Office.Mode" "ALL": one document for every record
  bool deleteSync = false;  // "Delete.sync"
  int deleteMode = 1;       // "Delete.Mode": the "deleteAll" of every deletion
  bool limitOn = true;      // "Limit": a past entry is sent, but neither logged nor trimmed
  core::CalendarDate today;
};

GroupwareWriteOptions MakeGroupwareWriteOptions(const core::RunSettings& settings,
                                                const core::CalendarDate& today);

class GroupwareWriter {
 public:
  // All references must outlive the writer. `session` sends the documents and gives the user
  // and facility lists of the run; entry lines go to `host`'s console, requests and answers of
  // failed documents to `log`'s trace.
  GroupwareWriter(core::GroupwareSession& session, GroupwareWriteRun& run, core::Host& host,
                  core::Log& log, GroupwareWriteOptions options);

  // The whole phase. `outlook` is the Outlook list (its pending records are sent; the partner
  // id of each record the server answered for is set, and on "modify" its date may become the
  // partner's), `groupware` the groupware list (partners' dates, times and exception dates;
  // with deletion sync its partner-gone records are deleted: partnerGone cleared when done,
  // partnerId set back to gonePartnerId when not). `deleted_from_groupware` is emptied before
  // the first deletion request and receives a copy (partnerGone 0) of every entry deleted.
  // `counts` (may be null) receives the entries created, changed and deleted.
  //
  // Returns 0; kGroupwareTransportFailed after the connection message was shown (nothing
  // further was sent); in "ALL" mode the fault code of a refused document (or
  // kGroupwareFaultWithoutCode) after the fault was shown; kGroupwareWriteAborted when the user
  // cancelled. Whatever it returns, the partner ids set stand for writes that happened, and
  // when the error text is not empty the run's error messages have the phase's message.
  int Write(ScheduleList& outlook, ScheduleList& groupware,
            std::vector<COfficeSchedule>& deleted_from_groupware, WriteCounts* counts);

 private:
  struct Batch;

  // The item of Outlook record `r` at `position` (empty when it is not to be sent), then its
  // occurrence deletions; notes the item in `batch`.
  std::string BuildItem(COfficeSchedule& r, size_t position, Batch& batch);
  std::string OccurrenceDeletions(const COfficeSchedule& r);
  std::string UsersMember(const COfficeSchedule& r) const;
  std::string FacilitiesMember(const COfficeSchedule& r) const;
  const COfficeSchedule* GroupwareById(std::string_view id) const;

  int SendLoop(ScheduleList& outlook, WriteCounts& counts);
  int DeleteEntries(ScheduleList& groupware, std::vector<COfficeSchedule>& deleted,
                    WriteCounts& counts, int result);
  // A deletion that did not happen: the pair stays, the reason goes to the error text.
  void KeepPair(COfficeSchedule& g, std::string_view reason);
  void ShowCannotConnect();
  void Report(std::string_view line);

  core::GroupwareSession& session_;
  GroupwareWriteRun& run_;
  core::Host& host_;
  core::Log& log_;
  GroupwareWriteOptions options_;
  core::EntryCounterLog entries_;

  // Set up by Write for one phase.
  const ScheduleList* outlook_ = nullptr;
  const ScheduleList* groupware_ = nullptr;
  std::unordered_map<std::string_view, size_t> groupware_ids_;
  std::unordered_map<std::string_view, size_t> outlook_ids_;
  std::unordered_map<std::string, std::string> user_ids_;
  std::unordered_map<std::string, std::string> facility_ids_;
  int occurrence_number_ = 0;
  std::string errors_;
};

}  // namespace schedule
