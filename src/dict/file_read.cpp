/*
 * Reads a whole file through base::RegularFile, with both the opening and the read inside one try
 * block.
 */
#include "dict/file_read.h"

#include "base/error.h"
#include "base/regular_file.h"

namespace tarnwick::dict {

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                                         bool followFinalSymlink) {
  try {
    const base::RegularFile file(path, followFinalSymlink ? base::RegularFile::FinalLink::follow
                                                          : base::RegularFile::FinalLink::refuse);
    return file.readAll(maxBytes);
  } catch (const base::Error&) {
    // The reason is dropped here, so a caller can't tell a refused link from an oversized file.
    return std::nullopt;
  }
}

}  // namespace tarnwick::dict
