// meldo-sync: one sync run from the command line (see cli/meldo_sync.h).
#include <malloc.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/meldo_sync.h"
#include "platform/clock.h"

namespace {

volatile std::sig_atomic_t cancel_requested = 0;

void OnInterrupt(int) { cancel_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  // A run holds answers and lists of megabytes for a moment each. Kept in the heap and reused
  // when freed, instead of being mapped afresh and given back each time, they cost a run of
  // 10,000 schedules about 40% fewer page faults; the process ends with the run.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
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
