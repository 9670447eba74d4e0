// meldo-sync: one sync run from the command line with the settings of the current user, for
// timers, scripts and tests; and reading or writing one setting, the way to set up an account
// without a window.
#pragma once

#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace cli {

// Exit codes of meldo-sync.
inline constexpr int kSyncOk = 0;           // the run ended normally; set/get done
inline constexpr int kSyncFailed = 1;       // the run failed, the server refused, no PIM store
inline constexpr int kSyncUsage = 2;        // unknown command or option, missing value
inline constexpr int kSyncInterrupted = 3;  // cancelled, or stopped by the deletion guard
inline constexpr int kSyncBusy = 4;         // another sync of the same profile is running
inline constexpr int kSyncNotSetUp = 5;     // the profile lacks the server's URL or the account

// Runs one meldo-sync command; `args` are the arguments after the program name. The run's
// output goes to `out`, problems with the command line to `err`. `cancel` is set by the
// caller's signal handler on Ctrl-C.
int RunMeldoSync(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const platform::Clock& clock, const volatile std::sig_atomic_t* cancel);
// The same, with `in` for a value given as "-" (std::cin above).
int RunMeldoSync(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const platform::Clock& clock,
                 const volatile std::sig_atomic_t* cancel);

}  // namespace cli
