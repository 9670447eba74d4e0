#include "schedule/schedule_kind.h"

#include <unordered_set>

#include "core/entry_log.h"
#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "schedule/calendar_reader.h"
#include "schedule/groupware_reader.h"
#include "schedule/groupware_writer.h"
#include "schedule/outlook_writer.h"
#include "schedule/reconcile.h"
#include "schedule/record_file.h"

namespace schedule {

namespace {

// Records read from the groupware carry their exception dates but no ready "exceptions"
// member; one that goes back to the groupware as a new entry needs it, or its series would
// lose its exceptions.
void CarryExceptions(std::vector<COfficeSchedule>& records, bool exceptions_on) {
  for (COfficeSchedule& r : records) {
    if (!r.exceptionsMember.empty() || r.exceptionDates.empty() || r.type != "regular") continue;
    std::string member = "<member><name>exceptions</name><value><array><data>\r\n";
    for (const std::string& date : steps::ExceptionSet(r.exceptionDates)) {
      member += "<value><string>" + date + "</string></value>\r\n";
    }
    AppendExceptionsMember(r, member + "</data></array></value></member>\r\n", exceptions_on);
  }
}

std::string PlanLine(std::string_view side, std::string_view action, const COfficeSchedule& r) {
  std::string line = std::string(action) + " in " + std::string(side) + ": " + r.setDate;
  if (!r.setTime.empty()) line += " " + r.setTime.substr(0, 5);
  if (r.type == "regular") line += " (" + r.repeatType + ")";
  return line + " " + r.detail;
}

}  // namespace

ScheduleKind::ScheduleKind(core::SyncEngine& engine, core::GroupwareSession& groupware,
                           core::Host& host, core::Log& log, const platform::Clock& clock)
    : engine_(engine), groupware_(groupware), host_(host), log_(log), clock_(clock) {}

void ScheduleKind::Report(std::string_view line) {
  host_.StatusLine(line);
  log_.Trace(line);
}

int ScheduleKind::ReadGroupware() {
  gone_ = {};
  outlook_counts_ = groupware_counts_ = {};
  groupware_list_.clear();
  unreadable_ids_.clear();
  std::vector<std::string> parts;
  bool cp932 = false;
  if (int fetched =
          groupware_.FetchWindowedBytes(groupware::method::kScheduleGetDatas, true, &parts, &cp932);
      fetched != 0) {
    return fetched;
  }
  core::EntryCounterLog entry_log(host_);
  GroupwareScheduleReader reader(
      groupware_list_,
      MakeReadOptions(engine_.run_settings(), core::ToCalendarDate(clock_.LocalNow())), entry_log,
      [this] {
        engine_.ProcessMessages(0);
        return engine_.AbortRequested();
      },
      [this](std::string_view line) { Report(line); });
  bool unreadable = false;
  for (std::string& part : parts) {
    AnswerRead read = cp932 ? reader.ReadCp932(part) : reader.Read(part);
    std::string().swap(part);  // a read part is not needed again
    if (read == AnswerRead::kAborted) return core::kReadAborted;
    if (read == AnswerRead::kUnreadable) unreadable = true;
  }
  unreadable_ids_ = reader.unreadable_ids();
  if (unreadable) {
    engine_.set_last_error(std::string(kUnreadableAnswerText));
    return core::kGroupwareAnswerUnreadable;
  }
  return 0;
}

int ScheduleKind::ReadOutlook() {
  outlook_list_.clear();
  outlook::Application* outlook = engine_.outlook();
  if (outlook == nullptr) return core::kOutlookDataUnreachable;
  CalendarReadOptions options =
      MakeCalendarReadOptions(engine_.run_settings(), core::ToCalendarDate(clock_.LocalNow()),
                              engine_.time_offset(), !log_.support_level().empty());
  std::unique_ptr<CalendarReadRun> run = EngineReadRun(engine_);
  CalendarReader reader(*outlook, host_, log_, *run, options);
  int read = reader.ReadCalendar(outlook_list_);
  if (read != kCalendarRead) return read;
  // Part of the read, before any pairing: the paired items the window missed (a series that
  // began before it, or whose start was moved out of it) would otherwise look deleted.
  int second =
      reader.SecondPass(engine_.id_map(core::DataKind::kSchedule), groupware_list_, outlook_list_);
  return second == kNoSavedPairs ? kCalendarRead : second;
}

int ScheduleKind::Reconcile(core::IdMap& id_map) {
  ReconcileOptions options =
      MakeReconcileOptions(engine_.run_settings(), groupware_.FacilityNames());
  options.unreadable_groupware_ids = unreadable_ids_;
  for (const core::NamedId& user : groupware_.UserList()) {
    if (user.id == engine_.run_settings().user_id) options.own_name = user.name;
  }
  core::IdMap pairs = id_map;
  gone_ = schedule::Reconcile(groupware_list_, outlook_list_, pairs, options);
  // Pairs the reconciliation holds whose records were not read (an entry that could not be
  // read, paired with an item outside the window) are carried by no record: the bank keeps
  // them from here.
  std::unordered_set<std::string_view> groupware_ids, outlook_ids;
  for (const COfficeSchedule& r : groupware_list_) groupware_ids.insert(r.id);
  for (const COfficeSchedule& r : outlook_list_) outlook_ids.insert(r.id);
  held_pairs_.clear();
  for (const auto& [g, o] : pairs) {
    if (!groupware_ids.contains(g) && !outlook_ids.contains(o)) held_pairs_.emplace(g, o);
  }
  return 0;
}

int ScheduleKind::WriteOutlook() {
  outlook::Application* outlook = engine_.outlook();
  if (outlook == nullptr) return core::kOutlookDataUnreachable;
  // The lists as the file holds them: a run that deletes on one side only saves both, and the
  // other side's list must survive that.
  LoadDeleted();
  std::unique_ptr<OutlookWriteRun> run = EngineWriteRun(engine_);
  OutlookScheduleWriter writer(*outlook, host_, log_, *run,
                               MakeOutlookWriteOptions(engine_.run_settings()));
  size_t deleted_before = deleted_from_outlook_.size();
  int written =
      writer.Write(groupware_list_, outlook_list_, deleted_from_outlook_, &outlook_counts_);
  if (outlook_counts_.deleted > 0 || deleted_from_outlook_.size() != deleted_before) SaveDeleted();
  return written;
}

int ScheduleKind::WriteGroupware() {
  std::unique_ptr<GroupwareWriteRun> run = EngineGroupwareWriteRun(engine_);
  GroupwareWriter writer(
      groupware_, *run, host_, log_,
      MakeGroupwareWriteOptions(engine_.run_settings(), core::ToCalendarDate(clock_.LocalNow())));
  size_t deleted_before = deleted_from_groupware_.size();
  int written =
      writer.Write(outlook_list_, groupware_list_, deleted_from_groupware_, &groupware_counts_);
  if (groupware_counts_.deleted > 0 || deleted_from_groupware_.size() != deleted_before) {
    SaveDeleted();
  }
  // The connection message was shown; the run's error list says why the kind ended.
  if (written == kGroupwareTransportFailed) {
    engine_.set_last_error(std::string(groupware::kCannotConnectMessage));
  }
  return written;
}

void ScheduleKind::Bank(core::IdMap& id_map) {
  core::SaveBank(core::DataKind::kSchedule, id_map, groupware_list_, outlook_list_);
  for (const auto& pair : held_pairs_) id_map.insert(pair);
  log_.Trace(core::BankDump(core::DataKind::kSchedule, id_map));
}

void ScheduleKind::KeepWrites(core::IdMap& id_map) {
  core::IdMap done;
  core::SaveBank(core::DataKind::kSchedule, done, groupware_list_, outlook_list_);
  for (const auto& [g, o] : done) id_map[g] = o;
  log_.Trace(core::BankDump(core::DataKind::kSchedule, id_map));
}

void ScheduleKind::LoadDeleted() {
  DeletedRecords records =
      LoadDeletedRecords(DeletedRecordsPath(engine_.StateFile(core::DataKind::kSchedule)));
  deleted_from_outlook_ = std::move(records.from_outlook);
  deleted_from_groupware_ = std::move(records.from_groupware);
}

void ScheduleKind::SaveDeleted() {
  std::string path = DeletedRecordsPath(engine_.StateFile(core::DataKind::kSchedule));
  if (!SaveDeletedRecords(path, {deleted_from_outlook_, deleted_from_groupware_})) {
    Report("削除データを保存できませんでした: " + path);
  }
}

std::pair<size_t, size_t> ScheduleKind::DeletedCounts(const std::string& state_file) const {
  DeletedRecords records = LoadDeletedRecords(DeletedRecordsPath(state_file));
  return {records.from_groupware.size(), records.from_outlook.size()};
}

void ScheduleKind::PrepareRestore(bool to_outlook, bool to_groupware) {
  gone_ = {};
  outlook_counts_ = groupware_counts_ = {};
  held_pairs_.clear();
  LoadDeleted();
  // What was deleted from Outlook goes back to Outlook: the Outlook writer writes the
  // groupware list, and the groupware writer the Outlook list. A copy is written as new.
  auto fresh = [](std::vector<COfficeSchedule> records) {
    for (COfficeSchedule& r : records) {
      r.pending = 1;
      r.partnerGone = 0;
      r.partnerId.clear();
      r.gonePartnerId.clear();
      r.writeStatus = 0;
    }
    return records;
  };
  groupware_list_ = to_outlook ? fresh(deleted_from_outlook_) : std::vector<COfficeSchedule>();
  outlook_list_ = to_groupware ? fresh(deleted_from_groupware_) : std::vector<COfficeSchedule>();
  CarryExceptions(outlook_list_, engine_.run_settings().exceptions);
}

void ScheduleKind::ForgetRestored(bool to_outlook, bool to_groupware) {
  // Only what was written back leaves the lists; what failed can be restored again.
  auto forget = [](std::vector<COfficeSchedule>& kept,
                   const std::vector<COfficeSchedule>& written) {
    if (kept.size() != written.size()) return;  // not the lists this restore wrote
    std::vector<COfficeSchedule> left;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (written[i].partnerId.empty() || written[i].writeStatus != 0) left.push_back(kept[i]);
    }
    kept = std::move(left);
  };
  if (to_outlook) forget(deleted_from_outlook_, groupware_list_);
  if (to_groupware) forget(deleted_from_groupware_, outlook_list_);
  SaveDeleted();
}

void ScheduleKind::PrepareImport(bool to_outlook, bool to_groupware) {
  gone_ = {};
  held_pairs_.clear();
  outlook_counts_ = groupware_counts_ = {};
  groupware_list_ = to_outlook ? import_list_ : std::vector<COfficeSchedule>();
  outlook_list_ = to_groupware ? import_list_ : std::vector<COfficeSchedule>();
  CarryExceptions(outlook_list_, engine_.run_settings().exceptions);
}

void ScheduleKind::DropImport() { import_list_.clear(); }

std::vector<std::string> ScheduleKind::PlannedWrites() const {
  // The writers' own rules: what is pending and not gone is written, what is gone is deleted
  // when deletions are propagated.
  const core::RunSettings& settings = engine_.run_settings();
  const bool deletions = settings.window.delete_sync;
  std::vector<std::string> lines;
  for (const COfficeSchedule& g : groupware_list_) {
    if (g.pending == 1 && !(deletions && g.partnerGone == 1)) {
      lines.push_back(PlanLine("Outlook", g.partnerId.empty() ? "create" : "change", g));
    }
  }
  if (deletions) {
    for (const COfficeSchedule& o : outlook_list_) {
      if (o.partnerGone == 1 && !o.id.empty()) lines.push_back(PlanLine("Outlook", "delete", o));
    }
  }
  if (settings.window.one_way[0]) return lines;
  for (const COfficeSchedule& o : outlook_list_) {
    if (o.pending == 1 && !(deletions && o.partnerGone == 1)) {
      lines.push_back(PlanLine("groupware", o.partnerId.empty() ? "create" : "change", o));
    }
  }
  if (deletions) {
    for (const COfficeSchedule& g : groupware_list_) {
      if (g.partnerGone == 1 && !g.id.empty()) lines.push_back(PlanLine("groupware", "delete", g));
    }
  }
  return lines;
}

std::string ScheduleKind::Summary() const {
  return "Schedules: " + core::CountsText("Outlook", outlook_counts_) + "; " +
         core::CountsText("groupware", groupware_counts_);
}

std::pair<int, int> ScheduleKind::PartnerGoneCounts() const {
  return {gone_.groupware, gone_.outlook};
}

}  // namespace schedule
