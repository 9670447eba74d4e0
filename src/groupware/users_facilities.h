// The user, group and facility lists of the server, and the cache files that spare the user
// and facility lists a fetch on every run.
//
// The cache files ("User.List", "Facilities.List" in the settings folder) hold one encoded
// text each (EncodeCacheText); decoded, it is CP932 text with one record per line ("\n"),
// fields separated by tabs: name, id, groups, users for a user; id, name, group for a
// facility. The format has no escape: a tab, CR or LF inside a field is written as a blank,
// and CR, LF and tabs at the ends of a field are dropped on reading. The options (section
// "Option") are read at each call, as the settings store reads its file each time:
//   "List.Cache.Enable"      "Yes" (any case) uses and writes the cache files
//   "List.Cache"             when a list is served without a fetch: 1 while the list is in
//                            memory, 2 on the local day of the last fetch, 3 in the week
//                            (Monday 00:00 local, seven days) of the last fetch, both only
//                            when the cache file reads; 0 never
//   "List.Cache.UserAccess"  the last fetch of the user list, seconds since 1970 UTC
//   "List.Cache.FaciAccess"  the same for the facility list
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_store.h"
#include "groupware/result_records.h"
#include "platform/clock.h"

namespace groupware {

// Fetches one method (an index of the method table) through the windowed fetch, with or
// without the date range of the sync window; each answer part arrives as one UTF-8 document.
// Returns 0, or the fetch's non-zero outcome after it has told the user.
using Fetcher =
    std::function<int(int method_index, bool with_date_range, std::vector<std::string>* answers)>;
// Writes one line to the program log (the trace).
using LogWriter = std::function<void(std::string_view)>;

namespace detail {
// What tells the user and facility lists apart: method, cache file, option key, log texts.
template <typename Record>
struct ListKind;
}  // namespace detail

// The cache files' text form: eight upper-case hex digits of a check value, then each byte of
// `plain` as two upper-case hex digits, scrambled with a fixed key. `plain` is taken as bytes
// (the lists give it CP932 text).
std::string EncodeCacheText(std::string_view plain);
// The bytes an encoded text stands for; empty when it is shorter than the check value, its
// check value does not match, or the rest is not pairs of hex digits.
std::string DecodeCacheText(std::string_view encoded);

// The contents of the cache file for a list.
std::string UserCacheFile(const std::vector<COfficeUser>& users);
std::string FacilityCacheFile(const std::vector<COfficeFacilities>& facilities);
// The records of a cache file's contents (the last field of a line keeps any further tabs);
// none when the contents do not decode.
std::vector<COfficeUser> UsersOfCacheFile(std::string_view file);
std::vector<COfficeFacilities> FacilitiesOfCacheFile(std::string_view file);

class UsersFacilities {
 public:
  // `clock` and `settings` must outlive the object. `fetch` must be set; `log` may be empty.
  UsersFacilities(const platform::Clock& clock, const core::SettingsStore& settings, Fetcher fetch,
                  LogWriter log);

  // Fill users(), facilities() from the cache when the options allow it, else from the server
  // ("system.getUsers" with the date range, "system.getFacilities" without), rewriting the
  // cache file and its last-fetch time when caching is on. Return 0, or the fetch's outcome
  // with the list, cache file and settings untouched. LoadFacilities returns -1, changing
  // nothing, when an answer part cannot be read; LoadUsers keeps what the readable parts held,
  // and returns -1, changing nothing, when no part could be read.
  // Repeated ids are dropped (the first stays).
  int LoadUsers();
  int LoadFacilities();
  // "system.getGroups" with the date range into groups(); not cached. 0 or the fetch's outcome.
  int LoadGroups();
  // "system.getVersionInfo" into version(); -1 when the answer cannot be read.
  int LoadVersionInfo();

  // Lists that belong to no account yet (an account being tried out) neither read nor write
  // the cache files and their last-fetch times; every load fetches. On by default.
  void set_use_cache(bool use) { use_cache_ = use; }

  // Drops the lists of the account used so far (another account has been stored): empties
  // them and, with the cache in use, sets both last-fetch times to 0, so that the next loads
  // fetch from the server and rewrite the cache files.
  void Forget();

  // Replace users(), facilities() with the records of the cache file and return their number;
  // 0, leaving the list as it was, when the file is missing or does not decode.
  int ReadUserCache();
  int ReadFacilityCache();

  const std::vector<COfficeUser>& users() const { return users_; }
  const std::vector<COfficeUser>& groups() const { return groups_; }
  const std::vector<COfficeFacilities>& facilities() const { return facilities_; }
  const VersionInfo& version() const { return version_; }

  // When the last fetch of each list was started, whether or not it succeeded; the epoch
  // before the first.
  platform::TimePoint users_fetched_at() const { return users_fetched_at_; }
  platform::TimePoint facilities_fetched_at() const { return facilities_fetched_at_; }

 private:
  template <typename Record>
  using ListKind = detail::ListKind<Record>;

  template <typename Record>
  int Load(const ListKind<Record>& kind, std::vector<Record>& list,
           platform::TimePoint& fetched_at);
  template <typename Record>
  bool ServedFromCache(const ListKind<Record>& kind, platform::TimePoint now,
                       std::vector<Record>& list);
  template <typename Record>
  int ReadCache(const ListKind<Record>& kind, std::vector<Record>& list);
  template <typename Record>
  void WriteCache(const ListKind<Record>& kind, const std::vector<Record>& list,
                  platform::TimePoint fetched_at);

  void Log(std::string_view line) const;

  const platform::Clock& clock_;
  const core::SettingsStore& settings_;
  Fetcher fetch_;
  LogWriter log_;

  std::vector<COfficeUser> users_;
  std::vector<COfficeUser> groups_;
  std::vector<COfficeFacilities> facilities_;
  VersionInfo version_;
  platform::TimePoint users_fetched_at_{};
  platform::TimePoint facilities_fetched_at_{};
  bool use_cache_ = true;
};

}  // namespace groupware
