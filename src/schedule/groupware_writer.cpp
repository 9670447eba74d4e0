/*
 * Sends the Outlook side's schedule records to the groupware as schedule-sync requests, then
 * deletes groupware entries whose Outlook partner is gone. Write indexes both lists by id and maps
 * user and facility names to ids. SendLoop then turns each pending record into an "entry" or
 * "modify" item with BuildItem, which also adds the helper members and the deletions of single
 * occurrences. It sends the items one record per request, or all in one request in "ALL" mode, and
 * writes the ids from the answer back as partner ids. DeleteEntries then sends one "all" deletion
 * per entry, and errors_ is reported once as a run error.
 */
#include "schedule/groupware_writer.h"

#include <algorithm>
#include <optional>

#include "core/app_strings.h"
#include "groupware/answer_reader.h"
#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "httpx/httpx.h"
#include "outlook/date_time.h"
#include "platform/text.h"
#include "schedule/repeat_rules.h"

namespace schedule {
namespace {

using groupware::FormatStringMember;

// Three client id ranges, so that answers can be told apart: an item takes 100 plus its record's
// position (position 3 gives "103"), an occurrence deletion takes 15000 plus a per-run counter,
// and an entry deletion takes 20000 plus its groupware index.
constexpr int kItemClientIdBase = 100;
constexpr int kOccurrenceClientIdBase = 15000;
constexpr int kEntryDeletionClientIdBase = 20000;

// Separates the entry's date and title from the error text in each line of errors_.
constexpr std::string_view kErrorMark = "＞エラー内容：";

class EngineRun final : public GroupwareWriteRun {
 public:
  explicit EngineRun(core::SyncEngine& engine) : engine_(engine) {}
  // Messages are processed before the flag is read, so a cancel the user has just clicked is seen.
  bool Aborted() override {
    engine_.ProcessMessages(0);
    return engine_.AbortRequested();
  }
  void AddRunError(std::string text) override { engine_.AddRunError(std::move(text)); }
  int NoticeBox(std::string_view text, unsigned style) override {
    return engine_.notices().NoticeBox(text, core::kApplicationTitle, style);
  }

 private:
  core::SyncEngine& engine_;
};

// An empty time gives midnight of the date. A time is checked for its "HH:MM:SS" shape only, and
// its digit pairs are read as they stand: "13:05:00" gives 13, 5, 0.
std::optional<outlook::DateTime> ParseDateTime(std::string_view date, std::string_view time) {
  std::optional<core::CalendarDate> day = ParseDate(date);
  if (!day) return std::nullopt;
  outlook::DateTime t{day->year, day->month, day->day, 0, 0, 0};
  if (!time.empty()) {
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    auto two = [&](size_t at) { return (time[at] - '0') * 10 + (time[at + 1] - '0'); };
    t.hour = two(0);
    t.minute = two(3);
    t.second = two(6);
  }
  return t;
}

// A series' occurrence that ends at midnight after its start day, less than 25 hours long.
bool EndsAtNextMidnight(const COfficeSchedule& r) {
  std::optional<outlook::DateTime> start = ParseDateTime(r.setDate, r.setTime);
  std::optional<outlook::DateTime> end = ParseDateTime(r.endDate, r.endTime);
  // The serial difference is compared with 25 hours counted in seconds; nullopt on either side
  // gives false.
  return start && end && end->Serial() - start->Serial() < 25 * 3600;
}

// The date the past-data limit looks at: the series' last day, or the end date (the date when
// there is none); a series without end never counts as past.
bool IsPast(const COfficeSchedule& r, const core::CalendarDate& today) {
  // A regular series with a limit date is judged by that date; a "normal" entry without an end
  // date is judged by its date. IsPast is true only when that day parses and falls before today.
  std::string_view end = r.endDate.empty() ? r.date : r.endDate;
  if (r.type == "regular") {
    if (r.limitDate.empty()) return false;
    end = r.limitDate;
  }
  std::optional<core::CalendarDate> day = ParseDate(end);
  return day && !NotBefore(*day, today);
}

// The "delete" item of an occurrence ("this") or a whole entry ("all").
std::string DeleteItem(std::string_view id, int client_id, std::string_view date, int delete_mode,
                       std::string_view apply) {
  // The id and date are escaped; apply is added as given, and delete_mode goes out as the boolean
  // deleteAll.
  std::string item =
      "<value>\r\n<struct>\r\n<member><name>method</name><value><string>delete</string></value>"
      "</member>\r\n<member><name>id</name><value><string>";
  item += groupware::EscapeXml(id);
  item += "</string></value></member>\r\n<member><name>clientId</name><value><string>";
  item += std::to_string(client_id);
  item += "</string></value></member>\r\n<member><name>date</name><value><string>";
  item += groupware::EscapeXml(date);
  item += "</string></value></member>\r\n<member><name>deleteAll</name><value><boolean>";
  item += std::to_string(delete_mode);
  item += "</boolean></value></member>\r\n<member><name>apply</name><value><string>";
  item += apply;
  item += "</string></value></member>\r\n</struct>\r\n</value>\r\n";
  return item;
}

std::string FaultLine(const groupware::Fault& fault, std::string_view trace_level) {
  return std::to_string(fault.code) + "(" + groupware::FaultDisplayText(fault, trace_level) + ")";
}

}  // namespace

std::unique_ptr<GroupwareWriteRun> EngineGroupwareWriteRun(core::SyncEngine& engine) {
  return std::make_unique<EngineRun>(engine);
}

// Only "ALL" in any ASCII case selects sending all at once. Any nonzero delete_mode becomes 1,
// because it is sent as a boolean.
GroupwareWriteOptions MakeGroupwareWriteOptions(const core::RunSettings& settings,
                                                const core::CalendarDate& today) {
  GroupwareWriteOptions options;
  options.allAtOnce = platform::EqualsIgnoreAsciiCase(settings.office_mode, "ALL");
  options.deleteSync = settings.window.delete_sync;
  options.deleteMode = settings.delete_mode == 0 ? 0 : 1;
  options.limitOn = settings.window.limit;
  options.today = today;
  return options;
}

// The items of one document: for each entry or modify item its client id, the record's
// position and whether it is new.
struct GroupwareWriter::Batch {
  // position indexes the Outlook list; created decides whether the answer counts as created or
  // changed.
  struct Item {
    size_t position;
    bool created;
  };
  std::unordered_map<std::string, Item> items;
};

GroupwareWriter::GroupwareWriter(core::GroupwareSession& session, GroupwareWriteRun& run,
                                 core::Host& host, core::Log& log, GroupwareWriteOptions options)
    : session_(session),
      run_(run),
      host_(host),
      log_(log),
      options_(std::move(options)),
      entries_(host) {}

void GroupwareWriter::Report(std::string_view line) {
  host_.StatusLine(line);
  log_.Trace(line);
}

void GroupwareWriter::ShowCannotConnect() {
  run_.NoticeBox(groupware::kCannotConnectMessage, core::mb::kOk | core::mb::kIconQuestion);
}

const COfficeSchedule* GroupwareWriter::GroupwareById(std::string_view id) const {
  auto it = groupware_ids_.find(id);
  return it == groupware_ids_.end() ? nullptr : &(*groupware_)[it->second];
}

int GroupwareWriter::Write(ScheduleList& outlook, ScheduleList& groupware,
                           std::vector<COfficeSchedule>& deleted_from_groupware,
                           WriteCounts* counts) {
  // With no counts given, the tallies go to this local and are dropped.
  WriteCounts unused;
  WriteCounts& tally = counts != nullptr ? *counts : unused;
  outlook_ = &outlook;
  groupware_ = &groupware;
  groupware_ids_.clear();
  outlook_ids_.clear();
  // try_emplace keeps the first record for an id that appears twice.
  for (size_t i = 0; i < groupware.size(); ++i) groupware_ids_.try_emplace(groupware[i].id, i);
  for (size_t i = 0; i < outlook.size(); ++i) outlook_ids_.try_emplace(outlook[i].id, i);
  // The first of two users or facilities of the same name is the one meant.
  user_ids_.clear();
  for (core::NamedId& user : session_.UserList()) {
    user_ids_.try_emplace(std::move(user.name), std::move(user.id));
  }
  facility_ids_.clear();
  for (core::NamedId& facility : session_.FacilityList()) {
    facility_ids_.try_emplace(std::move(facility.name), std::move(facility.id));
  }
  // Restarted so that each run's occurrence deletions number from 15000.
  occurrence_number_ = 0;
  errors_.clear();

  int result = SendLoop(outlook, tally);
  // SendLoop's result is passed on, so that after an abort, a transport failure or a fault every
  // pending deletion keeps its pair.
  result = DeleteEntries(groupware, deleted_from_groupware, tally, result);
  if (!errors_.empty()) {
    std::string message = core::PhaseErrorMessage(kGroupwarePhaseName, errors_);
    log_.Trace(message);
    run_.AddRunError(std::move(message));
  }
  // Both pointers are only valid during Write; GroupwareById must not be called after it returns.
  outlook_ = groupware_ = nullptr;
  return result;
}

int GroupwareWriter::SendLoop(ScheduleList& outlook, WriteCounts& counts) {
  const std::string trace_level = log_.support_level();
  size_t position = 0;
  while (position < outlook.size()) {
    // One record per request unless all at once. A request with no items sends nothing, and the
    // loop goes on with the next position.
    const size_t end = options_.allAtOnce ? outlook.size() : position + 1;
    const size_t first = position;
    entries_.Restart();
    Batch batch;
    std::string items;
    for (; position < end; ++position) {
      if (run_.Aborted()) {
        entries_.Flush();
        return kGroupwareWriteAborted;
      }
      items += BuildItem(outlook[position], position, batch);
    }
    entries_.Flush();
    if (items.empty()) {
      if (options_.allAtOnce) Report(kNothingToSendText);
      continue;
    }

    std::string document;
    std::string answer;
    int status = session_.SendSync(groupware::method::kScheduleSync, items, &document, &answer);
    // A cancelled exchange ends the phase as aborted, with no notice shown.
    if (status == httpx::error::kOperationCancelled) return kGroupwareWriteAborted;
    if (status != 200) {
      ShowCannotConnect();
      return kGroupwareTransportFailed;
    }
    groupware::Fault fault = groupware::ParseFault(answer);
    if (fault.code != 0) {
      log_.Trace("Error \n" + answer + "\n\n");
      // In "ALL" mode one fault fails the whole document, so the write stops there. A fault code
      // of 0 or less becomes kGroupwareFaultWithoutCode, because a nonzero fault must not return
      // as 0, which means success.
      if (options_.allAtOnce) {
        log_.Trace("Request\n" + document + "\n\nResult\n" + answer);
        run_.NoticeBox(groupware::FaultNoticeText(fault, trace_level),
                       core::mb::kOk | core::mb::kIconQuestion);
        return fault.code > 0 ? fault.code : kGroupwareFaultWithoutCode;
      }
      // In single mode first is the only record of the request; its fault is recorded and the next
      // record is sent.
      const COfficeSchedule& r = outlook[first];
      errors_ += r.setDate + ":" + r.detail + std::string(kErrorMark) +
                 FaultLine(fault, trace_level) + " \r\n";
      continue;
    }
    std::vector<groupware::CDataEntry> results;
    if (!groupware::ReadResultStructs(answer, results)) {
      // The server did the work, but which entry got which id is unknown: the next run pairs
      // them by content.
      log_.Trace("Error \n" + answer + "\n\n");
      const COfficeSchedule& r = outlook[first];
      // An all-at-once document names no single record, so only the mark and the text are
      // recorded.
      errors_ += (options_.allAtOnce ? std::string() : r.setDate + ":" + r.detail) +
                 std::string(kErrorMark) + std::string(kSyncResultUnreadableText) + " \r\n";
      continue;
    }
    for (const groupware::CDataEntry& entry : results) {
      // Occurrence deletions may carry the client id of an item of a long list; only the
      // answers to entries and modifies name a record.
      if (entry.method == "delete" || entry.id.empty()) continue;
      // The client id is trimmed because it is matched against the exact keys BuildItem stored,
      // such as "103".
      auto item = batch.items.find(std::string(platform::TrimBlanks(entry.clientId)));
      if (item == batch.items.end()) continue;
      outlook[item->second.position].partnerId = entry.id;
      ++(item->second.created ? counts.created : counts.changed);
      batch.items.erase(item);  // an item is counted once
    }
  }
  return 0;
}

std::string GroupwareWriter::BuildItem(COfficeSchedule& r, size_t position, Batch& batch) {
  // Nothing is sent for a record with nothing pending, or whose partner DeleteEntries will delete.
  // A modify takes its partner's date, and that date is written back into the record.
  if (r.pending == 0 || (options_.deleteSync && r.partnerGone == 1)) return {};
  const bool modify = !r.partnerId.empty();
  const COfficeSchedule* partner = modify ? GroupwareById(r.partnerId) : nullptr;
  if (partner != nullptr && partner->date != r.date) r.date = partner->date;

  const bool banner = r.type == "banner";
  const bool regular = r.type == "regular";
  const std::string client_id = std::to_string(kItemClientIdBase + position);

  // The date of the partner (in either list), else the record's own.
  std::string_view date = r.date;
  if (modify) {
    if (partner != nullptr) {
      date = partner->date;
    } else if (auto it = outlook_ids_.find(r.partnerId); it != outlook_ids_.end()) {
      date = (*outlook_)[it->second].date;
    }
  }

  // The end date sent is the limit date of a limited series; otherwise it is the end date, but
  // only when that differs from the start date or the entry is a banner. An entry starting and
  // ending on one day sends an empty endDate.
  std::string end_date;
  std::string end_time = r.endTime;
  if (!r.limitDate.empty()) {
    end_date = r.limitDate;
  } else if (r.endDate != r.setDate || banner) {
    end_date = r.endDate;
  }
  // An unlimited series whose occurrences span days is sent without an end date, with 24:00:00 for
  // a next-midnight end and no end time otherwise.
  if (regular && r.limitDate.empty() && r.endDate != r.setDate) {
    // Each occurrence of a series ends on its own day: an end at the next midnight is 24:00.
    end_date.clear();
    end_time = end_time == "00:00:00" && EndsAtNextMidnight(r) ? "24:00:00" : "";
  }
  const bool partner_timed = partner != nullptr && !partner->setTime.empty();
  const bool ends_on_start_day = r.endDate.empty() || r.endDate == r.setDate;
  // An end time equal to the start time is left out, unless the partner was timed and the entry
  // spans days.
  if (end_time == r.setTime && (!partner_timed || ends_on_start_day)) end_time.clear();

  std::string item = "<value>\r\n<struct>\r\n";
  item += FormatStringMember("method", modify ? "modify" : "entry", true);
  item += FormatStringMember("clientId", client_id, true);
  item += FormatStringMember("type", r.type, false);
  item += FormatStringMember("event", r.event, true);
  item += FormatStringMember("detail", r.detail, true);
  // A field the user switched off is left out, so that the server keeps what it holds.
  if ((r.notCarried & kMemoNotCarried) == 0) item += FormatStringMember("memo", r.memo, true);
  if (modify) {
    item += FormatStringMember("id", r.partnerId, false);
    if (regular) item += FormatStringMember("apply", "all", false);
  }
  item += FormatStringMember("date", date, false);
  item += UsersMember(r);
  if (!banner) item += FacilitiesMember(r);
  item += FormatStringMember("setDate", r.setDate, false);
  item += FormatStringMember("limitDate", r.limitDate, false);
  item += FormatStringMember("endDate", end_date, false);
  if (!banner) {
    item += FormatStringMember("setTime", r.setTime, false);
    item += FormatStringMember("endTime", end_time, false);
  }
  item += FormatStringMember("private", r.private_, false);
  item += FormatStringMember("repeatType", r.repeatType, false);
  item += FormatStringMember("repeatDay", r.repeatDay, false);
  // Only new entries carry the exceptions member; an existing series gets its new exceptions as
  // occurrence deletions instead.
  if (!modify) item += r.exceptionsMember;
  item += "</struct>\r\n</value>\r\n";
  // Stored before the past-data check, so a past record still gets its partner id from the answer.
  batch.items[client_id] = {position, !modify};

  // A past record is still sent but is not logged, and it gets no occurrence deletions.
  if (!options_.limitOn || !IsPast(r, options_.today)) {
    entries_.Add(LogLine(r));
    item += OccurrenceDeletions(r);
  }
  return item;
}

// Names are split at ";" and trimmed, and blank ones are skipped. Every remaining name must map to
// a user id, or the whole member is left out.
std::string GroupwareWriter::UsersMember(const COfficeSchedule& r) const {
  if ((r.notCarried & kUsersNotCarried) != 0) return {};
  std::string values;
  std::string_view names = r.users;
  while (!names.empty()) {
    size_t semicolon = names.find(';');
    std::string name(platform::TrimBlanks(names.substr(0, semicolon)));
    names.remove_prefix(semicolon == std::string_view::npos ? names.size() : semicolon + 1);
    if (name.empty()) continue;
    auto it = user_ids_.find(name);
    // One name the list does not hold: the member is left out, so that the server keeps the
    // participants the account cannot see instead of losing them.
    if (it == user_ids_.end()) return {};
    values += groupware::FormatStringValue(it->second);
  }
  return values.empty() ? std::string() : groupware::FormatArrayMember("users", values);
}

std::string GroupwareWriter::FacilitiesMember(const COfficeSchedule& r) const {
  // The whole facilities text is looked up as one name; when no facility has that name, the member
  // is left out.
  if ((r.notCarried & kFacilitiesNotCarried) != 0 || r.facilities.empty()) return {};
  auto it = facility_ids_.find(r.facilities);
  if (it == facility_ids_.end()) return {};
  return groupware::FormatPairArrayMember("facilities", it->second, r.facilities);
}

std::string GroupwareWriter::OccurrenceDeletions(const COfficeSchedule& r) {
  const COfficeSchedule* partner = r.partnerId.empty() ? nullptr : GroupwareById(r.partnerId);
  // Occurrence deletions are only built for a modify whose partner is in the groupware list and
  // which has exception dates.
  if (partner == nullptr || r.exceptionDates.empty()) return {};
  std::optional<outlook::DateTime> first = ParseDateTime(r.setDate, "");
  if (!first) return {};
  // Without a limit date last is empty, and no end bound applies.
  std::optional<outlook::DateTime> last = ParseDateTime(r.limitDate, "");
  // Dates the partner already lists as exceptions are skipped; binary_search is only correct if
  // ExceptionSet returns its dates sorted.
  std::vector<std::string> known = steps::ExceptionSet(partner->exceptionDates);
  std::string items;
  for (const std::string& date : steps::ExceptionSet(r.exceptionDates)) {
    if (std::binary_search(known.begin(), known.end(), date)) continue;
    std::optional<outlook::DateTime> day = ParseDateTime(date, "");
    // Only a day the series really has: the server refuses any other, and in "ALL" mode that
    // refusal would take every other item of the document with it.
    if (!day || (last && *last < *day) || !OccursOn(r.repeatType, r.repeatDay, *first, *day)) {
      continue;
    }
    // Each deletion takes the next occurrence number, so client ids stay unique across the whole
    // run.
    items += DeleteItem(r.partnerId, kOccurrenceClientIdBase + occurrence_number_++, date,
                        options_.deleteMode, "this");
  }
  return items;
}

void GroupwareWriter::KeepPair(COfficeSchedule& g, std::string_view reason) {
  // The pair is restored from gonePartnerId, so that the next run still sees the two records as
  // partners and does not treat them as new.
  if (g.partnerId.empty()) g.partnerId = g.gonePartnerId;
  errors_ += g.setDate + ":" + g.detail + std::string(kErrorMark) +
             std::string(kGroupwareNotDeletedText) + std::string(reason) + " \r\n";
}

int GroupwareWriter::DeleteEntries(ScheduleList& groupware, std::vector<COfficeSchedule>& deleted,
                                   WriteCounts& counts, int result) {
  // Once result is nonzero, every remaining deletion only keeps its pair. The abort question is
  // only asked while everything has succeeded so far.
  if (!options_.deleteSync) return result;
  const std::string trace_level = log_.support_level();
  bool first = true;
  for (size_t i = 0; i < groupware.size(); ++i) {
    COfficeSchedule& g = groupware[i];
    if (g.partnerGone != 1 || g.id.empty()) continue;
    if (result == kGroupwareWriteAborted || (result == 0 && run_.Aborted())) {
      result = kGroupwareWriteAborted;
      KeepPair(g, core::kInterruptedText);
      continue;
    }
    if (result != 0) {
      // The phase ended before this deletion.
      KeepPair(g, "");
      continue;
    }
    // The heading is written, and the deleted list cleared, only when a deletion is actually about
    // to be sent.
    if (first) {
      Report(kGroupwareDeletionHeading);
      deleted.clear();
      first = false;
    }
    Report("▼ " + LogLine(g));
    std::string document;
    std::string answer;
    int status =
        session_.SendSync(groupware::method::kScheduleSync,
                          DeleteItem(g.id, kEntryDeletionClientIdBase + static_cast<int>(i), g.date,
                                     options_.deleteMode, "all"),
                          &document, &answer);
    if (status == httpx::error::kOperationCancelled) {
      // The user's cancel ended the exchange: the pair stays, and there is nothing to report.
      result = kGroupwareWriteAborted;
      KeepPair(g, core::kInterruptedText);
      continue;
    }
    if (status != 200) {
      ShowCannotConnect();
      result = kGroupwareTransportFailed;
      KeepPair(g, "(" + std::to_string(status) + ")");
      continue;
    }
    groupware::Fault fault = groupware::ParseFault(answer);
    // A fault keeps this pair, but result stays as it was, so the later deletions are still sent.
    if (fault.code != 0) {
      log_.Trace("Error \n" + answer + "\n\n");
      KeepPair(g, FaultLine(fault, trace_level));
      continue;
    }
    // The copy in deleted and the record in the list both lose the flag, so a second pass would
    // not delete the entry again.
    COfficeSchedule copy = g;
    copy.partnerGone = 0;
    deleted.push_back(std::move(copy));
    g.partnerGone = 0;
    ++counts.deleted;
  }
  return result;
}

}  // namespace schedule
