/*
 * Tells the allocator, through its control call, that no arena should ever give freed pages back
 * to the system. Each arena's two decay times are set to -1, so this does nothing when that call
 * is not linked in.
 */
#include "platform/memory.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

// The allocator's control call, when the program is linked with it.
extern "C" int mallctl(const char* name, void* old_value, size_t* old_size, void* new_value,
                       size_t new_size) __attribute__((weak));

namespace platform {

void KeepFreedMemory() {
  if (mallctl == nullptr) return;
  unsigned arenas = 0;
  size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  ssize_t never = -1;  // never purge
  for (unsigned i = 0; i < arenas; ++i) {
    // Each name is built from the index, such as "arena.0.dirty_decay_ms" for i = 0. The results
    // are not checked, so an arena that refuses a setting keeps its old decay.
    const std::string arena = "arena." + std::to_string(i) + ".";
    mallctl((arena + "dirty_decay_ms").c_str(), nullptr, nullptr, &never, sizeof never);
    mallctl((arena + "muzzy_decay_ms").c_str(), nullptr, nullptr, &never, sizeof never);
  }
}

}  // namespace platform
