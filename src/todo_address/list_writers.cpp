#include "todo_address/list_writers.h"

#include <memory>
#include <optional>
#include <unordered_map>

#include "groupware/answer_reader.h"
#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "httpx/httpx.h"
#include "platform/text.h"

namespace todo_address {

namespace {

using groupware::FormatStringMember;

// A write item's client id is this base plus its position in the Outlook list, so position 3 sends
// 103, and the answer's clientId leads back to the record.
constexpr int kItemClientIdBase = 100;
// Deletions use a separate base plus the index in the groupware list, keeping them apart from
// write client ids for lists shorter than the gap.
constexpr int kDeletionClientIdBase = 20000;
constexpr std::string_view kErrorMark = "＞エラー内容：";
// kStructOpen and kStructClose wrap each struct that the builders produce.
constexpr std::string_view kStructOpen = "<value>\r\n<struct>\r\n";
constexpr std::string_view kStructClose = "       </struct>\r\n      </value>\r\n";
constexpr unsigned kPhaseMessageStyle = 0x40020;
// An error line of our own: the deletion could not be sent.
constexpr std::string_view kNotDeletedText = "削除できませんでした。";

// What differs between the two kinds in the writers.
struct ToDoKindTexts {
  using Record = CToDo;
  using Item = outlook::TaskItem;
  static constexpr int kFolder = outlook::kFolderTasks;
  static constexpr int kItemType = outlook::kTaskItem;
  static constexpr int kSyncMethod = groupware::method::kTodoSync;
  static constexpr std::string_view kOutlookPhase = "Outlook 仕事";
  static constexpr std::string_view kGroupwarePhase = "ToDO";
  static constexpr std::string_view kOutlookWriteError = "";
  static constexpr std::string_view kOutlookDeleteError =
      "Outlook  の仕事の削除でエラーが発生しました。\n\n";
  static constexpr std::string_view kOutlookDeletionHeading = "▼ Outlook から仕事削除";
  static constexpr std::string_view kGroupwareDeletionHeading = "▼Office からToDO削除";
  static std::string Name(const CToDo& r) { return r.name; }
  // A fault is reported under the subject without blanks, or "件名なし".
  static std::string FaultName(const CToDo& r) {
    std::string_view name = r.name;
    constexpr std::string_view kWideSpace = "\u3000";
    for (bool trimmed = true; trimmed;) {
      trimmed = false;
      std::string_view before = name;
      name = platform::TrimBlanks(name);
      while (name.starts_with(kWideSpace)) name.remove_prefix(kWideSpace.size());
      while (name.ends_with(kWideSpace)) name.remove_suffix(kWideSpace.size());
      trimmed = name.size() != before.size();
    }
    // A name made only of blanks is reported under the fixed placeholder.
    return name.empty() ? std::string("件名なし") : std::string(name);
  }
};

struct AddressKindTexts {
  using Record = CAddress;
  using Item = outlook::ContactItem;
  static constexpr int kFolder = outlook::kFolderContacts;
  static constexpr int kItemType = outlook::kContactItem;
  static constexpr int kSyncMethod = groupware::method::kAddressSync;
  static constexpr std::string_view kOutlookPhase = "Outlook 連絡先";
  static constexpr std::string_view kGroupwarePhase = "アドレス帳";
  static constexpr std::string_view kOutlookWriteError =
      "Outlook 連絡先の書き込み でエラーが発生しました。\n\n";
  static constexpr std::string_view kOutlookDeleteError =
      "Outlook の連絡先の削除でエラーが発生しました。\n\n";
  static constexpr std::string_view kOutlookDeletionHeading = "▼ Outlook からアドレス削除";
  static constexpr std::string_view kGroupwareDeletionHeading = "▼Office からアドレス削除";
  // The last and first names are joined without a separator.
  static std::string Name(const CAddress& r) { return r.lastName + r.firstName; }
  static std::string FaultName(const CAddress& r) { return Name(r); }
};

outlook::DateTime AtMidnight(const core::CalendarDate& date) {
  return {date.year, date.month, date.day, 0, 0, 0};
}

// `partner` is the Outlook record paired with r, or null when the Outlook list has none.
void SetProperties(outlook::TaskItem& task, const CToDo& r, const CToDo* partner) {
  task.SetSubject(r.name);
  task.SetCategories(r.category);
  // Only a held date is written. An unheld one on either side leaves the item's due date as it
  // stands.
  if (std::optional<core::CalendarDate> due = HeldDate(r.limitDate)) {
    task.SetDueDate(AtMidnight(*due));
  } else if (!r.dueDateUnheld && !(partner != nullptr && partner->dueDateUnheld)) {
    // A due date cleared on the groupware is cleared here too; one that neither side can
    // carry is left as it is.
    task.SetDueDate(outlook::kNoDate);
  }
  task.SetImportance(ImportanceOf(r.priority));
  task.SetBody(r.memo);
  // A finished record without a held completion date sets the complete flag only and leaves the
  // item's completion date unchanged.
  if (r.finish == "1") {
    task.SetComplete(true);
    if (std::optional<core::CalendarDate> done = HeldDate(r.endDate)) {
      task.SetDateCompleted(AtMidnight(*done));
    }
  } else {
    task.SetComplete(false);
  }
}

// The partner is not needed for contacts, but the parameter keeps the signature the same for the
// template.
void SetProperties(outlook::ContactItem& contact, const CAddress& r, const CAddress*) {
  contact.SetLastName(r.lastName);
  contact.SetFirstName(r.firstName);
  // A reading that is not kana is not written: the contact keeps its own.
  if (!r.lastYomiUnfit) contact.SetYomiLastName(r.lastYomi);
  if (!r.firstYomiUnfit) contact.SetYomiFirstName(r.firstYomi);
  contact.SetJobTitle(r.post);
  contact.SetEmail1Address(r.mail);
  contact.SetBusinessTelephoneNumber(r.tel);
  contact.SetBody(r.memo);
}

// Called only for newly added items. Tasks start with no reminder; contacts need nothing.
void OnNewItem(outlook::TaskItem& task) { task.SetReminderSet(false); }
void OnNewItem(outlook::ContactItem&) {}

// A deletion that did not happen: the pair stays for the next run.
template <typename Record>
void KeepPair(Record& r) {
  // A partnerId that is already set is not overwritten.
  if (r.partnerId.empty()) r.partnerId = r.gonePartnerId;
}

// Every progress line goes both to the status display and to the trace log.
void Report(core::Host& host, core::Log& log, std::string_view line) {
  host.StatusLine(line);
  log.Trace(line);
}

// Ends a phase: its error lines, if any, go out as one message.
void ReportPhase(ListWriteRun& run, core::Log& log, std::string_view phase,
                 const std::string& errors) {
  // A phase without errors adds no run error.
  if (errors.empty()) return;
  std::string message = core::PhaseErrorMessage(phase, errors);
  log.Trace(message);
  run.add_run_error(std::move(message));
}

// One line of a phase's error text.
std::string ErrorLine(std::string_view name, std::string_view text, std::string_view code) {
  // For example, a name "N", a text "T" and a code "5" give "N" + mark + "T(5) " followed by CR
  // LF.
  return std::string(name) + std::string(kErrorMark) + std::string(text) + "(" + std::string(code) +
         ") \r\n";
}

// The deletions of a phase: each record of `records` whose partner is gone (and that the
// past-data limit does not hold back) is handed to `remove`, which reports a failure in the
// error text and returns false. `deleted` is emptied before the first deletion and receives a
// copy of each record deleted. A deletion that does not happen keeps its pair. `result` is the
// phase's result so far; a non-zero one (or a cancel) leaves the remaining deletions undone, and
// each is reported in `errors` under `name_of` the record, so that the user knows what is left.
template <typename Record, typename Remove, typename NameOf>
int RunDeletions(std::vector<Record>& records, std::string_view heading, ListWriteRun& run,
                 core::Host& host, core::Log& log, std::vector<Record>& deleted,
                 core::WriteCounts& counts, int result, std::string& errors, NameOf name_of,
                 Remove remove) {
  // The heading is reported and `deleted` cleared only at the first real deletion. A phase with
  // nothing to delete leaves the earlier list in place.
  bool first = true;
  for (size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    // Only records with a gone partner, outside the past-data filter and with an id are
    // candidates.
    if (r.partnerGone != 1 || r.filteredOut || r.id.empty()) continue;
    // Cancellation is checked before each deletion but only while no failure has been recorded, so
    // the first non-zero result is kept.
    if (result == 0 && run.aborted()) result = kWriteAborted;
    // Once the result is non-zero, every remaining candidate keeps its pair and is listed as not
    // deleted; the interruption text is added only for a cancel.
    if (result != 0) {
      KeepPair(r);
      errors += name_of(r) + std::string(kErrorMark) + std::string(kNotDeletedText) +
                (result == kWriteAborted ? std::string(core::kInterruptedText) : std::string()) +
                " \r\n";
      continue;
    }
    if (first) {
      Report(host, log, heading);
      deleted.clear();
      first = false;
    }
    Report(host, log, "▼ " + LogLine(r));
    // `remove` may set `result` through its reference, which stops all later deletions in this
    // phase.
    if (!remove(r, i, result)) {
      KeepPair(r);
      continue;
    }
    // The stored copy drops its pairing fields, so a restore brings the record back as unpaired.
    Record copy = r;
    copy.partnerGone = 0;
    copy.partnerId.clear();
    copy.gonePartnerId.clear();
    deleted.push_back(std::move(copy));
    ++counts.deleted;
  }
  return result;
}

// Returns kOutlookDataUnreachable before any write when the namespace or the folder's items cannot
// be reached.
template <typename Kind>
int WriteOutlook(outlook::Application& app, const ListWriteOptions& options, ListWriteRun& run,
                 core::Host& host, core::Log& log, std::vector<typename Kind::Record>& groupware,
                 std::vector<typename Kind::Record>& outlook,
                 std::vector<typename Kind::Record>& deleted, core::WriteCounts& counts) {
  using Record = typename Kind::Record;
  using Item = typename Kind::Item;
  std::shared_ptr<outlook::Namespace> ns;
  std::shared_ptr<outlook::Items> items;
  try {
    ns = app.GetNamespace("MAPI");
    if (ns) {
      std::shared_ptr<outlook::Folder> folder = ns->GetDefaultFolder(Kind::kFolder);
      if (folder) items = folder->Items();
    }
  } catch (const outlook::ComError&) {
    items.reset();
  }
  if (!ns || !items) return core::kOutlookDataUnreachable;

  // The Outlook list is indexed once; only partnerId fields change below.
  auto outlook_ids = IndexById(outlook);
  std::string errors;
  int result = 0;
  core::EntryCounterLog entries(host);
  for (Record& a : groupware) {
    if (run.aborted()) {
      result = kWriteAborted;
      break;
    }
    // The same skip rule as in the builders: settled records, and gone records under deletion
    // sync, are not written.
    if (a.pending == 0 || (options.deleteSync && a.partnerGone == 1)) continue;
    // A record the past-data limit filtered out is not created on the other side.
    if (a.partnerId.empty() && a.filteredOut) continue;
    // The partner is looked up in the Outlook list so that SetProperties can see the partner's
    // unheld due date.
    Record* partner = nullptr;
    if (auto it = outlook_ids.find(a.partnerId); it != outlook_ids.end()) {
      partner = &outlook[it->second];
    }
    try {
      std::shared_ptr<Item> item;
      if (!a.partnerId.empty()) {
        try {
          // A failed lookup and an item of the wrong type both leave `item` null, so a new item is
          // created.
          item = std::dynamic_pointer_cast<Item>(ns->GetItemFromID(a.partnerId));
        } catch (const outlook::ComError&) {
          item.reset();  // gone since it was read: made anew
        }
      }
      // `created` decides both the counter and whether OnNewItem runs.
      const bool created = !item;
      if (created) {
        item = std::dynamic_pointer_cast<Item>(items->Add(Kind::kItemType));
        // This error is thrown inside the outer try, so it is reported like any other COM failure
        // for this record.
        if (!item) throw outlook::ComError(-1, "the folder made no item of its kind");
        OnNewItem(*item);
        // The new item is the record's partner now; the vanished one must not keep the pair.
        if (partner != nullptr) partner->partnerId.clear();
      }
      // Properties are set before Save, and the EntryID is read after Save and becomes the
      // record's new partner.
      SetProperties(*item, a, partner);
      item->Save();
      a.partnerId = item->EntryID();
      entries.Add(LogLine(a));
      ++(created ? counts.created : counts.changed);
    } catch (const outlook::ComError& error) {
      run.set_last_error(std::string(Kind::kOutlookWriteError) + error.description);
      log.Trace(error.description);
      errors += ErrorLine(Kind::Name(a), error.description, std::to_string(error.code));
    }
  }
  // Flush is called once after the loop, including after a cancel.
  entries.Flush();

  // Deletions run even after a cancel, so that each remaining candidate is reported as not deleted
  // and keeps its pair.
  if (options.deleteSync) {
    result = RunDeletions(
        outlook, Kind::kOutlookDeletionHeading, run, host, log, deleted, counts, result, errors,
        Kind::Name, [&](Record& b, size_t, int&) {
          try {
            ns->GetItemFromID(b.id)->Delete();
            return true;
          } catch (const outlook::ComError& error) {
            run.set_last_error(std::string(Kind::kOutlookDeleteError) + error.description);
            log.Trace(error.description);
            errors += ErrorLine(Kind::Name(b), error.description, std::to_string(error.code));
            return false;
          }
        });
  }
  // The errors of the writes and the deletions go out together as one phase message.
  ReportPhase(run, log, Kind::kOutlookPhase, errors);
  return result;
}

template <typename Kind, typename Build>
int WriteGroupware(core::GroupwareSession& session, const ListWriteOptions& options,
                   ListWriteRun& run, core::Host& host, core::Log& log,
                   std::vector<typename Kind::Record>& outlook,
                   std::vector<typename Kind::Record>& groupware,
                   std::vector<typename Kind::Record>& deleted, core::WriteCounts& counts,
                   Build build) {
  using Record = typename Kind::Record;
  // The support level is read once and used for every fault text of this phase.
  const std::string trace_level = log.support_level();
  auto show_cannot_connect = [&] {
    run.notice(groupware::kCannotConnectMessage, core::mb::kOk | core::mb::kIconQuestion);
  };
  // Groupware partners are looked up so the builder can compare due dates.
  auto groupware_ids = IndexById(groupware);
  std::string errors;
  int result = 0;
  core::EntryCounterLog entries(host);

  // `position` advances inside the inner loop. With allAtOnce off, each round covers one record,
  // so five records can take up to five exchanges.
  for (size_t position = 0; position < outlook.size() && result == 0;) {
    const size_t end = options.allAtOnce ? outlook.size() : position + 1;
    const size_t first = position;
    entries.Restart();
    std::string items;
    // The client numbers of this document's items, to the records they stand for.
    std::unordered_map<int, size_t> sent;
    for (; position < end; ++position) {
      if (run.aborted()) {
        result = kWriteAborted;
        break;
      }
      Record& b = outlook[position];
      const Record* partner = nullptr;
      if (auto it = groupware_ids.find(b.partnerId); it != groupware_ids.end()) {
        partner = &groupware[it->second];
      }
      // Client ids are keyed by list position, so the answer can be matched back even for records
      // that have no id yet.
      const int client_id = kItemClientIdBase + static_cast<int>(position);
      std::string item = build(b, client_id, options.deleteSync, partner);
      // Records the builder declines add nothing, and a round that sends nothing skips the
      // exchange.
      if (item.empty()) continue;
      entries.Add(LogLine(b));
      sent.emplace(client_id, position);
      items += item;
    }
    entries.Flush();
    // A cancel during building sends nothing from this round.
    if (result != 0) break;
    // The position has already reached `end`, so `continue` moves on to the next round.
    if (items.empty()) {
      if (options.allAtOnce) Report(host, log, groupware::kNothingToSendText);
      continue;
    }
    std::string document;
    std::string answer;
    // `document` receives the request as sent, for the trace on a fault.
    int status = session.SendSync(Kind::kSyncMethod, items, &document, &answer);
    // A cancel leaves the write loop without a notice or an error line.
    if (status == httpx::error::kOperationCancelled) {
      result = kWriteAborted;  // the user's cancel ended the exchange: nothing to report
      break;
    }
    // Any other status apart from 200 ends the write phase after a single notice; the deletions
    // that follow then stay undone.
    if (status != 200) {
      show_cannot_connect();
      result = kGroupwareTransportFailed;
      break;
    }
    groupware::Fault fault = groupware::ParseFault(answer);
    if (fault.code != 0) {
      log.Trace("Request\n" + document + "\n\nResult\n" + answer);
      // In one-document mode a fault stops the phase. A non-positive code is replaced by
      // kGroupwareFaultWithoutCode, so the result is never 0.
      if (options.allAtOnce) {
        run.notice(groupware::FaultNoticeText(fault, trace_level),
                   core::mb::kOk | core::mb::kIconQuestion);
        result = fault.code > 0 ? fault.code : kGroupwareFaultWithoutCode;
        break;
      }
      // In one-by-one mode the round's only sent record is outlook[first], and the next record is
      // tried.
      errors += ErrorLine(Kind::FaultName(outlook[first]),
                          groupware::FaultDisplayText(fault, trace_level), fault.code_text);
      continue;
    }
    std::vector<groupware::CDataEntry> results;
    // Records whose result cannot be read keep their partnerIds unchanged.
    if (!groupware::ReadResultStructs(answer, results)) {
      log.Trace("Error \n" + answer + "\n\n");
      errors += (options.allAtOnce ? std::string() : Kind::FaultName(outlook[first])) +
                std::string(kErrorMark) + std::string(groupware::kSyncResultUnreadableText) +
                " \r\n";
      continue;
    }
    // Entries with an unknown client id or an empty id are ignored.
    for (const groupware::CDataEntry& entry : results) {
      auto item = sent.find(platform::LeadingInt(entry.clientId));
      if (item == sent.end() || entry.id.empty()) continue;
      Record& b = outlook[item->second];
      // The counter is chosen before partnerId is overwritten: an empty partnerId means the server
      // created the entry.
      ++(b.partnerId.empty() ? counts.created : counts.changed);
      b.partnerId = entry.id;
      // Erasing the entry means a repeated clientId in the answer neither counts the record twice
      // nor reassigns it.
      sent.erase(item);  // an item is counted once
    }
  }

  if (options.deleteSync) {
    // Each deletion is its own exchange, whatever allAtOnce says.
    result = RunDeletions(
        groupware, Kind::kGroupwareDeletionHeading, run, host, log, deleted, counts, result, errors,
        Kind::FaultName, [&](Record& g, size_t i, int& phase_result) {
          // This struct is built by hand, and the id is escaped with EscapeXml.
          std::string item = std::string(kStructOpen) +
                             "<member><name>method</name><value><string>delete</string></value>"
                             "</member>\r\n<member><name>id</name><value><string>" +
                             groupware::EscapeXml(g.id) +
                             "</string></value></member>\r\n<member><name>clientId</name>"
                             "<value><string>" +
                             std::to_string(kDeletionClientIdBase + static_cast<int>(i)) +
                             "</string></value></member>\r\n</struct>\r\n</value>\r\n";
          std::string document;
          std::string answer;
          int status = session.SendSync(Kind::kSyncMethod, item, &document, &answer);
          // Each failure path adds its own error line and returns false, so RunDeletions only
          // keeps the pair.
          if (status == httpx::error::kOperationCancelled) {
            // The user's cancel ended the exchange: reported as undone, not as a failure.
            phase_result = kWriteAborted;
            errors += Kind::FaultName(g) + std::string(kErrorMark) + std::string(kNotDeletedText) +
                      std::string(core::kInterruptedText) + " \r\n";
            return false;
          }
          // A transport failure sets the phase result, so every later candidate is reported as not
          // deleted.
          if (status != 200) {
            show_cannot_connect();
            phase_result = kGroupwareTransportFailed;
            errors += ErrorLine(Kind::FaultName(g), kNotDeletedText, std::to_string(status));
            return false;
          }
          groupware::Fault fault = groupware::ParseFault(answer);
          // A fault is reported for this record only; later deletions still run.
          if (fault.code != 0) {
            log.Trace("Request\n" + document + "\n\nResult\n" + answer);
            errors += ErrorLine(Kind::FaultName(g), groupware::FaultDisplayText(fault, trace_level),
                                fault.code_text);
            return false;
          }
          return true;
        });
  }
  // The deletion errors are reported together with the errors of the earlier write rounds.
  ReportPhase(run, log, Kind::kGroupwarePhase, errors);
  return result;
}

}  // namespace

// An empty result means "send nothing", and WriteGroupware relies on that.
std::string BuildToDoStruct(const CToDo& r, int client_id, bool delete_sync, const CToDo* partner) {
  // The same skip rule as WriteOutlook uses for the other direction.
  if (r.pending == 0 || (delete_sync && r.partnerGone == 1)) return {};
  const bool modify = !r.partnerId.empty();
  // A filtered-out record with a partner is still sent as a modification; it is only never
  // created.
  if (!modify && r.filteredOut) return {};
  std::string item(kStructOpen);
  item += FormatStringMember("method", modify ? "modify" : "entry", false);
  item += FormatStringMember("id", r.partnerId, false);
  item += FormatStringMember("clientId", std::to_string(client_id), false);
  item += FormatStringMember("name", r.name, false);
  item += FormatStringMember("memo", r.memo, false);
  item += FormatStringMember("categories", r.category, false);
  item += FormatStringMember("priority", r.priority, false);
  // A due date cleared here is cleared on the server; one the server holds and this side
  // cannot is left to it.
  const bool clear_due = modify && r.limitDate.empty() && !r.dueDateUnheld && partner != nullptr &&
                         !partner->limitDate.empty();
  // The flag is set only when a paired record has a due date cleared on this side while the
  // partner still holds one. For example, an empty limitDate against a partner holding a date sets
  // it.
  item += FormatStringMember("limitDate", r.limitDate, clear_due);
  item += FormatStringMember("dateEnd", r.endDate, false);
  item += FormatStringMember("finish", r.finish, false);
  item += kStructClose;
  return item;
}

// Addresses have no past-data filter, so only pending and the gone-partner rule decide.
std::string BuildAddressStruct(const CAddress& r, int client_id, bool delete_sync) {
  if (r.pending == 0 || (delete_sync && r.partnerGone == 1)) return {};
  const bool modify = !r.partnerId.empty();
  std::string item(kStructOpen);
  item += FormatStringMember("method", modify ? "modify" : "entry", false);
  item += FormatStringMember("id", r.partnerId, false);
  item += FormatStringMember("clientId", std::to_string(client_id), false);
  item += FormatStringMember("firstName", r.firstName, true);
  item += FormatStringMember("lastName", r.lastName, true);
  // An unfit reading is left out of the struct, so the server keeps its own reading.
  if (!r.firstYomiUnfit) item += FormatStringMember("firstYomi", r.firstYomi, true);
  if (!r.lastYomiUnfit) item += FormatStringMember("lastYomi", r.lastYomi, true);
  item += FormatStringMember("mail", r.mail, true);
  item += FormatStringMember("memo", r.memo, true);
  item += FormatStringMember("tel", r.tel, true);
  item += FormatStringMember("post", r.post, true);
  item += kStructClose;
  return item;
}

int WriteOutlookTasks(outlook::Application& app, const ListWriteOptions& options, ListWriteRun& run,
                      core::Host& host, core::Log& log, std::vector<CToDo>& groupware,
                      std::vector<CToDo>& outlook, std::vector<CToDo>& deleted,
                      core::WriteCounts& counts) {
  return WriteOutlook<ToDoKindTexts>(app, options, run, host, log, groupware, outlook, deleted,
                                     counts);
}

int WriteOutlookContacts(outlook::Application& app, const ListWriteOptions& options,
                         ListWriteRun& run, core::Host& host, core::Log& log,
                         std::vector<CAddress>& groupware, std::vector<CAddress>& outlook,
                         std::vector<CAddress>& deleted, core::WriteCounts& counts) {
  return WriteOutlook<AddressKindTexts>(app, options, run, host, log, groupware, outlook, deleted,
                                        counts);
}

int WriteGroupwareToDos(core::GroupwareSession& session, const ListWriteOptions& options,
                        ListWriteRun& run, core::Host& host, core::Log& log,
                        std::vector<CToDo>& outlook, std::vector<CToDo>& groupware,
                        std::vector<CToDo>& deleted, core::WriteCounts& counts) {
  return WriteGroupware<ToDoKindTexts>(session, options, run, host, log, outlook, groupware,
                                       deleted, counts, BuildToDoStruct);
}

int WriteGroupwareAddresses(core::GroupwareSession& session, const ListWriteOptions& options,
                            ListWriteRun& run, core::Host& host, core::Log& log,
                            std::vector<CAddress>& outlook, std::vector<CAddress>& groupware,
                            std::vector<CAddress>& deleted, core::WriteCounts& counts) {
  // Adapts the three-argument builder to the four-argument build signature and drops the partner.
  return WriteGroupware<AddressKindTexts>(
      session, options, run, host, log, outlook, groupware, deleted, counts,
      [](const CAddress& r, int client_id, bool delete_sync, const CAddress*) {
        return BuildAddressStruct(r, client_id, delete_sync);
      });
}

}  // namespace todo_address
