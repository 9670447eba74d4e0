/*
 * Opens or creates the lock file and takes an exclusive flock on it without waiting. The RunLock
 * owns the descriptor, and closing it in the destructor releases the lock.
 */
#include "platform/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<RunLock> RunLock::TryAcquire(const std::string& path, bool* busy) {
  if (busy != nullptr) *busy = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another holder; any other flock failure reports not busy.
    if (busy != nullptr) *busy = errno == EWOULDBLOCK;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RunLock>(new RunLock(fd));
}

RunLock::~RunLock() { ::close(fd_); }

}  // namespace platform
