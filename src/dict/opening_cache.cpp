#include "dict/opening_cache.h"

#include <sys/stat.h>

#include "base/error.h"

namespace tarnwick::dict {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

SnapshotBytes::SnapshotBytes(std::string text) {
  auto owned = std::make_shared<std::string>(std::move(text));
  data_ = owned->data();
  size_ = owned->size();
  owner_ = std::move(owned);
}

SnapshotBytes SnapshotBytes::uninitialized(std::size_t size) {
  SnapshotBytes bytes;
  std::shared_ptr<char[]> owned(new char[size == 0 ? 1 : size]);
  bytes.data_ = owned.get();
  bytes.size_ = size;
  bytes.owner_ = std::move(owned);
  return bytes;
}

std::string_view SnapshotReader::bytes() {
  const std::uint64_t length = u64();
  if (length > remaining()) fail();
  const std::string_view run = data_.substr(at_, static_cast<std::size_t>(length));
  at_ += run.size();
  return run;
}

namespace {

class MemorySnapshot final : public SnapshotFile {
 public:
  explicit MemorySnapshot(SnapshotBytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  SnapshotBytes bytes_;
};

}  // namespace

std::shared_ptr<const SnapshotFile> OpeningCache::open(const FileStamp& stamp, const std::filesystem::path& path,
                                                       std::string_view kind) const noexcept {
  try {
    auto bytes = load(stamp, path, kind);
    if (!bytes) return nullptr;
    return std::make_shared<const MemorySnapshot>(std::move(*bytes));
  } catch (...) {
    return nullptr;
  }
}

void SnapshotReader::fail() { throw base::Error(base::ErrorCategory::malformed, "damaged opening snapshot"); }

}  // namespace tarnwick::dict
