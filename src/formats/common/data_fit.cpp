/*
 * Decides whether a dictionary's index and data file are of the same version, by comparing them
 * with a small record of the last accepted opening. An opening first calls dataStampBeforeOpening,
 * then opens the data, builds a PairingFiles with pairingFilesOf, adds the index's side and ends
 * with checkPairing. That call loads the record, throws on a misfit, and otherwise stores a fresh
 * record with newly sampled article digests. Loading and storing swallow their errors, so a lost
 * or damaged record only makes the next opening count as a first one.
 */
#include "formats/common/data_fit.h"

#include <algorithm>
#include <limits>

#include "base/error.h"
#include "base/file_replacements.h"

namespace tarnwick::common {

namespace {

// Upper bound on the sample count read() accepts, well above the kPairingSamples that takeSample()
// writes.
constexpr std::uint64_t kMostSamples = 1024;

// load() and store() must pass the same stamp, or a stored record would not be found again.
base::FileStamp recordStamp() { return base::FileStamp{}; }

std::string nameOf(const std::filesystem::path& path) { return path.filename().string(); }

// Whether the data file `files` names is the one `record` was accepted with.
bool sameData(const PairingRecord& record, const PairingFiles& files) {
  // Without a stamp the data counts as changed. So does a move from x.dict to x.dict.dz, even with
  // the same text inside; the samples then settle it, as they are taken from uncompressed text.
  return files.dataStamp && record.dataName == nameOf(files.dataPath) && record.dataStamp == *files.dataStamp &&
         record.dataLength == files.dataLength;
}

// Whether the index `files` names holds the bytes `record` was accepted with (a new stamp on
// the same bytes is no change).
bool sameIndex(const PairingRecord& record, const PairingFiles& files) {
  // When the index was read, its digest alone decides and the name and stamp are ignored; they
  // serve only when there is no digest.
  if (files.indexDigest) return *files.indexDigest == record.indexDigest;
  return files.indexStamp && record.indexName == nameOf(files.indexPath) && record.indexStamp == *files.indexStamp;
}

// The digest of the article at (offset, size) in the data now there; nothing when it cannot be read.
std::optional<std::uint64_t> digestAt(const PairingFiles& files, std::uint64_t offset, std::uint64_t size) {
  // Written as a subtraction because offset + size could wrap. With 1000 bytes of data, offset 900
  // and size 200, 200 > 100 gives nothing.
  if (offset > files.dataLength || size > files.dataLength - offset) return std::nullopt;
  const auto start = files.read(offset, std::min(size, kSampledArticleBytes));
  if (!start) return std::nullopt;
  // The full size goes into the digest although at most kSampledArticleBytes are read, so a
  // 5000-byte article that grows to 5001 is noticed even when its start is unchanged.
  return articleDigest(size, *start);
}

// Why the sample of `record` does not hold in the files now there; nothing when it does.
std::optional<std::string> sampleMisfit(const PairingRecord& record, const PairingFiles& files) {
  std::size_t compared = 0;
  for (const PairingRecord::Sample& sample : record.samples) {
    // A headword may have several articles, and one that matches is enough. An unreadable article
    // yields an empty optional, which never equals a digest.
    const auto articles = files.articlesOf(sample.headword);
    if (articles.empty()) continue;  // no longer in the index
    ++compared;
    bool found = false;
    for (const auto& [offset, size] : articles) {
      if (digestAt(files, offset, size) == sample.digest) {
        found = true;
        break;
      }
    }
    if (!found) return "the article of \"" + sample.headword + "\" is not the one " + nameOf(files.dataPath) + " held before";
  }
  if (compared == 0) return "none of the words it was checked by is left in its index";
  return std::nullopt;
}

// A new sample over the index in file order: about kPairingSamples entries spread evenly, the
// first and the last among them; an entry whose article cannot be read is left out.
std::vector<PairingRecord::Sample> takeSample(const PairingFiles& files) {
  std::vector<PairingRecord::Sample> samples;
  const std::size_t n = files.entryCount;
  if (n == 0 || !files.entryAt) return samples;
  const std::size_t count = std::min(n, kPairingSamples);
  std::size_t last = n;
  for (std::size_t k = 0; k < count; ++k) {
    // Integer steps from entry 0 to entry n - 1: for n = 100 and count = 40, k = 1 gives 99 / 39 =
    // 2 and k = 39 gives 99. A count of one is handled apart, as it would divide by zero.
    const std::size_t entry = count == 1 ? 0 : k * (n - 1) / (count - 1);
    if (entry == last) continue;
    last = entry;
    auto [headword, article] = files.entryAt(entry);
    if (const auto digest = digestAt(files, article.first, article.second)) {
      samples.push_back({std::move(headword), *digest});
    }
  }
  return samples;
}

}  // namespace

std::optional<std::pair<std::filesystem::path, base::FileStamp>> dataStampBeforeOpening(const std::filesystem::path& base) {
  std::filesystem::path file = base.string() + ".dict";
  auto stamp = base::FileStamp::of(file);
  if (!stamp) {
    file = base.string() + ".dict.dz";
    stamp = base::FileStamp::of(file);
  }
  if (!stamp) return std::nullopt;
  return std::pair{std::move(file), *stamp};
}

void throwMisfit(const std::string& why, const std::filesystem::path& dataPath, bool afterReplacement) {
  if (afterReplacement) throw base::FilesChanging(dataPath, why);
  throw base::Error(base::ErrorCategory::malformed,
                    dataPath.filename().string() + " does not belong with its index: " + why,
                    base::Error::Details{dataPath, std::nullopt, nullptr});
}

std::uint64_t articleDigest(std::uint64_t size, std::string_view start) noexcept {
  dict::SnapshotWriter out;
  out.u64(size);
  // A longer start is cut here, so the digest does not depend on how much a caller read beyond the
  // limit.
  out.text().append(start.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(start.size(), kSampledArticleBytes))));
  return dict::snapshotChecksum(out.text());
}

// The order of fields is the layout: read() takes them back in the same order, and any change to
// it needs a new kKind.
std::string PairingRecord::write() const {
  dict::SnapshotWriter out;
  out.bytes(indexName);
  out.stamp(indexStamp);
  out.u64(indexDigest);
  out.bytes(dataName);
  out.stamp(dataStamp);
  out.u64(dataLength);
  out.u64(samples.size());
  for (const Sample& sample : samples) {
    out.bytes(sample.headword);
    out.u64(sample.digest);
  }
  // Sealing comes last so that it covers every field; read() gives nothing when the seal does not
  // hold.
  out.seal();
  return std::move(out).take();
}

std::optional<PairingRecord> PairingRecord::read(std::string_view bytes) {
  const auto payload = dict::unsealedSnapshot(bytes);
  if (!payload) return std::nullopt;
  try {
    dict::SnapshotReader in(*payload);
    PairingRecord record;
    record.indexName = std::string(in.bytes());
    record.indexStamp = in.stamp();
    record.indexDigest = in.u64();
    record.dataName = std::string(in.bytes());
    record.dataStamp = in.stamp();
    record.dataLength = in.u64();
    const std::uint64_t count = in.u64();
    if (count > kMostSamples) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
      Sample sample;
      sample.headword = std::string(in.bytes());
      sample.digest = in.u64();
      record.samples.push_back(std::move(sample));
    }
    // Bytes left over after the last sample mean another layout, so the whole record is dropped.
    if (!in.atEnd()) return std::nullopt;
    return record;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PairingRecord> PairingRecord::load(const dict::OpeningCache& cache, const std::filesystem::path& dictionaryFile) noexcept {
  try {
    const auto bytes = cache.load(recordStamp(), dictionaryFile, PairingRecord::kKind);
    if (!bytes) return std::nullopt;
    // read() copies the strings out, so the record does not depend on the cached bytes once this
    // returns.
    return read(bytes->view());
  } catch (...) {
    return std::nullopt;
  }
}

void PairingRecord::store(const dict::OpeningCache& cache, const std::filesystem::path& dictionaryFile) const noexcept {
  try {
    cache.store(recordStamp(), dictionaryFile, PairingRecord::kKind, write());
  } catch (...) {
    // not kept: the next opening is judged as a first one
  }
}

PairingFiles pairingFilesOf(const std::filesystem::path& dictionaryFile, const std::filesystem::path& indexPath,
                            const std::optional<base::FileStamp>& indexStamp, std::uint64_t indexDigest,
                            const std::optional<std::pair<std::filesystem::path, base::FileStamp>>& dataStamp,
                            const ArticleData& data) {
  PairingFiles files;
  files.dictionaryFile = dictionaryFile;
  files.indexPath = indexPath;
  files.indexStamp = indexStamp;
  files.indexDigest = indexDigest;
  files.dataPath = data.path();
  // If x.dict appeared or vanished between stamping and opening, the stamp belongs to the other
  // file. It is then left out, which makes the data count as changed and keeps any record from
  // being stored.
  if (dataStamp && dataStamp->first == data.path()) files.dataStamp = dataStamp->second;
  // A negative length becomes 0 so that the cast cannot turn it into a huge one.
  files.dataLength = static_cast<std::uint64_t>(std::max<std::int64_t>(data.length(), 0));
  files.read = [&data](std::uint64_t offset, std::uint64_t size) -> std::optional<std::string> {
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // ArticleData takes signed numbers; anything larger would turn negative in the casts below.
    if (offset > kMost || size > kMost) return std::nullopt;
    const auto bytes = data.bytes(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(size));
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  };
  return files;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> articlesUnder(const FileEntryIndex& index, std::string_view headword) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> articles;
  if (auto found = index.entriesOf(text::fold(headword))) {
    for (const auto& entry : *found) {
      // The lookup goes by folded form and can return other spellings; only the exact one is kept,
      // because a sample belongs to one spelling.
      if (entry.headword == headword) articles.emplace_back(entry.offset, entry.size);
    }
  }
  return articles;
}

void checkPairing(const dict::OpeningCache* records, const PairingFiles& files, bool afterReplacement) {
  const std::optional<PairingRecord> kept =
      records != nullptr ? PairingRecord::load(*records, files.dictionaryFile) : std::nullopt;
  const bool checks = records != nullptr || afterReplacement;
  if (!checks) return;
  // Holds with or without a record, and even when both files changed. An index addressing up to
  // 5200 in 5000 bytes of data is refused as 200 bytes beyond the end; ending exactly at 5000 is
  // accepted.
  if (files.addressedEnd > files.dataLength) {
    throwMisfit("its index addresses " + std::to_string(files.addressedEnd - files.dataLength) +
                    " bytes beyond the end of " + nameOf(files.dataPath),
                files.dataPath, afterReplacement);
  }
  const bool indexSame = kept && sameIndex(*kept, files);
  const bool dataSame = kept && sameData(*kept, files);
  // Samples are compared only when exactly one side changed. If both did, the old digests say
  // nothing about the new version; if neither did, there is nothing to test. A record without
  // samples cannot refuse anything.
  if (kept && indexSame != dataSame && !kept->samples.empty()) {
    if (const auto why = sampleMisfit(*kept, files)) throwMisfit(*why, files.dataPath, afterReplacement);
  }
  // Accepted: its record is kept (unless it would say nothing new, or there is nothing to tell a
  // later data file by).
  if (records == nullptr || !files.indexDigest || !files.dataStamp) return;
  // A touched index has the same digest but a new stamp, and its record is written again.
  // Otherwise a later opening that has only the stamp to go by would take the index for changed.
  if (kept && indexSame && dataSame && kept->indexName == nameOf(files.indexPath) &&
      (!files.indexStamp || kept->indexStamp == *files.indexStamp)) {
    return;
  }
  PairingRecord record;
  record.indexName = nameOf(files.indexPath);
  if (files.indexStamp) record.indexStamp = *files.indexStamp;
  record.indexDigest = *files.indexDigest;
  record.dataName = nameOf(files.dataPath);
  record.dataStamp = *files.dataStamp;
  record.dataLength = files.dataLength;
  record.samples = takeSample(files);
  // Without the parsed index at hand, the sample kept is the one that was just found to hold.
  if (record.samples.empty() && kept && !files.entryAt) record.samples = kept->samples;
  // Reached only after the checks above have passed, so a refused opening leaves the earlier
  // record in place.
  record.store(*records, files.dictionaryFile);
}

}  // namespace tarnwick::common
