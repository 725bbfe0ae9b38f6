#include "formats/stardict/stardict_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "base/file_replacements.h"
#include "base/regular_file.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/limits.h"
#include "dict/shown_entries.h"
#include "formats/stardict/pango_markup.h"
#include "formats/stardict/stardict_xdxf.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::stardict {

namespace {

// Largest .ifo read: information files are a few hundred bytes.
constexpr std::uint64_t kMaxIfoBytes = 16 * 1024 * 1024;
// Largest index held in memory (plain or decompressed).
constexpr std::uint64_t kMaxIndexBytes = codec::kMaxGzipMember;

std::string_view asText(codec::ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string decodeText(codec::ByteView bytes) {
  const std::string_view raw = asText(bytes);
  if (text::isAscii(raw)) return std::string(raw);
  return text::decodeUtf8Lenient(bytes);
}

// The whole file, or the error of opening or reading it (over the cap: tooLarge).
std::optional<codec::Bytes> readWhole(const std::filesystem::path& path, std::uint64_t cap,
                                      std::exception_ptr& failure) {
  try {
    return base::RegularFile(path).readAll(cap);
  } catch (const base::Error&) {
    failure = std::current_exception();
    return std::nullopt;
  }
}

// The kind of this reader's opening snapshots (dict/opening_cache.h); bump the number when the
// payload's layout or meaning changes.
constexpr std::string_view kSnapshotKind = "stardict-3";

// Index entries walked between two looks at the caller's cancellation.
constexpr std::size_t kEntriesPerCheck = 4096;
// The entries an index file may give: kEntryAllowance, and one more for every
// kIndexBytesPerEntry bytes of the file (compressed, for a .idx.gz). A real entry is a word and
// eight bytes of numbers, seven bytes or more once compressed; a .idx.gz of a few hundred
// kilobytes that inflates to a million entries is a bomb.
constexpr std::uint64_t kEntryAllowance = 262'144;
constexpr std::uint64_t kIndexBytesPerEntry = 4;

std::uint32_t readU32BE(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Entries: word bytes, a 0 byte, then big-endian 4-byte offset and size. Calls
// visit(word, offset, size) for each whole entry in order; a cut tail ends the walk.
// `check(walked so far)` runs every few thousand entries.
template <class Visit, class Check>
void walkEntries(codec::ByteView index, Visit&& visit, Check&& check) {
  const std::uint8_t* const bytes = index.data();
  const std::size_t size = index.size();
  std::size_t p = 0;
  for (std::size_t walked = 1; p < size; ++walked) {
    if (walked % kEntriesPerCheck == 0) check(p);
    const void* nul = std::memchr(bytes + p, 0, size - p);
    if (nul == nullptr) break;
    const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
    if (!codec::fits(end + 1, 8, size)) break;
    visit(codec::ByteView(bytes + p, end - p), readU32BE(bytes + end + 1), readU32BE(bytes + end + 5));
    p = end + 9;
  }
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of a run of ASCII letters at `at`, at most 4 looked at.
std::size_t letterRun(std::string_view s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && n < 4 && isAsciiLetter(s[at + n])) ++n;
  return n;
}

}  // namespace

std::shared_ptr<const StarDictDictionary> StarDictDictionary::open(const std::filesystem::path& ifoURL,
                                                                   const dict::OpenContext& context) {
  return std::make_shared<const StarDictDictionary>(ifoURL, context);
}

StarDictDictionary::StarDictDictionary(std::filesystem::path ifoURL, const dict::OpenContext& context)
    : ifoURL_(std::move(ifoURL)) {
  context.throwIfCancelled();
  {
    std::filesystem::path base = ifoURL_;
    base.replace_extension();
    files_.add(ifoURL_);
    for (const char* extension : {".idx", ".idx.gz", ".syn", ".dict", ".dict.dz"}) files_.add(base.string() + extension);
  }
  std::exception_ptr failure;
  const auto ifoBytes = readWhole(ifoURL_, kMaxIfoBytes, failure);
  if (!ifoBytes) throw StarDictError::fileNotReadable(ifoURL_, failure);
  codec::ByteView ifoView = codec::view(*ifoBytes);
  if (ifoView.size() >= 3 && ifoView[0] == 0xEF && ifoView[1] == 0xBB && ifoView[2] == 0xBF) {
    ifoView = ifoView.subspan(3);  // a byte-order mark is not part of the first line
  }
  const auto ifoText = text::decodeUtf8Strict(ifoView);
  if (!ifoText) throw StarDictError::fileNotReadable(ifoURL_);
  info_ = StarDictInfo::parse(*ifoText, ifoURL_);
  if (info_.idxOffsetBits == 64) throw StarDictError::unsupported64BitOffsets();

  std::filesystem::path base = ifoURL_;
  base.replace_extension();
  std::error_code ec;
  const std::filesystem::path idxPath = base.string() + ".idx";
  const std::filesystem::path gzPath = base.string() + ".idx.gz";
  codec::Bytes index;
  std::uint64_t indexFileBytes = 0;  // the index file's own size (compressed, for a .idx.gz)
  // The index file's stamp, taken before it is read: the snapshot's name (only a plain .idx keeps
  // a snapshot: its entries are read back by byte range) and the pairing record's.
  std::optional<dict::FileStamp> stamp;
  std::filesystem::path indexPath;
  bool keepsSnapshot = false;
  const bool stamped = context.openings != nullptr || context.pairings != nullptr;
  if (std::filesystem::exists(idxPath, ec)) {
    indexPath = idxPath;
    if (stamped) stamp = dict::FileStamp::of(idxPath);
    // A snapshot serves only where the record of the last accepted opening is there to judge the
    // data file by (without one the index is read, and a record made).
    const bool recorded = context.pairings == nullptr || common::PairingRecord::load(*context.pairings, ifoURL_);
    if (stamp && context.openings != nullptr && recorded && openFromSnapshot(idxPath, *stamp, context)) {
      if (context.afterReplacement) files_.throwIfChanged();
      return;
    }
    auto bytes = readWhole(idxPath, kMaxIndexBytes, failure);
    if (!bytes) throw StarDictError::fileNotReadable(idxPath, failure);
    index = std::move(*bytes);
    indexFileBytes = index.size();
    keepsSnapshot = stamp && index.size() == stamp->size && context.openings != nullptr;  // unchanged while read
  } else if (std::filesystem::exists(gzPath, ec)) {
    indexPath = gzPath;
    if (stamped) stamp = dict::FileStamp::of(gzPath);
    try {
      // Inflated in steps under the bound of what its member consumes, as a data file: a bomb
      // is refused within its first megabytes, never held.
      const auto source = codec::FileByteSource::open(gzPath);
      codec::GzipMemberLimits limits;
      limits.maxOutput = std::min(kMaxIndexBytes, codec::Gzip::plausibleTextSize(source->size(), codec::kMaxIndexRatio));
      limits.ratio = codec::kMaxIndexRatio;
      limits.stop = context.stop;
      indexFileBytes = source->size();
      index = codec::Gzip::inflateMember(*source, limits).kept;
    } catch (const base::Error& e) {
      if (e.category() == base::ErrorCategory::cancelled) throw;
      throw StarDictError::fileNotReadable(gzPath, std::current_exception());
    }
  } else {
    throw StarDictError::missingIndexFile(base);
  }

  context.throwIfCancelled();
  const std::uint64_t indexDigest = dict::snapshotChecksum(asText(codec::view(index)));
  parsed_ = parse(index, context, Budget{&charge_, indexFileBytes});
  codec::Bytes().swap(index);

  // A data file that is one plain gzip member is kept only as far as the index addresses.
  const std::uint64_t addressed = common::addressedEnd(parsed_.offsets, parsed_.sizes);
  const auto dataStamp = common::dataStampBeforeOpening(base);
  openData(base, addressed, context);
  {
    common::PairingFiles files = common::pairingFilesOf(ifoURL_, indexPath, stamp, indexDigest, dataStamp, *data_);
    common::addParsedIndex(files, parsed_.index, parsed_.offsets, parsed_.sizes);
    common::checkPairing(context.pairings, files, context.afterReplacement);
  }
  if (context.afterReplacement) files_.throwIfChanged();
  if (!keepsSnapshot) return;
  // The snapshot, after an accepted opening; its extra data is the digest of the index's bytes
  // (what the pairing record knows the index by) and the end of its last article.
  dict::SnapshotWriter extra;
  extra.u64(indexDigest);
  extra.u64(addressed);
  const auto articleAt = [this](std::size_t i) {
    return std::pair<std::uint64_t, std::uint64_t>{parsed_.offsets[i], parsed_.sizes[i]};
  };
  if (const auto payload = common::FileEntryIndex::save(parsed_.index, articleAt, stamp->size, extra.text())) {
    context.openings->store(*stamp, idxPath, kSnapshotKind, *payload);
  }
}

StarDictDictionary::Parsed StarDictDictionary::parse(const codec::Bytes& index, const dict::OpenContext& context,
                                                     Budget budget) {
  Parsed parsed;
  common::HeadwordIndex::Builder builder;
  const auto heldBytes = [&]() -> std::uint64_t {
    return builder.memoryBytes() + (parsed.offsets.size() + parsed.sizes.size()) * sizeof(std::uint32_t);
  };
  const std::size_t estimate = index.size() / 16 + 1;
  builder.reserve(estimate, index.size());
  parsed.offsets.reserve(estimate);
  parsed.sizes.reserve(estimate);
  const std::size_t size = index.size();
  walkEntries(
      codec::view(index),
      [&](codec::ByteView word, std::uint32_t offset, std::uint32_t length) {
        builder.add(decodeText(word));
        parsed.offsets.push_back(offset);
        parsed.sizes.push_back(length);
      },
      [&](std::size_t p) {
        context.throwIfCancelled();
        if (budget.charge != nullptr) {
          base::checkPlausibleCount(builder.size(), budget.fileBytes, kEntryAllowance, kIndexBytesPerEntry, "entries");
          budget.charge->settle(std::max(budget.charge->bytes(), heldBytes()), base::BudgetMeasure::entries);
        }
        context.report(static_cast<std::int64_t>(p), static_cast<std::int64_t>(size));
      });
  if (builder.size() == 0) throw StarDictError::corruptIndex();
  if (budget.charge != nullptr) {
    base::checkPlausibleCount(builder.size(), budget.fileBytes, kEntryAllowance, kIndexBytesPerEntry, "entries");
  }
  context.report(static_cast<std::int64_t>(size), static_cast<std::int64_t>(size));
  parsed.offsets.shrink_to_fit();
  parsed.sizes.shrink_to_fit();
  parsed.index = std::move(builder).finish(context);
  if (budget.charge != nullptr) {
    budget.charge->settle(parsed.index.memoryBytes() + (parsed.offsets.capacity() + parsed.sizes.capacity()) *
                                                          sizeof(std::uint32_t),
                          base::BudgetMeasure::entries);
  }
  return parsed;
}

bool StarDictDictionary::openFromSnapshot(const std::filesystem::path& idxPath, const dict::FileStamp& stamp,
                                          const dict::OpenContext& context) {
  std::uint64_t indexDigest = 0;  // of the index's bytes at the full opening
  std::uint64_t end = 0;          // of its last article
  try {
    auto snapshot = context.openings->open(stamp, idxPath, kSnapshotKind);
    if (!snapshot) return false;
    auto keys = common::FileEntryIndex::open(std::move(snapshot), stamp.size);
    dict::SnapshotReader extra(keys.extra());
    indexDigest = extra.u64();
    end = extra.u64();
    if (!extra.atEnd() || keys.entryCount() == 0) return false;
    snapshot_ = std::move(keys);
    idxPath_ = idxPath;
  } catch (...) {
    snapshot_.reset();
    return false;
  }
  std::filesystem::path base = ifoURL_;
  base.replace_extension();
  const auto dataStamp = common::dataStampBeforeOpening(base);
  // No parsed index at hand: the whole text, under the file's own bound.
  openData(base, std::nullopt, context);
  // A data file replaced while nobody had it open answers only when it belongs with this index.
  common::PairingFiles files = common::pairingFilesOf(ifoURL_, idxPath, stamp, indexDigest, dataStamp, *data_);
  files.addressedEnd = end;
  files.articlesOf = [this](std::string_view headword) { return common::articlesUnder(*snapshot_, headword); };
  common::checkPairing(context.pairings, files, context.afterReplacement);
  return true;
}

void StarDictDictionary::openData(const std::filesystem::path& base, std::optional<std::uint64_t> addressed,
                                  const dict::OpenContext& context) {
  std::exception_ptr dataFailure;
  data_ = common::ArticleData::open(base, &dataFailure, context.blockStore(), addressed, context.stop);
  if (data_) return;
  if (base::categoryOf(dataFailure) == base::ErrorCategory::cancelled) std::rethrow_exception(dataFailure);
  throw StarDictError::missingDictFile(base, dataFailure);
}

std::optional<codec::Bytes> StarDictDictionary::readIdx() const {
  std::exception_ptr failure;
  return readWhole(idxPath_, kMaxIndexBytes, failure);
}

const StarDictDictionary::Parsed* StarDictDictionary::parsed() const {
  if (!snapshot_) return &parsed_;
  std::call_once(fallbackOnce_, [this] {
    try {
      if (const auto bytes = readIdx()) fallback_ = std::make_unique<Parsed>(parse(*bytes, {}, {}));
    } catch (...) {
      // the .idx went away or broke under the reader: nothing to answer from
    }
  });
  return fallback_.get();
}

void StarDictDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                         std::stop_token stop) const {
  if (!snapshot_) {
    parsed_.index.forEachWord(visit, stop);
    return;
  }
  // The .idx (unchanged since the opening unless replaced under the reader), walked as the
  // opening would walk it.
  const auto all = readIdx();
  if (!all) return;  // the file went away under the reader: nothing to list
  base::throwIfStopped(stop);
  walkEntries(
      codec::view(*all), [&](codec::ByteView word, std::uint32_t, std::uint32_t) { visit(decodeText(word)); },
      [&](std::size_t) { base::throwIfStopped(stop); });
}

std::vector<std::string> StarDictDictionary::allHeadwords() const {
  if (!snapshot_) return parsed_.index.allWords();
  std::vector<std::string> words;
  words.reserve(snapshot_->entryCount());
  forEachHeadword([&](std::string_view word) { words.emplace_back(word); });
  return words;
}

std::string StarDictDictionary::title() const {
  if (info_.bookname && !info_.bookname->empty()) return *info_.bookname;
  std::filesystem::path base = ifoURL_;
  base.replace_extension();
  return base.filename().string();
}

std::optional<dict::LanguagePair> StarDictDictionary::languagePairIn(std::string_view name) {
  for (std::size_t open = name.find('('); open != std::string_view::npos; open = name.find('(', open + 1)) {
    const std::size_t a = letterRun(name, open + 1);
    if (a < 2 || a > 3) continue;
    const std::size_t dash = open + 1 + a;
    if (dash >= name.size() || name[dash] != '-') continue;
    const std::size_t b = letterRun(name, dash + 1);
    if (b < 2 || b > 3) continue;
    const std::size_t close = dash + 1 + b;
    if (close >= name.size() || name[close] != ')') continue;
    return dict::LanguagePair{std::string(name.substr(open + 1, a)), std::string(name.substr(dash + 1, b))};
  }
  return std::nullopt;
}

std::optional<dict::LanguagePair> StarDictDictionary::languagePair() const {
  if (!info_.bookname) return std::nullopt;
  return languagePairIn(*info_.bookname);
}

dict::EntryMarkup StarDictDictionary::markup(std::string_view type, codec::ByteView field) {
  if (!field.empty() && field.back() == 0) field = field.first(field.size() - 1);
  std::string body = decodeText(field);
  if (type == "x") return dict::EntryMarkup::html(xdxfFieldToHtml(body));
  if (type == "g") return dict::EntryMarkup::html(PangoMarkup::toHtml(body));
  if (type == "h") return dict::EntryMarkup::html(std::move(body));
  return dict::EntryMarkup::rawText(std::move(body));
}

dict::EntryMarkup StarDictDictionary::decodeBlock(const std::optional<std::string>& sequence,
                                                  codec::ByteView block) {
  const std::string_view seq = sequence ? std::string_view(*sequence) : std::string_view();
  if (!seq.empty()) {
    if (text::graphemeCount(seq) == 1) return markup(seq, block);
    return markup("m", block);  // several fields in one block: kept together as text
  }
  if (block.empty()) return dict::EntryMarkup::unavailable("empty article");
  const char type = static_cast<char>(block[0]);
  // A byte of 0x80 or above is a code point of its own and never a known type.
  const std::string_view typeText = block[0] < 0x80 ? std::string_view(&type, 1) : std::string_view("?");
  return markup(typeText, block.subspan(1));
}

dict::EntryMarkup StarDictDictionary::article(std::uint32_t offset32, std::uint32_t size32) const {
  const std::int64_t offset = offset32;
  const std::int64_t size = size32;
  if (!data_->contains(offset, size)) return dict::EntryMarkup::unavailable("out-of-range article");
  // The index gives the size: an article the reader would not show is not read.
  if (static_cast<std::uint64_t>(size) > dict::kMostShownArticleBytes) {
    return dict::EntryMarkup::unavailable(dict::tooLargeReason(static_cast<std::uint64_t>(size)));
  }
  const auto block = data_->bytes(offset, size);
  if (!block) return dict::EntryMarkup::unavailable("article read failed");
  return decodeBlock(info_.sameTypeSequence, codec::view(*block));
}

std::size_t StarDictDictionary::entriesOf(std::string_view word, std::size_t most,
                                          const std::function<bool(dict::DictionaryEntry)>& take) const {
  // A file changed since the opening: no article is read from files that may not belong together.
  const bool changing = files_.check();
  const auto markupAt = [&](std::uint64_t offset, std::uint64_t size) {
    if (builtHook_) builtHook_();
    // Offsets and sizes came from 4-byte fields; anything larger is not from our parse.
    if (offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu) return dict::EntryMarkup::unavailable("out-of-range article");
    if (!changing) {
      dict::EntryMarkup markup = article(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size));
      // A read that failed because a file changed just now says so too.
      if (markup.kind() != dict::EntryMarkup::Kind::unavailable || !files_.check()) return markup;
    }
    return dict::EntryMarkup::unavailable(std::string(base::kFilesChangingReason));
  };
  const std::string folded = text::fold(word);
  std::string sourceTitle;
  if (snapshot_) {
    if (auto found = snapshot_->firstEntriesOf(folded, most)) {
      if (!found->entries.empty()) sourceTitle = title();
      for (auto& entry : found->entries) {
        if (!take(dict::DictionaryEntry({std::move(entry.headword)}, markupAt(entry.offset, entry.size),
                                        dict::DictionaryFormat::stardict, sourceTitle))) {
          break;
        }
      }
      return found->total;
    }
    // A damaged block of the snapshot: answered from a parse of the .idx instead.
  }
  const Parsed* index = parsed();
  if (index == nullptr) return 0;
  const auto positions = index->index.positionsOf(folded);
  if (!positions.empty()) sourceTitle = title();
  for (std::size_t k = 0; k < positions.size() && k < most; ++k) {
    const std::uint32_t i = positions[k];
    if (!take(dict::DictionaryEntry({std::string(index->index.word(i))}, markupAt(index->offsets[i], index->sizes[i]),
                                    dict::DictionaryFormat::stardict, sourceTitle))) {
      break;
    }
  }
  return positions.size();
}

std::vector<dict::DictionaryEntry> StarDictDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  entriesOf(word, SIZE_MAX, [&](dict::DictionaryEntry entry) {
    entries.push_back(std::move(entry));
    return true;
  });
  return entries;
}

std::vector<dict::DictionaryEntry> StarDictDictionary::lookupShown(std::string_view word, std::stop_token stop) const {
  dict::ShownEntries shown;
  const std::size_t total = entriesOf(word, dict::kMostShownEntries, [&](dict::DictionaryEntry entry) {
    shown.add(std::move(entry));
    base::throwIfStopped(stop);
    return !shown.full();
  });
  return std::move(shown).finish(total);
}

std::vector<std::string> StarDictDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  files_.check();
  const std::string folded = text::fold(prefix);
  if (snapshot_) {
    if (auto keys = snapshot_->keysWithPrefix(folded, limit)) return std::move(*keys);
  }
  const Parsed* index = parsed();
  if (index == nullptr) return {};
  return index->index.keysWithPrefix(folded, limit);
}

}  // namespace tarnwick::stardict
