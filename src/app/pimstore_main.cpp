// pimstore: the local PIM store from the command line (see cli/pimstore.h).
#include <iostream>
#include <string>
#include <vector>

#include "cli/pimstore.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::SystemClock clock;
  int code = cli::RunPimstore(args, std::cout, std::cerr, clock);
  std::cout.flush();
  if (!std::cout && code == cli::kPimstoreOk) {
    std::cerr << "pimstore: write error\n";
    return cli::kPimstoreFailed;
  }
  return code;
}
