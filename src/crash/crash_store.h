// HostCrashStore: sanitised crash reports kept on the user's disk until the user sends or deletes
// them — one JSON file "<event id>.json" per report in a private folder (folders the store makes
// 0700, files 0600, each written to a temporary file and renamed into place).
//
// capture(event): a fresh event identifier (32 lower-case hex digits), the event sanitised
//   (HostCrashSanitizer), checked (fewer than 512,000 bytes, a JSON object with a string
//   "event_id"), written, then the folder pruned. Nothing is written when a check fails.
// pruneAndRead(now): with the lock held by the caller. Lists the folder's "*.json" files newest
//   first (modification time; a date that cannot be read sorts last) and deletes those older than
//   seven days, those beyond the third kept, those larger than 512,000 bytes (unread), and those
//   whose content is not a JSON object whose "event_id" is 32 lower-case hex digits equal to the
//   file's name. The others are sanitised again and returned, newest first. Other entries (other
//   extensions, folders) are left alone. No folder: an empty list, nothing created.
// remove(crash): deletes "<id>.json"; an identifier that is not 32 lower-case hex digits is
//   refused (std::errc::invalid_argument) and nothing is deleted.
//
// Errors are std::system_error (file system) or nlohmann::json's (parse, writer); nothing is
// retried or logged here. Threading: one mutex serialises every operation; capture() and
// remove() take it, pruneAndRead() expects it held (it is not recursive).
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_sanitizer.h"

namespace tarnwick::crash {

inline constexpr std::uintmax_t kMaxReportBytes = 512'000;
inline constexpr std::size_t kMaxStoredReports = 3;
inline constexpr std::chrono::seconds kReportLifetime{604'800};

class HostCrashStore {
 public:
  using Clock = std::chrono::system_clock;

  explicit HostCrashStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  HostCrashStore(const HostCrashStore&) = delete;
  HostCrashStore& operator=(const HostCrashStore&) = delete;

  // Returns the stored report's identifier.
  std::string capture(const nlohmann::json& event);
  void remove(const HostPendingCrash& crash);
  // REQUIRES: lock() is held by the caller.
  std::vector<HostPendingCrash> pruneAndRead(Clock::time_point now);
  // Convenience for readers on the UI thread: the lock taken around pruneAndRead(now).
  std::vector<HostPendingCrash> read(Clock::time_point now);

  std::mutex& lock() { return lock_; }
  const std::filesystem::path& directory() const { return directory_; }

  // A fresh identifier: a random UUID's 32 hex digits, lower case, without hyphens.
  static std::string newEventID();
  static bool isEventID(std::string_view text);

 private:
  std::filesystem::path directory_;
  std::mutex lock_;
};

// Makes `folder` and its missing parents, giving each folder it makes mode 0700 (an existing
// folder is kept as it is). Throws std::system_error.
void makePrivateFolders(const std::filesystem::path& folder);
// Writes `bytes` to `target` through a temporary file beside it (0600, fsynced, renamed over the
// target), so the target holds the old or the new content, never a part. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tarnwick::crash
