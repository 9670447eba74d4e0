/*
 * Handles UTF-8 in both directions. IsAscii screens text eight bytes at a time, and
 * Utf8SequenceLength decides whether the lead byte and its followers form a well-formed character.
 * DecodeUtf8 relies on that length and returns a rejected byte as its own value, while AppendUtf8
 * writes a code point back as one to four bytes.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace platform {

// Eight bytes at a time: the texts asked about include whole answer pieces of kilobytes.
bool IsAscii(std::string_view text) {
  // Each 0x80 bit is the top bit of one byte, so a non-zero AND means some byte is 0x80 or above.
  // memcpy reads the word without needing alignment.
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const char* at = text.data();
  const char* end = at + text.size();
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; at < end; ++at) {
    if (static_cast<unsigned char>(*at) >= 0x80) return false;
  }
  return true;
}

size_t Utf8SequenceLength(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = 1;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // overlong below
    if (c == 0xED) high = 0x9F;  // surrogates above
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;   // overlong below
    if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  }
  // Lead bytes 0x80–0xC1 and 0xF5 and above leave n at 1, so they count as one byte. A cut-off
  // sequence does too: "\xE3\x81" has 2 bytes where 3 are needed, so it counts as 1.
  if (n == 1 || n > s.size()) return 1;
  unsigned char second = static_cast<unsigned char>(s[1]);
  if (second < low || second > high) return 1;
  for (size_t i = 2; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

char32_t DecodeUtf8(std::string_view text, size_t at, size_t* length) {
  std::string_view rest = text.substr(at);
  size_t n = Utf8SequenceLength(rest);
  *length = n;
  unsigned char lead = static_cast<unsigned char>(rest[0]);
  if (n == 1) return lead;
  // 0x7F >> n keeps the lead byte's payload bits, 0x0F for n = 3. For E3 81 82 the value is 0x03,
  // then 0xC1, then 0x3042.
  char32_t c = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(rest[i]) & 0x3F);
  return c;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace platform
