#include "todo_address/list_kind.h"

#include <unordered_set>

#include "core/app_strings.h"
#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "todo_address/list_readers.h"
#include "todo_address/list_record_file.h"
#include "todo_address/list_writers.h"

namespace todo_address {

namespace {

// What differs between the kinds in the run.
template <typename Record>
struct KindOf;

template <>
struct KindOf<CToDo> {
  static constexpr core::DataKind kKind = core::DataKind::kToDo;
  static constexpr int kGetMethod = groupware::method::kTodoGetDatas;
  static constexpr bool kWithDateRange = true;
  static constexpr std::string_view kSummaryLabel = "ToDos";
  static constexpr std::string_view kReadError =
      "Outlook 仕事の読み込み でエラーが発生しました。\n\n";
  static constexpr std::string_view kFolderText =
      "Outlook の仕事フォルダにアクセスできませんでした。";
  static AnswerRead ReadAnswer(std::string_view answer, const ListReadOptions& options,
                               std::unordered_set<std::string>& seen, core::EntryCounterLog& log,
                               const std::function<bool()>& aborted, std::vector<CToDo>& list) {
    return ReadToDoAnswer(answer, options, seen, log, aborted, list);
  }
  static constexpr auto kReadOutlook = ReadOutlookTasks;
  static constexpr auto kWriteOutlook = WriteOutlookTasks;
  static constexpr auto kWriteGroupware = WriteGroupwareToDos;
  static std::string Describe(const CToDo& r) {
    return (r.limitDate.empty() ? std::string("(no due date)") : r.limitDate) + " " + r.name;
  }
};

// Addresses are fetched without a date range; their read error prefix is empty, so a failed
// Outlook read reports only the error description.
template <>
struct KindOf<CAddress> {
  static constexpr core::DataKind kKind = core::DataKind::kAddress;
  static constexpr int kGetMethod = groupware::method::kAddressGetDatas;
  static constexpr bool kWithDateRange = false;
  static constexpr std::string_view kSummaryLabel = "Addresses";
  static constexpr std::string_view kReadError = "";
  static constexpr std::string_view kFolderText =
      "Outlook の連絡先フォルダにアクセスできませんでした。";
  // The options are dropped because the address reader takes none.
  static AnswerRead ReadAnswer(std::string_view answer, const ListReadOptions&,
                               std::unordered_set<std::string>& seen, core::EntryCounterLog& log,
                               const std::function<bool()>& aborted, std::vector<CAddress>& list) {
    return ReadAddressAnswer(answer, seen, log, aborted, list);
  }
  static constexpr auto kReadOutlook = ReadOutlookContacts;
  static constexpr auto kWriteOutlook = WriteOutlookContacts;
  static constexpr auto kWriteGroupware = WriteGroupwareAddresses;
  // With both names empty the joined name is a single blank, so the text becomes "(no name) "
  // followed by the mail field.
  static std::string Describe(const CAddress& r) {
    std::string name = r.lastName + " " + r.firstName;
    return name == " " ? "(no name) " + r.mail : name;
  }
};

// Built fresh on each call from the run's "Limit" window setting, the clock's local date and the
// engine's time offset.
ListReadOptions ReadOptionsOf(const core::SyncEngine& engine, const platform::Clock& clock) {
  ListReadOptions options;
  options.limit_on = engine.run_settings().window.limit;
  options.today = core::ToCalendarDate(clock.LocalNow());
  options.time_offset = engine.time_offset();
  return options;
}

ListWriteOptions WriteOptionsOf(const core::SyncEngine& engine) {
  const core::RunSettings& settings = engine.run_settings();
  ListWriteOptions options;
  // Any ASCII case of "ALL", such as "all", turns on writing all at once.
  options.allAtOnce = platform::EqualsIgnoreAsciiCase(settings.office_mode, "ALL");
  options.deleteSync = settings.window.delete_sync;
  return options;
}

// The callbacks capture the engine by reference, so the returned run must not outlive it; the
// abort test first lets pending messages run.
ListWriteRun WriteRunOf(core::SyncEngine& engine) {
  ListWriteRun run;
  run.aborted = [&engine] {
    engine.ProcessMessages(0);
    return engine.AbortRequested();
  };
  run.set_last_error = [&engine](std::string text) { engine.set_last_error(std::move(text)); };
  run.add_run_error = [&engine](std::string text) { engine.AddRunError(std::move(text)); };
  run.notice = [&engine](std::string_view text, unsigned style) {
    return engine.notices().NoticeBox(text, core::kApplicationTitle, style);
  };
  return run;
}

template <typename Record>
std::string PlanLine(std::string_view side, std::string_view action, const Record& r) {
  return std::string(action) + " in " + std::string(side) + ": " + KindOf<Record>::Describe(r);
}

}  // namespace

template <typename Record>
ListKind<Record>::ListKind(core::SyncEngine& engine, core::GroupwareSession& groupware,
                           core::Host& host, core::Log& log, const platform::Clock& clock)
    : engine_(engine), groupware_(groupware), host_(host), log_(log), clock_(clock) {}

// Sends the line both to the host's status line and to the log trace.
template <typename Record>
void ListKind<Record>::Report(std::string_view line) {
  host_.StatusLine(line);
  log_.Trace(line);
}

// Resets the gone counts, both write counts and the groupware list before fetching, so a failed
// fetch leaves nothing of an earlier run; a non-zero fetch result is passed on unchanged.
template <typename Record>
int ListKind<Record>::ReadGroupware() {
  gone_ = {};
  outlook_counts_ = groupware_counts_ = {};
  groupware_list_.clear();
  std::vector<std::string> parts;
  if (int fetched = groupware_.FetchWindowed(KindOf<Record>::kGetMethod,
                                             KindOf<Record>::kWithDateRange, &parts);
      fetched != 0) {
    return fetched;
  }
  const ListReadOptions options = ReadOptionsOf(engine_, clock_);
  core::EntryCounterLog entry_log(host_);
  // One id set spans all parts, so a record that appears in two overlapping windows is kept once,
  // from the first part that holds it.
  std::unordered_set<std::string> seen;
  std::function<bool()> aborted = [this] {
    engine_.ProcessMessages(0);
    return engine_.AbortRequested();
  };
  bool unreadable = false;
  for (std::string& part : parts) {
    if (part.empty()) continue;
    AnswerRead read =
        KindOf<Record>::ReadAnswer(part, options, seen, entry_log, aborted, groupware_list_);
    // An abort returns at once; records already read stay in the groupware list.
    if (read == AnswerRead::kAborted) return core::kReadAborted;
    // An unreadable part is reported but the remaining parts are still read; the kind then ends
    // with the unreadable code and the error text set.
    if (read == AnswerRead::kUnreadable) {
      Report(groupware::kSyncResultUnreadableText);
      unreadable = true;
    }
  }
  if (unreadable) {
    engine_.set_last_error(std::string(groupware::kSyncResultUnreadableText));
    return core::kGroupwareAnswerUnreadable;
  }
  return 0;
}

// The list is emptied first, so every failure path below leaves it empty.
template <typename Record>
int ListKind<Record>::ReadOutlook() {
  outlook_list_.clear();
  outlook::Application* outlook = engine_.outlook();
  if (outlook == nullptr) return core::kOutlookDataUnreachable;
  OutlookReadRun run;
  run.aborted = [this] {
    engine_.ProcessMessages(0);
    return engine_.AbortRequested();
  };
  run.failed = [this](const outlook::ComError& error) {
    std::string text = std::string(KindOf<Record>::kReadError) + error.description;
    log_.Trace(text);
    engine_.set_last_error(std::move(text));
  };
  core::EntryCounterLog entry_log(host_);
  int read = KindOf<Record>::kReadOutlook(*outlook, ReadOptionsOf(engine_, clock_), run, entry_log,
                                          outlook_list_);
  if (read == core::kOutlookFolderUnreachable) {
    engine_.set_last_error(std::string(KindOf<Record>::kFolderText));
  }
  // Any non-zero result, an abort included, discards what was read, so a partial folder is never
  // reconciled.
  if (read != 0) outlook_list_.clear();
  return read;
}

template <typename Record>
int ListKind<Record>::Reconcile(core::IdMap& id_map) {
  core::IdMap pairs = id_map;
  ApplyIdMap(pairs, groupware_list_, outlook_list_);
  gone_ = todo_address::Reconcile(groupware_list_, outlook_list_,
                                  engine_.run_settings().window.delete_sync);
  return 0;
}

template <typename Record>
int ListKind<Record>::WriteOutlook() {
  outlook::Application* outlook = engine_.outlook();
  if (outlook == nullptr) return core::kOutlookDataUnreachable;
  // The other side's list in the file must survive this run's save.
  if (!deleted_loaded_) LoadDeletedLists();
  ListWriteRun run = WriteRunOf(engine_);
  // The size before the write shows whether the writer added records to the deleted list.
  size_t deleted_before = deleted_from_outlook_.size();
  int written = KindOf<Record>::kWriteOutlook(*outlook, WriteOptionsOf(engine_), run, host_, log_,
                                              groupware_list_, outlook_list_, deleted_from_outlook_,
                                              outlook_counts_);
  // Saves only when the writer deleted something or the list's size changed, so a run without
  // deletions leaves the file untouched.
  if (outlook_counts_.deleted > 0 || deleted_from_outlook_.size() != deleted_before) {
    SaveDeletedLists();
  }
  return written;
}

// Mirrors WriteOutlook with the sides swapped: the Outlook list is the source, and records deleted
// from the groupware go to their own list.
template <typename Record>
int ListKind<Record>::WriteGroupware() {
  if (!deleted_loaded_) LoadDeletedLists();
  ListWriteRun run = WriteRunOf(engine_);
  size_t deleted_before = deleted_from_groupware_.size();
  int written = KindOf<Record>::kWriteGroupware(groupware_, WriteOptionsOf(engine_), run, host_,
                                                log_, outlook_list_, groupware_list_,
                                                deleted_from_groupware_, groupware_counts_);
  if (groupware_counts_.deleted > 0 || deleted_from_groupware_.size() != deleted_before) {
    SaveDeletedLists();
  }
  // The connection message was shown; the run's error list says why the kind ended.
  if (written == kGroupwareTransportFailed) {
    engine_.set_last_error(std::string(groupware::kCannotConnectMessage));
  }
  return written;
}

// Hands the kind, id_map and both lists to SaveBank and traces the text it returns.
template <typename Record>
void ListKind<Record>::Bank(core::IdMap& id_map) {
  log_.Trace(core::SaveBank(KindOf<Record>::kKind, id_map, groupware_list_, outlook_list_));
  deleted_loaded_ = false;  // the next run may be another account's
}

// Pairs that SaveBank puts into the empty `done` map overwrite id_map's entries for the same
// groupware id; other loaded pairs stay. The whole map is then traced.
template <typename Record>
void ListKind<Record>::KeepWrites(core::IdMap& id_map) {
  core::IdMap done;
  core::SaveBank(KindOf<Record>::kKind, done, groupware_list_, outlook_list_);
  for (const auto& [g, o] : done) id_map[g] = o;
  log_.Trace(core::BankDump(KindOf<Record>::kKind, id_map));
  deleted_loaded_ = false;
}

namespace {

// The deleted-records lists live in a file beside the account's state file of the kind.
std::string DeletedPathOf(const std::string& state_file) { return state_file + ".deleted"; }

}  // namespace

// The path follows the engine's current state file for the kind, so it changes with the account.
template <typename Record>
std::string ListKind<Record>::DeletedPath() const {
  return DeletedPathOf(engine_.StateFile(KindOf<Record>::kKind));
}

// Reads the file of the given state file directly, not the loaded lists; the pair is (deleted from
// groupware, deleted from Outlook).
template <typename Record>
std::pair<size_t, size_t> ListKind<Record>::DeletedCounts(const std::string& state_file) const {
  DeletedLists<Record> lists = LoadDeleted<Record>(DeletedPathOf(state_file));
  return {lists.from_groupware.size(), lists.from_outlook.size()};
}

// Replaces both in-memory lists with the file's content, discarding any unsaved change.
template <typename Record>
void ListKind<Record>::LoadDeletedLists() {
  DeletedLists<Record> lists = LoadDeleted<Record>(DeletedPath());
  deleted_from_outlook_ = std::move(lists.from_outlook);
  deleted_from_groupware_ = std::move(lists.from_groupware);
  deleted_loaded_ = true;
}

// A failed save is only reported on the status line and in the log; the lists stay in memory and
// the run goes on.
template <typename Record>
void ListKind<Record>::SaveDeletedLists() {
  std::string path = DeletedPath();
  if (!SaveDeleted<Record>(path, {deleted_from_outlook_, deleted_from_groupware_})) {
    Report("削除データを保存できませんでした: " + path);
  }
}

// Reloads the file even when the lists are loaded, so the restore starts from what was saved.
template <typename Record>
void ListKind<Record>::PrepareRestore(bool to_outlook, bool to_groupware) {
  gone_ = {};
  outlook_counts_ = groupware_counts_ = {};
  LoadDeletedLists();
  // What was deleted from Outlook goes back to Outlook: the Outlook writer writes the
  // groupware list, and the groupware writer the Outlook list. A copy is written as new, and
  // the past-data limit does not hold back what the user asked back.
  auto fresh = [](std::vector<Record> records) {
    for (Record& r : records) {
      r.pending = 1;
      r.partnerGone = 0;
      r.partnerId.clear();
      r.gonePartnerId.clear();
      if constexpr (std::is_same_v<Record, CToDo>) r.filteredOut = false;
    }
    return records;
  };
  // Example: restoring to Outlook only fills the groupware list with copies of what was deleted
  // from Outlook and empties the Outlook list, so only the Outlook writer has work.
  groupware_list_ = to_outlook ? fresh(deleted_from_outlook_) : std::vector<Record>();
  outlook_list_ = to_groupware ? fresh(deleted_from_groupware_) : std::vector<Record>();
}

template <typename Record>
void ListKind<Record>::ForgetRestored(bool to_outlook, bool to_groupware) {
  // Only what was written back leaves the lists; what failed can be restored again.
  auto forget = [](std::vector<Record>& kept, const std::vector<Record>& written) {
    if (kept.size() != written.size()) return;  // not the lists this restore wrote
    std::vector<Record> left;
    for (size_t i = 0; i < kept.size(); ++i) {
      // Relies on the written list keeping PrepareRestore's order: when the record at the same
      // index gained a partnerId, it was written and its kept copy is dropped.
      if (written[i].partnerId.empty()) left.push_back(kept[i]);
    }
    kept = std::move(left);
  };
  if (to_outlook) forget(deleted_from_outlook_, groupware_list_);
  if (to_groupware) forget(deleted_from_groupware_, outlook_list_);
  // Saves even when nothing was forgotten, then marks the lists unloaded so the next write rereads
  // the file.
  SaveDeletedLists();
  deleted_loaded_ = false;
}

template <typename Record>
void ListKind<Record>::PrepareImport(bool, bool) {
  gone_ = {};
  groupware_list_.clear();
  outlook_list_.clear();
}

template <typename Record>
std::vector<std::string> ListKind<Record>::PlannedWrites() const {
  // The writers' own rules: what is pending and not gone is written (an unpaired record the
  // past-data limit filtered out is not created), what is gone is deleted when deletions are
  // propagated.
  const core::RunSettings& settings = engine_.run_settings();
  const bool deletions = settings.window.delete_sync;
  // Example: with deletions on, a pending record whose partner is gone is listed only as a
  // deletion on its own side; an unpaired filtered-out record is not listed at all.
  auto written = [&](const Record& r) {
    return r.pending == 1 && !(deletions && r.partnerGone == 1) &&
           !(r.partnerId.empty() && r.filteredOut);
  };
  auto deleted = [&](const Record& r) {
    // A record with an empty id is never planned for deletion, and neither is a filtered-out one.
    return deletions && r.partnerGone == 1 && !r.filteredOut && !r.id.empty();
  };
  std::vector<std::string> lines;
  // Lines come in a fixed order: Outlook creates and changes, Outlook deletes, then the same two
  // for the groupware.
  for (const Record& g : groupware_list_) {
    if (written(g))
      lines.push_back(PlanLine("Outlook", g.partnerId.empty() ? "create" : "change", g));
  }
  for (const Record& o : outlook_list_) {
    if (deleted(o)) lines.push_back(PlanLine("Outlook", "delete", o));
  }
  // With the kind set one way, only the Outlook-side lines are returned.
  if (settings.window.one_way[static_cast<int>(KindOf<Record>::kKind)]) return lines;
  for (const Record& o : outlook_list_) {
    if (written(o)) {
      lines.push_back(PlanLine("groupware", o.partnerId.empty() ? "create" : "change", o));
    }
  }
  for (const Record& g : groupware_list_) {
    if (deleted(g)) lines.push_back(PlanLine("groupware", "delete", g));
  }
  return lines;
}

template <typename Record>
std::string ListKind<Record>::Summary() const {
  return std::string(KindOf<Record>::kSummaryLabel) + ": " +
         core::CountsText("Outlook", outlook_counts_) + "; " +
         core::CountsText("groupware", groupware_counts_);
}

// The member definitions live in this file, so only these two record types can be used with
// ListKind.
template class ListKind<CToDo>;
template class ListKind<CAddress>;

}  // namespace todo_address
