#pragma once

#include <malloc.h>

namespace tarnwick::base {

// Hands the heap's free pages back to the system after a large piece of work freed its
// tables. Under the sanitizers the allocator is theirs and glibc's arenas were never set
// up, so trimming them would read unmapped state: there it does nothing.
inline void returnFreedMemory() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return;
#else
  ::malloc_trim(0);
#endif
}

}  // namespace tarnwick::base
