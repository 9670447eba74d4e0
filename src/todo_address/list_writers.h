// The writers of ToDos and addresses. The Outlook writer creates or changes a task or contact
// for each pending groupware record and then, with deletion sync, deletes the items whose
// groupware partner is gone; the groupware writer sends the pending Outlook records with
// "todo.sync" or "address.sync" and then deletes the server entries whose Outlook partner is
// gone. Both keep copies of what they delete for the restore and report the items that failed
// in one message at the end of their phase.
//
// What happened is never forgotten: a write that happened sets the record's partner id at once,
// and a deletion that does not happen (an error, a fault, a cancel, a phase that ended before
// it) puts the pair back (partnerId becomes gonePartnerId) and is reported, so that the next
// run tries again instead of bringing the item back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry_log.h"
#include "core/host.h"
#include "core/log.h"
#include "core/sync_engine.h"
#include "core/write_counts.h"
#include "outlook/outlook.h"
#include "todo_address/list_records.h"

namespace todo_address {

// Results of the writers besides 0, the core's unreachable codes and a fault code.
inline constexpr int kWriteAborted = -2;
inline constexpr int kGroupwareTransportFailed = -1;   // an exchange failed; the user was told
inline constexpr int kGroupwareFaultWithoutCode = -3;  // "ALL" mode: a fault with no code

struct ListWriteOptions {
  bool allAtOnce = false;   // "Office.Mode" "ALL": one document for every record
  bool deleteSync = false;  // "Delete.sync"
};

// What a writer asks of the run.
struct ListWriteRun {
  std::function<bool()> aborted;                          // idle processing, then the abort test
  std::function<void(std::string)> set_last_error;        // the run's last error text
  std::function<void(std::string)> add_run_error;         // the run's error messages
  std::function<int(std::string_view, unsigned)> notice;  // a message with the program's title
};

// The item struct of "todo.sync" for Outlook record `r` with client number `client_id`, or an
// empty text when the record is not to be sent: not pending, its partner gone while deletion
// sync is on, or unpaired and filtered out (due before today). Empty members are left out, so a
// cleared field keeps the server's value, except the due date of a "modify" whose partner
// (`partner`, may be null) held one: it is sent empty, so that the server clears it too.
std::string BuildToDoStruct(const CToDo& r, int client_id, bool delete_sync, const CToDo* partner);
// The item struct of "address.sync": the names, readings, mail, memo, telephone and position
// are sent also when empty (an empty one clears the server's), but a reading that is not kana
// is left out.
std::string BuildAddressStruct(const CAddress& r, int client_id, bool delete_sync);

// Writes the pending groupware records of `groupware` to Outlook (new ones get their partner id
// here) and, with deletion sync, deletes the items of the Outlook records whose partner is gone;
// `deleted` is emptied before the first deletion and receives a copy of each item deleted.
// 0 (single failures are reported in the phase's message); core::kOutlookDataUnreachable when
// the namespace or folder cannot be had; kWriteAborted.
int WriteOutlookTasks(outlook::Application& app, const ListWriteOptions& options, ListWriteRun& run,
                      core::Host& host, core::Log& log, std::vector<CToDo>& groupware,
                      std::vector<CToDo>& outlook, std::vector<CToDo>& deleted,
                      core::WriteCounts& counts);
int WriteOutlookContacts(outlook::Application& app, const ListWriteOptions& options,
                         ListWriteRun& run, core::Host& host, core::Log& log,
                         std::vector<CAddress>& groupware, std::vector<CAddress>& outlook,
                         std::vector<CAddress>& deleted, core::WriteCounts& counts);

// Sends the pending Outlook records of `outlook` to the groupware (the ids the server answers
// become their partner ids) and, with deletion sync, deletes the groupware entries whose
// partner is gone, one document each; `deleted` as above. 0; kGroupwareTransportFailed after
// the connection message was shown; in "ALL" mode the fault code of a refused document after
// the fault was shown; kWriteAborted.
int WriteGroupwareToDos(core::GroupwareSession& session, const ListWriteOptions& options,
                        ListWriteRun& run, core::Host& host, core::Log& log,
                        std::vector<CToDo>& outlook, std::vector<CToDo>& groupware,
                        std::vector<CToDo>& deleted, core::WriteCounts& counts);
int WriteGroupwareAddresses(core::GroupwareSession& session, const ListWriteOptions& options,
                            ListWriteRun& run, core::Host& host, core::Log& log,
                            std::vector<CAddress>& outlook, std::vector<CAddress>& groupware,
                            std::vector<CAddress>& deleted, core::WriteCounts& counts);

}  // namespace todo_address
