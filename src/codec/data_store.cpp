/*
 * Opens a dictionary's article text from an uncompressed file, a dictzip file or an ordinary gzip
 * file, and answers range reads on it. Opening settles which of two pointers the store holds: a
 * byte source when the text is at hand as plain bytes, or a DictZip that inflates chunks on
 * demand. Later reads branch on that pointer.
 */
#include "codec/data_store.h"

#include <cstring>
#include <new>

#include "codec/block_cache.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"

namespace tarnwick::codec {

std::optional<Bytes> ByteSource::read(std::uint64_t offset, std::uint64_t length) const {
  // Checked before the buffer is allocated, so a wild length cannot ask for more memory than the
  // source has bytes. With size 100, offset 90 and length 20, 20 exceeds the 10 left and nothing
  // is returned.
  if (!fits(offset, length, size())) return std::nullopt;
  Bytes out(static_cast<std::size_t>(length));
  if (!readAt(offset, out)) return std::nullopt;
  return out;
}

bool MemoryByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!fits(offset, out.size(), bytes_.size())) return false;
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

std::shared_ptr<const FileByteSource> FileByteSource::open(const std::filesystem::path& path) {
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const FileByteSource>(new FileByteSource(base::PooledFile(path)));
}

std::shared_ptr<const FileByteSource> FileByteSource::tryOpen(
    const std::filesystem::path& path) noexcept {
  try {
    return open(path);
  } catch (...) {
    return nullptr;
  }
}

bool FileByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  return file_.readAt(offset, out);
}

DictDataStore DictDataStore::plain(std::shared_ptr<const ByteSource> text) {
  DictDataStore store;
  store.text_ = std::move(text);
  return store;
}

DictDataStore DictDataStore::dictzip(DictZip zip) {
  DictDataStore store;
  store.zip_ = std::make_shared<const DictZip>(std::move(zip));
  return store;
}

std::optional<DictDataStore> DictDataStore::openDictBase(const std::filesystem::path& base) {
  return openDictBase(base, BlockStore::process());
}

std::optional<DictDataStore> DictDataStore::openDictBase(const std::filesystem::path& base, BlockStore& blocks) {
  std::error_code ec;
  // Appended as text rather than by replacing an extension, so a base named "a.b" gives
  // "a.b.dict".
  const std::filesystem::path plainPath = base.string() + ".dict";
  if (std::filesystem::exists(plainPath, ec)) {
    auto file = FileByteSource::tryOpen(plainPath);
    if (!file) return std::nullopt;
    return plain(std::move(file));
  }
  const std::filesystem::path dzPath = base.string() + ".dict.dz";
  if (!std::filesystem::exists(dzPath, ec)) return std::nullopt;
  auto file = FileByteSource::tryOpen(dzPath);
  if (!file) return std::nullopt;
  // The pointer is passed as a copy because the gzip path below still needs the file.
  if (auto zip = DictZip::open(file, blocks)) return dictzip(std::move(*zip));
  // An ordinary gzip file: inflated into memory in steps, under the bound its size allows.
  try {
    GzipMemberLimits limits;
    limits.maxOutput = Gzip::plausibleTextSize(file->size());
    GzipMemberText text = Gzip::inflateMember(*file, limits);
    return plain(std::make_shared<const MemoryByteSource>(std::move(text.kept)));
  } catch (const GzipException&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Bytes> DictDataStore::bytes(std::int64_t offset, std::int64_t size) const {
  if (zip_) {
    try {
      return zip_->read(offset, size);
    } catch (const DictZipException&) {
      return std::nullopt;
    }
  }
  // The sign tests must precede the casts: a negative value would turn into a huge unsigned one.
  if (!text_ || offset < 0 || size <= 0 || static_cast<std::uint64_t>(size) > kMaxDecodedBlock) {
    return std::nullopt;
  }
  return text_->read(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size));
}

}  // namespace tarnwick::codec
