// The stored form of the login ID and password: never plain text in the settings file.
//
// A stored form is 80 printable ASCII characters from a fixed 72-character alphabet. The
// value's CP932 bytes are whitened, packed five bytes to seven alphabet digits and spread
// over the positions of a fixed position table; the other positions hold random alphabet
// characters. Two decimal digits give the value's length and four hexadecimal digits a
// checksum over the length and the value's digits, both at fixed positions. Every write of
// the same value gives another text; every such text reads back as the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr size_t kScrambledLength = 80;
// The longest value (in CP932 bytes) that the stored form can hold.
inline constexpr size_t kMaxScrambledBytes = 50;

// The stored form of `utf8`, with filler characters drawn from `seed`. Nothing when the
// value's CP932 form is longer than kMaxScrambledBytes.
std::optional<std::string> Scramble(std::string_view utf8, std::uint32_t seed);
// The same with a fresh random seed.
std::optional<std::string> Scramble(std::string_view utf8);

// The value of a stored form, or nothing when `stored` is not a stored form we wrote
// (wrong length or characters, bad length digits, checksum mismatch).
std::optional<std::string> Unscramble(std::string_view stored);

}  // namespace core
