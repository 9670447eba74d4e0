/*
 * Reads the Basic realm out of a failed answer's raw headers and drives the credentials dialog
 * that the host shows through the CredentialsDialog overrides. Open fills the title, message and
 * edits from the answer and the stored pair, and Run then shows the dialog until the user cancels
 * or Store succeeds. Clear and the setters change only the in-memory edits. Only Store writes the
 * "Authenticate" section, and it keeps the scrambled pair for the caller's retry.
 */
#include "transport/meldo_keys.h"

#include <optional>

#include "core/app_strings.h"
#include "core/scramble.h"

namespace transport {
namespace {

using core::kAuthenticateSection;
using core::kPasswordMarker;
using core::kStoredPasswordKey;
using core::kStoredUserKey;
using core::kUserMarker;

// Upper-cases only the ASCII letters a to z, so bytes of multibyte text pass through unchanged.
// Both "\r\n" and a lone "\r" become one "\n", which gives ServerRealm a single line end to search
// for.
std::string UpperAsciiWithNewlines(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      upper += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return upper;
}

// Strips blanks, '=', quotes and line ends from both ends. For example `="INTRANET"` becomes
// `INTRANET`.
std::string_view TrimRealm(std::string_view text) {
  auto strip = [](char c) { return c == ' ' || c == '=' || c == '\r' || c == '\n' || c == '"'; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Traced: `Basic realm="intranet"\r\n` is upper-cased, the text after "REALM" (5 characters) is
// `="INTRANET"` up to the newline, and it trims to `INTRANET`. Negotiate or NTLM anywhere after
// the first WWW-Authenticate line gives an empty result. A realm with no newline after it also
// gives an empty result.
std::string ServerRealm(std::string_view raw_headers) {
  std::string headers = UpperAsciiWithNewlines(raw_headers);
  size_t demand = headers.find("WWW-AUTHENTICATE:");
  if (demand == std::string::npos) return {};
  if (headers.find("NEGOTIATE", demand) != std::string::npos ||
      headers.find("NTLM", demand) != std::string::npos) {
    return {};
  }
  size_t basic = headers.find("BASIC", demand);
  if (basic == std::string::npos) return {};
  size_t realm = headers.find("REALM", basic);
  if (realm == std::string::npos) return {};
  size_t line_end = headers.find('\n', realm);
  if (line_end == std::string::npos) return {};
  return std::string(TrimRealm(std::string_view(headers).substr(realm + 5, line_end - realm - 5)));
}

CMeldoKeys::CMeldoKeys(core::Host& host, const core::SettingsStore& settings)
    : host_(host), settings_(settings), title_(kKeysTitle), message_(kKeysInitialMessage) {}

void CMeldoKeys::Open(std::string_view raw_headers, std::string_view server_name,
                      std::string_view stored_user, std::string_view stored_password) {
  std::string realm = ServerRealm(raw_headers);
  if (!realm.empty()) message_ = realm + std::string(kKeysRealmSuffix);
  if (!server_name.empty()) title_ = std::string(server_name) + " " + std::string(kKeysTitle);

  core::Credentials stored = core::DecodeCredentials(stored_user, stored_password);
  user_ = stored.user;
  password_ = stored.password;
  // The "remember" box starts checked only when the stored password decodes as valid.
  remember_ = stored.password_valid;

  // Nothing is stored here: a refused remembered password is replaced by what OK stores (key
  // "2" is written then, empty unless remembered). Forgetting it on opening would erase a good
  // password whenever a mistyped address answered 401 and the user cancelled.
  if (realm.empty() && (!user_.empty() || !password_.empty())) message_ = kKeysStoredMessage;
  // When a user name is already known, the password field takes the focus.
  focus_password_ = !user_.empty();
}

// Each OK whose values do not fit the scrambled form shows the too-long message and reopens the
// dialog. The loop ends only on a successful store or a cancel.
int CMeldoKeys::Run() {
  while (host_.RunCredentialsDialog(*this) == core::id::kOk) {
    if (Store()) return core::id::kOk;
    host_.ShowMessageBox(kKeysTooLong, core::kApplicationTitle,
                         core::mb::kOk | core::mb::kIconExclamation);
  }
  return core::id::kCancel;
}

bool CMeldoKeys::ClearEnabled() const { return !user_.empty() || !password_.empty() || remember_; }

// Empties only the edits after a Yes. The settings keep their values until OK runs Store.
void CMeldoKeys::Clear() {
  int answer = host_.ShowMessageBox(kKeysClearQuestion, kKeysTitle,
                                    core::mb::kYesNo | core::mb::kIconExclamation);
  if (answer != core::id::kYes) return;
  user_.clear();
  password_.clear();
  remember_ = false;
}

// The markers are prepended before scrambling. Both values are scrambled before anything is
// written, so a value that is too long leaves the settings untouched. When the password is not to
// be remembered, its key is written empty, but stored_password_ still holds it for the retry.
bool CMeldoKeys::Store() {
  std::optional<std::string> user = core::Scramble(std::string(kUserMarker) + user_);
  std::optional<std::string> password = core::Scramble(std::string(kPasswordMarker) + password_);
  if (!user || !password) return false;
  stored_user_ = *user;
  stored_password_ = *password;
  settings_.PutString(kAuthenticateSection, kStoredUserKey, stored_user_);
  settings_.PutString(kAuthenticateSection, kStoredPasswordKey, remember_ ? stored_password_ : "");
  return true;
}

}  // namespace transport
