// The decisions of the account dialog that need no window: its texts, the login methods and
// what a connection test adopts of them, the status text of a test, the user list shown for a
// group, and OK's checks. Qt-free, so that they can be tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "groupware/result_records.h"

namespace ui::account {

// Dialog and control texts.
inline constexpr std::string_view kTitle = "アカウント設定";
inline constexpr std::string_view kHttpAuthLabel = "Basic認証／統合Windows認証(&B)";
inline constexpr std::string_view kHttpAuthEditLabel = "編集(&E)...";
inline constexpr std::string_view kCertificateLabel = "クライアント証明書(&C)";
inline constexpr std::string_view kCertificateEditLabel = "編集(&D)...";
inline constexpr std::string_view kWindows2000Note = "（Windows2000は非対応）";
inline constexpr std::string_view kNoGroup = "（選択なし）";
inline constexpr std::string_view kYourName = "（あなたのお名前）";
inline constexpr std::string_view kTestLabel = "接続の確認";

// Texts of the connection test.
inline constexpr std::string_view kAccessing = "アクセス中・・・";
inline constexpr std::string_view kAccessFailed = "サイボウズ Office にアクセスできませんでした。";
inline constexpr std::string_view kAccessedSuffix = " にアクセスしました。";
inline constexpr std::string_view kClockFormat = "<br>PC時計%s %d 秒 ";
inline constexpr std::string_view kClockBehind = "遅れ";
inline constexpr std::string_view kClockAhead = "進み";
inline constexpr std::string_view kCheckingUsers = "<br>ユーザー情報を確認しています・・・";
inline constexpr std::string_view kUsersRead = "ユーザー情報を取得しました。";
// How long the test's texts stay, in milliseconds.
inline constexpr int kAccessTextMs = 500;
inline constexpr int kUsersReadMs = 2000;
inline constexpr int kPopupSettleMs = 250;
// The automatic test after opening with a stored URL.
inline constexpr int kAutoTestDelayMs = 1000;

// Questions and messages.
inline constexpr std::string_view kOnlyHttpAuthQuestion =
    "『クライアント証明書』と同時運用には対応していません。\n\n『Basic認証／統合Windows認証』のみを"
    "使用する設定に変更しますか？\n\n";
inline constexpr std::string_view kOnlyCertificateQuestion =
    "『Basic認証／統合Windows認証』と同時運用には対応していません。\n\n『クライアント証明書』のみを"
    "使"
    "用する設定に変更しますか？\n\n";
inline constexpr std::string_view kChooseCertificateAgain =
    "URL が変更されましたがクラインと証明が変更されていません。\n\n確認のため再度クライアント証明を"
    "選択してください。";
inline constexpr std::string_view kChooseLoginName = "ログイン名を選択してください";
// A password that the settings' stored form cannot hold is refused, never cut.
inline constexpr std::string_view kPasswordTooLong =
    "パスワードは、半角 50 文字（全角 25 文字）以内で入力してください。";

// The authentication settings dialog.
inline constexpr std::string_view kAuthTitle = "認証の設定";
inline constexpr std::string_view kAuthText = "ユーザー名とパスワードを入力してください。";

// Login methods: the three a server names, and the stored value before any test.
inline constexpr std::string_view kUnknownMethod = "****";
// The id stored when the account is given by its login name.
inline constexpr std::string_view kNoId = "****";

// "0", "1" or "2": a method a server can name.
bool KnownMethod(std::string_view method);
// Whether the account is picked from the user list: methods "0" and "1". "2", "****" and
// anything else mean the login name is typed.
bool UsesUserList(std::string_view method);
// Whether the user list is narrowed to a group: method "1".
bool FiltersByGroup(std::string_view method);

// What a successful version answer does to the dialog's login method.
struct MethodChange {
  std::string method;
  // The method changed from one known method to another: the id, the second user and the
  // password belonged to the old one and are emptied.
  bool clear_account = false;
};
// Only a known server method is adopted; a stored "****" (or anything unknown) takes the
// server's method without emptying what the user typed.
MethodChange AdoptMethod(std::string_view stored, std::string_view server);

// The clock part of the status text for a server-minus-PC difference in seconds; empty when
// the clocks agree.
std::string ClockText(std::int64_t server_minus_pc);
// The status text after the version answer, upper-cased (ASCII letters) as shown.
std::string AccessText(const groupware::VersionInfo& version);

// An outcome of the version or list loads that says the server refused the account (an
// authentication fault or HTTP 401): only then are the typed values dropped.
bool AuthenticationRefused(int outcome);

// One entry of the user list: the name shown and the user's id.
struct UserChoice {
  std::string name;
  std::string id;
};
// The users to offer, in list order, each id once; with method "1" and a group given, only
// the users whose "groups" field is exactly that group.
std::vector<UserChoice> UserChoices(const std::vector<groupware::COfficeUser>& users,
                                    std::string_view method, std::optional<std::string_view> group);
// The index in `choices` of the user with `id`; nothing when absent (or for the "****" id).
std::optional<size_t> ChoiceOfId(const std::vector<UserChoice>& choices, std::string_view id);

// What OK (and the start of a test) finds wrong with the entries; nothing when they pass.
struct OkInput {
  bool url_changed = false;
  bool certificate_stored = false;
  bool certificate_chosen_again = false;
  std::string method;
  bool user_chosen = false;
};
std::optional<std::string_view> EntryProblem(const OkInput& input);

}  // namespace ui::account
