// The readers of ToDos and addresses: the groupware's answers to "todo.getDatas" and
// "address.getDatas", and the Outlook task and contact folders. Both sides' records leave the
// readers in the same form, so that the reconciliation compares like with like.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/entry_log.h"
#include "core/host.h"
#include "core/sync_engine.h"
#include "core/sync_window.h"
#include "outlook/outlook.h"
#include "todo_address/list_records.h"

namespace todo_address {

struct ListReadOptions {
  bool limit_on = true;  // "Limit": due dates before today are flagged filtered out
  core::CalendarDate today;
  std::int64_t time_offset = 0;  // added to Outlook's change times (the server's clock)
};

enum class AnswerRead { kRead, kUnreadable, kAborted };

// Reads one answer part into `list`: one record per struct, in document order; members of
// other names are ignored and a repeated member leaves the later value; a record whose id is
// in `seen` already is dropped (the month windows overlap); each record is settled as the
// kind wants (due date, or the address normalisation) and logged. `aborted` is asked before
// each record. kUnreadable when the part is no readable answer (nothing is added).
AnswerRead ReadToDoAnswer(std::string_view answer, const ListReadOptions& options,
                          std::unordered_set<std::string>& seen, core::EntryCounterLog& log,
                          const std::function<bool()>& aborted, std::vector<CToDo>& list);
AnswerRead ReadAddressAnswer(std::string_view answer, std::unordered_set<std::string>& seen,
                             core::EntryCounterLog& log, const std::function<bool()>& aborted,
                             std::vector<CAddress>& list);

// Results of the Outlook readers besides 0 and the core's unreachable codes.
inline constexpr int kOutlookReadAborted = -4;
inline constexpr int kOutlookReadFailed = -5;

// What an Outlook reader asks of the run.
struct OutlookReadRun {
  std::function<bool()> aborted;  // idle processing, then the abort test
  // An Outlook error: its description, for the run's error text.
  std::function<void(const outlook::ComError&)> failed;
};

// Reads every task of the default task folder into `list` (emptied first); other items of the
// folder are skipped. 0; core::kOutlookDataUnreachable when the namespace cannot be had;
// core::kOutlookFolderUnreachable when the folder cannot be opened; kOutlookReadAborted;
// kOutlookReadFailed after an Outlook error (a partial list would look like deletions).
int ReadOutlookTasks(outlook::Application& app, const ListReadOptions& options, OutlookReadRun& run,
                     core::EntryCounterLog& log, std::vector<CToDo>& list);
// The same for the contacts of the default contact folder (distribution lists are skipped).
int ReadOutlookContacts(outlook::Application& app, const ListReadOptions& options,
                        OutlookReadRun& run, core::EntryCounterLog& log,
                        std::vector<CAddress>& list);

// An Outlook change time as the readers write it: local calendar time to seconds since 1970,
// plus `offset`.
std::string OutlookTimestamp(const outlook::DateTime& modified, std::int64_t offset);

}  // namespace todo_address
