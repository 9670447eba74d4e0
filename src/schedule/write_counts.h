// What a writer did on its side, for the run's summary.
#pragma once

#include "core/write_counts.h"

namespace schedule {

using core::WriteCounts;

}  // namespace schedule
