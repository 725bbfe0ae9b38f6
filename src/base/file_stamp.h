// What tells one state of a file from another: device, inode, size, modification and change time
// (links followed). A replacement by rename, a rewrite in place, and a same-size rewrite whose
// modification time was put back (`touch -r`) all give another stamp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwick::base {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  // The stamp of the regular file at `path`; nothing when it cannot be taken or is not a regular
  // file. Never throws.
  static std::optional<FileStamp> of(const std::filesystem::path& path) noexcept;
  // The same of the entry at `path` itself, its final link not followed (as SQLite opens a file):
  // nothing for a link, a folder or a device.
  static std::optional<FileStamp> ofEntry(const std::filesystem::path& path) noexcept;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace tarnwick::base
