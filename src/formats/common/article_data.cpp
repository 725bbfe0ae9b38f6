#include "formats/common/article_data.h"

#include <memory>
#include <system_error>

#include "base/error.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"
#include "codec/limits.h"

namespace tarnwick::common {

namespace {

std::shared_ptr<const codec::FileByteSource> openFile(const std::filesystem::path& path, std::exception_ptr* failure) {
  try {
    return codec::FileByteSource::open(path);
  } catch (...) {
    if (failure != nullptr) *failure = std::current_exception();
    return nullptr;
  }
}

}  // namespace

std::optional<ArticleData> ArticleData::open(const std::filesystem::path& base, std::exception_ptr* failure,
                                             codec::BlockStore& store) {
  std::error_code ec;
  const std::filesystem::path plainPath = base.string() + ".dict";
  if (std::filesystem::exists(plainPath, ec)) {
    auto file = openFile(plainPath, failure);
    if (!file) return std::nullopt;
    const auto size = static_cast<std::int64_t>(file->size());
    return ArticleData(codec::DictDataStore::plain(std::move(file)), size, plainPath);
  }
  const std::filesystem::path dzPath = base.string() + ".dict.dz";
  if (!std::filesystem::exists(dzPath, ec)) {
    // Neither file is there: the usual one is named, as the file to put back.
    if (failure != nullptr) {
      *failure = std::make_exception_ptr(
          base::Error(base::ErrorCategory::notFound, "no " + dzPath.string() + " (nor .dict)", {dzPath}));
    }
    return std::nullopt;
  }
  auto file = openFile(dzPath, failure);
  if (!file) return std::nullopt;
  if (auto zip = codec::DictZip::open(file, store)) {
    const std::int64_t size = zip->uncompressedSize();
    return ArticleData(codec::DictDataStore::dictzip(std::move(*zip)), size, dzPath);
  }
  // A gzip member of at most 1 GiB of text is not much larger than that (stored blocks add
  // 5 bytes per 64 KiB); anything bigger is refused before it is read into memory.
  if (file->size() > codec::kMaxGzipMember + codec::kMaxGzipMember / 1024) return std::nullopt;
  const auto whole = file->read(0, file->size());
  if (!whole) return std::nullopt;
  try {
    ArticleData data = fromBytes(codec::Gzip::decompress(codec::view(*whole), std::nullopt, codec::kMaxGzipMember));
    data.path_ = dzPath;
    return data;
  } catch (const codec::GzipException&) {
    if (failure != nullptr) *failure = std::current_exception();
    return std::nullopt;
  }
}

ArticleData ArticleData::fromBytes(codec::Bytes text) {
  const auto size = static_cast<std::int64_t>(text.size());
  return ArticleData(
      codec::DictDataStore::plain(std::make_shared<const codec::MemoryByteSource>(std::move(text))), size);
}

}  // namespace tarnwick::common
