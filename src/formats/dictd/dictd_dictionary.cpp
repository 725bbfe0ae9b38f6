#include "formats/dictd/dictd_dictionary.h"

#include <algorithm>
#include <limits>

#include "base/error.h"
#include "base/file_replacements.h"
#include "dict/shown_entries.h"
#include "formats/dictd/dictd_article.h"
#include "formats/dictd/dictd_index.h"
#include "formats/dictd/dictd_languages.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::dictd {

namespace {

// Index lines read between two looks at the caller's cancellation.
constexpr std::size_t kLinesPerCheck = 4096;

// The kind of this reader's opening snapshots (dict/opening_cache.h); bump the number when the
// payload's layout or meaning changes.
constexpr std::string_view kSnapshotKind = "dictd-4";
// The snapshot's extra data when the dictionary has no short-name entry.
constexpr std::uint64_t kNoShortName = ~std::uint64_t{0};
// The largest article offset or size a snapshot may give back (what the index's numbers can hold).
constexpr std::uint64_t kMaxArticleOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The index file's name without its extension: "x" of "x.index", the base of its data files.
std::filesystem::path baseOf(std::filesystem::path indexURL) {
  indexURL.replace_extension();
  return indexURL;
}

std::string_view asText(const codec::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// UTF-8 with U+FFFD for invalid sequences, NFC; ASCII is taken as it is.
std::string decodeText(std::string_view bytes) {
  if (text::isAscii(bytes)) return std::string(bytes);
  return text::decodeUtf8Lenient(text::asBytes(bytes));
}

bool isInfoEntry(std::string_view word) {
  return word.starts_with("00-database") || word.starts_with("00database");
}

bool isShortNameEntry(std::string_view word) {
  if (word.size() != 17 && word.size() != 15) return false;
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "00-database-short" || lower == "00databaseshort";
}

// Spaces and tabs (Unicode horizontal white space: white space that is not a line break)
// trimmed at both ends.
std::string trimHorizontal(std::string_view line) {
  auto horizontal = [](char32_t c) {
    return c != '\n' && c != '\r' && c != 0x0B && c != 0x0C && c != 0x85 && c != 0x2028 && c != 0x2029 &&
           text::isWhiteSpace(c);
  };
  const std::u32string cps = text::toCodePoints(line);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && horizontal(cps[begin])) ++begin;
  while (end > begin && horizontal(cps[end - 1])) --end;
  return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace

std::shared_ptr<const DictdDictionary> DictdDictionary::open(const std::filesystem::path& indexURL,
                                                             const dict::OpenContext& context) {
  return std::make_shared<const DictdDictionary>(indexURL, context);
}

DictdDictionary::DictdDictionary(std::filesystem::path indexURL, const dict::OpenContext& context)
    : indexURL_(std::move(indexURL)) {
  context.throwIfCancelled();
  languagePair_ = freeDictLanguagePair(indexURL_.filename().string());
  {
    std::filesystem::path base = indexURL_;
    base.replace_extension();
    files_.add(indexURL_);
    files_.add(base.string() + ".dict");
    files_.add(base.string() + ".dict.dz");
  }
  // The index's stamp, taken before it is read: the snapshot's name and the pairing record's.
  std::optional<dict::FileStamp> stamp;
  if (context.openings != nullptr || context.pairings != nullptr) stamp = dict::FileStamp::of(indexURL_);
  // A snapshot serves only where the record of the last accepted opening is there to judge the
  // data file by (without one the index is read, and a record made).
  const bool recorded = context.pairings == nullptr || common::PairingRecord::load(*context.pairings, indexURL_);
  if (stamp && context.openings != nullptr && recorded && openFromSnapshot(*stamp, context)) {
    if (context.afterReplacement) files_.throwIfChanged();
    return;
  }

  std::uint64_t indexDigest = 0;
  bool keepsSnapshot = false;
  {
    std::exception_ptr failure;
    bool plain = false;
    const auto bytes = readIndexBytes(indexURL_, &failure, &plain, context.stop);
    if (!bytes) throw DictdError::fileNotReadable(indexURL_, failure);
    // A snapshot is kept of a plain index read whole as stamped (a gzip index, or a fallback
    // .index.gz read in its place, keeps none; its pairing record is kept all the same).
    keepsSnapshot = plain && stamp && bytes->size() == stamp->size && context.openings != nullptr;
    indexDigest = dict::snapshotChecksum(asText(*bytes));
    context.throwIfCancelled();
    parsed_ = parse(asText(*bytes), indexURL_, context);
  }  // the index text is released here

  const auto dataStamp = common::dataStampBeforeOpening(baseOf(indexURL_));
  openData(context);

  std::optional<std::size_t> shortName;
  for (std::size_t i = 0; i < parsed_.index.wordCount() && !shortName; ++i) {
    if (isShortNameEntry(parsed_.index.word(i))) shortName = i;
  }
  if (shortName) name_ = readShortName(parsed_.offsets[*shortName], parsed_.sizes[*shortName]);
  const std::uint64_t end = common::addressedEnd(parsed_.offsets, parsed_.sizes);
  {
    common::PairingFiles files = common::pairingFilesOf(indexURL_, indexURL_, stamp, indexDigest, dataStamp, *data_);
    common::addParsedIndex(files, parsed_.index, parsed_.offsets, parsed_.sizes);
    common::checkPairing(context.pairings, files, context.afterReplacement);
  }
  if (context.afterReplacement) files_.throwIfChanged();
  if (!keepsSnapshot) return;
  // The snapshot, after an accepted opening; its extra data is the short-name article's range
  // and, when the name was read, the name with the stamp of the data file it was read from; then
  // the digest of the index's bytes (what the pairing record knows the index by) and the end of
  // its last article.
  dict::SnapshotWriter extra;
  extra.u64(shortName ? static_cast<std::uint64_t>(parsed_.offsets[*shortName]) : kNoShortName);
  extra.u64(shortName ? static_cast<std::uint64_t>(parsed_.sizes[*shortName]) : kNoShortName);
  if (name_ && dataStamp && dataStamp->first == data_->path()) {
    extra.u64(1);
    extra.bytes(*name_);
    extra.stamp(dataStamp->second);
  } else {
    extra.u64(0);
  }
  extra.u64(indexDigest);
  extra.u64(end);
  const auto articleAt = [this](std::size_t i) {
    return std::pair{static_cast<std::uint64_t>(parsed_.offsets[i]), static_cast<std::uint64_t>(parsed_.sizes[i])};
  };
  if (const auto payload = common::FileEntryIndex::save(parsed_.index, articleAt, stamp->size, extra.text())) {
    context.openings->store(*stamp, indexURL_, kSnapshotKind, *payload);
  }
}

DictdDictionary::Parsed DictdDictionary::parse(std::string_view text, const std::filesystem::path& url,
                                               const dict::OpenContext& context) {
  Parsed parsed;
  common::HeadwordIndex::Builder builder;
  const std::size_t estimate = text.size() / 24 + 1;
  builder.reserve(estimate, text.size() / 2);
  parsed.offsets.reserve(estimate);
  parsed.sizes.reserve(estimate);
  std::size_t lines = 0;
  parseIndex(text, [&](const IndexLine& line) {
    if (++lines % kLinesPerCheck == 0) {
      context.throwIfCancelled();
      context.report(static_cast<std::int64_t>(lines));
    }
    const std::string word = decodeText(line.headword);
    builder.add(word, !isInfoEntry(word));
    parsed.offsets.push_back(line.offset);
    parsed.sizes.push_back(line.length);
  });
  if (builder.size() == 0) throw DictdError::emptyIndex(url);
  context.report(static_cast<std::int64_t>(builder.size()), static_cast<std::int64_t>(builder.size()));
  parsed.offsets.shrink_to_fit();
  parsed.sizes.shrink_to_fit();
  parsed.index = std::move(builder).finish(context);
  return parsed;
}

void DictdDictionary::openData(const dict::OpenContext& context) {
  std::filesystem::path base = indexURL_;
  base.replace_extension();
  std::exception_ptr failure;
  // A data file that is one plain gzip member is kept only as far as the index addresses (a
  // snapshot opening has no parsed index at hand: the whole text, under the file's own bound).
  std::optional<std::uint64_t> addressed;
  if (!snapshot_) {
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < parsed_.offsets.size(); ++i) {
      const auto offset = static_cast<std::uint64_t>(parsed_.offsets[i]);
      const auto size = static_cast<std::uint64_t>(parsed_.sizes[i]);
      end = std::max(end, size > kMaxArticleOffset - offset ? kMaxArticleOffset : offset + size);
    }
    addressed = end;
  }
  data_ = common::ArticleData::open(base, &failure, context.blockStore(), addressed, context.stop);
  if (!data_) {
    if (base::categoryOf(failure) == base::ErrorCategory::cancelled) std::rethrow_exception(failure);
    // Neither data file is there: the usual one is named underneath, as the file to put back.
    const std::filesystem::path usual = base.string() + ".dict.dz";
    std::error_code ignored;
    if (!failure && !std::filesystem::exists(base.string() + ".dict", ignored) && !std::filesystem::exists(usual, ignored)) {
      failure = std::make_exception_ptr(
          base::Error(base::ErrorCategory::notFound, "no " + usual.string() + " (nor .dict)", {usual}));
    }
    throw DictdError::missingDataFile(base, failure);
  }
  context.throwIfCancelled();
}

bool DictdDictionary::openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shortName;
  // The name read at the full opening, with the stamp of the data file it came from.
  std::optional<std::pair<std::string, dict::FileStamp>> kept;
  std::uint64_t indexDigest = 0;  // of the index's bytes at the full opening
  std::uint64_t end = 0;          // of its last article
  try {
    auto snapshot = context.openings->open(stamp, indexURL_, kSnapshotKind);
    if (!snapshot) return false;
    auto keys = common::FileEntryIndex::open(std::move(snapshot), stamp.size);
    dict::SnapshotReader extra(keys.extra());
    const std::uint64_t offset = extra.u64();
    const std::uint64_t size = extra.u64();
    const std::uint64_t hasName = extra.u64();
    if (hasName > 1) return false;
    if (hasName == 1) {
      std::string name(extra.bytes());
      kept = std::pair{std::move(name), extra.stamp()};
    }
    indexDigest = extra.u64();
    end = extra.u64();
    if (!extra.atEnd() || keys.entryCount() == 0) return false;
    if (offset != kNoShortName) shortName = std::pair{offset, size};
    snapshot_ = std::move(keys);
  } catch (...) {
    snapshot_.reset();
    return false;
  }
  const auto dataStamp = common::dataStampBeforeOpening(baseOf(indexURL_));
  openData(context);
  // A data file replaced while nobody had it open answers only when it belongs with this index.
  common::PairingFiles files = common::pairingFilesOf(indexURL_, indexURL_, stamp, indexDigest, dataStamp, *data_);
  files.addressedEnd = end;
  files.articlesOf = [this](std::string_view headword) { return common::articlesUnder(*snapshot_, headword); };
  common::checkPairing(context.pairings, files, context.afterReplacement);
  if (!shortName) return true;
  if (kept && dataStamp && dataStamp->first == data_->path() && dataStamp->second == kept->second) {
    // The data file is the one the name was read from: no chunk is inflated for it.
    name_ = std::move(kept->first);
  } else if (shortName->first <= kMaxArticleOffset && shortName->second <= kMaxArticleOffset) {
    name_ = readShortName(static_cast<std::int64_t>(shortName->first), static_cast<std::int64_t>(shortName->second));
  }
  return true;
}

const DictdDictionary::Parsed* DictdDictionary::parsed() const {
  if (!snapshot_) return &parsed_;
  std::call_once(fallbackOnce_, [this] {
    try {
      if (const auto bytes = readIndexBytes(indexURL_)) fallback_ = std::make_unique<Parsed>(parse(asText(*bytes), indexURL_, {}));
    } catch (...) {
      // the .index went away under the reader: nothing to answer from
    }
  });
  return fallback_.get();
}

void DictdDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                      std::stop_token stop) const {
  if (!snapshot_) {
    parsed_.index.forEachWord(visit, stop);
    return;
  }
  // The index (unchanged since the opening unless replaced under the reader), parsed as the
  // opening would parse it.
  const auto all = readIndexBytes(indexURL_);
  if (!all) return;  // the file went away under the reader: nothing to list
  std::size_t lines = 0;
  parseIndex(asText(*all), [&](const IndexLine& line) {
    if (lines++ % kLinesPerCheck == 0) base::throwIfStopped(stop);
    visit(decodeText(line.headword));
  });
}

std::vector<std::string> DictdDictionary::allHeadwords() const {
  if (!snapshot_) return parsed_.index.allWords();
  std::vector<std::string> words;
  words.reserve(snapshot_->entryCount());
  forEachHeadword([&](std::string_view word) { words.emplace_back(word); });
  return words;
}

std::optional<std::int64_t> DictdDictionary::headwordCount(const std::filesystem::path& indexURL) {
  const auto bytes = readIndexBytes(indexURL);
  if (!bytes) return std::nullopt;
  return static_cast<std::int64_t>(countIndexLines(asText(*bytes)));
}

std::optional<std::string> DictdDictionary::readShortName(std::int64_t offset, std::int64_t size) const {
  {
    const auto bytes = data_->contains(offset, size) ? data_->bytes(offset, size) : std::nullopt;
    if (!bytes) return std::nullopt;
    const std::string article = decodeText(asText(*bytes));
    std::string_view rest(article);
    bool first = true;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::string trimmed = trimHorizontal(line);
      // The first line repeats the headword; some dictionaries (FreeDict) leave it out and
      // start with the name itself.
      if (first) {
        first = false;
        if (isShortNameEntry(trimmed)) continue;
      }
      if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string DictdDictionary::title() const {
  if (name_ && !name_->empty()) return *name_;
  return indexURL_.stem().string();
}

dict::EntryMarkup DictdDictionary::article(std::size_t position) const {
  const Parsed* index = parsed();
  if (index == nullptr || position >= index->offsets.size()) return dict::EntryMarkup::unavailable("out-of-range article");
  return article(index->offsets[position], index->sizes[position]);
}

dict::EntryMarkup DictdDictionary::article(std::int64_t offset, std::int64_t size) const {
  if (!data_->contains(offset, size)) return dict::EntryMarkup::unavailable("out-of-range article");
  // The index gives the size: an article the reader would not show is not read.
  if (static_cast<std::uint64_t>(size) > dict::kMostShownArticleBytes) {
    return dict::EntryMarkup::unavailable(dict::tooLargeReason(static_cast<std::uint64_t>(size)));
  }
  const auto bytes = data_->bytes(offset, size);
  if (!bytes) return dict::EntryMarkup::unavailable("out-of-range article");
  return dict::EntryMarkup::html(DictdArticle::html(decodeText(asText(*bytes))));
}

std::vector<dict::DictionaryEntry> DictdDictionary::lookupExact(std::string_view word) const {
  // A file changed since the opening: no article is read from files that may not belong together.
  const bool changing = files_.check();
  const auto markupAt = [&](std::int64_t offset, std::int64_t size) {
    if (!changing) {
      dict::EntryMarkup markup = article(offset, size);
      // A read that failed because a file changed just now says so too.
      if (markup.kind() != dict::EntryMarkup::Kind::unavailable || !files_.check()) return markup;
    }
    return dict::EntryMarkup::unavailable(std::string(base::kFilesChangingReason));
  };
  std::vector<dict::DictionaryEntry> entries;
  const std::string folded = text::fold(word);
  if (snapshot_) {
    if (auto found = snapshot_->entriesOf(folded)) {
      if (found->empty()) return entries;
      const std::string sourceTitle = title();
      entries.reserve(found->size());
      for (auto& entry : *found) {
        // Offsets and sizes came from base-64 numbers within the signed 64-bit range.
        const bool fits = entry.offset <= kMaxArticleOffset && entry.size <= kMaxArticleOffset;
        entries.emplace_back(std::vector<std::string>{std::move(entry.headword)},
                             fits ? markupAt(static_cast<std::int64_t>(entry.offset), static_cast<std::int64_t>(entry.size))
                                  : dict::EntryMarkup::unavailable("out-of-range article"),
                             dict::DictionaryFormat::dictd, sourceTitle);
      }
      return entries;
    }
    // A damaged block of the snapshot: answered from a parse of the .index instead.
  }
  const Parsed* index = parsed();
  if (index == nullptr) return entries;
  const auto positions = index->index.positionsOf(folded);
  if (positions.empty()) return entries;
  const std::string sourceTitle = title();
  entries.reserve(positions.size());
  for (const std::uint32_t i : positions) {
    entries.emplace_back(std::vector<std::string>{std::string(index->index.word(i))},
                         markupAt(index->offsets[i], index->sizes[i]), dict::DictionaryFormat::dictd, sourceTitle);
  }
  return entries;
}

std::vector<std::string> DictdDictionary::prefixMatching(std::string_view prefix, int limit) const {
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

}  // namespace tarnwick::dictd
