// The support-file decoder on any file: an intact file decodes to what was enciphered, and any
// other bytes decode to nothing or to text of the length the header states.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/support_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  if (std::optional<std::string> plain = core::DecipherSupportFile(bytes)) {
    fuzz::Check(core::EncipherSupportFile(*plain, 0).size() == size,
                "a decoded file holds the plain text and its header");
  }

  std::uint64_t seed = 0;
  if (size > 0) std::memcpy(&seed, data, std::min(size, sizeof seed));
  const std::optional<std::string> back =
      core::DecipherSupportFile(core::EncipherSupportFile(bytes, seed));
  fuzz::Check(back && *back == bytes, "an enciphered text decodes to itself");
  return 0;
}
