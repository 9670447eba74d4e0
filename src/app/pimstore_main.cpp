// pimstore: the local PIM store from the command line (see cli/pimstore.h).
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/pimstore.h"
#include "platform/clock.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C is noticed between items, so an import is undone whole instead of cut off halfway.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;  // the output of a finished import must not fail half-written
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  platform::SystemClock clock;
  int code = cli::RunPimstore(args, std::cout, std::cerr, clock, &interrupted);
  std::cout.flush();
  if (!std::cout && code == cli::kPimstoreOk) {
    std::cerr << "pimstore: write error\n";
    return cli::kPimstoreFailed;
  }
  return code;
}
