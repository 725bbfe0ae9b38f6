/*
 * Keeps one process-wide hook in an atomic pointer, so a report costs only a load and a null test
 * while none is set.
 */
#include "base/read_accounting.h"

#include <atomic>

namespace tarnwick::base::ReadAccounting {

namespace {
std::atomic<Hook> hook_{nullptr};
}  // namespace

void setHook(Hook hook) noexcept { hook_.store(hook, std::memory_order_release); }

void report(const std::filesystem::path& path, std::uint64_t bytes) noexcept {
  if (const Hook hook = hook_.load(std::memory_order_acquire)) hook(path, bytes);
}

}  // namespace tarnwick::base::ReadAccounting
