// The server credentials of the settings (section "Authenticate", keys "1" and "2"): the user
// name and password, each behind its marker ("Rr1=", "Vs2="), in the scrambled stored form.
// The markers tell an empty credential from a stored text that did not decode.
#pragma once

#include <string>
#include <string_view>

namespace core {

inline constexpr std::string_view kAuthenticateSection = "Authenticate";
inline constexpr std::string_view kStoredUserKey = "1";
inline constexpr std::string_view kStoredPasswordKey = "2";
inline constexpr std::string_view kUserMarker = "Rr1=";
inline constexpr std::string_view kPasswordMarker = "Vs2=";

// The plain text of a stored form (empty for anything that is not one).
std::string DecodeStoredText(std::string_view stored);

// The credentials behind two stored forms: no user name without its marker (and then no
// password either), no password without its marker; the text after the first four characters
// otherwise.
struct Credentials {
  std::string user;
  std::string password;
  bool user_valid = false;
  bool password_valid = false;
};
Credentials DecodeCredentials(std::string_view stored_user, std::string_view stored_password);

}  // namespace core
