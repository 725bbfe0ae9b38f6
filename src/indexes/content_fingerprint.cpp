/*
 * Turns a dictionary path into a short text identifying its content. The path is first resolved to
 * a content file, which is opened and sampled at its ends by positioned reads, and the samples
 * feed one running digest. Every step before the hashing can end the call with nothing.
 */
#include "indexes/content_fingerprint.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/regular_file.h"
#include "indexes/dictionary_item.h"
#include "indexes/sha256.h"

namespace tarnwick::library::ContentFingerprint {
namespace {

// Up to `count` bytes at `offset`; what a short read gave when the file ends early; nothing on
// a read error.
std::optional<std::vector<std::uint8_t>> readUpTo(const base::RegularFile& file, std::uint64_t offset,
                                                  std::uint64_t count) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  std::size_t done = 0;
  while (done < out.size()) {
    // A read may return fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call is retried without losing what has arrived.
    const ssize_t n = ::pread(file.descriptor(), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

}  // namespace

std::optional<std::string> compute(const std::filesystem::path& path) {
  const auto item = dictionaryItemAt(path);
  if (!item) return std::nullopt;
  std::optional<base::RegularFile> file;
  try {
    file.emplace(item->contentFile);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::uint64_t size = file->size();
  Sha256 digest;
  std::uint8_t sizeBytes[8];
  for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
  digest.update(sizeBytes);
  if (const auto head = readUpTo(*file, 0, kEndBytes)) digest.update(*head);
  // Above this size the two ranges cannot overlap: a 600 KiB file gives its bytes 0-256 KiB and
  // 344-600 KiB.
  if (size > 2 * kEndBytes) {
    if (const auto tail = readUpTo(*file, size - kEndBytes, kEndBytes)) digest.update(*tail);
  }
  return std::to_string(size) + ":" + Sha256::hex(digest.finish());
}

}  // namespace tarnwick::library::ContentFingerprint
