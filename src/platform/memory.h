// The allocator at the end of a program's work.
#pragma once

namespace platform {

// From here on, memory that is freed stays with the program instead of going back to the
// system page by page: what is freed after the work is done (the whole data of a run) would
// otherwise cost a system call per run of pages on the way out. Does nothing unless the
// program runs on an allocator that can be told so.
void KeepFreedMemory();

}  // namespace platform
