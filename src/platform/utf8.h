// Characters of UTF-8 text, for the few places that work on code points (the CP932 codec, the
// full-width mapping of readings, the 8-bit form of credentials).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);

// Length of the character at the start of `s` (not empty) when it is well-formed UTF-8
// (shortest form, no surrogate, at most U+10FFFF); anything else counts one byte.
size_t Utf8SequenceLength(std::string_view s);

// The character at `at` and its length (Utf8SequenceLength); a malformed byte stands for
// itself, one byte long.
char32_t DecodeUtf8(std::string_view text, size_t at, size_t* length);

// Appends the UTF-8 form of `c`.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace platform
