// The digests of the request authentication: MD5, SHA-1 and Base64 as the server expects
// them, and the four authentication values of one request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace groupware {

// The bytes the digests see for `utf8`: each character, after the round trip through CP932
// that every text of the program has made, contributes the low 8 bits of its UTF-16 code.
// ASCII text is its own bytes.
std::string EightBitText(std::string_view utf8);

// 32 lower-case hexadecimal digits of the MD5 digest of EightBitText(text).
std::string Md5Hex(std::string_view text);

// Base64 of EightBitText(text), with "=" padding.
std::string Base64Text(std::string_view text);

// Completes unpadded Base64 text with its padding: the length times 6 divided by 8 (whole
// bytes), modulo 3; remainder 1 appends "==", remainder 2 appends "=".
std::string PadBase64(std::string text);

// What the password digest covers: nonce, created and the MD5 hex of the password joined
// without separator; nonce and created alone for an empty password.
std::string DigestInput(std::string_view nonce, std::string_view created,
                        std::string_view password);

// Base64 of the SHA-1 digest of DigestInput(...), padded with "=" when `pad` is set (28
// characters) and without padding otherwise (27 characters).
std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password, bool pad);

// The four values that authenticate one request, with the name of the account member.
struct Authentication {
  std::string member_name;      // "uid" or "account"
  std::string account_value;    // the user id or the login name
  std::string password_digest;  // 28 characters, padded
  std::string nonce_base64;     // 36 characters
  std::string created;          // "%Y-%m-%dT%H:%M:%SZ"
  std::string nonce;            // the 26 characters the digest covers
};

// The nonce text "%10d%16d" of the epoch seconds and the tick count, both as signed 32-bit
// numbers.
std::string MakeNonce(std::int64_t epoch_seconds, std::uint32_t tick_count);

// Computes fresh values for one request from the clock: "uid" with `user_id` when a user id
// is given and is not "****", otherwise "account" with `account_name`.
Authentication MakeAuthentication(const platform::Clock& clock, std::string_view account_name,
                                  std::string_view user_id, std::string_view password);

}  // namespace groupware
