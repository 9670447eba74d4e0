/*
 * Encodes a short text into the 80-character stored form and decodes it back. Scramble converts
 * the text to CP932 and fills the output with seeded random characters. It then builds a digit
 * string of two length digits followed by seven base-72 digits for each five-byte group. Finally
 * it scatters the value digits by the position table and writes the length and the checksum of the
 * whole digit string at their fixed places. Unscramble undoes these steps in order, checking
 * characters, length and checksum before it decodes any group.
 */
#include "core/scramble.h"

#include <array>
#include <random>

#include "platform/cp932.h"

namespace core {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-";
static_assert(kAlphabet.size() == 72);

// Where the length (tens, units) and the checksum (four hex digits, high first) stand.
constexpr std::array<int, 2> kLengthPos = {11, 52};
constexpr std::array<int, 4> kChecksumPos = {5, 29, 44, 70};

// The order in which the value's digits fill the remaining 74 positions.
constexpr std::array<int, 74> kPositionTable = {
    75, 24, 36, 62, 31, 74, 60, 76, 8,  72, 45, 65, 27, 42, 2,  78, 73, 49, 69,
    71, 28, 47, 25, 15, 43, 66, 79, 33, 53, 32, 3,  0,  17, 10, 9,  61, 48, 4,
    13, 55, 6,  58, 77, 21, 23, 19, 46, 56, 68, 54, 38, 30, 35, 7,  40, 20, 26,
    57, 63, 34, 59, 51, 16, 64, 50, 18, 12, 1,  67, 22, 14, 39, 41, 37};

// XORed onto the value's bytes so that a character does not always give the same digits.
constexpr std::array<std::uint8_t, kMaxScrambledBytes> kWhitening = {
    141, 142, 249, 136, 234, 189, 115, 230, 90,  66,  162, 45,  172, 106, 164, 248, 169,
    198, 197, 124, 24,  159, 108, 66,  121, 113, 251, 139, 124, 136, 155, 161, 14,  146,
    212, 183, 125, 188, 255, 133, 1,   148, 126, 124, 19,  113, 95,  12,  187, 159};

constexpr size_t kGroupBytes = 5;
constexpr size_t kGroupDigits = 7;  // 72^7 > 2^40
static_assert(kMaxScrambledBytes / kGroupBytes * kGroupDigits <= kPositionTable.size());

// Each of the 80 places must be claimed exactly once across the three tables (74 + 2 + 4 = 80), so
// filler, length, checksum and value digits never overwrite each other.
constexpr bool PositionTableIsComplete() {
  std::array<int, kScrambledLength> seen{};
  for (int p : kPositionTable) ++seen[p];
  for (int p : kLengthPos) ++seen[p];
  for (int p : kChecksumPos) ++seen[p];
  for (int n : seen) {
    if (n != 1) return false;
  }
  return true;
}
static_assert(PositionTableIsComplete());

constexpr char kHex[] = "0123456789ABCDEF";

int DigitValue(char c) {
  size_t i = kAlphabet.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

// CRC-16/CCITT over the length digits and the value's digits.
std::uint16_t Checksum(std::string_view text) {
  std::uint16_t crc = 0xFFFF;
  for (unsigned char c : text) {
    crc ^= static_cast<std::uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Ceiling division: 7 bytes make 2 groups, 50 make 10 and 0 make none.
size_t GroupCount(size_t bytes) { return (bytes + kGroupBytes - 1) / kGroupBytes; }

}  // namespace

std::optional<std::string> Scramble(std::string_view utf8, std::uint32_t seed) {
  std::string bytes = platform::Utf8ToCp932(utf8);
  if (bytes.size() > kMaxScrambledBytes) return std::nullopt;
  std::mt19937 rng(seed);
  auto random_below = [&rng](unsigned n) {
    return static_cast<unsigned>(std::uniform_int_distribution<unsigned>(0, n - 1)(rng));
  };

  // Every place starts as a random character, and the value, length and checksum digits then
  // overwrite their own places. With fewer than 50 bytes, the unused table places keep their
  // filler.
  std::string out(kScrambledLength, '0');
  for (char& c : out) c = kAlphabet[random_below(kAlphabet.size())];

  const size_t n = bytes.size();
  std::string digits;
  // Two decimal digits suffice because n is at most 50 here; 7 bytes give "07".
  digits += static_cast<char>('0' + n / 10);
  digits += static_cast<char>('0' + n % 10);
  for (size_t g = 0; g < GroupCount(n); ++g) {
    std::uint64_t group = 0;
    for (size_t i = g * kGroupBytes; i < (g + 1) * kGroupBytes; ++i) {
      // Past the end the last group is padded with random bytes.
      std::uint8_t b = i < n ? static_cast<std::uint8_t>(bytes[i]) ^ kWhitening[i]
                             : static_cast<std::uint8_t>(random_below(256));
      group = group << 8 | b;
    }
    std::string chunk(kGroupDigits, '0');
    // Filled from the last place backwards, so the most significant base-72 digit comes first.
    for (size_t d = kGroupDigits; d-- > 0;) {
      chunk[d] = kAlphabet[group % kAlphabet.size()];
      group /= kAlphabet.size();
    }
    digits += chunk;
  }
  // Value digits follow the two length digits, so digit i goes to kPositionTable[i - 2]; 7 bytes
  // use the first 14 table entries.
  for (size_t i = 2; i < digits.size(); ++i) out[kPositionTable[i - 2]] = digits[i];
  out[kLengthPos[0]] = digits[0];
  out[kLengthPos[1]] = digits[1];
  std::uint16_t crc = Checksum(digits);
  // High nibble first: i = 0 takes bits 12 to 15.
  for (size_t i = 0; i < 4; ++i) out[kChecksumPos[i]] = kHex[(crc >> (12 - 4 * i)) & 0xF];
  return out;
}

std::optional<std::string> Scramble(std::string_view utf8) {
  return Scramble(utf8, std::random_device{}());
}

std::optional<std::string> Unscramble(std::string_view stored) {
  if (stored.size() != kScrambledLength) return std::nullopt;
  for (char c : stored) {
    if (DigitValue(c) < 0) return std::nullopt;
  }
  char tens = stored[kLengthPos[0]], units = stored[kLengthPos[1]];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return std::nullopt;
  // Checked before any table place is read, so at most 10 groups and 70 table entries are used.
  const size_t n = static_cast<size_t>((tens - '0') * 10 + (units - '0'));
  if (n > kMaxScrambledBytes) return std::nullopt;

  std::string digits{tens, units};
  // Only the table entries that a value of length n uses take part, which rebuilds the digit
  // string Scramble checksummed.
  for (size_t i = 0; i < GroupCount(n) * kGroupDigits; ++i) digits += stored[kPositionTable[i]];
  std::uint16_t crc = 0;
  for (int pos : kChecksumPos) {
    // Checksum places must hold uppercase hex digits; other alphabet characters, such as 'a', are
    // refused.
    const char* hex = std::char_traits<char>::find(kHex, 16, stored[pos]);
    if (!hex) return std::nullopt;
    crc = static_cast<std::uint16_t>(crc << 4 | (hex - kHex));
  }
  if (crc != Checksum(digits)) return std::nullopt;

  std::string bytes;
  for (size_t g = 0; g < GroupCount(n); ++g) {
    std::uint64_t group = 0;
    for (size_t d = 0; d < kGroupDigits; ++d) {
      group = group * kAlphabet.size() + DigitValue(digits[2 + g * kGroupDigits + d]);
    }
    if (group >> 40) return std::nullopt;  // no five bytes give this number
    for (size_t i = 0; i < kGroupBytes; ++i) {
      size_t at = g * kGroupBytes + i;
      // The padding bytes of the last group are dropped here.
      if (at >= n) break;
      std::uint8_t b = static_cast<std::uint8_t>(group >> (8 * (kGroupBytes - 1 - i)));
      bytes += static_cast<char>(b ^ kWhitening[at]);
    }
  }
  return platform::Cp932ToUtf8(bytes);
}

}  // namespace core
