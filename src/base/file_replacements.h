// The process-wide notice that a file kept open for reads (base::PooledFile) is no longer the
// file that was opened: replaced under its name (a package upgrade renames a new copy over it),
// rewritten in place, or removed.
//
// A pooled read that finds its file so reports it here once (per PooledFile), from whatever
// thread made the read; the owner of the dictionary that read it (the dictionary manager)
// listens and loads the dictionary again from the file now under that name. A listener is
// called on the reporting thread with the path the file was opened by, and must only hand the
// notice on (post it to its own executor): it runs under the hub's lock, so that once a
// Subscription is gone, no call of its listener is running or will start.
//
// Thread-safe. The hub itself is never destroyed, so a pool job still reading at exit finds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tarnwick::base {

class FileReplacements {
 public:
  using Listener = std::function<void(const std::filesystem::path& path)>;

  // Keeps a listener registered for its lifetime. Movable, not copyable.
  class Subscription {
   public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    // Unregisters the listener, waiting for a call of it in progress on another thread to end.
    void reset() noexcept;

   private:
    friend class FileReplacements;
    explicit Subscription(std::uint64_t id) noexcept : id_(id) {}
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] static Subscription subscribe(Listener listener);
  // Tells every listener; a listener that throws is skipped.
  static void report(const std::filesystem::path& path) noexcept;
};

}  // namespace tarnwick::base
