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
  readUnicodeString(stream, static_cast<std::int64_t>(__builtin_bswap32(longLength)), false);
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

LSDDictionary::LSDDictionary(std::filesystem::path url) : url_(std::move(url)) {
  file_ = codec::FileByteSource::tryOpen(url_);
  if (!file_) throw LSDError::fileNotReadable(url_);
  fileSize_ = file_->size();
  if (fileSize_ < kHeaderSize) throw LSDError::notLSD(url_);
  codec::OpeningMap map(url_, fileSize_);
  codec::Bytes copy;
  codec::ByteView data;
  if (map.ok()) {
    data = map.view();
  } else {
    auto whole = file_->read(0, fileSize_);
    if (!whole) throw LSDError::fileNotReadable(url_);
    copy = std::move(*whole);
    data = codec::view(copy);
  }
  if (!std::equal(kSignature.begin(), kSignature.end(), data.begin())) throw LSDError::notLSD(url_);

  header_ = readHeader(data);
  if (std::find(kSupportedVersions.begin(), kSupportedVersions.end(), header_.version) == kSupportedVersions.end()) {
    throw LSDError::unsupportedVersion(header_.version);
  }
  if (header_.dictionaryEncoderOffset >= fileSize_ || header_.articlesOffset >= fileSize_ ||
      header_.pagesOffset > fileSize_ || header_.lastPage >= (fileSize_ - header_.pagesOffset) / kPageSize) {
    throw LSDError::malformedArchive();
  }

  LSDBitStream stream(data);
  name_ = readTitleFields(stream, header_.version);
  stream.seek(header_.dictionaryEncoderOffset);
  decoder_.read(stream);
  if (stream.failed()) throw LSDError::malformedArchive();

  readPages(data);
  buildKeys();
  cache_ = std::make_shared<Cache>(kCacheCapacity);
}

// Pages 0 ... lastPage; only leaf pages carry headings. A heading that ends beyond its page, or
// whose article lies at or past the end of the file, fails the open.
void LSDDictionary::readPages(codec::ByteView data) {
  const std::int64_t articlesArea = static_cast<std::int64_t>(fileSize_ - header_.articlesOffset);
  std::u16string knownPrefix;
  for (std::uint64_t page = 0; page <= header_.lastPage; ++page) {
    const std::uint64_t pageStart = header_.pagesOffset + kPageSize * page;
    LSDBitStream stream(data);
    stream.seek(static_cast<std::int64_t>(pageStart));
    const bool leaf = stream.read(1) == 1;
    std::uint64_t headings = 0;
    for (int field = 0; field < kPageHeaderFields; ++field) headings = stream.read(16);
    stream.align();
    if (stream.failed()) throw LSDError::malformedArchive();
    if (!leaf) continue;
    knownPrefix.clear();
    for (std::uint64_t k = 0; k < headings; ++k) {
      const auto heading = LSDArticleHeading::load(decoder_, stream, knownPrefix);
      const auto consumed = static_cast<std::uint64_t>(stream.position()) - pageStart;
      if (stream.failed() || consumed > kPageSize) throw LSDError::malformedArchive();
      if (heading.reference < 0 || heading.reference >= articlesArea) throw LSDError::malformedArchive();
      const std::string text = heading.text();
      if (text.size() > kMaxHeadingText - headwordText_.size()) throw LSDError::malformedArchive();
      headwordText_ += text;
      headwordEnds_.push_back(static_cast<std::uint32_t>(headwordText_.size()));
      references_.push_back(static_cast<std::uint32_t>(heading.reference));
    }
  }
}

void LSDDictionary::buildKeys() {
  std::vector<std::pair<std::string, std::uint32_t>> keyed;
  keyed.reserve(references_.size());
  for (std::size_t e = 0; e < references_.size(); ++e) {
    const std::string_view text = headword(e);
    if (text.empty()) continue;
    keyed.emplace_back(text::fold(text), static_cast<std::uint32_t>(e));
  }
  std::sort(keyed.begin(), keyed.end());  // entry numbers keep their order inside a key
  keyEntries_.reserve(keyed.size());
  for (auto& [folded, entry] : keyed) {
    if (sortedFolded_.empty() || sortedFolded_.back() != folded) {
      keyStarts_.push_back(static_cast<std::uint32_t>(keyEntries_.size()));
      sortedFolded_.push_back(std::move(folded));
    }
    keyEntries_.push_back(entry);
  }
  keyStarts_.push_back(static_cast<std::uint32_t>(keyEntries_.size()));
}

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

std::size_t LSDDictionary::lowerBound(std::string_view folded) const {
  return static_cast<std::size_t>(
      std::lower_bound(sortedFolded_.begin(), sortedFolded_.end(), folded,
                       [](const std::string& key, std::string_view value) { return key < value; }) -
      sortedFolded_.begin());
}

std::vector<dict::DictionaryEntry> LSDDictionary::lookupExact(std::string_view word) const {
  const std::string folded = text::fold(word);
  const std::size_t k = lowerBound(folded);
  std::vector<dict::DictionaryEntry> entries;
  if (k == sortedFolded_.size() || sortedFolded_[k] != folded) return entries;
  const std::string sourceTitle = title();
  for (auto i = keyStarts_[k]; i < keyStarts_[k + 1]; ++i) {
    const std::uint32_t e = keyEntries_[i];
    entries.emplace_back(std::vector<std::string>{std::string(headword(e))}, dict::EntryMarkup::rawText(articleText(e)),
                         dict::DictionaryFormat::lsd, sourceTitle);
  }
  return entries;
}

std::vector<std::string> LSDDictionary::prefixMatching(std::string_view prefix, int limit) const {
  std::vector<std::string> keys;
  if (limit < 1) return keys;
  const std::string folded = text::fold(prefix);
  if (folded.empty()) return keys;
  for (std::size_t k = lowerBound(folded); k < sortedFolded_.size(); ++k) {
    if (!sortedFolded_[k].starts_with(folded) || keys.size() >= static_cast<std::size_t>(limit)) break;
    keys.push_back(sortedFolded_[k]);
  }
  return keys;
}

std::vector<dict::IndexableEntry> LSDDictionary::collectIndexEntries() const {
  std::vector<dict::IndexableEntry> entries;
  entries.reserve(references_.size());
  Window window;
  for (std::size_t e = 0; e < references_.size(); ++e) {
    entries.push_back(
        dict::IndexableEntry{{std::string(headword(e))}, decodeArticle(references_[e], window, kSequentialReadAhead)});
  }
  return entries;
}

std::string LSDDictionary::articleText(std::size_t entry) const {
  const std::int64_t reference = references_[entry];
  if (auto cached = cache_->valueFor(reference)) return **cached;
  Window window;
  auto text = std::make_shared<const std::string>(decodeArticle(reference, window, 0));
  cache_->insert(text, reference);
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
    const bool covered = window.start <= offset && codec::fits(offset - window.start, want, window.bytes.size());
    if (!covered) {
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
        while (bad - good > 1) {
          const std::uint64_t middle = good + (bad - good) / 2;
          (readInto(middle) ? good : bad) = middle;
        }
        length = good > 0 && readInto(good) ? good : 0;
      }
      window.bytes.resize(static_cast<std::size_t>(length));
      if (length < want) available = length;
      if (length == 0) return {};
    }
    const auto skip = static_cast<std::size_t>(offset - window.start);
    const auto usable = std::min<std::uint64_t>(window.bytes.size() - skip, available);
    LSDBitStream stream(codec::ByteView(window.bytes).subspan(skip, static_cast<std::size_t>(usable)));
    const auto units = decoder_.decodeArticle(stream);
    if (!stream.failed()) return unitsToString(units);
    if (!stream.ranOut() || usable >= available) return {};
    want = std::min(usable * 2, available);
  }
}

void LSDDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                 std::stop_token stop) const {
  auto entries = collectIndexEntries();
  for (auto& entry : entries) {
    base::throwIfStopped(stop);
    visit(std::move(entry));
  }
}

}  // namespace tarnwick::lsd
