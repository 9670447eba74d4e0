// pimstore: the local PIM store (our Outlook profile on Linux) from the command line. It goes
// through the Outlook interfaces only, so what it writes is what the sync engine would write
// and what it shows is what the engine would read.
#pragma once

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace cli {

// Exit codes of pimstore.
inline constexpr int kPimstoreOk = 0;
inline constexpr int kPimstoreFailed = 1;    // the store cannot be opened or a call failed
inline constexpr int kPimstoreUsage = 2;     // unknown command or option, bad or missing value
inline constexpr int kPimstoreNotFound = 3;  // no item with that EntryID (or no such occurrence)
inline constexpr int kPimstoreInterrupted = 130;  // Ctrl-C, as a shell counts a SIGINT

// Runs one pimstore command; `args` are the arguments after the program name. Results go to
// `out`, messages to `err` (UTF-8). `clock` gives the store its modification times and the
// date of a task marked complete; it must outlive the call. `interrupted`, when given, is set
// by the caller's signal handler on Ctrl-C: an import then adds nothing and a list or export
// stops, with kPimstoreInterrupted. Commands that only read (list, show, export) and those
// that change an existing item never create a store.
int RunPimstore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const platform::Clock& clock,
                const volatile std::sig_atomic_t* interrupted = nullptr);

}  // namespace cli
