#include "codec/opening_map.h"

#include "base/error.h"
#include "base/regular_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwick::codec {

OpeningMap::OpeningMap(const std::filesystem::path& path, std::uint64_t size) : size_(size) {
  if (size == 0 || size > SIZE_MAX) return;
  try {
    const base::RegularFile file(path);  // never blocks on a FIFO; regular files only
    if (file.size() < size) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
  } catch (const base::Error&) {
    // not mappable: the caller reads instead
  }
}

OpeningMap::~OpeningMap() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
}

}  // namespace tarnwick::codec
