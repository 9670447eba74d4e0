// Opening the groupware's web pages already logged in: the login form is sent on the user's
// behalf, in the program's own browser window by POST, or in the desktop's default browser as
// part of the address. The decisions and texts live here, free of Qt; the window that posts
// the form is ui::BrowserWindow.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/settings_store.h"
#include "platform/shell.h"

namespace ui {

// The account as the single sign-on uses it, read from the settings when the command is chosen
// (so that an account stored a moment ago counts). Texts are UTF-8.
struct SingleSignOnAccount {
  std::string url;           // "URL"
  std::string login_method;  // "LoginMethod": "0", "1", "2", or "****" before a connection test
  std::string login_name;    // "User"
  std::string user_id;       // "ID"
  std::string password;      // "PassWord", unscrambled
};

SingleSignOnAccount ReadSingleSignOnAccount(const core::SettingsStore& settings);

// Shown instead of a login while the login method is not known.
inline constexpr std::string_view kUnknownLoginMethodText =
    "ログイン方法を特定できません。接続テストを行ってください。";
// Shown when the desktop could not start a browser for the address.
inline constexpr std::string_view kNoBrowserText =
    "ブラウザを起動できませんでした。既定のブラウザの設定を確認してください。";
// The login method that stands for "not known yet".
inline constexpr std::string_view kUnknownLoginMethod = "****";
// "Browser": the program's own browser window; any other value the desktop's default browser.
inline constexpr std::string_view kEmbeddedBrowser = "IE";
// The first part of the token that goes with a login in the address.
inline constexpr std::string_view kTokenName = "sc1op=";
inline constexpr size_t kTokenLength = 120;
// The characters of the token (71 of them; some appear twice).
inline constexpr std::string_view kTokenCharacters =
    "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz1234567890987654321";

// The login form's body for the account's login method, its values percent-encoded: by login
// name ("_Account") for method "2", by user id ("_ID") for any other. Empty for
// kUnknownLoginMethod.
std::string LoginFormData(const SingleSignOnAccount& account);

// Where the form goes: the groupware URL, and "?" unless it ends with one.
std::string LoginTarget(std::string_view url);

// "sc1op=", kTokenLength characters of kTokenCharacters picked by `next() % 71`, and "&".
std::string LoginToken(const std::function<unsigned()>& next);
// The same from a generator seeded once per program from the system's random source.
std::string NewLoginToken();

// What the command does.
struct SingleSignOnPlan {
  enum class Action {
    kRefuse,          // the login method is not known: show kUnknownLoginMethodText
    kEmbedded,        // POST `form_data` to `address` in the program's browser window
    kDefaultBrowser,  // open `address` with the desktop's default browser
  };
  Action action = Action::kRefuse;
  std::string address;
  std::string form_data;
};

// `browser` is "Browser", `send_with_address` "Browser.get" read as a yes/no switch. With the
// default browser the address carries a new token and the form only when the switch is on;
// otherwise it is the bare target, and the user logs in by hand.
SingleSignOnPlan PlanSingleSignOn(const SingleSignOnAccount& account, std::string_view browser,
                                  bool send_with_address,
                                  const std::function<std::string()>& token = NewLoginToken);

// Carries out the command: the message through `host` (the application title, exclamation
// icon), the default browser through `shell`, the program's browser window through
// `open_embedded(address, form_data)`.
void RunSingleSignOn(const SingleSignOnPlan& plan, core::Host& host, platform::Shell& shell,
                     const std::function<void(const std::string& address,
                                              const std::string& form_data)>& open_embedded);

}  // namespace ui
