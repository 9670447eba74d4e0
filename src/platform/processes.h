// Finding and ending running programs by the name of their program file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The number of running processes whose program file's base name equals `executable_name`
// without regard to ASCII case; with `terminate`, each of them is asked to end (SIGTERM),
// except process 1, which is counted but never signalled. -1 when the process list cannot be
// read. Where the program file of a process cannot be read (another user's process), its
// command name stands in for it; that name is cut at 15 characters, so it is compared only
// with names that fit.
int EndProcesses(std::string_view executable_name, bool terminate);

// The same over the process list in `proc_folder` (laid out as /proc).
int EndProcesses(const std::string& proc_folder, std::string_view executable_name, bool terminate);

}  // namespace platform
