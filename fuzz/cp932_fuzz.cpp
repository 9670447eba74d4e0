// The CP932 codec on any bytes: decoding gives well-formed UTF-8, encoding gives bytes that
// decode without replacements, and decoded text survives another encode and decode.
#include <iconv.h>

#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "platform/cp932.h"

namespace {

// Well-formed for glibc's own UTF-8 decoder, which refuses overlong forms, surrogates and
// values beyond Unicode: a judge apart from the codec under test.
bool IsWellFormedUtf8(std::string text) {
  static const iconv_t to_utf32 = iconv_open("UTF-32LE", "UTF-8");
  fuzz::Check(to_utf32 != reinterpret_cast<iconv_t>(-1), "iconv knows UTF-8");
  iconv(to_utf32, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 4 + 4, '\0');
  char* in = text.data();
  size_t in_left = text.size();
  char* to = out.data();
  size_t to_left = out.size();
  return iconv(to_utf32, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1);
}

// "?" is never part of a double-byte character, so each replacement adds exactly one.
size_t Questions(std::string_view s) { return std::count(s.begin(), s.end(), '?'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);

  const std::string decoded = platform::Cp932ToUtf8(bytes);
  fuzz::Check(IsWellFormedUtf8(decoded), "decoding gives well-formed UTF-8");
  fuzz::Check(platform::Cp932ToUtf8(platform::Utf8ToCp932(decoded)) == decoded,
              "decoded text survives an encode and a decode");

  const std::string encoded = platform::Utf8ToCp932(bytes);
  fuzz::Check(Questions(platform::Cp932ToUtf8(encoded)) == Questions(encoded),
              "encoded text decodes without replacements");

  const size_t limit = size == 0 ? 0 : data[0] % (size + 1);
  const size_t prefix = platform::Cp932PrefixLength(bytes, limit);
  fuzz::Check(prefix <= limit && prefix + 1 >= std::min(limit, size),
              "a prefix loses at most the first byte of a cut character");
  return 0;
}
