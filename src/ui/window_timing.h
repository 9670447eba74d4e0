// The main window's sense of time: milliseconds from the program's clock, the one-second beat
// of its timer and the due time of the automatic sync. Everything is measured on the clock, so
// a timer that is held up (a modal box, a long step of a run, a suspended computer) neither
// stretches the intervals nor makes them fire more than once.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace ui {

// The clock's 32-bit tick count widened to 64 bits, so that its wrap after 49 days is no jump.
// Needs to be read at least once in 49 days, which the window's timer does many times a second.
class WindowClock {
 public:
  explicit WindowClock(const platform::Clock& clock) : clock_(clock), last_(clock.TickCount()) {}
  std::int64_t NowMs();

 private:
  const platform::Clock& clock_;
  std::uint32_t last_;
  std::int64_t now_ = 0;
};

// True once per second of clock time, however often it is asked.
class SecondBeat {
 public:
  void Start(std::int64_t now_ms) { last_ = now_ms; }
  bool Due(std::int64_t now_ms);

 private:
  std::int64_t last_ = 0;
};

// When the next automatic sync falls due.
class AutoSyncDue {
 public:
  static constexpr std::int64_t kRetryMs = 60'000;

  // Due at once: with automatic sync on, the first run starts with the next beat.
  void DueNow(std::int64_t now_ms) { due_ = now_ms; }
  // A run started (whoever asked for it): the next automatic one is an interval later.
  void RunStarted(std::int64_t now_ms, int minutes) { due_ = now_ms + IntervalMs(minutes); }
  // Asked once per beat while automatic sync is on. True when a sync is to be requested now
  // (the next is then an interval away); when due but `busy`, it is tried again a minute later.
  // However long the beat was held up, one overdue sync is all that comes of it.
  bool Check(std::int64_t now_ms, bool busy, int minutes);
  std::int64_t due_ms() const { return due_; }

  // The interval of "Auto.sync.time" minutes; at least one minute, so a zero or negative value
  // does not start a run every second.
  static std::int64_t IntervalMs(int minutes) {
    return (minutes < 1 ? 1 : static_cast<std::int64_t>(minutes)) * 60'000;
  }

 private:
  std::int64_t due_ = 0;
};

}  // namespace ui
