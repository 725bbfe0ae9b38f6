#include "codec/opening_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwick::codec {

OpeningMap::OpeningMap(const std::filesystem::path& path, std::uint64_t size) : size_(size) {
  if (size == 0 || size > SIZE_MAX) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
}

OpeningMap::~OpeningMap() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
}

}  // namespace tarnwick::codec
