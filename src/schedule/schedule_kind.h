// Schedules as the run drives them: the two record lists, read from both sides, reconciled and
// written by the writers of both sides; the deleted-records lists the restore writes back (kept
// in a file beside the account's state file); and the import list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "core/sync_engine.h"
#include "platform/clock.h"
#include "schedule/reconcile.h"
#include "schedule/schedule_record.h"
#include "schedule/write_counts.h"

namespace schedule {

class ScheduleKind : public core::KindSync {
 public:
  // `engine` gives the run's options, its abort flag and its error text; `groupware` fetches
  // the answers. All must outlive the kind.
  ScheduleKind(core::SyncEngine& engine, core::GroupwareSession& groupware, core::Host& host,
               core::Log& log, const platform::Clock& clock);

  // Fetches "schedule.getDatas" over the sync window and reads every answer part into the
  // groupware list. The fetch's outcome when it failed (it told the user); core::kReadAborted;
  // core::kGroupwareAnswerUnreadable when a part was no readable answer (the other parts are read
  // all the same, but a partial list must not pass for the whole).
  int ReadGroupware() override;
  int ReadOutlook() override;
  // Pairs and compares both lists. `id_map` keeps the pairs as loaded (the work is done on a
  // copy): KeepWrites starts from them when a write step fails, and Bank rebuilds the map
  // after the writes.
  int Reconcile(core::IdMap& id_map) override;
  int WriteOutlook() override;
  int WriteGroupware() override;
  // Rebuilds `id_map` from the partner ids of both lists, with the pairs held for records
  // that were not read.
  void Bank(core::IdMap& id_map) override;
  void KeepWrites(core::IdMap& id_map) override;

  void PrepareRestore(bool to_outlook, bool to_groupware) override;
  void ForgetRestored(bool to_outlook, bool to_groupware) override;
  void PrepareImport(bool to_outlook, bool to_groupware) override;
  void DropImport() override;

  std::vector<std::string> PlannedWrites() const override;
  // What the writers did in the last run, per side, and that as one line for a summary.
  const WriteCounts& outlook_counts() const { return outlook_counts_; }
  const WriteCounts& groupware_counts() const { return groupware_counts_; }
  std::string Summary() const;

  size_t GroupwareCount() const override { return groupware_list_.size(); }
  size_t OutlookCount() const override { return outlook_list_.size(); }
  std::pair<int, int> PartnerGoneCounts() const override;
  std::pair<size_t, size_t> DeletedCounts(const std::string& state_file) const override;

  const std::vector<COfficeSchedule>& groupware_list() const { return groupware_list_; }
  const std::vector<COfficeSchedule>& outlook_list() const { return outlook_list_; }
  // Groupware ids of entries the last read dropped as unreadable; their pairs are no
  // deletions.
  const std::vector<std::string>& unreadable_ids() const { return unreadable_ids_; }
  // The schedules of an import file, written at the next run.
  std::vector<COfficeSchedule>& import_list() { return import_list_; }

 private:
  // The line about an answer or entry that could not be read: on the console and in the trace.
  void Report(std::string_view line);
  // The deleted-records lists live in a file beside the account's state file.
  void LoadDeleted();
  void SaveDeleted();

  core::SyncEngine& engine_;
  core::GroupwareSession& groupware_;
  core::Host& host_;
  core::Log& log_;
  const platform::Clock& clock_;
  std::vector<COfficeSchedule> groupware_list_;
  std::vector<COfficeSchedule> outlook_list_;
  std::vector<std::string> unreadable_ids_;
  // Copies of what the last deleting run deleted on each side, for the restore.
  std::vector<COfficeSchedule> deleted_from_outlook_;
  std::vector<COfficeSchedule> deleted_from_groupware_;
  std::vector<COfficeSchedule> import_list_;
  // What the last reconciliation left for the mass-deletion guard.
  schedule::PartnerGoneCounts gone_;
  // Pairs the reconciliation held that no read record carries.
  core::IdMap held_pairs_;
  WriteCounts outlook_counts_;
  WriteCounts groupware_counts_;
};

}  // namespace schedule
