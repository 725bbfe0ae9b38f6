// Whether an index and the data file it addresses belong together (dictd, StarDict).
//
// They do when what the index addresses is what the data holds. Each accepted opening keeps a
// record of itself (PairingRecord, in the opening cache the context names as `pairings`, under
// the file the library opens, so it outlives the process and is kept for a compressed index
// too): a digest of the index's bytes as read, the data file's name, stamp and length, and a
// content sample — for a few dozen headwords spread over the index (the first and the last
// among them), a digest of the start of each one's article. A later opening is judged against
// that record, never against a refused attempt:
//   - neither file changed (the index's stamp, or else its bytes, and the data's stamp): accepted;
//   - both changed (a new version, whatever order its files came in): accepted when every
//     article lies inside the data, whatever follows the last one; a new sample is taken;
//   - one of them changed: each sampled headword still in the index is read where the index now
//     points, in the data now there, and compared with its kept digest. All equal: accepted (a
//     touch, an identical copy, a recompression, an edited tail, synonyms added). Any differs,
//     or no sampled headword is left: the two files are of two versions and are refused.
// Without a record (a first opening) an opening that checks (a record store named, or after a
// replacement) accepts when every article lies inside the data. Without a record store and at
// a plain opening nothing is checked here (an article outside the data answers so by itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/file_stamp.h"
#include "dict/opening_cache.h"
#include "formats/common/article_data.h"
#include "formats/common/file_entry_index.h"
#include "formats/common/headword_index.h"
#include "text/fold.h"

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

// The stamp of the data file an opening of `base` ("x" of "x.index", "x.ifo") is about to read
// (`x.dict` when there is one, else `x.dict.dz`, as ArticleData chooses), taken before it is
// opened: a file changed after this moment never matches it later.
std::optional<std::pair<std::filesystem::path, base::FileStamp>> dataStampBeforeOpening(const std::filesystem::path& base);

// Throws when `why` says the files do not belong together: base::FilesChanging naming
// `dataPath` when the dictionary is opened again after a replacement (the files may still
// settle), else a malformed base::Error naming it ("x.dict.dz does not belong with its index: …").
void throwMisfit(const std::string& why, const std::filesystem::path& dataPath, bool afterReplacement);

// What an accepted opening of a dictionary found (see the top of this file).
struct PairingRecord {
  // The kind records are kept under (dict/opening_cache.h), with a stamp of zeros: a record is
  // found by its file alone, whatever the file's state. Bump the number when the layout changes.
  static constexpr std::string_view kKind = "pairing-1";
  struct Sample {
    std::string headword;  // as the index spells it
    std::uint64_t digest = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
  };
  std::string indexName;  // the index file read ("x.idx", "x.idx.gz", "x.index")
  base::FileStamp indexStamp;
  std::uint64_t indexDigest = 0;
  std::string dataName;
  base::FileStamp dataStamp;
  std::uint64_t dataLength = 0;
  std::vector<Sample> samples;

  // Sealed bytes (dict::SnapshotWriter::seal).
  std::string write() const;
  // Nothing when `bytes` are damaged or of another layout.
  static std::optional<PairingRecord> read(std::string_view bytes);

  // The record kept in `cache` for `dictionaryFile` (the file the library opens: "x.index",
  // "x.ifo"); nothing when none is kept or it is damaged. Never throws.
  static std::optional<PairingRecord> load(const dict::OpeningCache& cache, const std::filesystem::path& dictionaryFile) noexcept;
  // Keeps this record for `dictionaryFile`, replacing the one kept before. Best effort.
  void store(const dict::OpeningCache& cache, const std::filesystem::path& dictionaryFile) const noexcept;
};

// The number of headwords an accepted opening samples, and the most bytes of each article read.
inline constexpr std::size_t kPairingSamples = 40;
inline constexpr std::uint64_t kSampledArticleBytes = 1024;

// The digest a sample keeps of an article of `size` bytes whose first bytes are `start`
// (at most kSampledArticleBytes of them).
std::uint64_t articleDigest(std::uint64_t size, std::string_view start) noexcept;

// An opening's index and data as its reader sees them, with the ways to reach their articles.
struct PairingFiles {
  // The file the library opens, which the record is kept under.
  std::filesystem::path dictionaryFile;
  std::filesystem::path indexPath;
  std::optional<base::FileStamp> indexStamp;  // taken before the index was read
  std::optional<std::uint64_t> indexDigest;   // when the index was read: snapshotChecksum of its bytes
  std::filesystem::path dataPath;
  std::optional<base::FileStamp> dataStamp;  // taken before the data was opened
  std::uint64_t dataLength = 0;
  // The end of the last article the index addresses.
  std::uint64_t addressedEnd = 0;
  // The articles the index has under exactly this headword: (offset, size) each.
  std::function<std::vector<std::pair<std::uint64_t, std::uint64_t>>(std::string_view headword)> articlesOf;
  // The first `size` bytes at `offset` of the data (size ≤ kSampledArticleBytes); nothing when
  // they cannot be read.
  std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t size)> read;
  // The index in file order, when it was parsed: its entry count and the headword of an entry
  // with its article. Without it a record is kept only with the samples it already had.
  std::size_t entryCount = 0;
  std::function<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>(std::size_t entry)> entryAt;
};

// What an opening knows of its files for the pairing check, its data read through `data`
// (which must outlive the check); the index's articles are added by the caller.
PairingFiles pairingFilesOf(const std::filesystem::path& dictionaryFile, const std::filesystem::path& indexPath,
                            const std::optional<base::FileStamp>& indexStamp, std::uint64_t indexDigest,
                            const std::optional<std::pair<std::filesystem::path, base::FileStamp>>& dataStamp,
                            const ArticleData& data);

// The articles an index has under exactly `headword` (PairingFiles::articlesOf): from a parsed
// index (offsets and sizes parallel to its entries; a negative number is never served) …
template <class Offsets, class Sizes>
std::vector<std::pair<std::uint64_t, std::uint64_t>> articlesUnder(const HeadwordIndex& index, const Offsets& offsets,
                                                                   const Sizes& sizes, std::string_view headword) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> articles;
  for (const std::uint32_t i : index.positionsOf(text::fold(headword))) {
    if (index.word(i) != headword || isNegative(offsets[i]) || isNegative(sizes[i])) continue;
    articles.emplace_back(static_cast<std::uint64_t>(offsets[i]), static_cast<std::uint64_t>(sizes[i]));
  }
  return articles;
}
// … or from an opening snapshot.
std::vector<std::pair<std::uint64_t, std::uint64_t>> articlesUnder(const FileEntryIndex& index, std::string_view headword);

// Fills the index's side of `files` from a parsed index (offsets and sizes parallel to its
// entries), which must outlive the check.
template <class Offsets, class Sizes>
void addParsedIndex(PairingFiles& files, const HeadwordIndex& index, const Offsets& offsets, const Sizes& sizes) {
  files.addressedEnd = addressedEnd(offsets, sizes);
  files.articlesOf = [&index, &offsets, &sizes](std::string_view headword) {
    return articlesUnder(index, offsets, sizes, headword);
  };
  files.entryCount = offsets.size();
  files.entryAt = [&index, &offsets, &sizes](std::size_t i) {
    const bool served = !isNegative(offsets[i]) && !isNegative(sizes[i]);  // else never read
    return std::pair{std::string(index.word(i)),
                     std::pair{served ? static_cast<std::uint64_t>(offsets[i]) : ~std::uint64_t{0},
                               served ? static_cast<std::uint64_t>(sizes[i]) : std::uint64_t{0}}};
  };
}

// Judges an opening against the record kept in `records` (null: no records) and, once accepted,
// keeps its record there. Throws (throwMisfit) when the files do not belong together.
void checkPairing(const dict::OpeningCache* records, const PairingFiles& files, bool afterReplacement);

}  // namespace tarnwick::common
