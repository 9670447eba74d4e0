// Finding and ending running programs by the name of their program file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The number of running processes of the current user whose program file's base name equals
// `executable_name` without regard to ASCII case; other users' processes are neither counted
// nor touched. With `terminate`, each of them is ended: asked to end (SIGTERM) and, when it is
// still there after a short grace, killed (SIGKILL); process 1 is counted but never signalled.
// `not_ended`, when given, receives how many of the counted processes still run afterwards
// (without `terminate`: 0). -1 when the process list cannot be read in full. Where the program
// file of a process cannot be read, its command name stands in for it; that name is cut at 15
// characters, so it is compared only with names that fit.
int EndProcesses(std::string_view executable_name, bool terminate, int* not_ended = nullptr);

// The same over the process list in `proc_folder` (laid out as /proc), for the processes
// owned by `user`.
int EndProcesses(const std::string& proc_folder, std::string_view executable_name, bool terminate,
                 uid_t user, int* not_ended = nullptr);

}  // namespace platform
