// Large lists of records are filled once, front to back, right after room is made for them:
// asked for in large pages, that room takes a few hundred times fewer page faults.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <vector>

namespace schedule {

template <typename T>
void AskForLargePages(std::vector<T>& list) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(list.data());
  const uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (begin + list.capacity() * sizeof(T)) & ~(kLargePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace schedule
