#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::base {

// Maps in, in one call, the pages of a fresh allocation that is about to be written whole (a
// decoded chunk, a tally table), instead of taking one page fault for each of its pages as the
// writes reach them: a fault costs far more than the page it maps, above all in a virtual
// machine. Only the whole pages inside [data, data + size) are touched; pages already mapped stay
// as they are. Allocations under 32 KiB are left alone (a few faults cost less than the call).
// Where the system lacks MADV_POPULATE_WRITE (Linux before 5.14) it does nothing.
inline void prefaultForWriting(void* data, std::size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kSmallest = 32 * 1024;
  constexpr std::uintptr_t kPage = 4096;
  if (data == nullptr || size < kSmallest) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + size) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace tarnwick::base
