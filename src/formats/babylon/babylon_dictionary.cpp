/*
 * Reads a BGL block stream into memory and answers look-ups from flat tables. The constructor
 * feeds each entry block through readEntry, headwordText and BglText::processDefi, then appends
 * the results to the article chunks, the headword buffer and the index. A look-up folds the query,
 * gets positions from the index, maps them to records through recordOf_ and copies out the
 * record's headwords and article. These tables refer to each other by number, so they must grow
 * and be cleared together.
 */
#include "formats/babylon/babylon_dictionary.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "formats/babylon/babylon_error.h"
#include "formats/babylon/bgl_charset.h"
#include "formats/babylon/bgl_file.h"
#include "formats/babylon/bgl_format.h"
#include "formats/babylon/bgl_text.h"
#include "base/error.h"
#include "formats/common/reader_bytes.h"
#include "formats/common/xml_text.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::babylon {

namespace {

// Articles are stored in chunks of this size (or one article's size, when larger).
constexpr std::size_t kBodyChunk = 8u << 20;

// The headwords a file may give: kHeadwordAllowance, and one more for every
// kCompressedBytesPerHeadword of the file the stream had consumed by then. Each costs the index
// about a hundred bytes, so a few kilobytes that inflate to millions of one-letter records (far
// within what text may inflate to) would hold hundreds of megabytes; real files spend about 80
// compressed bytes on a record.
constexpr std::uint64_t kHeadwordAllowance = 262'144;
// For example, once 8,000 compressed bytes are consumed, the limit is 262,144 + 8,000 / 8 =
// 263,144 headwords.
constexpr std::uint64_t kCompressedBytesPerHeadword = 8;

// Records visited between two progress reports, and index entries between two looks at `stop`.
constexpr std::size_t kRecordsPerReport = 4096;
constexpr std::size_t kIndexEntriesPerCheck = 256;

// Compared as a pair: a difference in either encoding forces the second walk in the constructor.
struct Encodings {
  std::string source;
  std::string target;
  friend bool operator==(const Encodings&, const Encodings&) = default;
};

// Undecoded bytes, because the encodings are applied only later, in addRecord.
struct RawEntry {
  codec::Bytes headword;
  std::vector<codec::Bytes> alternates;
  codec::Bytes definition;
};

// One entry record, or nothing when a field runs past its payload.
std::optional<RawEntry> readEntry(const BglFile::Block& block) {
  common::ReaderBytes cursor(block.data);
  RawEntry entry;
  const bool longForm = block.type == bgl::kLongEntryBlock;
  auto headword = cursor.field(longForm ? 5 : 1, false);
  if (!headword) return std::nullopt;
  entry.headword = std::move(*headword);
  if (longForm) {
    const auto count = cursor.number(4, false);
    if (!count) return std::nullopt;
    // The count is only an upper limit, since a zero length ends the list early. Nothing is
    // reserved from it, so a huge count costs no memory up front.
    for (std::int64_t i = 0; i < *count; ++i) {
      const auto length = cursor.number(4, false);
      if (!length) return std::nullopt;
      if (*length == 0) break;
      auto alternate = cursor.take(*length);
      if (!alternate) return std::nullopt;
      entry.alternates.push_back(std::move(*alternate));
    }
    auto definition = cursor.field(4, false);
    if (!definition) return std::nullopt;
    entry.definition = std::move(*definition);
    return entry;
  }
  auto definition = cursor.field(2, false);
  if (!definition) return std::nullopt;
  entry.definition = std::move(*definition);
  // The short form has its alternates after the definition, so by now the entry is complete
  // without them. In the long form they come first, and a broken alternate loses the position of
  // the definition, hence the whole record.
  while (cursor.remaining() > 0) {
    auto alternate = cursor.field(1, false);
    if (!alternate) break;  // a cut-short last alternate ends the list; the entry stays
    entry.alternates.push_back(std::move(*alternate));
  }
  return entry;
}

// The order matters: dollar indexes are stripped from the raw bytes before decoding, and tags are
// removed before entities are decoded, so an escaped angle bracket is not taken for the start of a
// tag.
std::string headwordText(const codec::Bytes& bytes, const std::string& sourceEncoding) {
  const codec::Bytes stripped = BglText::stripDollarIndexes(codec::view(bytes));
  const std::string decoded = decodeWithFallback(codec::view(stripped), sourceEncoding);
  return BglText::clean(common::XmlText::decodeEntities(common::XmlText::removeTags(decoded)), true);
}

Encodings encodingsFrom(const std::map<std::uint16_t, codec::Bytes>& properties, std::uint8_t defaultCharset) {
  if (auto flags = properties.find(bgl::kFlagsProperty); flags != properties.end()) {
    const codec::Bytes& value = flags->second;
    // The flag sits in the second byte from the end, hence the size check: for the value 00 80 00
    // the byte at index 1 is tested and the bit is set. UTF-8 then overrides both charset
    // properties.
    if (value.size() >= 2 && (value[value.size() - 2] & 0x80) != 0) {
      return {std::string(BglCharset::kUtf8), std::string(BglCharset::kUtf8)};
    }
  }
  auto charsetOf = [&](std::uint16_t code) {
    const auto it = properties.find(code);
    // An empty charset property counts as missing and takes the default charset.
    const std::uint8_t charset = (it != properties.end() && !it->second.empty()) ? it->second[0] : defaultCharset;
    return std::string(BglCharset::encodingForCharsetCode(charset));
  };
  return {charsetOf(bgl::kSourceCharsetProperty), charsetOf(bgl::kTargetCharsetProperty)};
}

}  // namespace

BabylonDictionary::BabylonDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : sourceURL_(std::move(url)) {
  context.throwIfCancelled();
  const BglFile file = BglFile::open(sourceURL_);

  std::uint8_t defaultCharset = bgl::kDefaultCharsetCode;
  std::map<std::uint16_t, codec::Bytes> properties;
  common::HeadwordIndex::Builder builder;
  std::vector<std::string> allKeys;

  auto addRecord = [&](const BglFile::Block& block, const Encodings& encodings) {
    auto raw = readEntry(block);
    if (!raw) return;
    std::vector<std::string> headwords;
    // Repeats are compared as cleaned text, so two raw forms that clean to the same word are kept
    // once.
    auto addHeadword = [&](const codec::Bytes& bytes) {
      std::string word = headwordText(bytes, encodings.source);
      if (!word.empty() && std::find(headwords.begin(), headwords.end(), word) == headwords.end()) {
        headwords.push_back(std::move(word));
      }
    };
    addHeadword(raw->headword);
    for (const auto& alternate : raw->alternates) addHeadword(alternate);
    if (headwords.empty()) return;

    // The body is appended further down, so recordCount() is still the number of this record here.
    const auto record = static_cast<std::uint32_t>(recordCount());
    std::vector<std::string> folded;
    for (const auto& word : headwords) {
      std::string key = text::fold(word);
      // Spellings that fold to the same key share one index position, otherwise a look-up would
      // return this record twice. The skipped spelling still appears among the record's headwords.
      if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
      // builder.add and recordOf_ must advance in step, because lookupExact uses the index
      // position to subscript recordOf_.
      builder.add(word);
      recordOf_.push_back(record);
      folded.push_back(key);
      allKeys.push_back(std::move(key));
    }
    if (recordOf_.size() > kHeadwordAllowance + block.consumed / kCompressedBytesPerHeadword) {
      throw BabylonError::decompressionFailed(
          sourceURL_, std::make_exception_ptr(base::Error(
                          base::ErrorCategory::malformed,
                          fmt::format("the block stream gives {} headwords from its first {} compressed bytes, more "
                                      "than {} and one per {} of them: not a dictionary (a decompression bomb)",
                                      recordOf_.size(), block.consumed, kHeadwordAllowance,
                                      kCompressedBytesPerHeadword))));
    }
    const std::string body = BglText::processDefi(codec::view(raw->definition), encodings.source, encodings.target);
    // An article is never split: if a chunk of 8,388,608 bytes has 608 left, a 700-byte article
    // opens a new one. Growing bodyChunks_ moves the string objects but not their heap buffers, so
    // existing views survive.
    if (bodyChunks_.empty() || bodyChunks_.back().capacity() - bodyChunks_.back().size() < body.size()) {
      bodyChunks_.emplace_back().reserve(std::max(kBodyChunk, body.size()));
    }
    std::string& chunk = bodyChunks_.back();
    const std::size_t start = chunk.size();
    chunk += body;  // within the reserved capacity: earlier views stay valid
    bodies_.push_back(std::string_view(chunk).substr(start));
    // Both tables start with a 0 and receive end offsets. If the first record has "cat" and
    // "cats", headwordStarts_ becomes 0, 3, 7 and firstHeadword_ becomes 0, 2.
    for (const auto& word : headwords) {
      headwords_ += word;
      headwordStarts_.push_back(headwords_.size());
    }
    firstHeadword_.push_back(static_cast<std::uint32_t>(headwordStarts_.size() - 1));
    if (recordCount() % kRecordsPerReport == 0) context.report(static_cast<std::int64_t>(recordCount()));
  };
  auto isEntry = [](const BglFile::Block& block) {
    return block.type == bgl::kLongEntryBlock || bgl::isShortEntryBlock(block.type);
  };

  // One walk: settings and properties as they come, records decoded with the encodings in force
  // at the first record.
  std::optional<Encodings> used;
  file.forEachBlock(
      [&](const BglFile::Block& block) {
        if (block.type == bgl::kSettingBlock) {
          if (block.data.size() >= 2 && block.data[0] == bgl::kDefaultCharsetSetting) defaultCharset = block.data[1];
        } else if (block.type == bgl::kPropertyBlock && block.data.size() >= 2) {
          // The property code is big-endian: bytes 01 02 give 0x0102. A later property with the
          // same code replaces the earlier one.
          const auto code = static_cast<std::uint16_t>((block.data[0] << 8) | block.data[1]);
          properties[code] = codec::Bytes(block.data.begin() + 2, block.data.end());
        } else if (isEntry(block)) {
          if (!used) used = encodingsFrom(properties, defaultCharset);
          addRecord(block, *used);
        }
      },
      context.stop, /*visitEmpty=*/false);
  // Computed again from everything the walk collected, including settings that stood after the
  // first record.
  const Encodings encodings = encodingsFrom(properties, defaultCharset);
  if (used && *used != encodings) {
    // Settings after the first record changed the encodings: decode every record again.
    bodyChunks_.clear();
    bodies_.clear();
    headwords_.clear();
    // The offset tables go back to a single 0 rather than to empty, since addRecord appends only
    // end offsets.
    headwordStarts_.assign(1, 0);
    firstHeadword_.assign(1, 0);
    recordOf_.clear();
    allKeys.clear();
    builder = common::HeadwordIndex::Builder();
    file.forEachBlock(
        [&](const BglFile::Block& block) {
          if (isEntry(block)) addRecord(block, encodings);
        },
        context.stop, /*visitEmpty=*/false);
  }

  if (auto title = properties.find(bgl::kTitleProperty); title != properties.end()) {
    name_ = std::string(text::trim(decodeWithFallback(codec::view(title->second), encodings.target)));
  }
  if (name_.empty()) name_ = sourceURL_.stem().string();

  if (recordCount() == 0) throw BabylonError::noEntries(sourceURL_);
  context.report(static_cast<std::int64_t>(recordCount()), static_cast<std::int64_t>(recordCount()));
  // Headwords are found by offset, so this buffer may be reallocated; the article chunks may not,
  // as bodies_ points into them.
  headwords_.shrink_to_fit();
  context.throwIfCancelled();

  index_ = std::move(builder).finish(context);
  // allKeys has one key per record and folded form, so a word found in several records repeats.
  // Sorting brings the repeats together for unique and gives keys_ its ascending order.
  std::sort(allKeys.begin(), allKeys.end());
  allKeys.erase(std::unique(allKeys.begin(), allKeys.end()), allKeys.end());
  keys_ = std::move(allKeys);
}

std::vector<dict::DictionaryEntry> BabylonDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string key = text::fold(word);
  // Several records may share a key, and each gives its own entry. The article is copied, so the
  // entries do not depend on the dictionary's chunks.
  for (const std::uint32_t position : index_.positionsOf(key)) {
    const std::uint32_t record = recordOf_[position];
    entries.emplace_back(headwordsOf(record), dict::EntryMarkup::html(std::string(bodyOf(record))), format(), name_);
  }
  return entries;
}

std::vector<std::string> BabylonDictionary::headwordsOf(std::size_t record) const {
  std::vector<std::string> words;
  // Half-open range: with starts 0, 3, 7 and first headwords 0, 2, record 0 yields bytes 0 to 3
  // and 3 to 7.
  for (std::uint32_t h = firstHeadword_[record]; h < firstHeadword_[record + 1]; ++h) {
    words.emplace_back(std::string_view(headwords_).substr(headwordStarts_[h], headwordStarts_[h + 1] - headwordStarts_[h]));
  }
  return words;
}

void BabylonDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                          std::stop_token stop) const {
  for (std::size_t record = 0; record < recordCount(); ++record) {
    // Record 0 is checked too, so a stop requested beforehand ends the walk before the first
    // visit.
    if (record % kIndexEntriesPerCheck == 0) base::throwIfStopped(stop);
    visit(dict::IndexableEntry{headwordsOf(record), std::string(bodyOf(record))});
  }
}

void BabylonDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                        std::stop_token stop) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i % 4096 == 0) base::throwIfStopped(stop);
    visit(keys_[i]);
  }
}

std::vector<std::string> BabylonDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

}  // namespace tarnwick::babylon
