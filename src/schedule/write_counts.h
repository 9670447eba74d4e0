// What a writer did on its side, for the run's summary.
#pragma once

namespace schedule {

struct WriteCounts {
  int created = 0;
  int changed = 0;
  int deleted = 0;
};

}  // namespace schedule
