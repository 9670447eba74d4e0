// Finding the entries of a long answer without building a tree of the whole document: one
// pass over the text checks that it is a single well-formed element and notes where each
// element on a given path lies. The caller then parses those elements one at a time, so that
// at most one entry's tree is in memory, where a tree of a whole answer of tens of thousands
// of entries would take hundreds of megabytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

struct AnswerScan {
  bool ok = false;
  std::string error;   // why the text is no well-formed document, when not ok
  std::string root;    // the name of the document element
  bool cdata = false;  // whether a CDATA section was met
  struct Range {
    size_t offset;
    size_t length;
  };
  // The elements at the path, in document order; each is well-formed text of its own.
  std::vector<Range> elements;
};

// The first '<' from `p` on (or `end`), for the walks over the text between tags; `marked` is
// set when one of `kMarks` comes before it. Eight bytes are tested at a time: the lowest
// flagged byte of a word is always a true match (flags above a match may be false).
template <char... kMarks>
const char* TextEnd(const char* p, const char* end, bool& marked) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    auto flags = [](uint64_t word, char c) {
      const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
      return (x - kOnes) & ~x & kHigh;
    };
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t lt = flags(word, '<');
      const uint64_t marks = (flags(word, kMarks) | ...);
      if (lt != 0) {
        const int at = std::countr_zero(lt) / 8;
        if (marks != 0 && std::countr_zero(marks) / 8 < at) marked = true;
        return p + at;
      }
      if (marks != 0) marked = true;
      p += 8;
    }
  }
  for (; p < end && *p != '<'; ++p) marked |= ((*p == kMarks) || ...);
  return p;
}

// Scans `text` (UTF-8) for the elements reached by the element names of `path` from the top
// ({"methodResponse", "params", ...}). The text must be what a document loader accepts: one
// element, nothing but blanks, comments and processing instructions around it, matching tags,
// quoted attribute values, references to the predefined entities, character references and
// "&yen;" only, and no document type declaration. Otherwise `ok` is false and `elements` is
// empty.
AnswerScan ScanAnswer(std::string_view text, std::span<const std::string_view> path);

}  // namespace schedule
