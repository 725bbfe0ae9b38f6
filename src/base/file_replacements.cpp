#include "base/file_replacements.h"

#include <map>
#include <mutex>
#include <utility>

namespace tarnwick::base {

namespace {

struct Hub {
  std::mutex lock;
  std::uint64_t nextID = 1;
  std::map<std::uint64_t, FileReplacements::Listener> listeners;
};

// Never destroyed: a read on a pool thread may report while the process exits.
Hub& hub() {
  static Hub* const shared = new Hub;
  return *shared;
}

}  // namespace

FileReplacements::Subscription& FileReplacements::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void FileReplacements::Subscription::reset() noexcept {
  if (id_ == 0) return;
  Hub& shared = hub();
  const std::lock_guard guard(shared.lock);
  shared.listeners.erase(id_);
  id_ = 0;
}

FileReplacements::Subscription FileReplacements::subscribe(Listener listener) {
  Hub& shared = hub();
  const std::lock_guard guard(shared.lock);
  const std::uint64_t id = shared.nextID++;
  shared.listeners.emplace(id, std::move(listener));
  return Subscription(id);
}

void FileReplacements::report(const std::filesystem::path& path) noexcept {
  Hub& shared = hub();
  try {
    const std::lock_guard guard(shared.lock);
    for (const auto& [id, listener] : shared.listeners) {
      try {
        if (listener) listener(path);
      } catch (...) {
        // a listener that cannot hand the notice on misses it; the others still hear it
      }
    }
  } catch (...) {
    // the lock could not be taken: nobody hears of it, and the reads keep failing safely
  }
}

}  // namespace tarnwick::base
