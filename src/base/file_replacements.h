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
#include <string>
#include <string_view>

#include "base/error.h"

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

// The reason of the unavailable entries a dictionary answers with while its files are changing
// (the English key of the translations).
inline constexpr std::string_view kFilesChangingReason = "files changing";

// The files of one dictionary do not make a whole at this moment: one of them changed while the
// dictionary was being opened from them, or the index addresses bytes its data file does not hold
// as it should (a data file replaced before its index, or one still being written). Not damage:
// the files are expected to settle, and the dictionary is opened again once they do. `file` is
// the file found changing (or the data file that disagrees with its index).
class FilesChanging : public Error {
 public:
  FilesChanging(const std::filesystem::path& file, const std::string& why)
      : Error(ErrorCategory::unreadable, "files changing: " + why, Details{file, std::nullopt, nullptr}) {}
};

}  // namespace tarnwick::base
