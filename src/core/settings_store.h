// The user's settings: one INI file, "meldo.cfg", in the settings folder under the roaming
// application-data folder. Every read goes to the file, so a value written by one part of the
// program is seen by the next reader; there is no cache.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_strings.h"

namespace core {

inline constexpr std::string_view kSettingsFileName = "meldo.cfg";
inline constexpr std::string_view kLogFolderName = "Log";
// The user's certificate store: "MY" holds the personal certificates, "Root" the trusted roots.
inline constexpr std::string_view kCertificateFolderName = "Certificates";

enum class SettingType {
  kText,    // stored as it is
  kSecret,  // stored in the scrambled form (login ID and password)
  kBool,    // "Yes" / "No", compared without case
  kNumber,  // decimal text, read by its leading digits
};

struct SettingDef {
  std::string_view section;
  std::string_view key;
  SettingType type;
  std::string_view default_value;
};

// Every setting the program knows, with its section, type and default.
std::span<const SettingDef> AllSettings();

// The table entry of a key (section and key compared without ASCII case), or nullptr.
const SettingDef* FindSetting(std::string_view section, std::string_view key);

// "Yes" in any letter case.
bool IsYes(std::string_view value);

class SettingsStore {
 public:
  // `roaming_folder` is the per-user application-data folder (platform::RoamingAppDataFolder()
  // in the program, a temporary folder in tests).
  explicit SettingsStore(std::string roaming_folder);

  // A store that only reads creates no folder: a missing file reads as the defaults.
  void set_read_only(bool read_only) { read_only_ = read_only; }

  // The settings folder, ending in "/"; it and its missing parents are created on each call
  // (unless the store only reads).
  std::string SettingsFolder() const;
  // The settings folder plus "Log/". Not created here: the log creates it when it first
  // writes a file into it, so runs without a support level leave no empty folder behind.
  std::string LogFolder() const;
  // The settings file; computed (and its folder created) on first use, then kept.
  const std::string& IniPath() const;

  // The stored value (blanks around it removed, cut at 4096 CP932 bytes) or `default_value`.
  // "ID" and "PassWord" are unscrambled; a stored text that is not our scrambled form reads
  // as empty.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value) const;
  // The same with the default of the settings table (empty for a key not in it).
  std::string GetString(std::string_view section, std::string_view key) const;

  // The stored value, or else `default_text`, by its leading decimal number.
  int GetInt(std::string_view section, std::string_view key, std::string_view default_text) const;
  int GetInt(std::string_view section, std::string_view key) const;

  // True only where the value (or the table default) equals "Yes" in any case.
  bool GetBool(std::string_view section, std::string_view key) const;

  // Writes the value; "ID" and "PassWord" are scrambled first. False when the write failed
  // (the file is then unchanged) or a secret is longer than the scrambled form can hold;
  // callers that do not care may ignore it, as the settings never fail visibly.
  bool PutString(std::string_view section, std::string_view key, std::string_view value) const;
  bool PutInt(std::string_view section, std::string_view key, int value) const;
  bool PutBool(std::string_view section, std::string_view key, bool value) const;

 private:
  std::string roaming_folder_;
  mutable std::string ini_path_;
  bool read_only_ = false;
};

// "Delete.Mode": 0 removes only the user from a shared schedule, 1 (also any value other
// than "0") deletes it for everyone.
int DeleteMode(const SettingsStore& settings);

// The options dump written to the trace at the start of each run.
std::string SupportDump(const SettingsStore& settings);

}  // namespace core
