/*
 * Holds loaded snapshot bytes behind shared ownership, serves them in parts and checks them for
 * damage. The default open() loads a whole snapshot and wraps it in an in-memory SnapshotFile,
 * whose reads copy out of the shared bytes. unsealedSnapshot recomputes snapshotChecksum over the
 * payload, so changing that digest makes snapshots sealed before the change fail the check.
 */
#include "dict/opening_cache.h"

#include "base/error.h"

namespace tarnwick::dict {

SnapshotBytes::SnapshotBytes(std::string text) {
  // The string is moved to its heap home before its address is taken, because a short string may
  // keep its characters inside the object itself.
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
  // Compared as 64 bits before the cast, so an oversized length throws instead of being narrowed
  // or cut short by substr.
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
    // The offset is tested first so that the subtraction cannot wrap: with 10 bytes held, offset 8
    // and 3 wanted, 3 > 2 answers false.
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

std::uint64_t snapshotChecksum(std::string_view data) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                           0x082EFA98EC4E6C89ull};
  const char* p = data.data();
  std::size_t n = data.size();
  auto mix = [](std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * kMul;
    return (h << 31) | (h >> 33);
  };
  while (n >= 32) {
    for (int i = 0; i < 4; ++i) {
      std::uint64_t v;
      std::memcpy(&v, p + i * 8, 8);
      lane[i] = mix(lane[i], v);
    }
    p += 32;
    n -= 32;
  }
  // 70 bytes take two rounds of 32 and leave 6 for the tail, which starts from that count.
  std::uint64_t tail = n;
  for (std::size_t i = 0; i < n; ++i) tail = tail * 131 + static_cast<unsigned char>(p[i]);
  std::uint64_t h = data.size();
  for (const std::uint64_t l : lane) h = mix(h, l) * 0xBF58476D1CE4E5B9ull;
  h = mix(h, tail) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

std::optional<std::string_view> unsealedSnapshot(std::string_view sealed) noexcept {
  if (sealed.size() < sizeof(std::uint64_t)) return std::nullopt;
  // Twenty sealed bytes give a 12-byte payload; the result is a view into `sealed`, which must
  // outlive it.
  const std::string_view payload = sealed.substr(0, sealed.size() - sizeof(std::uint64_t));
  std::uint64_t stored;
  std::memcpy(&stored, sealed.data() + payload.size(), sizeof stored);
  if (stored != snapshotChecksum(payload)) return std::nullopt;
  return payload;
}

void SnapshotReader::fail() { throw base::Error(base::ErrorCategory::malformed, "damaged opening snapshot"); }

}  // namespace tarnwick::dict
