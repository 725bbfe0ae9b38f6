/*
 * Keeps snapshots of dictionary files in one folder, one file per dictionary path and kind, named
 * by a digest of both. store writes a header, the payload's length and the payload to a temporary
 * file, renames it into place and then prunes the folder to its budget. open accepts a file only
 * if its header equals the one it would write itself, and load reads the whole payload through
 * open. Failures are not reported: a reader gets nothing and a writer leaves no new snapshot.
 */
#include "indexes/opening_cache_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "base/pooled_file.h"
#include "base/regular_file.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "TWOPEN01";
constexpr std::string_view kSuffix = ".open";

// Part of each header, so a snapshot made with another fold version or ICU version no longer
// matches and counts as absent.
std::string foldIdentity() { return std::to_string(text::kFoldVersion) + "/icu-" U_ICU_VERSION; }

// Everything a snapshot file repeats about what it was made for, before its payload.
std::string headerFor(const dict::FileStamp& stamp, const fs::path& path, std::string_view kind) {
  dict::SnapshotWriter out;
  // The magic goes in raw, without a length, unlike the fields after it. stored() reads this
  // layout as far as the path, so a change of order here needs the same change there.
  out.text().append(kMagic);
  out.bytes(kind);
  out.bytes(foldIdentity());
  out.bytes(path.native());
  out.stamp(stamp);
  return std::move(out).take();
}

// Lets relative and absolute spellings of one path share a snapshot: "/a/./b/../c" becomes "/a/c".
// The clean-up works on the text only and does not resolve symbolic links.
fs::path absoluteOf(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal();
}

// One write may take only part of the data, so the loop goes on with the rest; a call interrupted
// by a signal is repeated.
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

// 32 hexadecimal digits naming `name`: two 64-bit FNV-1a digests of different offset bases.
// Only a file name: two names that meet are told apart by the header each file repeats, so no
// cryptographic digest is needed (starting OpenSSL would cost a process that only looks up a
// snapshot milliseconds).
std::string nameDigest(std::string_view name) {
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t a = 0xCBF29CE484222325ull;
  std::uint64_t b = 0x84222325CBF29CE4ull;
  for (const char c : name) {
    a = (a ^ static_cast<unsigned char>(c)) * kPrime;
    b = (b ^ static_cast<unsigned char>(c)) * kPrime;
    // Feeds high bits back into the low ones, so that `b` does not go through the same steps as
    // `a`.
    b ^= b >> 29;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  // Digits are placed from the lowest four bits upwards: i = 0 fills positions 15 and 31, i = 15
  // fills 0 and 16.
  for (int i = 0; i < 16; ++i) {
    out[static_cast<std::size_t>(15 - i)] = kHex[(a >> (4 * i)) & 15];
    out[static_cast<std::size_t>(31 - i)] = kHex[(b >> (4 * i)) & 15];
  }
  return out;
}

}  // namespace

fs::path OpeningCacheFolder::fileFor(const fs::path& path, std::string_view kind) const {
  // A path cannot contain a zero byte, so the separator keeps kind "a" with "bc" apart from kind
  // "ab" with "c".
  const std::string name = std::string(kind) + '\0' + absoluteOf(path).native();
  return folder_ / (nameDigest(name) + std::string(kSuffix));
}

namespace {

// A snapshot file whose header matched: its payload is [base, base + size) of the file.
class FolderSnapshot final : public dict::SnapshotFile {
 public:
  FolderSnapshot(base::PooledFile file, std::uint64_t base, std::uint64_t size)
      : file_(std::move(file)), base_(base), size_(size) {}
  std::uint64_t size() const noexcept override { return size_; }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept override {
    // Compares with the room left instead of adding, which could wrap around. With a size of 100
    // and an offset of 90, a read of 20 bytes fails because only 10 are left.
    if (offset > size_ || out.size() > size_ - offset) return false;
    return file_.readAt(base_ + offset, out);
  }
  // Removes the file under its name while the name still holds this very file (not a snapshot
  // stored since).
  void discard() const noexcept override {
    struct stat named {};
    if (::stat(file_.path().c_str(), &named) != 0) return;
    // store() renames a new file over the name, which then leads to another inode; device and
    // inode together show whether it is still the file opened here.
    if (static_cast<std::uint64_t>(named.st_dev) == file_.device() && static_cast<std::uint64_t>(named.st_ino) == file_.inode()) {
      ::unlink(file_.path().c_str());
    }
  }

 private:
  base::PooledFile file_;
  std::uint64_t base_;
  std::uint64_t size_;
};

}  // namespace

// Reads only the header and the length; the payload stays in the file until readAt. An exception,
// such as one for a file that cannot be opened, ends as nullptr like a mismatch.
std::shared_ptr<const dict::SnapshotFile> OpeningCacheFolder::open(const dict::FileStamp& stamp, const fs::path& path,
                                                                   std::string_view kind) const noexcept {
  try {
    const std::string header = headerFor(stamp, absoluteOf(path), kind);
    base::RegularFile file(fileFor(path, kind));
    const std::uint64_t prefix = header.size() + sizeof(std::uint64_t);
    // The first test keeps the subtraction in the second from wrapping on a file shorter than its
    // prefix.
    if (file.size() < prefix || file.size() - prefix > kMaxSnapshotBytes) return nullptr;
    std::string head(prefix, '\0');
    if (!file.readAt(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size()))) return nullptr;
    if (std::string_view(head).substr(0, header.size()) != header) return nullptr;
    dict::SnapshotReader lengthReader(std::string_view(head).substr(header.size()));
    const std::uint64_t size = file.size() - prefix;
    // Refuses a file that was cut short or has grown. With a header of 100 bytes the prefix is
    // 108, so a file of 1108 bytes must state a length of 1000.
    if (lengthReader.u64() != size) return nullptr;
    return std::make_shared<const FolderSnapshot>(base::PooledFile(std::move(file)), prefix, size);
  } catch (...) {
    return nullptr;
  }
}

std::optional<dict::SnapshotBytes> OpeningCacheFolder::load(const dict::FileStamp& stamp, const fs::path& path,
                                                    std::string_view kind) const noexcept {
  try {
    const auto snapshot = open(stamp, path, kind);
    if (!snapshot) return std::nullopt;
    // Read straight into bytes that are never zero-filled first; tables are viewed in them.
    auto payload = dict::SnapshotBytes::uninitialized(static_cast<std::size_t>(snapshot->size()));
    if (!snapshot->readAt(0, std::span(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size())))
      return std::nullopt;
    return payload;
  } catch (...) {
    return std::nullopt;
  }
}

void OpeningCacheFolder::store(const dict::FileStamp& stamp, const fs::path& path, std::string_view kind,
                               std::string_view bytes) const noexcept {
  // The same limit as in open, so nothing is written that would be refused on reading.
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
    // The process id separates processes and the serial separates calls within one. The added
    // ending also changes the extension, so stored() and prune() pass over unfinished files.
    // Staying in the same folder lets the rename work within one file system.
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    dict::SnapshotWriter length;
    length.u64(bytes.size());
    const bool written = writeAll(fd, headerFor(stamp, absoluteOf(path), kind)) && writeAll(fd, length.text()) &&
                         writeAll(fd, bytes);
    // Closing can report a write error that came late, so its result counts. Setting fd to -1
    // afterwards keeps the handler below from closing it a second time.
    const bool closed = ::close(fd) == 0;
    fd = -1;
    // The rename replaces the target in one step, so a reader finds either the old snapshot or the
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

// Removes whatever file holds the name now, unlike discard, which first checks that it is the one
// it opened. A file that does not exist is no error.
void OpeningCacheFolder::forget(const fs::path& path, std::string_view kind) const noexcept {
  try {
    ::unlink(fileFor(path, kind).c_str());
  } catch (...) {
  }
}

std::vector<OpeningCacheFolder::Stored> OpeningCacheFolder::stored() const noexcept {
  std::vector<Stored> out;
  try {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder_, error)) {
      if (item.path().extension() != kSuffix || !item.is_regular_file(error)) continue;
      Stored entry{item.path(), std::nullopt, 0};
      const auto size = item.file_size(error);
      entry.bytes = error ? 0 : size;
      try {
        // The header: magic, kind, fold identity, then the dictionary file's path.
        const base::RegularFile file(item.path());
        // The first 64 KiB are enough to look for the path without reading a large payload.
        std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 64 * 1024)), '\0');
        if (head.size() > kMagic.size() &&
            file.readAt(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size())) &&
            std::string_view(head).starts_with(kMagic)) {
          dict::SnapshotReader reader(std::string_view(head).substr(kMagic.size()));
          // Skips the kind and the fold identity without comparing them, so snapshots of another
          // fold version are still listed with their source.
          reader.bytes();
          reader.bytes();
          const std::string_view path = reader.bytes();
          if (!path.empty()) entry.source = fs::path(std::string(path));
        }
      } catch (...) {
        // unreadable or cut short: listed without its source
      }
      out.push_back(std::move(entry));
    }
  } catch (...) {
  }
  return out;
}

// Removes the files written longest ago first; reading a snapshot does not renew its time. With a
// budget of 100 and files of 60, 50 and 30 from oldest to newest, the total is 140; removing the
// first leaves 80 and the loop stops. A single file larger than the budget is removed too.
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
      // A file that could not be removed, or was already gone, is not subtracted, so the loop goes
      // on to the next one.
      if (fs::remove(entry.path, error)) total -= entry.size;
    }
  } catch (...) {
  }
}

}  // namespace tarnwick::library
