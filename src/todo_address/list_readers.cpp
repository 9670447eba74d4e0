#include "todo_address/list_readers.h"

#include <memory>

#include "groupware/answer_reader.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/text.h"

namespace todo_address {

namespace {

using groupware::MemberField;

constexpr MemberField<CToDo> kToDoMembers[] = {
    {"id", &CToDo::id},
    {"timestamp", &CToDo::timestamp},
    {"name", &CToDo::name},
    {"category", &CToDo::category},
    {"limitDate", &CToDo::limitDate},
    {"priority", &CToDo::priority},
    {"memo", &CToDo::memo},
    {"finish", &CToDo::finish},
    {"endDate", &CToDo::endDate},
};

constexpr MemberField<CAddress> kAddressMembers[] = {
    {"id", &CAddress::id},
    {"timestamp", &CAddress::timestamp},
    {"lastName", &CAddress::lastName},
    {"firstName", &CAddress::firstName},
    {"lastYomi", &CAddress::lastYomi},
    {"firstYomi", &CAddress::firstYomi},
    {"post", &CAddress::post},
    {"tel", &CAddress::tel},
    {"mail", &CAddress::mail},
    {"memo", &CAddress::memo},
    {"group", &CAddress::group},
};

// `settle` runs after the duplicate test and before logging, so the log line shows the settled
// record.
template <typename Record, size_t N, typename Settle>
AnswerRead ReadAnswer(std::string_view answer, const MemberField<Record> (&members)[N],
                      std::unordered_set<std::string>& seen, core::EntryCounterLog& log,
                      const std::function<bool()>& aborted, Settle settle,
                      std::vector<Record>& list) {
  std::vector<Record> read;
  // A part that cannot be read as structs at the sync result path adds nothing to the list.
  if (!groupware::ReadStructsAt(answer, groupware::kSyncResultPath,
                                std::span<const MemberField<Record>>(members), read)) {
    return AnswerRead::kUnreadable;
  }
  log.Restart();
  list.reserve(list.size() + read.size());
  for (Record& r : read) {
    // An abort keeps the records already added from this part.
    if (aborted()) return AnswerRead::kAborted;
    // The first record with an id wins; later ones, from this or a later part, are skipped without
    // being logged.
    if (!seen.insert(r.id).second) continue;
    settle(r);
    log.Add(LogLine(r));
    list.push_back(std::move(r));
  }
  log.Flush();
  return AnswerRead::kRead;
}

// Outlook's texts enter in the repertoire the groupware's CP932 documents can hold, so that
// both sides compare alike.
std::string FromOutlook(std::string_view text) {
  return platform::Cp932ToUtf8(platform::Utf8ToCp932(text));
}

// A date whose year lies outside kFirstHeldYear..kLastHeldYear yields an empty string, the same
// text as no date.
std::string DateText(const outlook::DateTime& date) {
  if (date.year < kFirstHeldYear || date.year > kLastHeldYear) return {};
  return core::FormatDate({date.year, date.month, date.day});
}

// Walks the items of a default folder, handing each item of the wanted type to `fill`.
template <typename ItemType, typename Record, typename Fill>
int WalkFolder(outlook::Application& app, int folder_number, OutlookReadRun& run,
               core::EntryCounterLog& log, std::vector<Record>& list, Fill fill) {
  // The list is emptied even when the folder then cannot be opened.
  list.clear();
  std::shared_ptr<outlook::Items> items;
  // The inner try separates the two codes: an error while getting the namespace means data
  // unreachable, one while opening the folder or its items means folder unreachable.
  try {
    std::shared_ptr<outlook::Namespace> ns = app.GetNamespace("MAPI");
    if (!ns) return core::kOutlookDataUnreachable;
    try {
      std::shared_ptr<outlook::Folder> folder = ns->GetDefaultFolder(folder_number);
      if (folder) items = folder->Items();
    } catch (const outlook::ComError&) {
      return core::kOutlookFolderUnreachable;
    }
    if (!items) return core::kOutlookFolderUnreachable;
  } catch (const outlook::ComError&) {
    return core::kOutlookDataUnreachable;
  }
  log.Restart();
  try {
    for (std::shared_ptr<outlook::Item> item = items->GetFirst(); item; item = items->GetNext()) {
      // Records read before an abort or an error stay in `list`; the caller decides whether to
      // keep them.
      if (run.aborted()) return kOutlookReadAborted;
      // Notes among tasks, distribution lists among contacts: not ours, and no reason to stop.
      auto typed = std::dynamic_pointer_cast<ItemType>(item);
      if (!typed) continue;
      Record r;
      fill(*typed, r);
      log.Add(LogLine(r));
      list.push_back(std::move(r));
    }
  } catch (const outlook::ComError& error) {
    // The log is flushed before the error is handed on, so the entries read so far still reach it.
    log.Flush();
    run.failed(error);
    return kOutlookReadFailed;
  }
  log.Flush();
  return 0;
}

}  // namespace

AnswerRead ReadToDoAnswer(std::string_view answer, const ListReadOptions& options,
                          std::unordered_set<std::string>& seen, core::EntryCounterLog& log,
                          const std::function<bool()>& aborted, std::vector<CToDo>& list) {
  return ReadAnswer(
      answer, kToDoMembers, seen, log, aborted,
      [&](CToDo& r) {
        // The due date is settled with the limit setting and today's date.
        SettleDueDate(r, options.limit_on, options.today);
        // A completion date that cannot be held reads as none, as on the Outlook side.
        if (!HeldDate(r.endDate)) r.endDate.clear();
        platform::NormaliseLineBreaks(r.memo);
      },
      list);
}

AnswerRead ReadAddressAnswer(std::string_view answer, std::unordered_set<std::string>& seen,
                             core::EntryCounterLog& log, const std::function<bool()>& aborted,
                             std::vector<CAddress>& list) {
  // Addresses get the same NormalizeAddress that the Outlook contact reader applies.
  return ReadAnswer(answer, kAddressMembers, seen, log, aborted, NormalizeAddress, list);
}

std::string OutlookTimestamp(const outlook::DateTime& modified, std::int64_t offset) {
  platform::CivilTime local{modified.year, modified.month,  modified.day,
                            modified.hour, modified.minute, modified.second};
  // Example: a change time that converts to 1000 seconds, with an offset of 60, gives "1060".
  return std::to_string(platform::ToEpochSeconds(platform::FromLocalTime(local)) + offset);
}

int ReadOutlookTasks(outlook::Application& app, const ListReadOptions& options, OutlookReadRun& run,
                     core::EntryCounterLog& log, std::vector<CToDo>& list) {
  return WalkFolder<outlook::TaskItem>(
      app, outlook::kFolderTasks, run, log, list, [&](outlook::TaskItem& task, CToDo& r) {
        r.id = task.EntryID();
        r.timestamp = OutlookTimestamp(task.LastModificationTime(), options.time_offset);
        r.name = FromOutlook(task.Subject());
        r.category = FromOutlook(task.Categories());
        r.memo = FromOutlook(task.Body());
        platform::NormaliseLineBreaks(r.memo);
        outlook::DateTime due = task.DueDate();
        r.limitDate = DateText(due);
        // Outlook's "none" is no due date that it holds; any other date outside the years
        // must survive a write from the other side.
        r.dueDateUnheld = r.limitDate.empty() && due != outlook::kNoDate;
        // The importance is kept as its number in text.
        r.priority = std::to_string(task.Importance());
        // An open task gets finish "0" and keeps an empty completion date.
        if (task.Complete()) {
          r.finish = "1";
          r.endDate = DateText(task.DateCompleted());
        } else {
          r.finish = "0";
        }
        // Only tasks with a held due date before today are flagged; a task without a held due date
        // is not filtered out.
        if (options.limit_on && !r.limitDate.empty() &&
            !core::NotBefore(*core::ParseDate(r.limitDate), options.today)) {
          r.filteredOut = true;
        }
      });
}

int ReadOutlookContacts(outlook::Application& app, const ListReadOptions& options,
                        OutlookReadRun& run, core::EntryCounterLog& log,
                        std::vector<CAddress>& list) {
  return WalkFolder<outlook::ContactItem>(
      app, outlook::kFolderContacts, run, log, list,
      [&](outlook::ContactItem& contact, CAddress& r) {
        r.id = contact.EntryID();
        r.timestamp = OutlookTimestamp(contact.LastModificationTime(), options.time_offset);
        r.lastName = FromOutlook(contact.LastName());
        r.firstName = FromOutlook(contact.FirstName());
        r.lastYomi = FromOutlook(contact.YomiLastName());
        r.firstYomi = FromOutlook(contact.YomiFirstName());
        r.post = FromOutlook(contact.JobTitle());
        r.mail = FromOutlook(contact.Email1Address());
        r.tel = FromOutlook(contact.BusinessTelephoneNumber());
        // The business number wins; the home number is taken only when the business one is empty.
        if (r.tel.empty()) r.tel = FromOutlook(contact.HomeTelephoneNumber());
        r.memo = FromOutlook(contact.Body());
        // The same normalisation as for groupware addresses, so both sides compare alike.
        NormalizeAddress(r);
      });
}

}  // namespace todo_address
