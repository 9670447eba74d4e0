// meldo-sync: one sync run from the command line (see cli/meldo_sync.h).
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/meldo_sync.h"
#include "platform/clock.h"

// The allocator's settings (it reads this name): one arena for the one thread, and freed
// memory given back at once, so that a large run's peak stays that of what it holds.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:1,dirty_decay_ms:0,muzzy_decay_ms:0";

namespace {

volatile std::sig_atomic_t cancel_requested = 0;

void OnInterrupt(int) { cancel_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  // The first Ctrl-C (or SIGTERM) cancels the run, which then ends as interrupted; the handler
  // is reset as it runs, so a second one ends the program at once.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  platform::SystemClock clock;
  int code = cli::RunMeldoSync(args, std::cout, std::cerr, clock, &cancel_requested);
  std::cout.flush();
  return code;
}
