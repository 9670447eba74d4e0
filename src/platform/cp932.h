// Conversion between the UTF-8 text the program holds in memory and the CP932 bytes of every
// file and document that leaves or enters it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Decodes CP932 bytes to UTF-8. A byte or byte pair that CP932 does not define, and a lead
// byte cut off at the end, each become one "?"; everything after them is still decoded.
std::string Cp932ToUtf8(std::string_view cp932);

// Encodes UTF-8 text to CP932. A character that CP932 cannot hold, and a malformed UTF-8
// byte, each become "?". The result always decodes again without replacements.
std::string Utf8ToCp932(std::string_view utf8);

// True when `byte` starts a double-byte character in CP932.
constexpr bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length of the longest prefix of `cp932` of at most `max_bytes` bytes that does not end in
// the middle of a double-byte character.
size_t Cp932PrefixLength(std::string_view cp932, size_t max_bytes);

}  // namespace platform
