// The options of one sync run. Most are read from the settings file at the start of the run;
// the rest are the copy the main window keeps (loaded at start-up and after every settings
// change), which the program may change in memory only: an import switches the automatic
// sync off for the program's life while the file keeps its value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings_store.h"

namespace core {

// The user id that means "no user chosen": the account is given by its login name.
inline constexpr std::string_view kNoUserId = "****";

// Whether the account is named by its user id ("uid"), or else by its login name
// ("account"): the id when one is given and it is not kNoUserId. Requests and the state
// files' account key make the same choice.
constexpr bool NamedByUserId(std::string_view user_id) {
  return !user_id.empty() && user_id != kNoUserId;
}

// The options the main window keeps in memory.
struct WindowOptions {
  bool sync_kind[3] = {true, true, true};   // "Schedule", "ToDO", "Address"
  bool one_way[3] = {false, false, false};  // the ".out" keys
  bool delete_sync = false;
  bool auto_sync = false;
  int auto_sync_time = 15;  // minutes
  bool auto_sync_exit = false;
  bool location_sync = false;
  // "Location.sync.Txt" split at single-byte blanks.
  std::vector<std::string> location_sync_words;
  bool error_overlook = false;
  std::string browser;
  bool browser_get = false;
  int delete_warning = 0;
  bool limit = true;
  bool person = true;
  std::string outlook_connection;  // "", "Level1", "Level2", "Level3" (any letter case)

  bool operator==(const WindowOptions&) const = default;
};

// The window's options as the settings file holds them now.
WindowOptions ReadWindowOptions(const SettingsStore& settings);

struct RunSettings {
  std::string url;
  std::string login_name;  // "User": the login name, typed or chosen from the user list
  std::string user_id;     // "ID": the chosen user's id, kNoUserId when given by name
  std::string user2;
  std::string password;
  std::string client_auth;
  std::string http_connect;
  int date_start = 3;
  int date_stop = 3;
  int after_delete = 0;
  bool yearly_sync = true;
  bool exceptions = true;
  std::string office_mode;  // "ALL" during an import
  bool alarm_enable = false;
  std::string alarm_file;
  bool alarm_file_enable = false;
  int alarm_time = -1;
  int delete_mode = 1;
  bool catsub_enable = false;
  std::string catsub_format;
  bool catsub_allevent = false;
  std::string catsub_event;
  bool factory = true;
  bool memo = true;
  WindowOptions window;

  bool operator==(const RunSettings&) const = default;
};

// The run's options: those read afresh from the settings file, and `window` as given.
RunSettings ReadRunSettings(const SettingsStore& settings, WindowOptions window);

// "OutlookConnection" "Level2": the connection is made anew before each Outlook step.
bool ReconnectsPerStep(std::string_view outlook_connection);

// The URL the requests of an account go to: the configured URL, "?" unless it ends with
// one, and "page=XmlRpcServer".
std::string RequestUrl(std::string_view groupware_url);

}  // namespace core
