#include "platform/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/utf8.h"

namespace platform {
namespace {

// How many bytes of an invalid CP932 sequence at the start of `rest` one "?" stands for. An
// undefined pair counts as one character when its second byte could be a trail byte; otherwise
// only the bad byte goes, so ASCII after it survives.
size_t SkipCp932(std::string_view rest) {
  unsigned char lead = static_cast<unsigned char>(rest[0]);
  if (IsCp932LeadByte(lead) && rest.size() >= 2) {
    unsigned char trail = static_cast<unsigned char>(rest[1]);
    if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) return 2;
  }
  return 1;
}

// iconv descriptors carry conversion state: each direction has one, used by one thread at a
// time. Not thread_local: a thread_local with a destructor pins a loaded library in memory,
// and the transport library must unload after every request.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv_open failed: ") + from + " -> " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; on an invalid or unconvertible sequence, `skip(rest)` says how many input
  // bytes to drop, and "?" stands in their place. The output starts at `growth_percent` of the
  // input's size and doubles when that is not enough.
  template <typename Skip>
  std::string Run(std::string_view in, size_t growth_percent, Skip skip) {
    std::string out;
    out.resize(in.size() / 100 * growth_percent + in.size() % 100 * growth_percent / 100 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t used = 0;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (src_left > 0) {
      char* dst = out.data() + used;
      size_t dst_left = out.size() - used;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      used = out.size() - dst_left;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ (undefined or unconvertible) or EINVAL (cut-off sequence at the end).
      size_t n = skip(std::string_view(src, src_left));
      src += n;
      src_left -= n;
      if (used == out.size()) out.resize(out.size() * 2);
      out[used++] = '?';
    }
    out.resize(used);
    // Large answers are held for a while: they keep no unused room.
    if (out.capacity() - used > used / 8 + 4096) out.shrink_to_fit();
    return out;
  }

  // CP932 to UTF-8. Bytes below 0x80 are ASCII and a character of CP932 has at most two
  // bytes, so the position after any ASCII byte starts a character: the ASCII stretches are
  // copied as they are. The other bytes are looked up in tables that the converter itself
  // filled (what one byte gives alone, and what it gives with each possible next byte when the
  // two go together), so the text is the one a conversion of the whole input gives.
  std::string Decode(std::string_view in) {
    const char* const begin = in.data();
    const char* const end = begin + in.size();
    size_t high = 0;
    const char* at = begin;
    // The high bits of eight bytes, moved down to ones and summed by a multiplication.
    for (; end - at >= 8; at += 8) {
      high += (((Word(at) & kHighBits) >> 7) * 0x0101010101010101) >> 56;
    }
    for (; at < end; ++at) high += static_cast<unsigned char>(*at) >> 7;
    // A character of one or two bytes becomes at most three bytes of UTF-8.
    std::string out;
    out.reserve(in.size() + 2 * high);
    char buffer[1024];
    at = begin;
    while (at < end) {
      const char* run = at;
      while (end - at >= 8 && (Word(at) & kHighBits) == 0) at += 8;
      while (at < end && static_cast<unsigned char>(*at) < 0x80) ++at;
      out.append(run, at - run);
      if (at == end) break;
      while (at < end && static_cast<unsigned char>(*at) >= 0x80) {
        const Row& row = RowFor(static_cast<unsigned char>(*at));
        if (!row.usable) {
          // Not expected of CP932: the rest of the stretch, with the byte after it, goes
          // through the converter.
          const char* stop = at;
          while (stop < end && static_cast<unsigned char>(*stop) >= 0x80) ++stop;
          if (stop < end) ++stop;
          DecodeRun(std::string_view(at, stop - at), buffer, sizeof buffer, out);
          at = stop;
          break;
        }
        if (at + 1 < end) {
          const Unit& pair = row.pair[static_cast<unsigned char>(at[1])];
          if (pair.size > 0) {
            out.append(pair.bytes, pair.size);
            at += 2;
            continue;
          }
        }
        out.append(row.alone.bytes, row.alone.size);
        ++at;
      }
    }
    // Large answers are held for a while: they keep no unused room.
    if (out.capacity() - out.size() > out.size() / 8 + 4096) out.shrink_to_fit();
    return out;
  }

 private:
  // The UTF-8 that one character gives; size 0 where the first byte does not take the next.
  struct Unit {
    unsigned char size = 0;
    char bytes[4] = {};
  };
  // What a byte from 0x80 up gives: alone, and together with each possible next byte.
  struct Row {
    bool usable = true;
    Unit alone;
    std::array<Unit, 256> pair;
  };

  // The converter's answer for a few bytes, with the replacement rule of DecodeRun.
  std::string Convert(std::string_view in) {
    char buffer[64];
    std::string out;
    DecodeRun(in, buffer, sizeof buffer, out);
    return out;
  }

  static bool Fill(Unit& unit, const std::string& utf8) {
    if (utf8.empty() || utf8.size() > sizeof unit.bytes) return false;
    unit.size = static_cast<unsigned char>(utf8.size());
    std::memcpy(unit.bytes, utf8.data(), utf8.size());
    return true;
  }

  // The row of `lead` (0x80 or above), made on first use.
  const Row& RowFor(unsigned char lead) {
    std::unique_ptr<Row>& row = rows_[lead - 0x80];
    if (row) return *row;
    if (singles_.empty()) {
      for (int b = 0; b < 256; ++b)
        singles_.push_back(Convert(std::string(1, static_cast<char>(b))));
    }
    row = std::make_unique<Row>();
    const std::string& alone = singles_[lead];
    row->usable = Fill(row->alone, alone);
    for (int next = 0; next < 256; ++next) {
      const char two[2] = {static_cast<char>(lead), static_cast<char>(next)};
      std::string both = Convert(std::string_view(two, 2));
      // Taken separately the two give at least two characters; together, one.
      if (both == alone + singles_[next]) continue;
      if (!Fill(row->pair[next], both)) row->usable = false;
    }
    return *row;
  }

  static constexpr uint64_t kHighBits = 0x8080808080808080;

  // Eight bytes from `at`, in any order (only which bits are set matters).
  static uint64_t Word(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // Converts one stretch of `in` (whole characters) and appends it to `out`, through
  // `buffer`; an invalid or unconvertible character becomes "?" as in Run.
  void DecodeRun(std::string_view in, char* buffer, size_t buffer_size, std::string& out) {
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (src_left > 0) {
      char* dst = buffer;
      size_t dst_left = buffer_size;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, dst - buffer);
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ (undefined or unconvertible) or EINVAL (cut-off sequence at the end).
      size_t n = SkipCp932(std::string_view(src, src_left));
      src += n;
      src_left -= n;
      out.push_back('?');
    }
  }

  iconv_t cd_;
  std::vector<std::string> singles_;  // what each byte gives alone
  std::array<std::unique_ptr<Row>, 128> rows_;
};

}  // namespace

// A text of ASCII only reads the same in CP932 and in UTF-8 (the code page keeps ASCII as it
// is, backslash and tilde included), so it needs no conversion: ids, dates and numbers are most
// of the texts that cross the boundary.
std::string Cp932ToUtf8(std::string_view cp932) {
  if (IsAscii(cp932)) return std::string(cp932);
  static Converter conv("UTF-8", "CP932");
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return conv.Decode(cp932);
}

std::string Utf8ToCp932(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  static Converter conv("CP932", "UTF-8");
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return conv.Run(utf8, 100, [](std::string_view rest) { return Utf8SequenceLength(rest); });
}

size_t Cp932PrefixLength(std::string_view cp932, size_t max_bytes) {
  if (cp932.size() <= max_bytes) return cp932.size();
  size_t i = 0;
  while (i < max_bytes) {
    size_t step = IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
    if (i + step > max_bytes) break;
    i += step;
  }
  return i;
}

}  // namespace platform
