/*
 * Decides on each suspend whether to call release_outlook at once or, while run_in_progress
 * reports true, to defer it to RunEnded. Each hook is optional and skipped when empty.
 */
#include "ui/power_watcher_logic.h"

namespace ui {

void PowerWatcherLogic::Suspending() {
  if (hooks_.status_line) hooks_.status_line(kSuspendStatus);
  if (hooks_.run_in_progress && hooks_.run_in_progress()) {
    release_pending_ = true;
    return;
  }
  release_pending_ = false;
  if (hooks_.release_outlook) hooks_.release_outlook();
}

void PowerWatcherLogic::Resumed() {
  if (hooks_.status_line) hooks_.status_line(kResumeStatus);
}

void PowerWatcherLogic::RunEnded() {
  if (!release_pending_) return;
  release_pending_ = false;
  if (hooks_.release_outlook) hooks_.release_outlook();
}

}  // namespace ui
