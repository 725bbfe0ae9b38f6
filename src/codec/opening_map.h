// A read-only mapping of a whole file, held only while a reader opens and validates it, then
// released: later reads go through pread (a file truncated under a long-lived mapping would kill
// the process with SIGBUS). A file that cannot be mapped gives an empty map (ok() is false) and
// the caller falls back to reading. Confined to the opening thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "codec/bytes.h"

namespace tarnwick::codec {

class OpeningMap {
 public:
  // Maps the first `size` bytes of `path` (the size the caller already checked).
  OpeningMap(const std::filesystem::path& path, std::uint64_t size);
  ~OpeningMap();
  OpeningMap(const OpeningMap&) = delete;
  OpeningMap& operator=(const OpeningMap&) = delete;

  bool ok() const noexcept { return data_ != nullptr; }
  ByteView view() const noexcept { return {data_, static_cast<std::size_t>(size_)}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace tarnwick::codec
