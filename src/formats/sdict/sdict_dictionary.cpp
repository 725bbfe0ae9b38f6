/*
 * Opens an Sdict file and answers look-ups from it. The constructor checks the header, then gets
 * the headwords either from a stored snapshot or by walking the index records, and after such a
 * walk it may store a snapshot for next time. Look-ups fold the query, find article offsets in the
 * snapshot or the parsed index, and pass them to article(), which reads, decompresses, converts
 * and caches the text. When a snapshot block turns out to be unreadable, parsed() walks the index
 * once and answers in its place.
 */
#include "formats/sdict/sdict_dictionary.h"

#include <algorithm>
#include <limits>

#include "base/error.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/limits.h"
#include "formats/sdict/bzip2.h"
#include "formats/sdict/sdict_error.h"
#include "formats/sdict/sdict_format.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/percent.h"
#include "text/unicode.h"

namespace tarnwick::sdict {

namespace {

// The kind of this reader's opening snapshots (dict/opening_cache.h); bump the number when the
// payload changes.
constexpr std::string_view kSnapshotKind = "sdict-1";
// Index records read between two looks at the caller's cancellation.
constexpr std::uint64_t kRecordsPerCheck = 4096;
// Index records are read through a window of this many bytes.
constexpr std::uint64_t kIndexWindow = 1 << 20;

// Line breaks are ruled out before the general white-space test, so trimming a language code
// leaves them in place.
bool isSpaceOrTab(char32_t cp) {
  if (cp == '\t') return true;
  if (cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
    return false;
  }
  return text::isWhiteSpace(cp);
}

// The field is cut at its first NUL, or kept whole if it has none, then trimmed at both ends. A
// blank field gives an empty string, which later leaves the language pair unset.
std::string langCode(codec::ByteView header, std::uint64_t offset) {
  const std::string decoded = text::decodeUtf8Lenient(header.subspan(offset, format::kLanguageCodeWidth));
  std::u32string cps = text::toCodePoints(decoded.substr(0, decoded.find('\0')));
  std::size_t begin = 0, end = cps.size();
  while (begin < end && isSpaceOrTab(cps[begin])) ++begin;
  while (end > begin && isSpaceOrTab(cps[end - 1])) --end;
  return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

// The result is dereferenced unchecked, so `offset` must leave four bytes inside the header, which
// the constructor has already read in full.
std::uint32_t u32(codec::ByteView header, std::uint64_t offset) { return *codec::readU32LE(header, offset); }

// Sequential reads through a window, for the index records.
class WindowReader {
 public:
  explicit WindowReader(const codec::ByteSource& source) : source_(source) {}

  // The `length` bytes at `offset`, valid until the next call; nothing past the end or on a
  // read failure.
  std::optional<codec::ByteView> read(std::uint64_t offset, std::uint64_t length) {
    // This check comes first so that the subtraction from the source's size below cannot wrap.
    if (!codec::fits(offset, length, source_.size())) return std::nullopt;
    // The test against start_ guards the unsigned subtraction after it. A read that runs over the
    // window's end reloads the window from `offset`, so a record is never split between two
    // windows.
    if (offset < start_ || !codec::fits(offset - start_, length, window_.size())) {
      // A request longer than the window widens it, and the end of the file shortens it: with
      // 300000 bytes left, an 8-byte request loads 300000.
      const std::uint64_t want = std::min(std::max(length, kIndexWindow), source_.size() - offset);
      window_.resize(static_cast<std::size_t>(want));
      if (!source_.readAt(offset, window_)) {
        // The buffer may no longer match start_ after a failed read, so it is emptied to keep
        // later calls from using it.
        window_.clear();
        return std::nullopt;
      }
      start_ = offset;
    }
    return codec::view(window_).subspan(static_cast<std::size_t>(offset - start_), static_cast<std::size_t>(length));
  }

 private:
  // Held by reference: the source must outlive the reader.
  const codec::ByteSource& source_;
  codec::Bytes window_;
  std::uint64_t start_ = 0;
};

}  // namespace

static_assert(SdictDictionary::magic == format::kMagic);

SdictDictionary::SdictDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : fileURL_(std::move(url)), articleCache_(context.blockStore()) {
  context.throwIfCancelled();
  // Stamped before anything is read, so that a file changed while it is read keeps no snapshot
  // of it.
  std::optional<dict::FileStamp> stamp;
  if (context.openings != nullptr) stamp = dict::FileStamp::of(fileURL_);
  try {
    data_ = codec::FileByteSource::open(fileURL_);
  } catch (const base::Error&) {
    throw SdictError::fileNotReadable(fileURL_, std::current_exception());
  }
  // A file that is only a header is refused too, and the subtraction of the header size further
  // down relies on this.
  if (data_->size() <= format::kHeaderSize) throw SdictError::fileNotReadable(fileURL_);
  const auto headerBytes = data_->read(0, format::kHeaderSize);
  if (!headerBytes) throw SdictError::fileNotReadable(fileURL_);
  const codec::ByteView header = codec::view(*headerBytes);
  if (!std::equal(format::kMagic.begin(), format::kMagic.end(), header.begin())) {
    throw SdictError::notSdict(fileURL_);
  }

  const std::string source = langCode(header, format::kInputLanguageOffset);
  const std::string target = langCode(header, format::kOutputLanguageOffset);
  // Only the low four bits select the method, so a byte of 0x12 gives 2.
  compression_ = header[format::kCompressionOffset] & 0x0F;
  wordCount_ = u32(header, format::kWordCountOffset);
  const std::uint64_t titleOffset = u32(header, format::kTitleOffset);
  indexOffset_ = u32(header, format::kFullIndexOffset);
  articlesOffset_ = u32(header, format::kArticlesOffset);

  const std::uint64_t size = data_->size();
  // Every record takes at least its fixed part, so a larger count cannot fit in the file. Dividing
  // the space left bounds the count before any record is read.
  if (wordCount_ == 0 || wordCount_ > (size - format::kHeaderSize) / format::kIndexRecordFixed) {
    throw SdictError::noEntries(fileURL_);
  }
  if (compression_ > format::kBzip2) {
    throw SdictError::unsupportedCompression("code " + std::to_string(compression_), fileURL_);
  }
  if (stamp && stamp->size != size) stamp.reset();  // changed between the stamp and the opening

  // wordCount_ and indexOffset_ must be set by now, as the snapshot is compared with them. A stamp
  // exists only when context.openings is not null, so both uses of that pointer rest on the stamp.
  const bool restored = stamp && openFromSnapshot(*stamp, context);
  if (!restored) parsed_ = parse(context);

  if (!source.empty() && !target.empty()) pair_ = dict::LanguagePair{source, target};

  // A title that cannot be read or is blank does not fail the opening; the name then comes from
  // the file, "en-fr" for en-fr.dct.
  if (auto titleText = readString(titleOffset)) name_ = std::string(text::trim(*titleText));
  if (name_.empty()) name_ = fileURL_.stem().string();
  if (restored || !stamp) return;
  // The snapshot, after a whole opening: the entries' article offsets (sizes are not needed: an
  // article is a length-prefixed record), and the header's index place to compare on load.
  dict::SnapshotWriter extra;
  // openFromSnapshot() reads these two numbers back in the same order and expects nothing after
  // them. A change here needs a change there and a new snapshot kind.
  extra.u64(wordCount_);
  extra.u64(indexOffset_);
  const auto articleAt = [this](std::size_t i) {
    return std::pair<std::uint64_t, std::uint64_t>{parsed_.articlePtrs[i], 0};
  };
  if (const auto payload = common::FileEntryIndex::save(parsed_.index, articleAt, stamp->size, extra.text())) {
    context.openings->store(*stamp, fileURL_, kSnapshotKind, *payload);
  }
}

// Each record starts with its own size (16 bits at 0) and holds its article's offset (32 bits at
// 4); the headword fills the rest after the fixed part. The view given to `visit` lasts only for
// that call. Either callback can end the walk by throwing.
void SdictDictionary::walkIndex(const std::function<void(std::string_view, std::uint32_t)>& visit,
                                const std::function<void(std::uint64_t)>& check) const {
  const std::uint64_t size = data_->size();
  WindowReader reader(*data_);
  std::uint64_t p = indexOffset_;
  for (std::uint64_t i = 0; i < wordCount_; ++i) {
    // Record 0 is skipped, so 10000 records give checks at 4096 and 8192, and a short index gives
    // none.
    if (i % kRecordsPerCheck == 0 && i > 0) check(i);
    const auto fixed = reader.read(p, format::kIndexRecordFixed);
    if (!fixed) break;
    const std::uint64_t recordSize = *codec::readU16LE(*fixed, 0);
    const std::uint32_t articleOffset = *codec::readU32LE(*fixed, 4);
    // A size below the fixed part would leave no valid headword range, and a size of 0 would keep
    // the walk at the same place.
    if (recordSize < format::kIndexRecordFixed || !codec::fits(p, recordSize, size)) break;
    const auto record = reader.read(p, recordSize);
    // This read may reload the window and invalidate `fixed`, which is why the size and offset
    // were copied out above.
    if (!record) break;
    const std::string word = text::decodeUtf8Lenient(record->subspan(format::kIndexRecordFixed));
    visit(word, articleOffset);
    p += recordSize;
  }
}

SdictDictionary::Parsed SdictDictionary::parse(const dict::OpenContext& context) const {
  Parsed parsed;
  common::HeadwordIndex::Builder builder;
  walkIndex(
      [&](std::string_view word, std::uint32_t articleOffset) {
        // Both lists grow together, so position i in the index and articlePtrs[i] belong to the
        // same record.
        builder.add(word);
        parsed.articlePtrs.push_back(articleOffset);
      },
      [&](std::uint64_t i) {
        context.throwIfCancelled();
        context.report(static_cast<std::int64_t>(i), static_cast<std::int64_t>(wordCount_));
      });
  if (parsed.articlePtrs.empty()) throw SdictError::noEntries(fileURL_);
  context.report(static_cast<std::int64_t>(wordCount_), static_cast<std::int64_t>(wordCount_));
  parsed.index = std::move(builder).finish(context);
  return parsed;
}

// Returns false on a missing, mismatched or unreadable snapshot, and the constructor then parses
// the index. snapshot_ is set only after the checks pass, because its presence decides where the
// other methods look.
bool SdictDictionary::openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context) {
  try {
    auto snapshot = context.openings->open(stamp, fileURL_, kSnapshotKind);
    if (!snapshot) return false;
    auto keys = common::FileEntryIndex::open(std::move(snapshot), stamp.size);
    dict::SnapshotReader extra(keys.extra());
    const std::uint64_t words = extra.u64();
    const std::uint64_t indexOffset = extra.u64();
    // An opening reads at most the declared records, at least one.
    if (!extra.atEnd() || words != wordCount_ || indexOffset != indexOffset_ || keys.entryCount() == 0 ||
        keys.entryCount() > wordCount_)
      return false;
    snapshot_ = std::move(keys);
  } catch (...) {
    snapshot_.reset();
    return false;
  }
  // Placed outside the try, so an exception from the report reaches the caller and is not taken
  // for a bad snapshot.
  context.report(static_cast<std::int64_t>(wordCount_), static_cast<std::int64_t>(wordCount_));
  return true;
}

// The exception is caught inside the call_once body, so a failed walk counts as done and is not
// tried again; from then on callers get null and must handle it.
const SdictDictionary::Parsed* SdictDictionary::parsed() const {
  if (!snapshot_) return &parsed_;
  std::call_once(fallbackOnce_, [this] {
    try {
      fallback_ = std::make_unique<Parsed>(parse({}));
    } catch (...) {
      // the file no longer reads as it did at the opening: nothing to answer from
    }
  });
  return fallback_.get();
}

std::vector<std::string> SdictDictionary::allHeadwords() const {
  if (!snapshot_) return parsed_.index.allWords();
  std::vector<std::string> words;
  words.reserve(snapshot_->entryCount());
  forEachHeadword([&](std::string_view word) { words.emplace_back(word); });
  return words;
}

void SdictDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                      std::stop_token stop) const {
  if (!snapshot_) {
    parsed_.index.forEachWord(visit, stop);
    return;
  }
  // The index records (unchanged since the opening unless replaced under the reader), read as
  // the opening would read them.
  base::throwIfStopped(stop);
  // The walk makes no check before record 4096, so the stop token is tested once ahead of it.
  walkIndex([&](std::string_view word, std::uint32_t) { visit(word); },
            [&](std::uint64_t) { base::throwIfStopped(stop); });
}

// `offset` is absolute in the file. The declared length is checked against the file's end and the
// block limit before the payload is read, so a damaged length cannot cause a huge allocation.
std::optional<std::string> SdictDictionary::readString(std::uint64_t offset) const {
  const std::uint64_t size = data_->size();
  if (!codec::fits(offset, 4, size)) return std::nullopt;
  const auto prefix = data_->read(offset, 4);
  if (!prefix) return std::nullopt;
  const std::uint64_t length = *codec::readU32LE(codec::view(*prefix), 0);
  if (!codec::fits(offset + 4, length, size) || length > codec::kMaxDecodedBlock) return std::nullopt;
  auto payload = data_->read(offset + 4, length);
  if (!payload) return std::nullopt;
  // A record's text is at most what its compressed bytes can plausibly hold: a title or an
  // article of a few kilobytes that inflates to hundreds of megabytes is a decompression bomb,
  // read as no text at all.
  const std::uint64_t plausible = std::min(codec::Gzip::plausibleTextSize(length), codec::kMaxDecodedBlock);
  switch (compression_) {
    case format::kStored: return text::decodeUtf8Lenient(codec::view(*payload));
    case format::kZlib: {
      const auto inflated = codec::Gzip::inflateZlib(codec::view(*payload), plausible);
      if (!inflated) return std::nullopt;
      return text::decodeUtf8Lenient(codec::view(*inflated));
    }
    case format::kBzip2: {
      const auto decoded = decompressBzip2(codec::view(*payload), plausible);
      if (!decoded) return std::nullopt;
      return text::decodeUtf8Lenient(codec::view(*decoded));
    }
    default: return std::nullopt;
  }
}

// The offset is relative to the article area, and headwords that share one share the cached HTML.
// A failed read returns null and is not cached, so the next look-up tries again.
std::shared_ptr<const std::string> SdictDictionary::article(std::uint32_t articleOffset) const {
  if (auto cached = articleCache_.valueFor(articleOffset)) return cached;
  auto textForm = readString(articlesOffset_ + articleOffset);
  if (!textForm) return nullptr;
  auto html = std::make_shared<const std::string>(convert(*textForm));
  articleCache_.insert(html, articleOffset, static_cast<std::int64_t>(html->size()));
  return html;
}

std::vector<dict::DictionaryEntry> SdictDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string key = text::fold(word);
  if (key.empty()) return entries;
  if (snapshot_) {
    if (auto found = snapshot_->entriesOf(key)) {
      for (auto& entry : *found) {
        // Offsets came from the index's 32-bit fields; anything larger is damage.
        if (entry.offset > std::numeric_limits<std::uint32_t>::max()) continue;
        const auto html = article(static_cast<std::uint32_t>(entry.offset));
        if (!html) continue;
        entries.emplace_back(std::vector<std::string>{std::move(entry.headword)}, dict::EntryMarkup::html(*html),
                             format(), name_);
      }
      // Reached even when no article could be read: the snapshot has answered, and only an unset
      // result leads to the parsed index.
      return entries;
    }
    // A damaged block of the snapshot: answered from a read of the index records instead.
  }
  const Parsed* index = parsed();
  if (index == nullptr) return entries;
  for (const std::uint32_t g : index->index.positionsOf(key)) {
    const auto html = article(index->articlePtrs[g]);
    if (!html) continue;
    entries.emplace_back(std::vector<std::string>{std::string(index->index.word(g))}, dict::EntryMarkup::html(*html),
                         format(), name_);
  }
  return entries;
}

std::vector<std::string> SdictDictionary::prefixMatching(std::string_view prefix, int limit) const {
  std::vector<std::string> words;
  if (limit < 1) return words;
  const std::string key = text::fold(prefix);
  if (key.empty()) return words;
  if (snapshot_) {
    if (auto found = snapshot_->firstHeadwordsWithPrefix(key, limit)) return std::move(*found);
  }
  const Parsed* index = parsed();
  if (index == nullptr) return words;
  // Each folded key contributes one spelling, its first listed position, so variants that fold
  // alike do not use up the limit.
  for (const auto& k : index->index.keysWithPrefix(key, limit)) {
    const auto positions = index->index.positionsOf(k);
    if (!positions.empty()) words.emplace_back(index->index.word(positions.front()));
  }
  return words;
}

// Existing breaks are normalised first, then r elements become links, and line feeds become breaks
// last. Only the all-lower and all-upper spellings of the break tag are matched.
std::string SdictDictionary::convert(std::string_view article) {
  auto replaceAll = [](std::string textIn, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(textIn.size());
    std::size_t start = 0;
    // The search resumes after each match in the input, so inserted text is not scanned again.
    // `from` must not be empty, or the scan would never advance.
    for (std::size_t at; (at = textIn.find(from, start)) != std::string::npos; start = at + from.size()) {
      out.append(textIn, start, at - start);
      out.append(to);
    }
    out.append(textIn, start);
    return out;
  };
  std::string text = replaceAll(replaceAll(std::string(article), "<br>", "<br/>"), "<BR>", "<br/>");
  if (text.find("<r>") != std::string::npos) {
    std::string linked;
    linked.reserve(text.size());
    std::size_t start = 0;
    while (true) {
      const std::size_t open = text.find("<r>", start);
      if (open == std::string::npos) break;
      const std::size_t close = text.find("</r>", open + 3);
      // An unclosed element ends the loop, and the rest of the text is copied unchanged below.
      if (close == std::string::npos) break;
      // For an element at 0 that holds "cat", close is 6, the word is the 3 bytes from 3, and the
      // scan resumes at 10. The view points into `text`, which must stay untouched until the loop
      // ends.
      const std::string_view word = std::string_view(text).substr(open + 3, close - open - 3);
      linked.append(text, start, open - start);
      linked += "<a href=\"bword:";
      linked += text::percentEncodePath(word);
      linked += "\">";
      linked += word;
      linked += "</a>";
      start = close + 4;
    }
    linked.append(text, start);
    text = std::move(linked);
  }
  return replaceAll(std::move(text), "\n", "<br/>");
}

}  // namespace tarnwick::sdict
