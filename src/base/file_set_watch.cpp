/*
 * Keeps each path with its stamp and compares it with a fresh one; check turns the first
 * difference into a report, throwIfChanged into an exception.
 */
#include "base/file_set_watch.h"

#include "base/file_replacements.h"

namespace tarnwick::base {

void FileSetWatch::add(const std::filesystem::path& path) { files_.emplace_back(path, Stamp::of(path)); }

void FileSetWatch::add(const std::filesystem::path& path, std::optional<Stamp> stamp) { files_.emplace_back(path, stamp); }

std::optional<std::filesystem::path> FileSetWatch::changed() const noexcept {
  for (const auto& [path, stamp] : files_) {
    // Both sides are optional: absent then and now is equal, while appearing or vanishing counts
    // as a change.
    if (Stamp::of(path) != stamp) return path;
  }
  return std::nullopt;
}

bool FileSetWatch::check() const noexcept {
  if (reported_.load(std::memory_order_relaxed)) return true;
  const auto path = changed();
  if (!path) return false;
  // Of several threads finding a change together, only the one whose exchange returns false
  // reports.
  if (!reported_.exchange(true)) FileReplacements::report(*path);
  return true;
}

void FileSetWatch::throwIfChanged() const {
  if (const auto path = changed()) {
    throw FilesChanging(*path, path->filename().string() + " changed while it was read");
  }
}

}  // namespace tarnwick::base
