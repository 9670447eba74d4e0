// A lock held for as long as a sync run lasts, so that two runs of one user's profile (the
// command-line runner and the desktop program, or two timers) never write the same state files
// and PIM store at once. An advisory lock (flock) on a file: the system releases it when the
// holder ends, even when it is killed, so a crash never leaves the profile locked.
#pragma once

#include <memory>
#include <string>

namespace platform {

class RunLock {
 public:
  // Takes the lock on `path` (the file is created when missing) without waiting; nullptr when
  // another process holds it or the file cannot be opened (`*busy` tells which, may be null).
  static std::unique_ptr<RunLock> TryAcquire(const std::string& path, bool* busy);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  explicit RunLock(int fd) : fd_(fd) {}
  int fd_;
};

// The run lock's file in a settings folder (ending in "/").
inline std::string RunLockPath(const std::string& settings_folder) {
  return settings_folder + "sync.lock";
}

}  // namespace platform
