/*
 * Builds the option structs for a sync run from the settings store and derives two values from
 * those options. ReadWindowOptions fills the window's copy from the "Option" section.
 * ReadRunSettings reads everything else afresh from "Office7" and "Option" and takes the window
 * copy as given. Each field is assigned whatever the store returns, so the structs' initializers
 * play no part here.
 */
#include "core/run_settings.h"

#include "platform/text.h"

namespace core {

WindowOptions ReadWindowOptions(const SettingsStore& settings) {
  auto yes = [&](std::string_view key) { return settings.GetBool("Option", key); };
  WindowOptions window;
  window.sync_kind[0] = yes("Schedule");
  window.sync_kind[1] = yes("ToDO");
  window.sync_kind[2] = yes("Address");
  window.one_way[0] = yes("Schedule.out");
  window.one_way[1] = yes("ToDO.out");
  window.one_way[2] = yes("Address.out");
  window.delete_sync = yes("Delete.sync");
  window.auto_sync = yes("Auto.sync");
  window.auto_sync_time = settings.GetInt("Option", "Auto.sync.time");
  window.auto_sync_exit = yes("Auto.sync.exit");
  window.location_sync = yes("Location.sync");
  std::string words = settings.GetString("Option", "Location.sync.Txt");
  // Splits at each single blank and drops empty pieces: "a  b " gives {"a", "b"}, and an empty
  // value gives no words.
  for (size_t start = 0; start < words.size();) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    if (end > start) window.location_sync_words.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  window.error_overlook = yes("Error.overlook");
  window.browser = settings.GetString("Option", "Browser");
  window.browser_get = yes("Browser.get");
  window.delete_warning = settings.GetInt("Option", "Delete.Warning");
  window.limit = yes("Limit");
  window.person = yes("Person");
  window.outlook_connection = settings.GetString("Option", "OutlookConnection");
  return window;
}

RunSettings ReadRunSettings(const SettingsStore& settings, WindowOptions window) {
  auto text = [&](std::string_view section, std::string_view key) {
    return settings.GetString(section, key);
  };
  auto yes = [&](std::string_view key) { return settings.GetBool("Option", key); };
  auto number = [&](std::string_view key) { return settings.GetInt("Option", key); };
  RunSettings run;
  run.url = text("Office7", "URL");
  run.login_name = text("Office7", "User");
  run.user_id = text("Office7", "ID");
  run.user2 = text("Office7", "User2");
  run.password = text("Office7", "PassWord");
  run.client_auth = text("Office7", "Client.Auth");
  run.http_connect = text("Option", "Http.Connect");
  run.date_start = number("Date.start");
  run.date_stop = number("Date.stop");
  run.after_delete = number("AfterDelete");
  run.yearly_sync = yes("Yearly.sync");
  run.exceptions = yes("Exceptions");
  run.office_mode = text("Option", "Office.Mode");
  run.alarm_enable = yes("Alarm.Enable");
  run.alarm_file = text("Option", "Alarm.File");
  run.alarm_file_enable = yes("Alarm.File.Enable");
  run.alarm_time = number("Alarm.Time");
  run.delete_mode = DeleteMode(settings);
  run.catsub_enable = yes("cat+sub.Enable");
  run.catsub_format = text("Option", "cat+sub.format");
  run.catsub_allevent = yes("cat+sub.allevent");
  run.catsub_event = text("Option", "cat+sub.event");
  run.factory = yes("Factory");
  run.memo = yes("Memo");
  // Not reread from the file: the caller's copy wins over what is stored.
  run.window = std::move(window);
  return run;
}

bool ReconnectsPerStep(std::string_view outlook_connection) {
  // Case is ignored, so "level2" and "LEVEL2" both reconnect; an empty value or "Level1" does not.
  return platform::EqualsIgnoreAsciiCase(outlook_connection, "Level2");
}

std::string RequestUrl(std::string_view groupware_url) {
  std::string url(groupware_url);
  // Example: "x/ag.cgi" gives "x/ag.cgi?page=XmlRpcServer", and "x/ag.cgi?" gets no second "?".
  if (!url.ends_with('?')) url += '?';
  return url + "page=XmlRpcServer";
}

}  // namespace core
