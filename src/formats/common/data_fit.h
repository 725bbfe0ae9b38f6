// Whether an index and the data file it addresses make a whole (dictd, StarDict).
//
// The tools that write both lay the articles out back to back, so the data usually ends where
// the last addressed article ends. Not always: Debian's gcide holds one unindexed article after
// its last addressed one. Whatever an opening found after the last article (its "tail") is
// remembered for the data file, for the life of the process, and a later opening accepts that
// same tail again; any other tail means the index and the data are of two versions (a data file
// renamed in before its index, or one still being written), as does an article beyond the end.
//
// Thread-safe: openings on many pool threads remember and consult at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/file_replacements.h"
#include "base/file_stamp.h"
#include "dict/opening_cache.h"

namespace tarnwick::common {

// Whether `value` is below zero (false for unsigned numbers).
template <class Number>
constexpr bool isNegative(Number value) noexcept {
  if constexpr (std::is_signed_v<Number>) {
    return value < 0;
  } else {
    return false;
  }
}

// Where the last article an index addresses ends (offsets and sizes parallel; an entry with a
// negative number is never served and is left out): the largest offset + size, 0 for none.
template <class Offsets, class Sizes>
std::uint64_t addressedEnd(const Offsets& offsets, const Sizes& sizes) noexcept {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < offsets.size() && i < sizes.size(); ++i) {
    if (isNegative(offsets[i]) || isNegative(sizes[i])) continue;
    const auto offset = static_cast<std::uint64_t>(offsets[i]);
    const auto size = static_cast<std::uint64_t>(sizes[i]);
    const std::uint64_t last = size > kMax - offset ? kMax : offset + size;
    if (last > end) end = last;
  }
  return end;
}

// Why an index whose articles end at `end` and the data file `dataPath` of `dataLength` bytes
// do not make a whole, or nothing when they do: every article inside the data, and the data
// ending where the last article ends or `acceptedTail` bytes after it.
std::optional<std::string> dataMisfit(std::uint64_t end, std::int64_t dataLength, std::optional<std::uint64_t> acceptedTail,
                                      const std::filesystem::path& dataPath);

// Remembers what an opening that made a whole found after the last article of `dataPath`.
void rememberDataTail(const std::filesystem::path& dataPath, std::uint64_t end, std::int64_t dataLength) noexcept;
// The tail remembered for `dataPath`; nothing when no opening of it made a whole yet.
std::optional<std::uint64_t> rememberedDataTail(const std::filesystem::path& dataPath) noexcept;

// The stamp of the data file an opening of `base` ("x" of "x.index", "x.ifo") is about to read
// (`x.dict` when there is one, else `x.dict.dz`, as ArticleData chooses), taken before it is
// opened: a file changed after this moment never matches it later.
std::optional<std::pair<std::filesystem::path, base::FileStamp>> dataStampBeforeOpening(const std::filesystem::path& base);

// Throws when `why` says the files do not make a whole: base::FilesChanging naming `dataPath`
// when the dictionary is opened again after a replacement (the files may still settle), else a
// malformed base::Error naming it ("x.dict.dz does not belong with its index: …").
void throwMisfit(const std::string& why, const std::filesystem::path& dataPath, bool afterReplacement);

// The data file an index was paired with at a whole opening, as an opening snapshot keeps it
// (dict/opening_cache.h): its stamp, its length and the end of the last article.
struct PairedData {
  base::FileStamp stamp;
  std::uint64_t length = 0;
  std::uint64_t end = 0;

  // Five stamp numbers, then the length and the end.
  void write(dict::SnapshotWriter& out) const;
  // Throws base::Error (malformed) when the snapshot ends too soon.
  static PairedData read(dict::SnapshotReader& in);
};

// At an opening from a snapshot: when the data file now open (`dataPath`, of `dataLength` bytes;
// `before`, the stamp taken before it was opened) is not the one `paired` describes, it belongs
// with the index only when it fits as that one did (the same tail); otherwise throws
// (throwMisfit). Then remembers its tail.
void checkPairedData(const PairedData& paired, const std::optional<std::pair<std::filesystem::path, base::FileStamp>>& before,
                     const std::filesystem::path& dataPath, std::int64_t dataLength, bool afterReplacement);

// The check of an opening after a replacement: every article inside the data file and the tail
// the earlier openings of it accepted (none: the data ends where the last article ends). Throws
// base::FilesChanging naming `dataPath` when they do not make a whole. Returns the end of the
// last article.
template <class Offsets, class Sizes>
std::uint64_t throwUnlessDataFits(const Offsets& offsets, const Sizes& sizes, std::int64_t dataLength,
                                  const std::filesystem::path& dataPath) {
  const std::uint64_t end = addressedEnd(offsets, sizes);
  if (const auto why = dataMisfit(end, dataLength, rememberedDataTail(dataPath), dataPath)) {
    throwMisfit(*why, dataPath, true);
  }
  return end;
}

}  // namespace tarnwick::common
