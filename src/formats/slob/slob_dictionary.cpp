#include "formats/slob/slob_dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "base/error.h"
#include "codec/gzip.h"
#include "codec/limits.h"
#include "codec/lzma2.h"
#include "codec/opening_map.h"
#include "dict/opening_cache.h"
#include "dict/shown_entries.h"
#include "formats/slob/slob_format.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::slob {

namespace {

// A compressed block larger than this cannot decode within the block cap (DEFLATE and LZMA2
// stored chunks add far less than 1 MiB per 256 MiB), so it is refused before it is read.
constexpr std::uint64_t kMaxCompressedBlock = codec::kMaxDecodedBlock + 1024 * 1024;
constexpr std::uint64_t kLargestPosition = (1ull << 63) - 1;
// Bins decoded only in part are cached under their number with this bit set, apart from whole bins.
constexpr std::uint64_t kPrefixKey = 1ull << 63;
// Bytes decoded past an item's length field in the hope of holding the item whole.
constexpr std::uint64_t kItemGuess = 8 * 1024;
// A decoding wanted whole (to its end, which must come within the block cap).
constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();

std::uint64_t beValue(const std::uint8_t* p, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

std::string decodeText(codec::ByteView bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text::isAscii(raw)) return std::string(raw);
  return text::decodeUtf8Lenient(bytes);
}

// The block of the bin whose length field is at `lengthPos`, decoded until at least `wanted`
// bytes exist (fewer when it ends sooner; stored blocks are read only that far). Nothing when the
// block cannot be read or does not decode.
std::optional<codec::Bytes> decodeBin(const codec::ByteSource& file, std::uint64_t lengthPos,
                                      const std::string& compression, std::uint64_t wanted) {
  const auto lengthBytes = file.read(lengthPos, 4);
  if (!lengthBytes) return std::nullopt;
  const std::uint64_t length = beValue(lengthBytes->data(), 4);
  if (length > kMaxCompressedBlock) return std::nullopt;
  if (compression == kCompressionStored) {
    if (length > codec::kMaxDecodedBlock) return std::nullopt;
    return file.read(lengthPos + 4, std::min(length, wanted));
  }
  auto block = file.read(lengthPos + 4, length);
  if (!block) return std::nullopt;
  if (compression == kCompressionZlib) {
    return codec::Gzip::inflateZlibPrefix(codec::view(*block), wanted, codec::kMaxDecodedBlock);
  }
  if (compression == kCompressionLzma2) {
    return codec::Lzma2::Decoder(codec::view(*block), codec::kMaxDecodedBlock).runPrefix(wanted);
  }
  return std::nullopt;
}

// The most bytes the bin whose length field is at `lengthPos` can decode to: a stored block's
// length, what a zlib block's bytes can inflate to, an LZMA2 block's output size from its chunk
// headers (nothing is decoded). Nothing when the block cannot be read or is refused.
std::optional<std::uint64_t> binCapacity(const codec::ByteSource& file, std::uint64_t lengthPos,
                                         const std::string& compression) {
  const auto lengthBytes = file.read(lengthPos, 4);
  if (!lengthBytes) return std::nullopt;
  const std::uint64_t length = beValue(lengthBytes->data(), 4);
  if (length > kMaxCompressedBlock) return std::nullopt;
  if (compression == kCompressionStored) return length;
  if (compression == kCompressionZlib) return codec::Gzip::mostInflatedBytes(length);
  if (compression == kCompressionLzma2) {
    const auto block = file.read(lengthPos + 4, length);
    if (!block) return std::nullopt;
    return codec::Lzma2::outputSize(codec::view(*block), codec::kMaxDecodedBlock);
  }
  return std::nullopt;
}

// A position walking through the mapped file during validation; every read is checked against
// the file's size and a short read is a malformed file.
class Walk {
 public:
  Walk(codec::ByteView data, std::uint64_t pos, const std::filesystem::path& file) : data_(data), pos_(pos), file_(file) {}

  std::uint64_t pos() const noexcept { return pos_; }
  void seek(std::uint64_t pos) noexcept { pos_ = pos; }

  std::uint64_t number(int width) {
    const std::uint8_t* p = take(static_cast<std::uint64_t>(width)).data();
    return beValue(p, width);
  }
  // An 8-byte position or count; 2^63 and above are malformed.
  std::uint64_t position() {
    const std::uint64_t value = number(8);
    if (value > kLargestPosition) throw SlobError::malformedArchive(file_, pos_ - 8);
    return value;
  }
  codec::ByteView tinyText() { return take(number(1)); }
  codec::ByteView text() { return take(number(2)); }
  codec::ByteView take(std::uint64_t length) {
    if (!codec::fits(pos_, length, data_.size())) throw SlobError::malformedArchive(file_, pos_);
    const codec::ByteView bytes =
        data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(length));
    pos_ += length;
    return bytes;
  }

 private:
  codec::ByteView data_;
  std::uint64_t pos_;
  const std::filesystem::path& file_;
};

// What the validation proves and the opening keeps.
struct Layout {
  codec::ByteView encoding;
  codec::ByteView compression;
  std::vector<std::pair<codec::ByteView, codec::ByteView>> tags;
  std::vector<codec::ByteView> contentTypes;
  std::uint64_t storeOffset = 0;
  std::vector<std::uint64_t> binPos;  // absolute
  std::vector<std::uint32_t> binItems;
  std::vector<std::uint64_t> refPos;  // absolute, by ref number (left empty when refs are not walked)
  std::uint64_t refCount = 0;
  std::uint64_t refPosOffset = 0;   // the ref table
  std::uint64_t refDataOffset = 0;  // where ref positions count from
};

// Proves the structure of the whole file except the compressed blocks. Throws malformedArchive.
// With `walkRefs` false the ref items are not walked (an opening from a snapshot of the same
// file): each is checked when read.
Layout validate(codec::ByteView data, const std::filesystem::path& file, const dict::OpenContext& context,
                bool walkRefs) {
  const std::uint64_t size = data.size();
  Layout layout;
  Walk walk(data, kEncodingOffset, file);
  const auto malformed = [&](std::uint64_t at) { return SlobError::malformedArchive(file, at); };
  layout.encoding = walk.tinyText();
  layout.compression = walk.tinyText();
  const std::uint64_t tagCount = walk.number(1);
  for (std::uint64_t t = 0; t < tagCount; ++t) {
    const codec::ByteView name = walk.tinyText();
    layout.tags.emplace_back(name, walk.tinyText());
  }
  const std::uint64_t typeCount = walk.number(1);
  for (std::uint64_t c = 0; c < typeCount; ++c) layout.contentTypes.push_back(walk.text());
  walk.number(4);  // blob count
  const std::uint64_t storeOffset = walk.position();
  walk.position();  // file size
  const std::uint64_t refCount = walk.number(4);
  const std::uint64_t refPosOffset = walk.pos();
  walk.take(8 * refCount);
  const std::uint64_t refDataOffset = walk.pos();
  if (storeOffset < refDataOffset) throw malformed(refPosOffset);
  layout.storeOffset = storeOffset;
  layout.refCount = refCount;
  layout.refPosOffset = refPosOffset;
  layout.refDataOffset = refDataOffset;

  walk.seek(storeOffset);
  const std::uint64_t binCount = walk.number(4);
  const std::uint64_t storePosOffset = walk.pos();
  walk.take(8 * binCount);
  const std::uint64_t storeDataOffset = walk.pos();
  layout.binPos.reserve(binCount);
  layout.binItems.reserve(binCount);
  // Bins and ref items of a sound file do not overlap, so the bytes the walk examines add up to
  // less than the file. Overlapping tables could make the walk quadratic (millions of bins or refs
  // pointing into one huge run of bytes); going over the file's size is malformed.
  std::uint64_t examined = 0;
  const auto examine = [&](std::uint64_t bytes) {
    if (bytes > size - examined) throw malformed(walk.pos());
    examined += bytes;
  };
  for (std::uint64_t b = 0; b < binCount; ++b) {
    if (b % 1024 == 0) context.throwIfCancelled();
    walk.seek(storePosOffset + 8 * b);
    const std::uint64_t p = walk.position();
    if (p > size - storeDataOffset) throw malformed(storePosOffset + 8 * b);
    walk.seek(storeDataOffset + p);
    const std::uint64_t items = walk.number(4);
    examine(8 + items);
    for (const std::uint8_t id : walk.take(items)) {
      if (id >= typeCount) throw malformed(walk.pos());
    }
    walk.take(walk.number(4));
    layout.binPos.push_back(storeDataOffset + p);
    layout.binItems.push_back(static_cast<std::uint32_t>(items));
  }

  if (!walkRefs) return layout;
  layout.refPos.reserve(refCount);
  examined = 0;
  for (std::uint64_t r = 0; r < refCount; ++r) {
    if (r % 4096 == 0) context.throwIfCancelled();
    walk.seek(refPosOffset + 8 * r);
    const std::uint64_t w = walk.position();
    if (w > storeOffset - refDataOffset) throw malformed(refPosOffset + 8 * r);
    walk.seek(refDataOffset + w);
    walk.text();
    const std::uint64_t binIndex = walk.number(4);
    const std::uint64_t itemIndex = walk.number(2);
    walk.tinyText();
    if (walk.pos() > storeOffset || binIndex >= binCount || itemIndex >= layout.binItems[binIndex]) {
      throw malformed(refDataOffset + w);
    }
    examine(walk.pos() - (refDataOffset + w));  // the key is folded at opening
    layout.refPos.push_back(refDataOffset + w);
  }
  return layout;
}

bool isUtf8Name(codec::ByteView encoding) {
  std::string lower(encoding.begin(), encoding.end());
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("utf-8") || lower.starts_with("utf8");
}

std::string titleFromLabel(std::string label, const std::filesystem::path& url) {
  if (const auto nul = label.find('\0'); nul != std::string::npos) label.resize(nul);
  std::string name(text::trim(label));
  return name.empty() ? url.stem().string() : name;
}

}  // namespace

namespace {
constexpr std::string_view kSnapshotKind = "slob-2";
}  // namespace

SlobDictionary::SlobDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : url_(std::move(url)) {
  context.throwIfCancelled();
  // The stamp is taken before the file is read; a snapshot of that state spares the walk over
  // every ref and the folding of every key.
  const auto stamp = context.openings != nullptr ? dict::FileStamp::of(url_) : std::nullopt;
  std::optional<dict::SnapshotBytes> snapshot;
  if (stamp) snapshot = context.openings->load(*stamp, url_, kSnapshotKind);
  std::shared_ptr<const codec::FileByteSource> file;
  try {
    file = codec::FileByteSource::open(url_);
  } catch (const base::Error&) {
    throw SlobError::fileNotReadable(url_, std::current_exception());
  }
  file_ = file;
  if (file_->size() < kMinimumFileSize) throw SlobError::fileNotReadable(url_);
  const codec::OpeningMap map(url_, file_->size());
  if (!map.ok()) throw SlobError::fileNotReadable(url_);
  const codec::ByteView data = map.view();
  if (!std::equal(kMagic.begin(), kMagic.end(), data.begin())) throw SlobError::notSlob(url_);

  Layout layout = validate(data, url_, context, !snapshot);
  if (!isUtf8Name(layout.encoding)) throw SlobError::unsupportedEncoding(decodeText(layout.encoding), url_);
  compression_ = decodeText(layout.compression);
  std::string label;
  for (const auto& [tagName, value] : layout.tags) {
    if (decodeText(tagName) == kLabelTag) label = decodeText(value);
  }
  for (const codec::ByteView type : layout.contentTypes) contentTypes_.push_back(decodeText(type));
  const std::uint64_t refCount = layout.refCount;
  if (refCount == 0) throw SlobError::noEntries(url_);
  refCount_ = refCount;
  refPosOffset_ = layout.refPosOffset;
  refDataOffset_ = layout.refDataOffset;
  storeOffset_ = layout.storeOffset;
  binPos_ = std::move(layout.binPos);
  binItems_ = std::move(layout.binItems);
  name_ = titleFromLabel(std::move(label), url_);
  cache_ = std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore());
  if (snapshot && restore(*snapshot)) {
    fromSnapshot_ = true;
    return;
  }
  if (snapshot) layout = validate(data, url_, context, true);  // the refs it let the walk skip

  // Fold every key once; the index sorts them by (folded key, ref number).
  dict::FoldedKeyIndex::Builder builder;
  builder.reserve(refCount, 0);
  for (std::uint64_t r = 0; r < refCount; ++r) {
    if (r % 4096 == 0) {
      context.throwIfCancelled();
      context.report(static_cast<std::int64_t>(r), static_cast<std::int64_t>(refCount));
    }
    Walk walk(data, layout.refPos[r], url_);
    const codec::ByteView key = walk.text();
    builder.add(text::fold(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())),
                static_cast<std::uint32_t>(r));
  }
  context.throwIfCancelled();
  keys_ = std::move(builder).finish(context);
  context.report(static_cast<std::int64_t>(refCount), static_cast<std::int64_t>(refCount));
  refItemPos_ = std::move(layout.refPos);
  refItemPos_.shrink_to_fit();
  if (stamp && !context.cancelled()) {
    dict::SnapshotWriter out;
    out.u64(refCount_);
    out.u64(binPos_.size());
    keys_.saveTo(out);
    out.seal();
    context.openings->store(*stamp, url_, kSnapshotKind, out.text());
  }
}

bool SlobDictionary::restore(const dict::SnapshotBytes& snapshot) {
  try {
    // A damaged key table fails the seal before anything is read.
    const std::optional<std::string_view> payload = dict::unsealedSnapshot(snapshot.view());
    if (!payload) return false;
    dict::SnapshotReader in(snapshot, *payload);
    if (in.u64() != refCount_ || in.u64() != binPos_.size()) return false;
    auto keys = dict::FoldedKeyIndex::loadFrom(in, refCount_);
    if (!in.atEnd()) return false;
    // Every ref is listed exactly once, under its folded key.
    std::vector<bool> seen(static_cast<std::size_t>(refCount_));
    std::uint64_t listed = 0;
    for (std::size_t k = 0; k < keys.keyCount(); ++k) {
      for (const std::uint32_t r : keys.itemsAt(k)) {
        if (seen[r]) return false;
        seen[r] = true;
        ++listed;
      }
    }
    if (listed != refCount_) return false;
    keys_ = std::move(keys);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::uint64_t> SlobDictionary::refPosition(std::uint32_t refNumber) const {
  if (refNumber >= refCount_) return std::nullopt;
  if (!refItemPos_.empty()) return refItemPos_[refNumber];
  // Opened from a snapshot: the position is read from the file's ref table.
  std::array<std::uint8_t, 8> raw{};
  if (!file_->readAt(refPosOffset_ + 8ull * refNumber, std::span(raw.data(), raw.size()))) return std::nullopt;
  const std::uint64_t w = beValue(raw.data(), 8);
  if (storeOffset_ < refDataOffset_ || w > storeOffset_ - refDataOffset_) return std::nullopt;
  return refDataOffset_ + w;
}

std::vector<std::uint32_t> SlobDictionary::sortedRefs() const {
  std::vector<std::uint32_t> refs;
  refs.reserve(static_cast<std::size_t>(refCount_));
  for (std::size_t k = 0; k < keys_.keyCount(); ++k) {
    for (const std::uint32_t r : keys_.itemsAt(k)) refs.push_back(r);
  }
  return refs;
}

std::optional<SlobDictionary::Ref> SlobDictionary::readRef(std::uint32_t refNumber) const {
  // One read covers most refs: length, a key of up to 250 bytes, bin and item numbers.
  const auto at = refPosition(refNumber);
  if (!at) return std::nullopt;
  const std::uint64_t pos = *at;
  const std::uint64_t size = file_->size();
  if (pos > size) return std::nullopt;
  std::array<std::uint8_t, 2 + 250 + 6> head{};
  const std::uint64_t first = std::min<std::uint64_t>(head.size(), size - pos);
  if (first < 2 + 6 || !file_->readAt(pos, std::span(head.data(), static_cast<std::size_t>(first)))) {
    return std::nullopt;
  }
  const std::uint64_t keyLength = beValue(head.data(), 2);
  Ref ref;
  codec::Bytes tail;
  const std::uint8_t* numbers = nullptr;
  if (2 + keyLength + 6 <= first) {
    ref.key = decodeText(codec::ByteView(head.data() + 2, keyLength));
    numbers = head.data() + 2 + keyLength;
  } else {
    auto whole = file_->read(pos + 2, keyLength + 6);
    if (!whole) return std::nullopt;
    tail = std::move(*whole);
    ref.key = decodeText(codec::ByteView(tail.data(), keyLength));
    numbers = tail.data() + keyLength;
  }
  ref.bin = static_cast<std::uint32_t>(beValue(numbers, 4));
  ref.item = static_cast<std::uint16_t>(beValue(numbers + 4, 2));
  return ref;
}

std::optional<std::shared_ptr<const codec::Bytes>> SlobDictionary::bin(std::int64_t b) const {
  if (b < 0 || static_cast<std::uint64_t>(b) >= binPos_.size()) return std::nullopt;
  const auto index = static_cast<std::size_t>(b);
  if (auto cached = cache_->valueFor(index)) return cached;
  auto decoded = decodeBin(*file_, binPos_[index] + 4 + binItems_[index], compression_, kWhole);
  if (!decoded) return std::nullopt;
  auto shared = std::make_shared<const codec::Bytes>(std::move(*decoded));
  cache_->insert(shared, index, static_cast<std::int64_t>(shared->capacity()));
  return shared;
}

std::optional<SlobDictionary::Content> SlobDictionary::resolveContent(std::uint32_t binNumber, std::uint32_t item,
                                                                      std::uint64_t mostBytes) const {
  if (binNumber >= binPos_.size()) return std::nullopt;
  const std::uint64_t items = binItems_[binNumber];
  if (item >= items) return std::nullopt;
  const auto type = itemType(binNumber, item);
  if (!type) return std::nullopt;

  // Items are read from a prefix of the bin, decoded only as far as needed and cached apart from
  // whole bins: the position table first, then on to the item's length and its end.
  const std::uint64_t key = binNumber | kPrefixKey;
  const std::uint64_t lengthPos = binPos_[binNumber] + 4 + items;
  std::shared_ptr<const codec::Bytes> block;
  if (auto cached = cache_->valueFor(key)) block = cached;
  bool grow = block != nullptr;
  const auto prefix = [&](std::uint64_t wanted) {
    if (block && block->size() >= wanted) return true;
    // Extending a prefix cached by an earlier read makes it at least half as long again, so that
    // reading on through a bin item by item decodes a bounded multiple of the bin, not the bin
    // once per item.
    std::uint64_t target = wanted;
    if (grow) {
      target = std::max(target, std::min(codec::kMaxDecodedBlock, block->size() + block->size() / 2));
    }
    grow = false;
    auto decoded = decodeBin(*file_, lengthPos, compression_, target);
    if (!decoded) return false;
    if (block && block->size() >= decoded->size()) return block->size() >= wanted;
    block = std::make_shared<const codec::Bytes>(std::move(*decoded));
    const auto now = cache_->valueFor(key);
    if (!now || now->size() < block->size()) cache_->insert(block, key, static_cast<std::int64_t>(block->capacity()));
    return block->size() >= wanted;
  };
  const std::uint64_t slot = 4ull * item;
  if (!prefix(std::max<std::uint64_t>(slot + 4, 4 * items))) return std::nullopt;
  if (!codec::fits(slot, 4, block->size())) return std::nullopt;
  const std::uint64_t start = 4 * items + beValue(block->data() + slot, 4);
  if (start > codec::kMaxDecodedBlock) return std::nullopt;
  // The item's length and, for most items, the item itself come with one decoding (a bin may end
  // before the guess does). Only when the length is not decoded yet: a cached prefix that already
  // holds the item is not decoded again for the guess (a bin shorter than the guess would be
  // decoded whole at every read).
  if (block->size() < start + 4) prefix(start + 4 + kItemGuess);
  if (!prefix(start + 4) || !codec::fits(start, 4, block->size())) return std::nullopt;
  const std::uint64_t length = beValue(block->data() + start, 4);
  // No bin decodes past the block cap: a longer item is damage.
  if (length > codec::kMaxDecodedBlock - std::min(codec::kMaxDecodedBlock, start + 4)) return std::nullopt;
  // Known from its length field alone: the item is neither decoded nor copied. A length its bin
  // cannot hold is damage, not a large item.
  if (length > mostBytes) {
    const auto capacity = binCapacity(*file_, lengthPos, compression_);
    if (!capacity || length > *capacity - std::min(*capacity, start + 4)) return std::nullopt;
    return Content{{}, *type, length};
  }
  if (!prefix(start + 4 + length) ||
      !codec::fits(start + 4, length, block->size())) {
    return std::nullopt;
  }
  const auto begin = block->begin() + static_cast<std::ptrdiff_t>(start + 4);
  return Content{codec::Bytes(begin, begin + static_cast<std::ptrdiff_t>(length)), *type, length};
}

std::optional<std::string> SlobDictionary::itemType(std::uint32_t binNumber, std::uint32_t item) const {
  if (binNumber >= binPos_.size() || item >= binItems_[binNumber]) return std::nullopt;
  const auto typeId = file_->read(binPos_[binNumber] + 4 + item, 1);
  if (!typeId || (*typeId)[0] >= contentTypes_.size()) return std::nullopt;
  return contentTypes_[(*typeId)[0]];
}

std::vector<dict::DictionaryEntry> SlobDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string folded = text::fold(word);
  if (folded.empty()) return entries;
  for (const std::uint32_t r : keys_.itemsOf(folded)) {
    auto ref = readRef(r);
    if (!ref) continue;
    // Opened from a snapshot, the ref's own key must fold to the word asked: a table that says
    // otherwise is not believed.
    if (refItemPos_.empty() && text::fold(ref->key) != folded) continue;
    // An item that is not text (an image, a style sheet) is no article. One whose bin does not
    // decode, that lies outside its bin or claims more than its bin can hold is an article that
    // says it is damaged: leaving it out would answer that the dictionary has no such entry.
    if (const auto type = itemType(ref->bin, ref->item); type && !type->starts_with("text/")) continue;
    auto content = resolveContent(ref->bin, ref->item, dict::kMostShownArticleBytes);
    if (!content) {
      entries.emplace_back(std::vector<std::string>{std::move(ref->key)},
                           dict::EntryMarkup::unavailable(std::string(dict::kDamagedArticleReason)),
                           dict::DictionaryFormat::slob, name_);
      continue;
    }
    if (content->size > dict::kMostShownArticleBytes) {
      entries.emplace_back(std::vector<std::string>{std::move(ref->key)},
                           dict::EntryMarkup::unavailable(dict::tooLargeReason(content->size)),
                           dict::DictionaryFormat::slob, name_);
      continue;
    }
    std::string body = decodeText(codec::view(content->bytes));
    auto markup = content->contentType.starts_with("text/html") ? dict::EntryMarkup::html(std::move(body))
                                                                : dict::EntryMarkup::rawText(std::move(body));
    entries.emplace_back(std::vector<std::string>{std::move(ref->key)}, std::move(markup),
                         dict::DictionaryFormat::slob, name_);
  }
  return entries;
}

std::vector<std::string> SlobDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return keys_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> SlobDictionary::allHeadwords() const {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(refCount_));
  forEachHeadword([&](std::string_view key) { keys.emplace_back(key); });
  return keys;
}

void SlobDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  std::size_t visited = 0;
  for (std::size_t k = 0; k < keys_.keyCount(); ++k) {
    for (const std::uint32_t r : keys_.itemsAt(k)) {
      if (visited++ % 1024 == 0) base::throwIfStopped(stop);
      if (auto ref = readRef(r)) visit(ref->key);
    }
  }
}

std::optional<dict::DictionaryResource> SlobDictionary::resourceForPath(std::string_view path) const {
  const std::string_view name = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  if (name.empty()) return std::nullopt;
  for (const std::uint32_t r : keys_.itemsOf(text::fold(name))) {
    auto ref = readRef(r);
    if (!ref || (ref->key != name && ref->key != path)) continue;
    auto content = resolveContent(ref->bin, ref->item, codec::kMaxDecodedBlock);
    if (!content) return std::nullopt;
    return dict::DictionaryResource{std::move(content->bytes), std::move(content->contentType)};
  }
  return std::nullopt;
}

}  // namespace tarnwick::slob
