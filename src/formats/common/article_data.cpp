#include "formats/common/article_data.h"

#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "base/error.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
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
                                             codec::BlockStore& store, std::optional<std::uint64_t> addressed,
                                             std::stop_token stop) {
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
  std::string refusal;
  if (auto zip = codec::DictZip::open(file, store, &refusal)) {
    const std::int64_t size = zip->uncompressedSize();
    return ArticleData(codec::DictDataStore::dictzip(std::move(*zip)), size, dzPath);
  }
  // Not dictzip (or a dictzip table that cannot be right): one ordinary gzip member, kept in
  // memory. It is inflated in steps under the bound its size allows and only as far as the index
  // can address, so a few megabytes that inflate to gigabytes of zeros are refused, not held.
  const auto fail = [&](base::ErrorCategory category, const std::string& why) {
    if (failure != nullptr) {
      std::string line = dzPath.string() + ": ";
      if (!refusal.empty()) line += "dictzip header refused (" + refusal + "); read as one gzip member: ";
      *failure = std::make_exception_ptr(base::Error(category, line + why, {dzPath}));
    }
    return std::nullopt;
  };
  if (file->size() > codec::kMaxGzipMember + codec::kMaxGzipMember / 1024) {
    return fail(base::ErrorCategory::tooLarge, "a gzip file over 1 GiB");
  }
  try {
    codec::GzipMemberLimits limits;
    limits.maxOutput = codec::Gzip::plausibleTextSize(file->size());
    limits.keep = addressed.value_or(codec::kMaxGzipMember);
    limits.stop = std::move(stop);
    codec::GzipMemberText text = codec::Gzip::inflateMember(*file, limits);
    auto source = std::make_shared<const codec::MemoryByteSource>(std::move(text.kept));
    return ArticleData(codec::DictDataStore::plain(std::move(source)), static_cast<std::int64_t>(text.size), dzPath);
  } catch (const codec::GzipException& e) {
    // Not gzip at all is damage here too: the dictionary's own file says what its data is.
    const auto category = e.category() == base::ErrorCategory::notThisFormat ? base::ErrorCategory::malformed : e.category();
    return fail(category, e.what());
  } catch (const base::OperationCancelled&) {
    if (failure != nullptr) *failure = std::current_exception();
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fail(base::ErrorCategory::tooLarge, "no memory for its text");
  }
}

ArticleData ArticleData::fromBytes(codec::Bytes text) {
  const auto size = static_cast<std::int64_t>(text.size());
  return ArticleData(
      codec::DictDataStore::plain(std::make_shared<const codec::MemoryByteSource>(std::move(text))), size);
}

}  // namespace tarnwick::common
