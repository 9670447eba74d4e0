// The saved pairing of each kind: which groupware item id went with which Outlook item id
// when the kind was last synchronised without error. One state file per kind and account in
// the settings folder, read at the start of the kind's phase and written at its end.
//
// File format: pairs of lines, the groupware id and then the Outlook id, each ending in "\n",
// in CP932; nothing else. Nothing here reports a failure to the user: a file that cannot be
// read leaves the map as it is, and a file that cannot be written stays as it was.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/data_kind.h"

namespace core {

// Groupware item id to Outlook item id, keys compared byte for byte.
using IdMap = std::map<std::string, std::string>;

// The bytes the account key digests: `request_url` (the full URL the requests go to) followed
// by `user_id`, or by `account_name` when the requests name the account by its login name
// (NamedByUserId false); ASCII letters upper-cased (other characters stay as they are), in
// CP932.
std::string AccountKeyInput(std::string_view request_url, std::string_view user_id,
                            std::string_view account_name);

// 32 upper-case hexadecimal digits of the MD5 digest of AccountKeyInput(...); empty when no
// digest can be taken.
std::string AccountKey(std::string_view request_url, std::string_view user_id,
                       std::string_view account_name);

// The kind's state file of an account: "meldo" + suffix + "_" + account key in the settings
// folder, which is created with its missing parents. A file left under the older name
// ("meldo" + suffix alone) is moved onto this name, replacing any file there; the move is a
// rename, so a crash leaves one of the two names holding the pairs.
std::string StateFilePath(const std::string& settings_folder, DataKind kind,
                          std::string_view request_url, std::string_view user_id,
                          std::string_view account_name);

// Adds the pairs of the file at `path` to `map` (an id already in it takes the file's value);
// entries not in the file stay. A key line without a value line at the end is ignored, and so
// is an unreadable file. For schedules a value holding two or more "." is cut before the
// second. False when the file could not be read.
bool LoadIdMap(const std::string& path, DataKind kind, IdMap& map);

// Replaces the file at `path` with the pairs of `map`, atomically (an empty map gives an empty
// file). False when it could not be written; the old file is then untouched.
bool SaveIdMap(const std::string& path, const IdMap& map);

// Works out the kind's state file of the account (see StateFilePath) and loads `map` from it
// (`load` true) or saves `map` to it. Returns what LoadIdMap or SaveIdMap returns.
bool StoreIdMap(DataKind kind, bool load, IdMap& map, const std::string& settings_folder,
                std::string_view request_url, std::string_view user_id,
                std::string_view account_name);

// A kind's ID map with the state file it belongs to. The map lives as long as the program;
// loading adds a file's pairs to what it holds, except that a map last loaded from or saved
// to another file (another account, another server) is emptied first: one account's pairs
// would otherwise pair the next account's items with entries it does not have, and deletion
// sync would delete them.
class IdMapStore {
 public:
  explicit IdMapStore(DataKind kind) : kind_(kind) {}

  // LoadIdMap from `path`; false when the file could not be read (the map is then empty if
  // the path is new, else as it was).
  bool Load(const std::string& path);
  // SaveIdMap to `path`.
  bool Save(const std::string& path);

  IdMap& map() { return map_; }
  const IdMap& map() const { return map_; }
  DataKind kind() const { return kind_; }

 private:
  DataKind kind_;
  IdMap map_;
  std::string path_;  // the file last loaded from or saved to
};

// The trace text of an ID map: the kind's dump header, then one line per entry, the key,
// three spaces and the value.
std::string BankDump(DataKind kind, const IdMap& map);

// Rebuilds `map` from the partner ids of the kind's two record lists (any ranges of records
// with std::string members `id` and `partnerId`): each groupware record that has a partner
// pairs its id with it, then each Outlook record that has a partner pairs the partner with
// its id, so where both sides name the same groupware id the Outlook side's pairing stays.
// Returns BankDump(kind, map) for the trace.
template <typename GroupwareRecords, typename OutlookRecords>
std::string SaveBank(DataKind kind, IdMap& map, const GroupwareRecords& groupware_records,
                     const OutlookRecords& outlook_records) {
  map.clear();
  for (const auto& record : groupware_records) {
    if (!record.partnerId.empty()) map[record.id] = record.partnerId;
  }
  for (const auto& record : outlook_records) {
    if (!record.partnerId.empty()) map[record.partnerId] = record.id;
  }
  return BankDump(kind, map);
}

}  // namespace core
