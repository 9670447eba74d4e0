// The connection credentials dialog: opened when the server answers 401 or 500, it names the
// realm the server asked for, takes a user name and password and keeps them in the settings
// (section "Authenticate") in the scrambled form, so later exchanges answer the server's
// challenge with them without asking the user again.
#pragma once

#include <string>
#include <string_view>

#include "core/host.h"
#include "core/settings_store.h"
#include "core/stored_credentials.h"

namespace transport {

// The Basic realm the raw response headers ask for, in upper case; empty when there is none
// or the server (also) offers NTLM or Negotiate.
std::string ServerRealm(std::string_view raw_headers);

class CMeldoKeys : public core::CredentialsDialog {
 public:
  CMeldoKeys(core::Host& host, const core::SettingsStore& settings);

  // Prepares the dialog from the failed answer's raw headers, the server's name and the
  // stored credentials, as the dialog shows itself. Stores nothing: a remembered password the
  // server has just refused is forgotten only by OK, which writes key "2" afresh.
  void Open(std::string_view raw_headers, std::string_view server_name,
            std::string_view stored_user, std::string_view stored_password);

  // Shows the dialog through the host. On OK stores the credentials and returns id::kOk;
  // otherwise stores nothing and returns id::kCancel.
  int Run();

  // After OK: the stored forms of the user name and password, the password also when it was
  // not to be remembered, for the retry.
  const std::string& stored_user() const { return stored_user_; }
  const std::string& stored_password() const { return stored_password_; }

  std::string Title() const override { return title_; }
  std::string Message() const override { return message_; }
  std::string UserName() const override { return user_; }
  std::string Password() const override { return password_; }
  bool Remember() const override { return remember_; }
  bool ClearEnabled() const override;
  bool FocusOnPassword() const override { return focus_password_; }
  void SetUserName(std::string text) override { user_ = std::move(text); }
  void SetPassword(std::string text) override { password_ = std::move(text); }
  void SetRemember(bool remember) override { remember_ = remember; }
  void Clear() override;

 private:
  // Scrambles and stores the edits; false when a value is too long for the stored form.
  bool Store();

  core::Host& host_;
  const core::SettingsStore& settings_;
  std::string title_;
  std::string message_;
  std::string user_;
  std::string password_;
  bool remember_ = false;
  bool focus_password_ = false;
  std::string stored_user_;
  std::string stored_password_;
};

// Dialog texts.
inline constexpr std::string_view kKeysTitle = "接続";
inline constexpr std::string_view kKeysInitialMessage = "ユーザー名とパスワードが必要です。";
inline constexpr std::string_view kKeysRealmSuffix = " は、ユーザー名とパスワードが必要です。";
inline constexpr std::string_view kKeysStoredMessage = "ユーザー名とパスワードが設定されています。";
inline constexpr std::string_view kKeysUserLabel = "ユーザー名(&U)：";
inline constexpr std::string_view kKeysPasswordLabel = "パスワード(&P)：";
inline constexpr std::string_view kKeysRememberLabel = "パスワードを記憶する(&R)";
inline constexpr std::string_view kKeysClearLabel = "クリア";
inline constexpr std::string_view kKeysClearQuestion =
    "設定内容をクリアします。\n\nクリアした状態を保存するにはそのまま「OK」ボタンをクリックしてくだ"
    "さい。\n\nクリアしますか？";
// Shown when a value does not fit the stored form; the dialog then opens again.
inline constexpr std::string_view kKeysTooLong =
    "ユーザー名とパスワードは、それぞれ半角 46 文字（全角 23 文字）以内で入力してください。";

}  // namespace transport
