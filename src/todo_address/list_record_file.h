// The deleted-records lists of ToDos and addresses as a file beside the account's state file of
// the kind, so that a restore can bring back what an earlier run (and an earlier process)
// deleted.
//
// Format (UTF-8): the line "meldo-todo-records 1" or "meldo-address-records 1", then per list a
// line "[outlook]" or "[groupware]" followed by one line per record: its fields in declaration
// order, separated by tabs (see core/record_text.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "todo_address/list_records.h"

namespace todo_address {

template <typename Record>
struct DeletedLists {
  std::vector<Record> from_outlook;    // restored to Outlook
  std::vector<Record> from_groupware;  // restored to the groupware
};

std::string SerializeDeleted(const DeletedLists<CToDo>& lists);
std::string SerializeDeleted(const DeletedLists<CAddress>& lists);
// False when `text` is not such a file (then `lists` is left empty).
bool ParseDeleted(std::string_view text, DeletedLists<CToDo>* lists);
bool ParseDeleted(std::string_view text, DeletedLists<CAddress>* lists);

// Reads the file; an absent or unreadable file gives empty lists.
template <typename Record>
DeletedLists<Record> LoadDeleted(const std::string& path);
// Replaces the file atomically; false when it could not be written.
template <typename Record>
bool SaveDeleted(const std::string& path, const DeletedLists<Record>& lists);

}  // namespace todo_address
