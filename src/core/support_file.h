// The enciphered support file ("meldo.log") that a user sends to support, and its decoding.
//
// The cipher keeps the trace from casual reading on the user's disk and in mail; it is not
// protection against someone who holds the program. Layout: "MELDOLOG", a format byte (1),
// three zero bytes, a 16-byte random nonce, the plain length (8 bytes, little-endian), the
// CRC-32 of the plain bytes (4 bytes, little-endian), then the plain bytes XORed with a key
// stream derived from a fixed key and the nonce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

std::string EncipherSupportFile(std::string_view plain, std::uint64_t nonce_seed);
std::string EncipherSupportFile(std::string_view plain);  // fresh random nonce

// The plain bytes, or nothing when `file` is not an intact support file.
std::optional<std::string> DecipherSupportFile(std::string_view file);

}  // namespace core
