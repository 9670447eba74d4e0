// What a writer did on its side, for the run's summary.
#pragma once

#include <string>
#include <string_view>

namespace core {

struct WriteCounts {
  int created = 0;
  int changed = 0;
  int deleted = 0;
};

// "<side> N created, N changed, N deleted".
inline std::string CountsText(std::string_view side, const WriteCounts& counts) {
  return std::string(side) + " " + std::to_string(counts.created) + " created, " +
         std::to_string(counts.changed) + " changed, " + std::to_string(counts.deleted) +
         " deleted";
}

}  // namespace core
