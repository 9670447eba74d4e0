// ToDos and addresses as the run drives them: the two record lists, read from both sides,
// reconciled and written by the writers of both sides, and the deleted-records lists the
// restore writes back (kept in a file beside the account's state file of the kind).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "core/sync_engine.h"
#include "core/write_counts.h"
#include "platform/clock.h"
#include "todo_address/list_reconcile.h"
#include "todo_address/list_records.h"

namespace todo_address {

template <typename Record>
class ListKind : public core::KindSync {
 public:
  // `engine` gives the run's options, its abort flag and its error text; `groupware` fetches
  // the answers and sends the writes. All must outlive the kind.
  ListKind(core::SyncEngine& engine, core::GroupwareSession& groupware, core::Host& host,
           core::Log& log, const platform::Clock& clock);

  // Fetches the kind's "getDatas" and reads every answer part into the groupware list. The
  // fetch's outcome when it failed (it told the user); core::kReadAborted;
  // core::kGroupwareAnswerUnreadable when a part was no readable answer (a partial list must not
  // pass for the whole).
  int ReadGroupware() override;
  // Reads the default task or contact folder. The core's unreachable codes, or another
  // non-zero result after an Outlook error (the error text is set).
  int ReadOutlook() override;
  // Works on a copy of `id_map`: the loaded pairs stay for KeepWrites.
  int Reconcile(core::IdMap& id_map) override;
  int WriteOutlook() override;
  int WriteGroupware() override;
  void Bank(core::IdMap& id_map) override;
  void KeepWrites(core::IdMap& id_map) override;
  std::vector<std::string> PlannedWrites() const override;

  void PrepareRestore(bool to_outlook, bool to_groupware) override;
  void ForgetRestored(bool to_outlook, bool to_groupware) override;
  // There is no import of these kinds: both lists are emptied.
  void PrepareImport(bool to_outlook, bool to_groupware) override;
  void DropImport() override {}

  size_t GroupwareCount() const override { return groupware_list_.size(); }
  size_t OutlookCount() const override { return outlook_list_.size(); }
  std::pair<int, int> PartnerGoneCounts() const override {
    return {gone_.groupware, gone_.outlook};
  }
  std::pair<size_t, size_t> DeletedCounts(const std::string& state_file) const override;

  // What the writers did in the last run, per side, and that as one line for a summary.
  const core::WriteCounts& outlook_counts() const { return outlook_counts_; }
  const core::WriteCounts& groupware_counts() const { return groupware_counts_; }
  std::string Summary() const;

  const std::vector<Record>& groupware_list() const { return groupware_list_; }
  const std::vector<Record>& outlook_list() const { return outlook_list_; }
  // Copies of what the last deleting run deleted on each side, for the restore.
  const std::vector<Record>& deleted_from_outlook() const { return deleted_from_outlook_; }
  const std::vector<Record>& deleted_from_groupware() const { return deleted_from_groupware_; }

 private:
  void Report(std::string_view line);
  std::string DeletedPath() const;
  void LoadDeletedLists();
  void SaveDeletedLists();

  core::SyncEngine& engine_;
  core::GroupwareSession& groupware_;
  core::Host& host_;
  core::Log& log_;
  const platform::Clock& clock_;
  std::vector<Record> groupware_list_;
  std::vector<Record> outlook_list_;
  std::vector<Record> deleted_from_outlook_;
  std::vector<Record> deleted_from_groupware_;
  bool deleted_loaded_ = false;
  GoneCounts gone_;
  core::WriteCounts outlook_counts_;
  core::WriteCounts groupware_counts_;
};

using ToDoKind = ListKind<CToDo>;
using AddressKind = ListKind<CAddress>;

}  // namespace todo_address
