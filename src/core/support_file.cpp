/*
 * Writes and reads the support file: a 40-byte header followed by the body XORed with a key
 * stream. EncipherSupportFile makes a 16-byte nonce from a seed and writes the magic, format,
 * padding, nonce, length and CRC, then enciphers a copy of the text. DecipherSupportFile checks
 * the header and deciphers with a KeyStream built from the same nonce. It accepts the result only
 * when its CRC matches. One Apply call both enciphers and deciphers, because XOR with the same
 * stream undoes itself.
 */
#include "core/support_file.h"

#include <array>
#include <random>

namespace core {
namespace {

constexpr std::string_view kMagic = "MELDOLOG";
constexpr char kFormat = 1;
constexpr size_t kNonceBytes = 16;
// 8 magic + 4 format and padding + 16 nonce + 8 length + 4 CRC gives 40. The nonce starts at byte
// 12, the length at 28 and the CRC at 36.
constexpr size_t kHeaderBytes = 8 + 4 + kNonceBytes + 8 + 4;
constexpr std::array<std::uint64_t, 4> kKey = {0x6d3f1a9c5b27e048ULL, 0x0b84c7e2f1935da6ULL,
                                               0xc2e97a4410f6b35dULL, 0x5a1d0e8b7c2f9364ULL};

// Advances `state` and returns a mixed value, so successive calls from one seed give different
// outputs.
std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// xoshiro256** seeded from the key and the nonce.
class KeyStream {
 public:
  explicit KeyStream(std::string_view nonce) {
    std::uint64_t mix = 0;
    for (size_t i = 0; i < nonce.size(); ++i) {
      mix = mix * 0x100000001b3ULL ^ static_cast<std::uint8_t>(nonce[i]);
      std::uint64_t seed = mix ^ kKey[i % 4];
      // Each nonce byte is folded into one of the four state words in turn, so a 16-byte nonce
      // touches each word four times.
      s_[i % 4] ^= SplitMix64(seed);
    }
    for (size_t i = 0; i < 4; ++i) s_[i] ^= kKey[i];
    // An all-zero state would make Next return zero forever; setting one bit avoids that.
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
  }

  void Apply(std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      std::uint64_t word = Next();
      // Each 64-bit word covers eight bytes, low byte first; a 10-byte body uses two words and
      // only the two low bytes of the second.
      for (int b = 0; b < 8 && i < bytes.size(); ++b, ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(word >> (8 * b)));
      }
    }
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  std::array<std::uint64_t, 4> s_{};
};

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

std::uint64_t GetLe(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  // Reads from the highest byte down, so the bytes 01 02 give 0x0201.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(in[i]);
  return value;
}

}  // namespace

std::string EncipherSupportFile(std::string_view plain, std::uint64_t nonce_seed) {
  std::string nonce;
  std::uint64_t state = nonce_seed;
  // A given seed always gives the same 16 nonce bytes, and so the same output for the same text.
  PutLe(nonce, SplitMix64(state), 8);
  PutLe(nonce, SplitMix64(state), 8);

  std::string out(kMagic);
  out += kFormat;
  out.append(3, '\0');
  out += nonce;
  PutLe(out, plain.size(), 8);
  PutLe(out, Crc32(plain), 4);
  std::string body(plain);
  KeyStream(nonce).Apply(body);
  return out + body;
}

std::string EncipherSupportFile(std::string_view plain) {
  std::random_device rd;
  return EncipherSupportFile(plain, (std::uint64_t{rd()} << 32) | rd());
}

std::optional<std::string> DecipherSupportFile(std::string_view file) {
  if (file.size() < kHeaderBytes || file.substr(0, kMagic.size()) != kMagic ||
      file[kMagic.size()] != kFormat) {
    return std::nullopt;
  }
  std::string_view nonce = file.substr(12, kNonceBytes);
  std::uint64_t length = GetLe(file.substr(12 + kNonceBytes), 8);
  std::uint32_t crc = static_cast<std::uint32_t>(GetLe(file.substr(20 + kNonceBytes), 4));
  // The length must match the bytes after the header exactly; the size check above keeps this
  // subtraction from wrapping.
  if (length != file.size() - kHeaderBytes) return std::nullopt;
  std::string plain(file.substr(kHeaderBytes));
  KeyStream(nonce).Apply(plain);
  if (Crc32(plain) != crc) return std::nullopt;
  return plain;
}

}  // namespace core
