#include "runtime/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick::runtime {

namespace {

constexpr std::size_t kStackBytes = 64 * 1024;

std::size_t pageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t stackBytes() {
  const long wanted = ::sysconf(_SC_SIGSTKSZ);  // glibc asks the kernel (AVX-512 and AMX frames are large)
  return std::max(kStackBytes, wanted > 0 ? static_cast<std::size_t>(wanted) : std::size_t{0});
}

}  // namespace

AlternateSignalStack::AlternateSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  const std::size_t page = pageSize();
  const std::size_t usable = (stackBytes() + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // The lowest page stays unmapped for access: a handler that overflows the alternate stack faults
  // there instead of writing over whatever lies below.
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = usable;
  if (::mprotect(mapping, page, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(mapping, usable + page);
    return;
  }
  mapping_ = mapping;
  mappingSize_ = usable + page;
  stack_ = stack.ss_sp;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (!mapping_) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  ::munmap(mapping_, mappingSize_);
}

}  // namespace tarnwick::runtime
