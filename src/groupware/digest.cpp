/*
 * Builds the authentication values for one request. Text is first reduced to 8-bit bytes by
 * EightBitText, then hashed with OpenSSL (MD5 for the password, SHA-1 for the password digest) and
 * Base64-encoded. MakeAuthentication reads the clock once and formats created and the nonce from
 * that reading. It then feeds nonce, created and password through DigestInput into PasswordDigest.
 */
#include "groupware/digest.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>

#include "core/run_settings.h"
#include "platform/cp932.h"
#include "platform/utf8.h"

namespace groupware {
namespace {

// Returns the raw digest bytes, 16 for MD5 and 20 for SHA-1. An OpenSSL failure gives the empty
// string, so Md5Hex and PasswordDigest then return empty text too.
std::string Digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string Base64Unpadded(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes plus a terminating NUL,
  // hence the extra byte. Resizing to its returned count drops that NUL before the "=" padding is
  // stripped.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

}  // namespace

std::string EightBitText(std::string_view utf8) {
  if (platform::IsAscii(utf8)) return std::string(utf8);
  // The characters the program could have held: what CP932 cannot hold is already "?".
  std::string text = platform::Cp932ToUtf8(platform::Utf8ToCp932(utf8));
  std::string bytes;
  bytes.reserve(text.size());
  // DecodeUtf8 sets length to the byte count of the character at i, so i steps one character at a
  // time. The cast keeps only the low 8 bits, so U+3042 contributes the byte 0x42.
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    bytes.push_back(static_cast<char>(platform::DecodeUtf8(text, i, &length)));
  }
  return bytes;
}

std::string Md5Hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : Digest(EVP_md5(), EightBitText(text))) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
  }
  return hex;
}

std::string PadBase64(std::string text) {
  // Unpadded length 27 (the 20 SHA-1 bytes): 27*6/8 = 20, and 20 % 3 = 2, so one "=" makes 28.
  // Length 2 (one byte): 12/8 = 1, remainder 1, so "==". Empty text stays empty.
  switch (text.size() * 6 / 8 % 3) {
    case 1:
      text += "==";
      break;
    case 2:
      text += "=";
      break;
  }
  return text;
}

std::string Base64Text(std::string_view text) {
  return PadBase64(Base64Unpadded(EightBitText(text)));
}

std::string DigestInput(std::string_view nonce, std::string_view created,
                        std::string_view password) {
  std::string input;
  input.reserve(nonce.size() + created.size() + 32);
  input.append(nonce).append(created);
  // An empty password adds nothing, not the MD5 hex of empty text.
  if (!password.empty()) input += Md5Hex(password);
  return input;
}

std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password, bool pad) {
  std::string digest =
      Base64Unpadded(Digest(EVP_sha1(), EightBitText(DigestInput(nonce, created, password))));
  return pad ? PadBase64(std::move(digest)) : digest;
}

std::string MakeNonce(std::int64_t epoch_seconds, std::uint32_t tick_count) {
  char nonce[32];
  // Both widths are minimums: values that fit give 10 + 16 = 26 characters, and Base64 of 26 bytes
  // is 36 characters.
  std::snprintf(nonce, sizeof nonce, "%10d%16d", static_cast<std::int32_t>(epoch_seconds),
                static_cast<std::int32_t>(tick_count));
  return nonce;
}

Authentication MakeAuthentication(const platform::Clock& clock, std::string_view account_name,
                                  std::string_view user_id, std::string_view password) {
  // One reading of the clock for created and the nonce, so both name the same second.
  platform::TimePoint now = clock.Now();
  Authentication auth;
  auth.created = platform::FormatTime("%Y-%m-%dT%H:%M:%SZ", platform::ToUtcTime(now));
  if (core::NamedByUserId(user_id)) {
    auth.member_name = "uid";
    auth.account_value = user_id;
  } else {
    auth.member_name = "account";
    auth.account_value = account_name;
  }
  auth.nonce = MakeNonce(platform::ToEpochSeconds(now), clock.TickCount());
  auth.nonce_base64 = Base64Text(auth.nonce);
  // The digest covers the raw nonce text, not the Base64 form that the request carries.
  auth.password_digest = PasswordDigest(auth.nonce, auth.created, password, true);
  return auth;
}

}  // namespace groupware
