/*
 * Opens a compiled dictionary and answers lookups from an in-memory index, decoding article texts
 * from the file on demand. The constructor checks the header, loads the coding tables into
 * decoder_, then runs readPages() and buildKeys() in that order, since page headings are decoded
 * with those tables and keys are folded from the headings collected. An entry is a number shared
 * by headwordEnds_, references_ and the items in keys_, so the two vectors must grow together. A
 * lookup goes from folded word to entry numbers, then through articleText() and its cache to
 * decodeArticle(), which reads a growing window of the file.
 */
#include "base/error.h"
#include "formats/lsd/lsd_dictionary.h"

#include <algorithm>
#include <array>
#include <utility>

#include "codec/opening_map.h"
#include "formats/lsd/lsd_article_heading.h"
#include "formats/lsd/lsd_bit_stream.h"
#include "formats/lsd/lsd_format.h"
#include "formats/lsd/lsd_tools.h"
#include "text/fold.h"

namespace tarnwick::lsd {

namespace {

// The first window an article is decoded from; it doubles while the article runs past it.
constexpr std::uint64_t kFirstArticleWindow = 4096;
// No article is decoded from more coded bytes than this.
constexpr std::uint64_t kMaxArticleWindow = 268'435'456;
// The body-index pass reads the articles section in runs of this size.
constexpr std::uint64_t kSequentialReadAhead = 1'048'576;


struct LanguageName {
  std::uint16_t code;
  std::string_view name;
};
constexpr std::array<LanguageName, 7> kLanguages = {{
    {1031, "German"},
    {1033, "English"},
    {1034, "Spanish"},
    {1036, "French"},
    {1040, "Italian"},
    {1049, "Russian"},
    {1058, "Ukrainian"},
}};

std::optional<std::string_view> languageName(std::uint16_t code) {
  for (const auto& language : kLanguages) {
    if (language.code == code) return language.name;
  }
  return std::nullopt;
}

// The optionals are dereferenced unchecked, so data must hold at least kHeaderSize bytes. The last
// field, targetLanguage, starts at 50 and ends exactly at 52.
LSDDictionary::Header readHeader(codec::ByteView data) {
  LSDDictionary::Header h;
  h.version = *codec::readU32LE(data, header_offset::version);
  h.checksum = *codec::readU32LE(data, header_offset::checksum);
  h.entriesCount = *codec::readU32LE(data, header_offset::entriesCount);
  h.annotationOffset = *codec::readU32LE(data, header_offset::annotationOffset);
  h.dictionaryEncoderOffset = *codec::readU32LE(data, header_offset::dictionaryEncoderOffset);
  h.articlesOffset = *codec::readU32LE(data, header_offset::articlesOffset);
  h.pagesOffset = *codec::readU32LE(data, header_offset::pagesOffset);
  h.lastPage = *codec::readU16LE(data, header_offset::lastPage);
  h.sourceLanguage = *codec::readU16LE(data, header_offset::sourceLanguage);
  h.targetLanguage = *codec::readU16LE(data, header_offset::targetLanguage);
  return h;
}

// The fields between the header and the coding tables: the title, three texts that are skipped,
// a version-dependent block and four bytes, and two 32-bit values. Fails the stream when they
// run past the end of the file.
std::string readTitleFields(LSDBitStream& stream, std::uint32_t version) {
  stream.seek(static_cast<std::int64_t>(kHeaderSize));
  const auto nameLength = stream.readByte();
  std::string name = readUnicodeString(stream, nameLength, false);
  for (int i = 0; i < 2; ++i) readUnicodeString(stream, static_cast<std::int64_t>(stream.read(8)), false);
  const auto longLength = static_cast<std::uint32_t>(stream.read(32));
  // read(32) takes the first byte as the most significant, while this length is stored
  // little-endian: bytes 05 00 00 00 are read as 0x05000000 and swapped to 5.
  readUnicodeString(stream, static_cast<std::int64_t>(__builtin_bswap32(longLength)), false);
  // The comparison is strict against a round number: 0x110001 has no block, 0x120001 has one. In
  // the same way 0x142001 has the four extra bytes below and 0x132001 has not.
  if (version > kBlockAfterTextsSince) {
    const auto countBytes = stream.readSome(2);
    const std::int64_t count = countBytes.size() == 2 ? (countBytes[0] | (countBytes[1] << 8)) : 0;
    stream.readSome(count);
  }
  if (version > kFourBytesAfterBlockSince) stream.seek(stream.position() + 4);
  stream.readU32LE();
  stream.readU32LE();
  return name;
}

}  // namespace

LSDDictionary::LSDDictionary(std::filesystem::path url, const dict::OpenContext& context) : url_(std::move(url)) {
  context.throwIfCancelled();
  try {
    file_ = codec::FileByteSource::open(url_);
  } catch (const base::Error&) {
    throw LSDError::fileNotReadable(url_, std::current_exception());
  }
  fileSize_ = file_->size();
  if (fileSize_ < kHeaderSize) throw LSDError::notLSD(url_);
  codec::OpeningMap map(url_, fileSize_);
  // Holds the file's bytes when the map cannot be used. It is declared at this scope because data,
  // and the streams over it, point into it until readPages() returns.
  codec::Bytes copy;
  codec::ByteView data;
  if (map.ok()) {
    data = map.view();
  } else {
    auto whole = file_->read(0, fileSize_);
    if (!whole) throw LSDError::fileNotReadable(url_);
    context.throwIfCancelled();
    copy = std::move(*whole);
    data = codec::view(copy);
  }
  if (!std::equal(kSignature.begin(), kSignature.end(), data.begin())) throw LSDError::notLSD(url_);

  header_ = readHeader(data);
  if (std::find(kSupportedVersions.begin(), kSupportedVersions.end(), header_.version) == kSupportedVersions.end()) {
    throw LSDError::unsupportedVersion(header_.version, url_);
  }
  // The test of pagesOffset against the file size comes before the subtraction, which would
  // otherwise wrap. Page numbers start at 0 and pages must be whole: with 1300 bytes after
  // pagesOffset there are two, so lastPage may be 0 or 1.
  if (header_.dictionaryEncoderOffset >= fileSize_ || header_.articlesOffset >= fileSize_ ||
      header_.pagesOffset > fileSize_ || header_.lastPage >= (fileSize_ - header_.pagesOffset) / kPageSize) {
    throw LSDError::malformedArchive(url_, 0);
  }

  LSDBitStream stream(data);
  name_ = readTitleFields(stream, header_.version);
  stream.seek(header_.dictionaryEncoderOffset);
  decoder_.read(stream);
  // Failure is sticky and seek() does not clear it, so this one test covers the title fields as
  // well as the coding tables.
  if (stream.failed()) throw LSDError::malformedArchive(url_, header_.dictionaryEncoderOffset);

  readPages(data, context);
  buildKeys(context);
  cache_ = std::make_unique<codec::BlockCache<std::string>>(context.blockStore());
}

// Pages 0 ... lastPage; only leaf pages carry headings. A heading that ends beyond its page, or
// whose article lies at or past the end of the file, fails the open.
void LSDDictionary::readPages(codec::ByteView data, const dict::OpenContext& context) {
  const std::int64_t articlesArea = static_cast<std::int64_t>(fileSize_ - header_.articlesOffset);
  const std::int64_t pages = std::int64_t{header_.lastPage} + 1;
  std::u16string knownPrefix;
  // The counter is wider than the 16-bit lastPage, so the loop also ends when lastPage is 65535.
  for (std::uint64_t page = 0; page <= header_.lastPage; ++page) {
    if (page % 64 == 0) {
      context.throwIfCancelled();
      context.report(static_cast<std::int64_t>(page), pages);
    }
    const std::uint64_t pageStart = header_.pagesOffset + kPageSize * page;
    LSDBitStream stream(data);
    stream.seek(static_cast<std::int64_t>(pageStart));
    const bool leaf = stream.read(1) == 1;
    std::uint64_t headings = 0;
    // Each pass overwrites the value, leaving the fifth field, the heading count. The leaf bit and
    // five fields take 81 bits, so after align() the headings start at byte 11 of the page.
    for (int field = 0; field < kPageHeaderFields; ++field) headings = stream.read(16);
    stream.align();
    if (stream.failed()) throw LSDError::malformedArchive(url_, pageStart);
    if (!leaf) continue;
    // The prefix is handed from heading to heading within a page and starts empty on each leaf
    // page, so a page decodes without the ones before it.
    knownPrefix.clear();
    for (std::uint64_t k = 0; k < headings; ++k) {
      const auto heading = LSDArticleHeading::load(decoder_, stream, knownPrefix);
      // position() is the next byte to load, so a partly read byte counts as used. A heading that
      // ends exactly at byte 512 is accepted.
      const auto consumed = static_cast<std::uint64_t>(stream.position()) - pageStart;
      if (stream.failed() || consumed > kPageSize) throw LSDError::malformedArchive(url_, pageStart);
      if (heading.reference < 0 || heading.reference >= articlesArea) throw LSDError::malformedArchive(url_, pageStart);
      const std::string text = heading.text();
      // The total never exceeds the limit, so the subtraction cannot wrap. The limit also keeps
      // the offsets stored in headwordEnds_ within 32 bits.
      if (text.size() > kMaxHeadingText - headwordText_.size()) throw LSDError::malformedArchive(url_, pageStart);
      headwordText_ += text;
      headwordEnds_.push_back(static_cast<std::uint32_t>(headwordText_.size()));
      references_.push_back(static_cast<std::uint32_t>(heading.reference));
    }
  }
  context.report(pages, pages);
}

// A headword that folds to nothing (empty, or only marks) gets no key: no word finds it.
void LSDDictionary::buildKeys(const dict::OpenContext& context) {
  dict::FoldedKeyIndex::Builder builder;
  builder.reserve(references_.size(), headwordText_.size());
  for (std::size_t e = 0; e < references_.size(); ++e) {
    if (e % 4096 == 0) context.throwIfCancelled();
    const std::string_view text = headword(e);
    if (text.empty()) continue;
    const std::string folded = text::fold(text);
    if (folded.empty()) continue;
    builder.add(folded, static_cast<std::uint32_t>(e));
  }
  context.throwIfCancelled();
  keys_ = std::move(builder).finish(context);
}

// With ends 5 and 9, entry 0 is bytes 0 to 4 and entry 1 starts at 5 with length 4. An empty
// heading repeats the previous end. The view points into headwordText_, so it must not be kept
// while readPages() is still appending.
std::string_view LSDDictionary::headword(std::size_t entry) const {
  const std::uint32_t start = entry == 0 ? 0 : headwordEnds_[entry - 1];
  return std::string_view(headwordText_).substr(start, headwordEnds_[entry] - start);
}

std::string LSDDictionary::title() const {
  if (!name_.empty()) return name_;
  return url_.stem().string();
}

std::optional<dict::LanguagePair> LSDDictionary::languagePair() const {
  const auto source = languageName(header_.sourceLanguage);
  const auto target = languageName(header_.targetLanguage);
  if (!source || !target) return std::nullopt;
  return dict::LanguagePair{std::string(*source), std::string(*target)};
}

// Finds the entries whose headword folds to the same key as the word, and returns each with its
// heading as stored, not folded. Entries with equal headings stay separate results. A word that
// folds to nothing returns early, matching buildKeys(), which gives such headwords no key.
std::vector<dict::DictionaryEntry> LSDDictionary::lookupExact(std::string_view word) const {
  const std::string folded = text::fold(word);
  std::vector<dict::DictionaryEntry> entries;
  if (folded.empty()) return entries;
  const std::string sourceTitle = title();
  for (const std::uint32_t e : keys_.itemsOf(folded)) {
    entries.emplace_back(std::vector<std::string>{std::string(headword(e))}, dict::EntryMarkup::rawText(articleText(e)),
                         dict::DictionaryFormat::lsd, sourceTitle);
  }
  return entries;
}

std::vector<std::string> LSDDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return keys_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> LSDDictionary::allHeadwords() const {
  std::vector<std::string> keys;
  keys.reserve(keys_.keyCount());
  for (std::size_t k = 0; k < keys_.keyCount(); ++k) keys.emplace_back(keys_.key(k));
  return keys;
}

void LSDDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  for (std::size_t k = 0; k < keys_.keyCount(); ++k) {
    if (k % 1024 == 0) base::throwIfStopped(stop);
    visit(keys_.key(k));
  }
}

// The cache key is the article reference, so entries that point to the same article share one
// decoded text. The window is local, which keeps concurrent calls from sharing a buffer; two
// threads that miss together may both decode the article. An empty text from a failed decode is
// cached like any other.
std::string LSDDictionary::articleText(std::size_t entry) const {
  const std::int64_t reference = references_[entry];
  if (auto cached = cache_->valueFor(static_cast<std::uint64_t>(reference))) return *cached;
  Window window;
  auto text = std::make_shared<const std::string>(decodeArticle(reference, window, 0));
  cache_->insert(text, static_cast<std::uint64_t>(reference), static_cast<std::int64_t>(text->capacity() + sizeof(std::string)));
  return *text;
}

// Decodes the article at `reference` from a window of the file, growing the window while the
// article runs past its end. The result is the same as decoding from the whole file.
std::string LSDDictionary::decodeArticle(std::int64_t reference, Window& window, std::uint64_t readAhead) const {
  const std::uint64_t offset = header_.articlesOffset + static_cast<std::uint64_t>(reference);
  if (offset >= fileSize_) return {};
  std::uint64_t available = std::min(fileSize_ - offset, kMaxArticleWindow);
  std::uint64_t want = std::min(kFirstArticleWindow, available);
  while (true) {
    // A window left by an earlier call is reused when it holds the wanted bytes from offset on.
    // The first test guards the subtraction in the second.
    const bool covered = window.start <= offset && codec::fits(offset - window.start, want, window.bytes.size());
    if (!covered) {
      // With readAhead 0 just the wanted bytes are read; the index pass asks for a longer run so
      // that following articles may find theirs already loaded.
      std::uint64_t length = std::min(std::max(want, readAhead), available);
      window.start = offset;
      window.bytes.resize(static_cast<std::size_t>(length));
      const auto readInto = [&](std::uint64_t n) {
        return file_->readAt(offset, std::span(window.bytes.data(), static_cast<std::size_t>(n)));
      };
      if (!readInto(length)) {
        // The file shrank since it was opened: find how much of the window is still there.
        std::uint64_t good = 0;
        std::uint64_t bad = length;
        // Halves the range between a length that could be read and one that could not. If 3000 of
        // 4096 bytes are left, 2048 succeeds, 3072 fails, and the search ends with good 3000 and
        // bad 3001.
        while (bad - good > 1) {
          const std::uint64_t middle = good + (bad - good) / 2;
          (readInto(middle) ? good : bad) = middle;
        }
        // The last probe may have been a failed or shorter one, so the bytes are read once more at
        // the length found.
        length = good > 0 && readInto(good) ? good : 0;
      }
      window.bytes.resize(static_cast<std::size_t>(length));
      // Lowering available makes the end of the remaining bytes final, so an article that runs
      // past it ends with an empty text instead of another retry.
      if (length < want) available = length;
      if (length == 0) return {};
    }
    const auto skip = static_cast<std::size_t>(offset - window.start);
    // The stream gets everything the window holds from the article on, which may be more than
    // want.
    const auto usable = std::min<std::uint64_t>(window.bytes.size() - skip, available);
    LSDBitStream stream(codec::ByteView(window.bytes).subspan(skip, static_cast<std::size_t>(usable)));
    const auto units = decoder_.decodeArticle(stream);
    if (!stream.failed()) return unitsToString(units);
    // More bytes help only if the data ended too early and there is more to read. Otherwise the
    // next pass decodes again from the article's first bit with twice the bytes, 4096 then 8192,
    // up to available. As want then exceeds what the window holds, the window is read anew.
    if (!stream.ranOut() || usable >= available) return {};
    want = std::min(usable * 2, available);
  }
}

void LSDDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                      std::stop_token stop) const {
  // One window serves the whole pass, so articles inside the current run need no further read. A
  // reference that points before the window or past it loads a new run from that article.
  Window window;
  for (std::size_t e = 0; e < references_.size(); ++e) {
    if (e % 256 == 0) base::throwIfStopped(stop);
    visit(dict::IndexableEntry{{std::string(headword(e))}, decodeArticle(references_[e], window, kSequentialReadAhead)});
  }
}

}  // namespace tarnwick::lsd
