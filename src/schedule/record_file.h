// The deleted-records lists of schedules as a file beside the account's state file, so that
// a restore can bring back what an earlier run (and an earlier process) deleted.
//
// Format (UTF-8): the line "meldo-schedule-records 1", then per list a line "[outlook]" or
// "[groupware]" followed by one line per record: its fields in declaration order, separated
// by tabs, with backslash, tab, CR and LF written as "\\", "\t", "\r" and "\n".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schedule/schedule_record.h"

namespace schedule {

struct DeletedRecords {
  std::vector<COfficeSchedule> from_outlook;    // restored to Outlook
  std::vector<COfficeSchedule> from_groupware;  // restored to the groupware
};

std::string SerializeDeletedRecords(const DeletedRecords& records);
// False when `text` is not such a file (then `records` is left empty).
bool ParseDeletedRecords(std::string_view text, DeletedRecords* records);

// The file of an account: its schedule state file's path with ".deleted" added.
std::string DeletedRecordsPath(const std::string& state_file);
// Reads the file; an absent or unreadable file gives empty lists.
DeletedRecords LoadDeletedRecords(const std::string& path);
// Replaces the file atomically; false when it could not be written.
bool SaveDeletedRecords(const std::string& path, const DeletedRecords& records);

}  // namespace schedule
