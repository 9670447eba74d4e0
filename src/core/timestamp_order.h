// The order of two records' timestamps, by which the newer side of a pair wins. The server's
// timestamps and the Outlook side's are both decimal counts of seconds, but of different
// lengths over time: they compare as numbers when both are, else as byte strings.
#pragma once

#include <algorithm>
#include <string_view>

namespace core {

inline bool TimestampLess(std::string_view a, std::string_view b) {
  auto all_digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (all_digits(a) && all_digits(b)) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size();
  }
  return a < b;
}

}  // namespace core
