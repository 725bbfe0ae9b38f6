#include "base/file_set_watch.h"

#include <sys/stat.h>

#include "base/file_replacements.h"

namespace tarnwick::base {

std::optional<FileSetWatch::Stamp> FileSetWatch::Stamp::of(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Stamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

void FileSetWatch::add(const std::filesystem::path& path) { files_.emplace_back(path, Stamp::of(path)); }

std::optional<std::filesystem::path> FileSetWatch::changed() const noexcept {
  for (const auto& [path, stamp] : files_) {
    if (Stamp::of(path) != stamp) return path;
  }
  return std::nullopt;
}

bool FileSetWatch::check() const noexcept {
  if (reported_.load(std::memory_order_relaxed)) return true;
  const auto path = changed();
  if (!path) return false;
  if (!reported_.exchange(true)) FileReplacements::report(*path);
  return true;
}

void FileSetWatch::throwIfChanged() const {
  if (const auto path = changed()) {
    throw FilesChanging(*path, path->filename().string() + " changed while it was read");
  }
}

}  // namespace tarnwick::base
