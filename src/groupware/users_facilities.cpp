/*
 * Keeps the user, group and facility lists and the version information of the server, each fetched
 * through a Fetcher callback whose nonzero outcome is passed back unchanged. Users and facilities
 * can also be served from a cache file in the settings folder. Load first asks ServedFromCache,
 * which applies the cache rule from the settings. Otherwise Load fetches, rejects an unusable
 * answer, stores the list, writes the cache file and, only after a successful write, stores the
 * fetch time under the kind's access key. The cache file is CP932 text XORed with a repeating key,
 * written as hex and preceded by a checksum.
 */
#include "groupware/users_facilities.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "groupware/answer_reader.h"
#include "groupware/request_builder.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/text.h"

namespace groupware {

namespace detail {

// Describes one cached list so that Load, ServedFromCache, ReadCache and WriteCache serve users
// and facilities alike. The file name is joined to the settings folder, and the access key holds
// the epoch seconds of the last cache write.
template <typename Record>
struct ListKind {
  int method_index;
  bool with_date_range;
  // A list that is only partly readable is not taken.
  bool needs_every_part;
  std::string_view file_name;
  std::string_view access_key;
  // The record fields in the order of a cache line.
  std::span<std::string Record::*const> fields;
  std::string_view fetch_log;
  std::string_view update_log;
  std::string_view write_failed_log;
  std::string_view read_log;
};

}  // namespace detail

namespace {

using platform::TimePoint;

// XOR with a fixed text only keeps the lists from being read or edited by accident; a hand
// edit shows as a failed check and the list is fetched again.
constexpr std::string_view kCacheKey =
    "Orvane Sync list cache: a hand edit fails the check; the list is fetched";
// The key repeats every 72 bytes: plain byte i is XORed with key byte i % 72, in both
// EncodeCacheText and DecodeCacheText.
static_assert(kCacheKey.size() == 72);
// The check is this start value minus the byte sum of the hex text, wrapping modulo 2^32.
constexpr std::uint32_t kCheckStart = 0x4F52564E;
constexpr size_t kCheckDigits = 8;
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::string_view kOption = "Option";
constexpr std::string_view kCacheEnableKey = "List.Cache.Enable";
constexpr std::string_view kCacheRuleKey = "List.Cache";
// 10080 minutes is 7 days.
constexpr std::chrono::minutes kCacheWeek{10080};

constexpr std::array<std::string COfficeUser::*, 4> kUserCacheFields = {
    &COfficeUser::name, &COfficeUser::id, &COfficeUser::groups, &COfficeUser::users};
constexpr std::array<std::string COfficeFacilities::*, 3> kFacilityCacheFields = {
    &COfficeFacilities::id, &COfficeFacilities::name, &COfficeFacilities::group};

// Users are fetched with the date range, and an answer that is only partly readable is still taken
// when it yields records.
constexpr detail::ListKind<COfficeUser> kUserList = {
    .method_index = method::kGetUsers,
    .with_date_range = true,
    .needs_every_part = false,
    .file_name = "User.List",
    .access_key = "List.Cache.UserAccess",
    .fields = kUserCacheFields,
    .fetch_log = "XML:ユーザーリスト読み込み",
    .update_log = "Cache:ユーザーリスト更新",
    .write_failed_log = "Cache:ユーザーリスト更新失敗 ",
    .read_log = "Cache:ユーザーリスト読み込み ",
};

constexpr detail::ListKind<COfficeFacilities> kFacilityList = {
    .method_index = method::kGetFacilities,
    .with_date_range = false,
    .needs_every_part = true,
    .file_name = "Facilities.List",
    .access_key = "List.Cache.FaciAccess",
    .fields = kFacilityCacheFields,
    .fetch_log = "XML:設備リスト読み込み",
    .update_log = "Cache:設備リスト更新",
    .write_failed_log = "Cache:設備リスト更新失敗 ",
    .read_log = "Cache:設備リスト読み込み ",
};

// Example: for the hex "00" the sum is 48 + 48 = 96, so the check is kCheckStart - 96.
std::uint32_t CheckValue(std::string_view hex) {
  std::uint32_t sum = 0;
  for (char c : hex) sum += static_cast<unsigned char>(c);
  return kCheckStart - sum;
}

// Accepts both cases although EncodeCacheText writes upper case; -1 marks a non-hex character and
// makes decoding fail.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only CR, LF and tab are stripped from the ends; spaces are kept. This removes the CR of a CRLF
// line and the extra tabs of an over-long last field.
constexpr std::string_view StripLineBreaksAndTabs(std::string_view s) {
  auto strip = [](char c) { return c == '\r' || c == '\n' || c == '\t'; };
  while (!s.empty() && strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && strip(s.back())) s.remove_suffix(1);
  return s;
}

// The stored time of the last fetch; 0 when there is none or it holds no number.
std::int64_t LastFetchSeconds(const core::SettingsStore& settings, std::string_view key) {
  const std::string text = settings.GetString(kOption, key);
  const std::string_view digits = platform::TrimBlanks(text);
  std::int64_t seconds = 0;
  // A failed parse leaves seconds at 0. A leading number followed by other text still counts, so
  // "12abc" gives 12.
  std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  return seconds;
}

bool SameLocalDay(TimePoint a, TimePoint b) {
  const platform::CivilTime x = platform::ToLocalTime(a);
  const platform::CivilTime y = platform::ToLocalTime(b);
  // Compares local calendar dates, not a 24-hour window: 23:59 and 00:01 of the next day differ.
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

// Monday 00:00 local of the week that holds `t`; Sunday is the week's last day.
TimePoint WeekStart(TimePoint t) {
  platform::CivilTime c = platform::ToLocalTime(t);
  // Maps Sunday (0) to 7, so Sunday steps back 6 days and Wednesday (3) steps back 2.
  const int day_of_week = c.weekday == 0 ? 7 : c.weekday;
  c.day -= day_of_week - 1;
  c.hour = 0;
  c.minute = 0;
  c.second = 0;
  return platform::FromLocalTime(c);
}

// Fetches a list and reads every answer part into `out`, dropping repeated ids. `whole` tells
// whether there was an answer and every part of it could be read.
template <typename Record>
int FetchRecords(const Fetcher& fetch, int method_index, bool with_date_range,
                 std::vector<Record>& out, bool& whole) {
  std::vector<std::string> answers;
  const int outcome = fetch(method_index, with_date_range, &answers);
  if (outcome != 0) return outcome;
  // No answer at all counts as not whole, which Load treats as unusable when nothing was read.
  whole = !answers.empty();
  std::unordered_set<std::string> seen;
  for (const std::string& answer : answers) {
    std::vector<Record> part;
    if (!ReadResultStructs(answer, part)) {
      whole = false;
      continue;
    }
    for (Record& record : part) {
      // The first record with an id wins across all parts; later ones, including repeated empty
      // ids, are dropped. Records are appended, so callers pass an empty vector.
      if (seen.insert(record.id).second) out.push_back(std::move(record));
    }
  }
  return 0;
}

// A cache file's contents for `list`, with `fields` in the order of a line. A tab or line
// break inside a field is written as a blank: it would split the record or the field.
template <typename Record>
std::string CacheFileOf(std::span<std::string Record::*const> fields,
                        const std::vector<Record>& list) {
  std::string text;
  for (const Record& record : list) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += '\t';
      // Fields are joined by tabs and records end with "\n"; an empty list encodes to only the 8
      // check digits.
      for (char c : record.*fields[i]) text += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
    text += '\n';
  }
  return EncodeCacheText(platform::Utf8ToCp932(text));
}

// The records of a cache file's contents; none when it does not decode.
template <typename Record>
std::vector<Record> RecordsOfCacheFile(std::span<std::string Record::*const> fields,
                                       std::string_view file) {
  const std::string plain = DecodeCacheText(file);
  // An undecodable file and a valid empty one both give no records, which ReadCache treats alike.
  if (plain.empty()) return {};
  const std::string text = platform::Cp932ToUtf8(plain);
  std::vector<Record> read;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    Record record{};
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string_view field = line;
      const size_t tab = line.find('\t');
      // The last field takes the rest of the line, and missing fields stay empty. A blank line in
      // the middle still yields a record of empty fields.
      if (i + 1 < fields.size() && tab != std::string_view::npos) {
        field = line.substr(0, tab);
        line.remove_prefix(tab + 1);
      } else {
        line = {};
      }
      record.*fields[i] = std::string(StripLineBreaksAndTabs(field));
    }
    read.push_back(std::move(record));
  }
  return read;
}

}  // namespace

std::string EncodeCacheText(std::string_view plain) {
  std::string hex;
  hex.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    // Example: plain byte 0x41 with key byte 0x01 gives 0x40, written as "40". The output is 8
    // check digits followed by 2 hex digits per byte.
    const unsigned byte = static_cast<unsigned char>(plain[i]) ^
                          static_cast<unsigned char>(kCacheKey[i % kCacheKey.size()]);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xF];
  }
  char check[kCheckDigits + 1];
  std::snprintf(check, sizeof check, "%08X", static_cast<unsigned>(CheckValue(hex)));
  return check + hex;
}

std::string DecodeCacheText(std::string_view encoded) {
  // Too short, odd hex length, a non-hex check digit, a check mismatch or a non-hex body each give
  // the empty string.
  if (encoded.size() < kCheckDigits) return {};
  const std::string_view hex = encoded.substr(kCheckDigits);
  if (hex.size() % 2 != 0) return {};
  std::uint32_t check = 0;
  for (char c : encoded.substr(0, kCheckDigits)) {
    const int digit = HexValue(c);
    if (digit < 0) return {};
    check = check << 4 | static_cast<std::uint32_t>(digit);
  }
  if (check != CheckValue(hex)) return {};
  std::string plain;
  plain.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    // i / 2 is the index of the plain byte, matching the key index that EncodeCacheText used.
    plain += static_cast<char>((high << 4 | low) ^
                               static_cast<unsigned char>(kCacheKey[i / 2 % kCacheKey.size()]));
  }
  return plain;
}

std::string UserCacheFile(const std::vector<COfficeUser>& users) {
  return CacheFileOf<COfficeUser>(kUserCacheFields, users);
}

std::string FacilityCacheFile(const std::vector<COfficeFacilities>& facilities) {
  return CacheFileOf<COfficeFacilities>(kFacilityCacheFields, facilities);
}

std::vector<COfficeUser> UsersOfCacheFile(std::string_view file) {
  return RecordsOfCacheFile<COfficeUser>(kUserCacheFields, file);
}

std::vector<COfficeFacilities> FacilitiesOfCacheFile(std::string_view file) {
  return RecordsOfCacheFile<COfficeFacilities>(kFacilityCacheFields, file);
}

UsersFacilities::UsersFacilities(const platform::Clock& clock, const core::SettingsStore& settings,
                                 Fetcher fetch, LogWriter log)
    : clock_(clock), settings_(settings), fetch_(std::move(fetch)), log_(std::move(log)) {}

int UsersFacilities::LoadUsers() { return Load(kUserList, users_, users_fetched_at_); }

int UsersFacilities::LoadFacilities() {
  return Load(kFacilityList, facilities_, facilities_fetched_at_);
}

// Groups bypass the cache and the whole-answer rule: any successful fetch replaces groups_, even
// with an empty list.
int UsersFacilities::LoadGroups() {
  std::vector<COfficeUser> read;
  bool whole = false;
  const int outcome = FetchRecords(fetch_, method::kGetGroups, true, read, whole);
  if (outcome != 0) return outcome;
  groups_ = std::move(read);
  return 0;
}

int UsersFacilities::LoadVersionInfo() {
  std::vector<std::string> answers;
  const int outcome = fetch_(method::kGetVersionInfo, false, &answers);
  if (outcome != 0) return outcome;
  VersionInfo info;
  // Only the first answer is read; with no answer or an unreadable one, -1 is returned and
  // version_ keeps its old value.
  if (answers.empty() || !ReadVersionInfo(answers.front(), clock_, info)) return -1;
  version_ = std::move(info);
  return 0;
}

void UsersFacilities::Forget() {
  users_.clear();
  groups_.clear();
  facilities_.clear();
  version_ = VersionInfo{};
  users_fetched_at_ = {};
  facilities_fetched_at_ = {};
  // Without caching the stored times stay untouched.
  if (!use_cache_) return;
  // A last fetch of 0 serves no cache file by any rule; the next load fetches and rewrites it.
  settings_.PutString(kOption, kUserList.access_key, "0");
  settings_.PutString(kOption, kFacilityList.access_key, "0");
}

int UsersFacilities::ReadUserCache() { return ReadCache(kUserList, users_); }

int UsersFacilities::ReadFacilityCache() { return ReadCache(kFacilityList, facilities_); }

template <typename Record>
int UsersFacilities::Load(const ListKind<Record>& kind, std::vector<Record>& list,
                          TimePoint& fetched_at) {
  // Caching needs both the object's use_cache_ flag and the enable option.
  const bool caching = use_cache_ && settings_.GetBool(kOption, kCacheEnableKey);
  const TimePoint now = clock_.Now();
  if (caching && ServedFromCache(kind, now, list)) return 0;

  // The fetch time is set before fetching, so it moves even when the fetch then fails.
  fetched_at = now;
  std::vector<Record> read;
  bool whole = false;
  const int outcome = FetchRecords(fetch_, kind.method_index, kind.with_date_range, read, whole);
  if (outcome != 0) return outcome;
  // An answer of which nothing could be read must not replace a good list or its cache.
  if ((kind.needs_every_part && !whole) || (!whole && read.empty())) return -1;
  list = std::move(read);
  if (caching) WriteCache(kind, list, now);
  return 0;
}

template <typename Record>
bool UsersFacilities::ServedFromCache(const ListKind<Record>& kind, TimePoint now,
                                      std::vector<Record>& list) {
  // Rule 0 or less never serves. Rule 1 keeps a non-empty list in memory without reading the file.
  // Rule 2 reads the file on the local day of the last fetch. Rule 3 reads it until 7 days after
  // the Monday 00:00 of that fetch's week, so a Wednesday fetch serves until the next Monday
  // 00:00. A stored time of 0 disables rules 2 and 3, and an empty or undecodable file falls
  // through to a fetch.
  const int rule = settings_.GetInt(kOption, kCacheRuleKey);
  if (rule <= 0) return false;
  const std::int64_t last = LastFetchSeconds(settings_, kind.access_key);
  const TimePoint last_fetch = platform::FromEpochSeconds(last);
  bool served = false;
  switch (rule) {
    case 1:
      served = !list.empty();
      break;
    case 2:
      served = last > 0 && SameLocalDay(last_fetch, now) && ReadCache(kind, list) > 0;
      break;
    case 3:
      served = last > 0 && now - WeekStart(last_fetch) < kCacheWeek && ReadCache(kind, list) > 0;
      break;
    default:
      break;
  }
  if (!served) Log(kind.fetch_log);
  return served;
}

template <typename Record>
int UsersFacilities::ReadCache(const ListKind<Record>& kind, std::vector<Record>& list) {
  const std::optional<std::string> file =
      platform::ReadWholeFile(settings_.SettingsFolder() + std::string(kind.file_name));
  std::vector<Record> read = file ? RecordsOfCacheFile(kind.fields, *file) : std::vector<Record>();
  // A missing, undecodable or empty file leaves list untouched and returns 0.
  if (read.empty()) return 0;
  list = std::move(read);
  const int count = static_cast<int>(list.size());
  Log(std::string(kind.read_log) + std::to_string(count) + "件");
  return count;
}

template <typename Record>
void UsersFacilities::WriteCache(const ListKind<Record>& kind, const std::vector<Record>& list,
                                 TimePoint fetched_at) {
  const std::string path = settings_.SettingsFolder() + std::string(kind.file_name);
  // The stored time is written only after the file is replaced, so an old time never pairs with a
  // new file or the reverse.
  if (!platform::ReplaceFileAtomically(path, CacheFileOf(kind.fields, list))) {
    // The old file and its time stay, so the cache never claims a list it does not hold.
    Log(std::string(kind.write_failed_log) + path);
    return;
  }
  Log(kind.update_log);
  settings_.PutString(kOption, kind.access_key,
                      std::to_string(platform::ToEpochSeconds(fetched_at)));
}

void UsersFacilities::Log(std::string_view line) const {
  // Without a log writer the lines are dropped.
  if (log_) log_(line);
}

}  // namespace groupware
