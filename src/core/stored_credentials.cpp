/*
 * Turns the two scrambled settings values into a user name and a password. The password is decoded
 * only when the user name holds its marker. A marker found anywhere in the text keeps everything
 * after the first four characters.
 */
#include "core/stored_credentials.h"

#include "core/scramble.h"

namespace core {

std::string DecodeStoredText(std::string_view stored) { return Unscramble(stored).value_or(""); }

Credentials DecodeCredentials(std::string_view stored_user, std::string_view stored_password) {
  Credentials credentials;
  std::string user = DecodeStoredText(stored_user);
  if (user.find(kUserMarker) == std::string::npos) return credentials;
  credentials.user_valid = true;
  credentials.user = user.substr(kUserMarker.size());
  std::string password = DecodeStoredText(stored_password);
  if (password.find(kPasswordMarker) != std::string::npos) {
    credentials.password_valid = true;
    credentials.password = password.substr(kPasswordMarker.size());
  }
  return credentials;
}

}  // namespace core
