#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool DesktopShell::Open(const std::string& target) {
  // xdg-open may stay until the handler ends, so a short-lived shell starts it in the
  // background: the handler is re-parented and the UI thread never waits for it.
  std::string sh = "/bin/sh", dash_c = "-c", name = "meldo-open";
  std::string script =
      "command -v xdg-open >/dev/null || exit 127; "
      "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
  char* argv[] = {
      sh.data(), dash_c.data(), script.data(), name.data(), const_cast<char*>(target.c_str()),
      nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
