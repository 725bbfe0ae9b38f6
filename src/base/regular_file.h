// The one way every reader and codec opens a file.
//
// Opening never blocks: the file is opened with O_NONBLOCK (a FIFO or a device opened for
// reading would otherwise wait for a writer), checked with fstat, and refused unless it is a
// regular file; only then are reads allowed. Reads use pread, so a file truncated after it was
// opened gives a short read, never SIGBUS. A dictionary bundle (a folder) is checked with
// requireFolder and its members opened with RegularFile one by one.
//
// Errors are base::Error with the path: notFound (no such file), unreadable (permissions, a
// folder, a FIFO, a device, a socket, an I/O error), tooLarge (over the caller's cap).
//
// A RegularFile is movable, not copyable; reads are const and safe from several threads at
// once (pread has no shared position).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::base {

class RegularFile {
 public:
  enum class FinalLink { follow, refuse };

  // Throws Error (notFound, unreadable). With FinalLink::refuse a symbolic link in the last
  // component is refused (unreadable), as a confined provider needs.
  explicit RegularFile(const std::filesystem::path& path, FinalLink finalLink = FinalLink::follow);
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The size when the file was opened.
  std::uint64_t size() const noexcept { return size_; }
  int descriptor() const noexcept { return fd_; }
  // Modification time in nanoseconds since the epoch, as fstat saw it at opening.
  std::int64_t modificationTimeNs() const noexcept { return mtimeNs_; }

  // Fills `out` with the bytes at `offset`. False when they do not lie inside the size seen at
  // opening or cannot be read (I/O error, the file shrank).
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept;

  // The whole file. Throws Error: tooLarge over `maxBytes`, unreadable on an I/O error.
  // A file that shrank while being read gives what was there.
  std::vector<std::uint8_t> readAll(std::uint64_t maxBytes) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t mtimeNs_ = 0;
};

// True when `path` names a regular file (following links); never opens it, never throws.
bool isRegularFile(const std::filesystem::path& path) noexcept;
// True when `path` names a folder (following links); never throws.
bool isFolder(const std::filesystem::path& path) noexcept;

// Throws Error (notFound, unreadable) unless `path` is a folder that can be listed.
void requireFolder(const std::filesystem::path& path);

// Reads the whole regular file at `path`. Throws as RegularFile and readAll.
std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);
std::string readRegularFileText(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace tarnwick::base
