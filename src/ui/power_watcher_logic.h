// What the program does when the system suspends and resumes, without the bus that reports
// it: a status line each way, and the Outlook connection released on suspend. A connection in
// use by a run is not pulled from under it (the run would break, and a failed read could
// bring up the damaged-file dialogue): the release waits for the end of the run.
#pragma once

#include <functional>
#include <string_view>

namespace ui {

inline constexpr std::string_view kSuspendStatus = "システム待機...";
inline constexpr std::string_view kResumeStatus = "システム復帰...";

class PowerWatcherLogic {
 public:
  struct Hooks {
    std::function<void(std::string_view text)> status_line;  // core::Log::StatusLine
    std::function<bool()> run_in_progress;                   // SyncEngine::running()
    std::function<void()> release_outlook;                   // SyncEngine::ReleaseOutlook()
  };

  explicit PowerWatcherLogic(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The system is about to sleep.
  void Suspending();
  // The system woke up.
  void Resumed();
  // The window calls this whenever a run has ended: a release noted during the run is done.
  void RunEnded();

  bool release_pending() const { return release_pending_; }

 private:
  Hooks hooks_;
  bool release_pending_ = false;
};

}  // namespace ui
