/*
 * Holds the arithmetic of the three timing classes, all fed with milliseconds from
 * WindowClock::NowMs.
 */
#include "ui/window_timing.h"

namespace ui {

std::int64_t WindowClock::NowMs() {
  const std::uint32_t tick = clock_.TickCount();
  // For example, last_ = 4294967290 and tick = 5 wrap to a difference of 11.
  now_ += static_cast<std::uint32_t>(tick - last_);  // modulo 2^32: the wrap adds nothing odd
  last_ = tick;
  return now_;
}

bool SecondBeat::Due(std::int64_t now_ms) {
  if (now_ms - last_ < 1000) return false;
  last_ = now_ms;
  return true;
}

bool AutoSyncDue::Check(std::int64_t now_ms, bool busy, int minutes) {
  if (now_ms < due_) return false;
  if (busy) {
    due_ = now_ms + kRetryMs;
    return false;
  }
  due_ = now_ms + IntervalMs(minutes);
  return true;
}

}  // namespace ui
