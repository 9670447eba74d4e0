/*
 * Holds the table of every known setting with its default, and a store that reads and writes one
 * INI file on each call. Reads without a default fall back to the table's entry for the key. "ID"
 * and "PassWord" are scrambled on write and unscrambled on read. The settings folder is created
 * before each write, and the file's path is computed once and kept. SupportDump reads a fixed set
 * of options into a text block.
 */
#include "core/settings_store.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/scramble.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace core {
namespace {

using T = SettingType;

// Looked up by FindSetting with section and key compared without ASCII case, so a bool default of
// "NO" reads the same as "No": IsYes also ignores case.
constexpr SettingDef kSettings[] = {
    {"Office7", "URL", T::kText, ""},
    {"Office7", "ID", T::kSecret, ""},
    {"Office7", "User", T::kText, ""},
    {"Office7", "User2", T::kText, ""},
    {"Office7", "PassWord", T::kSecret, ""},
    {"Office7", "LoginMethod", T::kText, "****"},
    {"Office7", "Group", T::kText, ""},
    {"Office7", "Client.Auth", T::kText, ""},
    {"Office7", "Version", T::kText, ""},
    {"Authenticate", "1", T::kText, ""},
    {"Authenticate", "2", T::kText, ""},
    {"Option", "Schedule", T::kBool, "Yes"},
    {"Option", "ToDO", T::kBool, "Yes"},
    {"Option", "Address", T::kBool, "Yes"},
    {"Option", "Schedule.out", T::kBool, "No"},
    {"Option", "ToDO.out", T::kBool, "No"},
    {"Option", "Address.out", T::kBool, "No"},
    {"Option", "Date.start", T::kNumber, "3"},
    {"Option", "Date.stop", T::kNumber, "3"},
    {"Option", "Limit", T::kBool, "Yes"},
    {"Option", "Person", T::kBool, "Yes"},
    {"Option", "Factory", T::kBool, "Yes"},
    {"Option", "Memo", T::kBool, "Yes"},
    {"Option", "Exceptions", T::kBool, "Yes"},
    {"Option", "Yearly.sync", T::kBool, "Yes"},
    {"Option", "Location.sync", T::kBool, "NO"},
    {"Option", "Location.sync.Txt", T::kText, "祝日"},
    {"Option", "Delete.sync", T::kBool, "NO"},
    {"Option", "Delete.Mode", T::kText, "1"},
    {"Option", "Delete.Warning", T::kNumber, "0"},
    {"Option", "AfterDelete", T::kNumber, "0"},
    {"Option", "Error.overlook", T::kBool, "NO"},
    {"Option", "Auto.sync", T::kBool, "NO"},
    {"Option", "Auto.sync.time", T::kNumber, "15"},
    {"Option", "Auto.sync.exit", T::kBool, "NO"},
    {"Option", "Icon.click", T::kBool, "NO"},
    {"Option", "OutlookConnection", T::kText, ""},
    {"Option", "Office.Mode", T::kText, ""},
    {"Option", "Http.Connect", T::kText, "Preconfig"},
    {"Option", "List.Cache", T::kNumber, "0"},
    {"Option", "List.Cache.Enable", T::kBool, "Yes"},
    {"Option", "List.Cache.UserAccess", T::kText, "0"},
    {"Option", "List.Cache.FaciAccess", T::kText, "0"},
    {"Option", "Alarm.Enable", T::kBool, "NO"},
    {"Option", "Alarm.Time", T::kNumber, "-1"},
    {"Option", "Alarm.File.Enable", T::kBool, "NO"},
    {"Option", "Alarm.File", T::kText, ""},
    {"Option", "cat+sub.Enable", T::kBool, "NO"},
    {"Option", "cat+sub.allevent", T::kBool, "NO"},
    {"Option", "cat+sub.format", T::kText, "項目:件名"},
    {"Option", "cat+sub.event", T::kText, "項目"},
    {"Option", "Browser", T::kText, "IE"},
    {"Option", "Browser.get", T::kBool, "NO"},
    {"Window", "x", T::kText, "-1"},
    {"Window", "y", T::kText, "-1"},
    {"Window", "debug", T::kText, ""},
};

// "ID" and "PassWord" are scrambled in whatever section they stand.
bool IsSecretKey(std::string_view key) {
  // The table's kSecret type is not consulted here; the key name alone decides, so a key that is
  // not in the table is scrambled too.
  return platform::EqualsIgnoreAsciiCase(key, "ID") ||
         platform::EqualsIgnoreAsciiCase(key, "PassWord");
}

// An empty view for a key the table lacks, so the two-argument GetString returns empty for such a
// key when nothing is stored.
std::string_view TableDefault(std::string_view section, std::string_view key) {
  const SettingDef* def = FindSetting(section, key);
  return def ? def->default_value : std::string_view();
}

}  // namespace

std::span<const SettingDef> AllSettings() { return kSettings; }

// A linear scan that returns the first match; for example, ("option", "SCHEDULE") finds the
// "Schedule" entry.
const SettingDef* FindSetting(std::string_view section, std::string_view key) {
  for (const SettingDef& def : kSettings) {
    if (platform::EqualsIgnoreAsciiCase(def.section, section) &&
        platform::EqualsIgnoreAsciiCase(def.key, key))
      return &def;
  }
  return nullptr;
}

bool IsYes(std::string_view value) { return platform::EqualsIgnoreAsciiCase(value, "Yes"); }

// The trailing slash lets SettingsFolder append the folder name directly.
SettingsStore::SettingsStore(std::string roaming_folder)
    : roaming_folder_(platform::WithTrailingSlash(std::move(roaming_folder))) {}

std::string SettingsStore::SettingsFolder() const {
  std::string folder = roaming_folder_ + std::string(kSettingsFolderName) + "/";
  // A read-only store still returns the path; it just leaves the folders uncreated.
  if (!read_only_) platform::CreateFolderTree(folder);
  return folder;
}

std::string SettingsStore::LogFolder() const {
  return SettingsFolder() + std::string(kLogFolderName) + "/";
}

const std::string& SettingsStore::IniPath() const {
  // Only the first call creates the folder on the way to the path; later calls return the kept
  // string, which is why PutString calls SettingsFolder again before writing.
  if (ini_path_.empty()) ini_path_ = SettingsFolder() + std::string(kSettingsFileName);
  return ini_path_;
}

std::string SettingsStore::GetString(std::string_view section, std::string_view key,
                                     std::string_view default_value) const {
  if (!IsSecretKey(key)) {
    return platform::ReadProfileString(IniPath(), section, key, default_value);
  }
  // A line break cannot stand in a value, so it marks "no value stored".
  std::string stored = platform::ReadProfileString(IniPath(), section, key, "\n");
  if (stored == "\n") return std::string(default_value);
  // A value that is present but does not unscramble reads as empty rather than as the default.
  return Unscramble(stored).value_or("");
}

std::string SettingsStore::GetString(std::string_view section, std::string_view key) const {
  return GetString(section, key, TableDefault(section, key));
}

int SettingsStore::GetInt(std::string_view section, std::string_view key,
                          std::string_view default_text) const {
  // The default text goes through the same parse as a stored value; for example, "Date.start" with
  // nothing stored reads its default "3" as 3.
  return platform::LeadingInt(GetString(section, key, default_text));
}

int SettingsStore::GetInt(std::string_view section, std::string_view key) const {
  return GetInt(section, key, TableDefault(section, key));
}

bool SettingsStore::GetBool(std::string_view section, std::string_view key) const {
  // A missing key takes the table default: a missing "Schedule" reads "Yes" and gives true, while
  // a missing "Location.sync" reads "NO" and gives false.
  return IsYes(GetString(section, key));
}

bool SettingsStore::PutString(std::string_view section, std::string_view key,
                              std::string_view value) const {
  std::string stored(value);
  if (IsSecretKey(key)) {
    std::optional<std::string> scrambled = Scramble(value);
    // Nothing is written when scrambling fails, so a secret already in the file stays as it was.
    if (!scrambled) return false;
    stored = std::move(*scrambled);
  }
  SettingsFolder();  // made again, in case it has gone since the path was computed
  return platform::WriteProfileString(IniPath(), section, key, stored);
}

bool SettingsStore::PutInt(std::string_view section, std::string_view key, int value) const {
  // Written as decimal text, which GetInt reads back by its leading number; for example, -1 is
  // stored as "-1".
  return PutString(section, key, std::to_string(value));
}

bool SettingsStore::PutBool(std::string_view section, std::string_view key, bool value) const {
  // Writes "No" where some table defaults say "NO"; readers compare without case, so both read as
  // false.
  return PutString(section, key, value ? "Yes" : "No");
}

int DeleteMode(const SettingsStore& settings) {
  // An exact comparison: "0" gives 0, while "00", an empty value or the default "1" all give 1.
  return settings.GetString("Option", "Delete.Mode") == "0" ? 0 : 1;
}

std::string SupportDump(const SettingsStore& s) {
  static constexpr char kFormat[] =
      "-------------------\n"
      "Sync.Date：-%d ～ %d\n"
      "Yearly.Sync：%s\n"
      "List.Cache：%s\n"
      "Delete.sync：%s\n"
      "Auto.sync：%s\n"
      "Auto.sync.time：%s\n"
      "Auto.sync.exit：%s\n"
      "Location.sync：%s\n"
      "Error.overlook：%s\n"
      "-------------------\n"
      "Schedule：%s\n"
      "Schedule.out：%s\n"
      "ToDO：%s\n"
      "ToDO.out：%s\n"
      "Address：%s\n"
      "Address.out：%s\n"
      "-------------------\n"
      "Browser：%s\n"
      "Browser.get：%s\n"
      "-------------------\n"
      "Http.Connect：%s\n"
      "Exceptions：%s\n"
      "-------------------\n"
      "Alarm.Enable：%s\n"
      "Alarm.File：%s\n"
      "Alarm.Time：%d\n"
      "-------------------\n"
      "cat+sub.Enable：%s\n"
      "cat+sub.format：%s\n"
      "cat+sub.allevent：%s\n"
      "-------------------\n"
      "Factory：%s\n"
      "Memo：%s\n"
      "-------------------\n";
  // These three fill the %d conversions, so they must stay in step with the placeholders in
  // kFormat.
  const int date_start = s.GetInt("Option", "Date.start");
  const int date_stop = s.GetInt("Option", "Date.stop");
  const int alarm_time = s.GetInt("Option", "Alarm.Time");
  // The order must match the %s placeholders of kFormat. "Alarm.Time" is not in this list because
  // it is the int passed between v[19] ("Alarm.File") and v[20] ("cat+sub.Enable"), so there are
  // 25 strings and 3 ints, 28 conversions in all.
  constexpr std::array<std::string_view, 25> kKeys = {
      "Yearly.sync",    "List.Cache",     "Delete.sync",      "Auto.sync",    "Auto.sync.time",
      "Auto.sync.exit", "Location.sync",  "Error.overlook",   "Schedule",     "Schedule.out",
      "ToDO",           "ToDO.out",       "Address",          "Address.out",  "Browser",
      "Browser.get",    "Http.Connect",   "Exceptions",       "Alarm.Enable", "Alarm.File",
      "cat+sub.Enable", "cat+sub.format", "cat+sub.allevent", "Factory",      "Memo"};
  std::array<std::string, kKeys.size()> v;
  for (size_t i = 0; i < kKeys.size(); ++i) v[i] = s.GetString("Option", kKeys[i]);
  // One lambda serves both passes, so the measuring call and the writing call see the same
  // arguments.
  auto format = [&](char* buf, size_t size) {
    return std::snprintf(buf, size, kFormat, date_start, date_stop, v[0].c_str(), v[1].c_str(),
                         v[2].c_str(), v[3].c_str(), v[4].c_str(), v[5].c_str(), v[6].c_str(),
                         v[7].c_str(), v[8].c_str(), v[9].c_str(), v[10].c_str(), v[11].c_str(),
                         v[12].c_str(), v[13].c_str(), v[14].c_str(), v[15].c_str(), v[16].c_str(),
                         v[17].c_str(), v[18].c_str(), v[19].c_str(), alarm_time, v[20].c_str(),
                         v[21].c_str(), v[22].c_str(), v[23].c_str(), v[24].c_str());
  };
  // The first pass with a null buffer and size 0 only returns the length without the terminator.
  // The buffer gets one byte more so snprintf can write its terminator, and the string is then cut
  // back to the measured length.
  const int size = format(nullptr, 0);
  std::string out(static_cast<size_t>(size) + 1, '\0');
  format(out.data(), out.size());
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace core
