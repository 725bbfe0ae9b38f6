/*
 * Keeps snapshots as files in one folder, each usable only for the exact source file, kind and
 * fold rules it was made under. store writes a header, a 64-bit length and the payload to a
 * temporary file, renames it onto the target and then prunes the folder to its budget. load
 * rebuilds the header from its own arguments and accepts a file only when header and length both
 * match. Both take the file name from fileFor, and a failure in either is a miss or an unsaved
 * snapshot, not an exception.
 */
#include "library/opening_cache_folder.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "base/regular_file.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "TWOPEN01";
constexpr std::string_view kSuffix = ".open";

// Part of each header, so a snapshot made with another fold version or ICU version no longer
// matches and is treated as a miss.
std::string foldIdentity() { return std::to_string(text::kFoldVersion) + "/icu-" U_ICU_VERSION; }

// Everything a snapshot file repeats about what it was made for, before its payload.
std::string headerFor(const dict::FileStamp& stamp, const fs::path& path, std::string_view kind) {
  dict::SnapshotWriter out;
  out.text().append(kMagic);
  out.bytes(kind);
  out.bytes(foldIdentity());
  out.bytes(path.native());
  out.u64(stamp.device);
  out.u64(stamp.inode);
  out.u64(stamp.size);
  out.u64(static_cast<std::uint64_t>(stamp.modifiedNs));
  out.u64(static_cast<std::uint64_t>(stamp.changedNs));
  return std::move(out).take();
}

// Purely lexical, so links are not resolved: "/a/x/../b" and "/a/b" share one snapshot, while a
// link and its target get separate ones. If no absolute path can be formed, the path is used as
// given.
fs::path absoluteOf(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal();
}

// write may take only part of the data, so the loop goes on from the first unwritten byte, and an
// interrupted call is repeated.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

fs::path OpeningCacheFolder::fileFor(const fs::path& path, std::string_view kind) const {
  // Two 64-bit FNV-1a hashes of kind and path make the name. Not a cryptographic digest (whose
  // library would be set up at every start for this alone): the file repeats kind and path, so
  // two names that meet only replace each other's snapshot.
  const std::string name = std::string(kind) + '\0' + absoluteOf(path).native();
  // The second seed is the first with its 32-bit halves swapped. With the extra shift in the loop,
  // the two hashes take different courses over the same bytes.
  std::uint64_t first = 0xcbf29ce484222325ull;
  std::uint64_t second = 0x84222325cbf29ce4ull;
  for (const char c : name) {
    // Without the cast to unsigned char, bytes above 0x7f would be sign-extended where char is
    // signed and give other names.
    first = (first ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    second = (second ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    second ^= second >> 29;
  }
  // Two numbers padded to 16 digits each, plus the terminating zero.
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return folder_ / (std::string(hex) + std::string(kSuffix));
}

std::optional<dict::SnapshotBytes> OpeningCacheFolder::load(const dict::FileStamp& stamp, const fs::path& path,
                                                    std::string_view kind) const noexcept {
  try {
    const std::string header = headerFor(stamp, absoluteOf(path), kind);
    const base::RegularFile file(fileFor(path, kind));
    // Offset of the payload: a 120-byte header puts it at 128, so a 1000-byte payload makes a file
    // of 1128 bytes.
    const std::uint64_t prefix = header.size() + sizeof(std::uint64_t);
    // The first test must stay first: it keeps the unsigned subtraction after it from wrapping on
    // a short file.
    if (file.size() < prefix || file.size() - prefix > kMaxSnapshotBytes) return std::nullopt;
    std::string head(prefix, '\0');
    if (!file.readAt(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size()))) return std::nullopt;
    if (std::string_view(head).substr(0, header.size()) != header) return std::nullopt;
    dict::SnapshotReader lengthReader(std::string_view(head).substr(header.size()));
    // The recorded length must equal what really follows, which rejects a file that was cut short
    // or has grown.
    if (lengthReader.u64() != file.size() - prefix) return std::nullopt;
    // Read straight into bytes that are never zero-filled first; tables are viewed in them.
    auto payload = dict::SnapshotBytes::uninitialized(static_cast<std::size_t>(file.size() - prefix));
    if (!file.readAt(prefix, std::span(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size())))
      return std::nullopt;
    return payload;
  } catch (...) {
    return std::nullopt;
  }
}

void OpeningCacheFolder::store(const dict::FileStamp& stamp, const fs::path& path, std::string_view kind,
                               std::string_view bytes) const noexcept {
  // The same limit as in load, which would refuse a larger payload anyway.
  if (bytes.size() > kMaxSnapshotBytes) return;
  static std::atomic<std::uint64_t> serial{0};
  fs::path temporary;
  int fd = -1;
  try {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) return;
    const fs::path target = fileFor(path, kind);
    temporary = target;
    // Process id and serial keep concurrent writers apart, in one process or several. The added
    // ending also changes the extension, so prune passes over files still being written.
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    dict::SnapshotWriter length;
    length.u64(bytes.size());
    const bool written = writeAll(fd, headerFor(stamp, absoluteOf(path), kind)) && writeAll(fd, length.text()) &&
                         writeAll(fd, bytes);
    // close can report a write error that came late, so its result counts too. Clearing fd
    // afterwards keeps the handler below from closing it twice.
    const bool closed = ::close(fd) == 0;
    fd = -1;
    // The rename replaces the target in one step, so a reader finds the old snapshot or the
    // complete new one.
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return;
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return;
  }
  prune();
}

// Deletes by modification time, oldest first, until the rest fits the budget. With a budget of 100
// and files of 40, 50 and 30 from oldest to newest, the total of 120 drops to 80 after the first.
// load does not renew the time, so age counts from writing, not from last use.
void OpeningCacheFolder::prune() const noexcept {
  try {
    struct Entry {
      fs::path path;
      fs::file_time_type time;
      std::uint64_t size;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder_, error)) {
      if (item.path().extension() != kSuffix || !item.is_regular_file(error)) continue;
      const auto size = item.file_size(error);
      if (error) continue;
      const auto time = item.last_write_time(error);
      if (error) continue;
      entries.push_back({item.path(), time, size});
      total += size;
    }
    if (total <= budget_) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& entry : entries) {
      if (total <= budget_) break;
      // Only a file really removed lowers the total; if one cannot be deleted, the next oldest
      // goes in its place.
      if (fs::remove(entry.path, error)) total -= entry.size;
    }
  } catch (...) {
  }
}

}  // namespace tarnwick::library
