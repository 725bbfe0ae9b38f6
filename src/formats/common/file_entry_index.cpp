/*
 * Writes a sorted headword index out as one payload and answers look-ups from that payload without
 * loading it whole. save() lays down checksummed blocks of keys, then a top table, then the top's
 * size; open() works backwards from that size at the tail and keeps just the top in memory. A
 * look-up picks a block by binary search over the first keys in the top, reads and checks it, then
 * searches inside it. Damage found by open() throws, while damage found in a block comes back as
 * an empty optional. The field order in save() must match the read order in open() and
 * readBlock().
 */
#include "formats/common/file_entry_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dict/prefix_rule.h"

namespace tarnwick::common {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Keys per block: a look-up reads one block of about this many keys.
constexpr std::size_t kKeysPerBlock = 64;
// The largest top and block believed (a top of 64 MiB is some 3 million blocks).
constexpr std::uint64_t kMaxTopBytes = 64ull << 20;
constexpr std::uint64_t kMaxBlockBytes = 16ull << 20;

using dict::snapshotChecksum;

// Copies the value out with memcpy because a table may start at any byte of the payload, so a
// direct cast could be misaligned. `i` is not checked: the caller must know that the table holds
// it.
template <class T>
T at(std::string_view table, std::size_t i) noexcept {
  T value;
  std::memcpy(&value, table.data() + i * sizeof(T), sizeof(T));
  return value;
}

template <class T>
std::string_view asBytes(const std::vector<T>& values) {
  // The view borrows the vector's storage, so the vector must stay alive and unchanged until the
  // bytes are written.
  return std::string_view(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A run of exactly `count` values of T; throws when it has another length.
template <class T>
std::string_view run(dict::SnapshotReader& in, std::uint64_t count) {
  const std::string_view bytes = in.bytes();
  // Divides the length instead of multiplying `count`, so a huge count cannot overflow into a
  // match. For 32-bit values and a count of 3, only 12 bytes pass.
  if (bytes.size() % sizeof(T) != 0 || bytes.size() / sizeof(T) != count) dict::SnapshotReader::fail();
  return bytes;
}

// The text [starts[i], starts[i+1]) of `text`; empty when the offsets are out of order or range.
std::string_view slice(std::string_view text, std::string_view starts, std::size_t i) noexcept {
  const std::uint32_t begin = at<std::uint32_t>(starts, i);
  const std::uint32_t end = at<std::uint32_t>(starts, i + 1);
  // This test also keeps substr() from throwing, which would end the program inside a noexcept
  // function.
  if (begin > end || end > text.size()) return {};
  return text.substr(begin, end - begin);
}

// Covers what the writer holds so far, so it must be the last write; readers split off the final 8
// bytes before comparing.
void appendChecked(dict::SnapshotWriter& out) { out.u64(snapshotChecksum(out.text())); }

}  // namespace

// One block in memory: `bytes` owns the data and the views point into it. Moving a heap-held
// string carries its buffer along, so the views survive a move, but changing `bytes` after parsing
// would break them.
struct FileEntryIndex::Block {
  std::string bytes;
  std::size_t count = 0;
  std::size_t items = 0;
  std::string_view keys, keyStarts, itemStarts, words, wordStarts, offsets, sizes;

  std::string_view key(std::size_t k) const noexcept { return slice(keys, keyStarts, k); }
  // Needs the keys in ascending byte order and gives `count` when every key is below `folded`.
  // With keys "ab", "ad", "b", a search for "ac" gives 1, so callers must still compare the key
  // found.
  std::size_t lowerBound(std::string_view folded) const noexcept {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (key(mid) < folded)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The entries of key k, at most `most` of them.
  std::vector<Entry> entries(std::size_t k, std::size_t most = SIZE_MAX) const {
    std::vector<Entry> out;
    const std::uint32_t begin = at<std::uint32_t>(itemStarts, k);
    const std::uint32_t end = at<std::uint32_t>(itemStarts, k + 1);
    // readBlock() checks the length of itemStarts but not its values, so they are checked here.
    // With end <= items, each index below stays inside offsets and sizes, and i + 1 stays inside
    // wordStarts.
    if (begin > end || end > items) return out;
    // The minimum is taken as size_t, so the SIZE_MAX default is not cut short before comparing.
    // With begin 5, end 9 and most 2, last is 7.
    const auto last = static_cast<std::uint32_t>(begin + std::min<std::size_t>(most, end - begin));
    out.reserve(last - begin);
    for (std::uint32_t i = begin; i < last; ++i) {
      out.push_back(Entry{std::string(slice(words, wordStarts, i)), at<std::uint64_t>(offsets, i),
                          at<std::uint64_t>(sizes, i)});
    }
    return out;
  }
};

std::optional<std::string> FileEntryIndex::save(const HeadwordIndex& index, const ArticleAt& articleAt,
                                                std::uint64_t fileSize, std::string_view extra) {
  const dict::FoldedKeyIndex& folded = index.keys();
  const std::size_t keys = folded.keyCount();
  // The blocks are written straight into the payload (no second copy of them): the top and its
  // size follow them.
  std::string blocks;
  {
    // An estimate for reserve() alone: 8 bytes a key for its two starts, 24 an entry for its
    // numbers, and 12 a headword for text. A wrong guess changes the allocation, not the payload.
    std::size_t bytes = 64;
    for (std::size_t k = 0; k < keys; ++k) bytes += folded.key(k).size() + 8 + folded.itemsAt(k).size() * 24;
    bytes += index.wordCount() == 0 ? 0 : index.wordCount() * 12;
    blocks.reserve(bytes + (keys / kKeysPerBlock + 1) * 64);
  }
  std::string firstKeys;
  // Each starts table opens with 0 and gains one end offset per item, so n items give n + 1
  // offsets and item i spans [i, i + 1).
  std::vector<std::uint32_t> firstKeyStarts{0};
  std::vector<std::uint64_t> blockOffsets{0};
  // 130 keys make three blocks, of 64, 64 and 2 keys. The offset tables inside a block count from
  // that block's own start, so each block can be read alone.
  for (std::size_t first = 0; first < keys; first += kKeysPerBlock) {
    const std::size_t last = std::min(keys, first + kKeysPerBlock);
    std::string keyText, wordText;
    std::vector<std::uint32_t> keyStarts{0}, itemStarts{0}, wordStarts{0};
    std::vector<std::uint64_t> itemOffsets, itemSizes;
    for (std::size_t k = first; k < last; ++k) {
      keyText.append(folded.key(k));
      for (const std::uint32_t position : folded.itemsAt(k)) {
        // word() requires a position below wordCount(), so a key pointing past the words abandons
        // the save.
        if (position >= index.wordCount()) return std::nullopt;
        wordText.append(index.word(position));
        // Checked before the cast below, which would otherwise silently wrap the offset.
        if (wordText.size() > kU32Max) return std::nullopt;
        wordStarts.push_back(static_cast<std::uint32_t>(wordText.size()));
        // Called in key order, not file order, so articleAt must accept positions in any sequence.
        const auto [offset, size] = articleAt(position);
        itemOffsets.push_back(offset);
        itemSizes.push_back(size);
      }
      if (keyText.size() > kU32Max || itemOffsets.size() > kU32Max) return std::nullopt;
      keyStarts.push_back(static_cast<std::uint32_t>(keyText.size()));
      itemStarts.push_back(static_cast<std::uint32_t>(itemOffsets.size()));
    }
    dict::SnapshotWriter block;
    block.u64(last - first);
    block.bytes(keyText);
    block.bytes(asBytes(keyStarts));
    block.bytes(asBytes(itemStarts));
    block.bytes(wordText);
    block.bytes(asBytes(wordStarts));
    block.bytes(asBytes(itemOffsets));
    block.bytes(asBytes(itemSizes));
    appendChecked(block);
    blocks.append(block.text());
    // The end of this block is also the start of the next. The last offset is the length of all
    // blocks, which open() compares with where the top begins.
    blockOffsets.push_back(blocks.size());  // the blocks start the payload
    firstKeys.append(folded.key(first));
    if (firstKeys.size() > kU32Max) return std::nullopt;
    firstKeyStarts.push_back(static_cast<std::uint32_t>(firstKeys.size()));
  }
  dict::SnapshotWriter top;
  top.u64(fileSize);
  top.u64(index.wordCount());
  top.u64(keys);
  top.u64(blockOffsets.size() - 1);
  top.bytes(firstKeys);
  top.bytes(asBytes(firstKeyStarts));
  top.bytes(asBytes(blockOffsets));
  top.bytes(extra);
  appendChecked(top);
  blocks.append(top.text());
  // Written last and outside the top's checksum: a reader needs this number to find the top at
  // all.
  dict::SnapshotWriter topSize;
  topSize.u64(top.text().size());
  blocks.append(topSize.text());
  return blocks;
}

FileEntryIndex FileEntryIndex::open(std::shared_ptr<const dict::SnapshotFile> snapshot, std::uint64_t fileSize) {
  if (!snapshot) dict::SnapshotReader::fail();
  const std::uint64_t size = snapshot->size();
  std::uint8_t tail[8];
  // The size test comes first because size - 8 is unsigned and would wrap for a shorter snapshot.
  if (size < 8 || !snapshot->readAt(size - 8, tail)) dict::SnapshotReader::fail();
  std::uint64_t topSize;
  std::memcpy(&topSize, tail, 8);
  // Bounds the allocation below, and the minimum of 8 leaves room for the checksum that is split
  // off later.
  if (topSize < 8 || topSize > kMaxTopBytes || topSize > size - 8) dict::SnapshotReader::fail();
  // With a size of 10,000 and a top of 1,500 bytes, the top starts at 8,492, which is also the
  // length of the blocks before it.
  const std::uint64_t topAt = size - 8 - topSize;
  FileEntryIndex index;
  index.top_.resize(static_cast<std::size_t>(topSize));
  if (!snapshot->readAt(topAt, std::span(reinterpret_cast<std::uint8_t*>(index.top_.data()), index.top_.size())))
    dict::SnapshotReader::fail();
  const std::string_view top(index.top_);
  // The checksum is compared before any field is parsed.
  if (at<std::uint64_t>(top.substr(top.size() - 8), 0) != snapshotChecksum(top.substr(0, top.size() - 8)))
    dict::SnapshotReader::fail();
  dict::SnapshotReader in(top.substr(0, top.size() - 8));
  const std::uint64_t storedSize = in.u64();
  const std::uint64_t entries = in.u64();
  const std::uint64_t keys = in.u64();
  const std::uint64_t blocks = in.u64();
  // Blocks must equal the keys divided by 64, rounded up: 130 keys give (130 + 63) / 64 = 3, and 0
  // keys give 0. Capping the entries first keeps this sum and the blocks + 1 below from
  // overflowing.
  if (storedSize != fileSize || entries > kU32Max || keys > entries || blocks > keys ||
      blocks != (keys + kKeysPerBlock - 1) / kKeysPerBlock)
    dict::SnapshotReader::fail();
  // These views point into top_, which must not change from here on.
  index.firstKeys_ = in.bytes();
  index.firstKeyStarts_ = run<std::uint32_t>(in, blocks + 1);
  index.blockOffsets_ = run<std::uint64_t>(in, blocks + 1);
  index.extra_ = in.bytes();
  if (!in.atEnd()) dict::SnapshotReader::fail();
  index.blocksBase_ = 0;
  index.blocksSize_ = topAt;
  // Only the last offset is checked at opening; readBlock() checks the pair of offsets it uses.
  if (at<std::uint64_t>(index.blockOffsets_, static_cast<std::size_t>(blocks)) != index.blocksSize_)
    dict::SnapshotReader::fail();
  index.entryCount_ = static_cast<std::size_t>(entries);
  index.keyCount_ = static_cast<std::size_t>(keys);
  index.blockCount_ = static_cast<std::size_t>(blocks);
  index.snapshot_ = std::move(snapshot);
  return index;
}

std::string_view FileEntryIndex::firstKey(std::size_t b) const noexcept {
  return slice(firstKeys_, firstKeyStarts_, b);
}

// With first keys "a", "h" and "q", "k" gives block 1, since "q" is the first one above it. An
// index without blocks also gives 0, so callers must check blockCount_ before reading.
std::size_t FileEntryIndex::blockFor(std::string_view folded) const noexcept {
  // The first block whose first key is above `folded`, then one back.
  std::size_t lo = 0, hi = blockCount_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (firstKey(mid) <= folded)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

// Look-ups come through here rather than readBlock(), so that damage also discards the snapshot.
// `b` must be below blockCount_: a default-constructed index has no snapshot to discard.
std::optional<FileEntryIndex::Block> FileEntryIndex::block(std::size_t b) const {
  auto found = readBlock(b);
  // A block that fails its check: the cache forgets the snapshot, so the next opening parses and
  // keeps a whole one instead of finding this damage again.
  if (!found) snapshot_->discard();
  return found;
}

std::optional<FileEntryIndex::Block> FileEntryIndex::readBlock(std::size_t b) const {
  if (b >= blockCount_) return std::nullopt;
  const std::uint64_t begin = at<std::uint64_t>(blockOffsets_, b);
  const std::uint64_t end = at<std::uint64_t>(blockOffsets_, b + 1);
  // 16 bytes is the room for the key count and the checksum. The upper limit keeps a bad offset
  // from causing a huge allocation.
  if (begin > end || end > blocksSize_ || end - begin < 16 || end - begin > kMaxBlockBytes) return std::nullopt;
  Block block;
  block.bytes.resize(static_cast<std::size_t>(end - begin));
  if (!snapshot_->readAt(blocksBase_ + begin,
                         std::span(reinterpret_cast<std::uint8_t*>(block.bytes.data()), block.bytes.size())))
    return std::nullopt;
  const std::string_view bytes(block.bytes);
  if (at<std::uint64_t>(bytes.substr(bytes.size() - 8), 0) != snapshotChecksum(bytes.substr(0, bytes.size() - 8)))
    return std::nullopt;
  // SnapshotReader reports malformed data by throwing; the catch turns that into the same empty
  // result as the other failed checks.
  try {
    dict::SnapshotReader in(bytes.substr(0, bytes.size() - 8));
    const std::uint64_t count = in.u64();
    if (count < 1 || count > kKeysPerBlock) return std::nullopt;
    block.count = static_cast<std::size_t>(count);
    block.keys = in.bytes();
    block.keyStarts = run<std::uint32_t>(in, count + 1);
    block.itemStarts = run<std::uint32_t>(in, count + 1);
    block.words = in.bytes();
    const std::string_view wordStarts = in.bytes();
    if (wordStarts.size() % 4 != 0 || wordStarts.size() < 4) return std::nullopt;
    block.wordStarts = wordStarts;
    // The entry count is not stored but follows from the headword starts: 24 bytes are 6 offsets,
    // so 5 entries. It must be known before the offsets and sizes are read, as both are checked
    // against it.
    block.items = wordStarts.size() / 4 - 1;
    block.offsets = run<std::uint64_t>(in, block.items);
    block.sizes = run<std::uint64_t>(in, block.items);
    if (!in.atEnd()) return std::nullopt;
  } catch (const base::Error&) {
    return std::nullopt;
  }
  return block;
}

std::optional<std::vector<FileEntryIndex::Entry>> FileEntryIndex::entriesOf(std::string_view folded) const {
  if (folded.empty() || blockCount_ == 0) return std::vector<Entry>{};
  const auto found = block(blockFor(folded));
  if (!found) return std::nullopt;
  const std::size_t k = found->lowerBound(folded);
  // An absent word gives an empty list, which callers can tell from the empty optional that means
  // damage.
  if (k >= found->count || found->key(k) != folded) return std::vector<Entry>{};
  return found->entries(k);
}

std::optional<FileEntryIndex::FirstEntries> FileEntryIndex::firstEntriesOf(std::string_view folded,
                                                                          std::size_t most) const {
  if (folded.empty() || blockCount_ == 0) return FirstEntries{};
  const auto found = block(blockFor(folded));
  if (!found) return std::nullopt;
  const std::size_t k = found->lowerBound(folded);
  if (k >= found->count || found->key(k) != folded) return FirstEntries{};
  const std::uint32_t begin = at<std::uint32_t>(found->itemStarts, k);
  const std::uint32_t end = at<std::uint32_t>(found->itemStarts, k + 1);
  // Checked here as well as in entries(), because end - begin would wrap to a huge total if the
  // two were out of order.
  if (begin > end || end > found->items) return FirstEntries{};
  // The total is taken before the cut: a key with 5 entries and a `most` of 2 returns 2 entries
  // and a total of 5.
  return FirstEntries{found->entries(k, most), end - begin};
}

bool FileEntryIndex::walkPrefix(std::string_view folded, std::int64_t limit,
                                const std::function<void(const Block&, std::size_t)>& take) const {
  // Nothing to look for is a complete walk, not damage, so the callers return an empty list.
  if (folded.empty() || limit < 1) return true;
  std::int64_t taken = 0;
  // The keys from the prefix's lower bound on, block after block, under the one prefix rule.
  for (std::size_t b = blockFor(folded); b < blockCount_; ++b) {
    const auto current = block(b);
    if (!current) return false;
    for (std::size_t k = current->lowerBound(folded); k < current->count; ++k) {
      const std::string_view key = current->key(k);
      if (!key.starts_with(folded)) return true;
      // Skips instead of stopping, since later keys may still match: for "e", a key of "e" plus a
      // combining accent is passed over and "ea" is still found. Skipped keys do not count towards
      // the limit.
      if (!text::beginsWithWholeCharacters(key, folded)) continue;
      // The block lives only for this turn of the outer loop, so `take` must copy whatever it
      // keeps.
      take(*current, k);
      if (++taken >= limit) return true;
    }
  }
  return true;
}

std::optional<std::vector<std::string>> FileEntryIndex::keysWithPrefix(std::string_view folded,
                                                                       std::int64_t limit) const {
  std::vector<std::string> out;
  if (!walkPrefix(folded, limit, [&](const Block& block, std::size_t k) { out.emplace_back(block.key(k)); }))
    return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> FileEntryIndex::firstHeadwordsWithPrefix(std::string_view folded,
                                                                                 std::int64_t limit) const {
  std::vector<std::string> out;
  // walkPrefix() counts a key even when nothing is added for it, so the result may hold fewer than
  // `limit` headwords.
  const bool whole = walkPrefix(folded, limit, [&](const Block& block, std::size_t k) {
    const std::uint32_t first = at<std::uint32_t>(block.itemStarts, k);
    const std::uint32_t end = at<std::uint32_t>(block.itemStarts, k + 1);
    // A key without entries (only a damaged block has one) completes nothing.
    if (first < end && end <= block.items) out.emplace_back(slice(block.words, block.wordStarts, first));
  });
  if (!whole) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> FileEntryIndex::headwordsWithPrefix(std::string_view folded,
                                                                           std::int64_t limit) const {
  std::vector<std::string> out;
  // Every key has an entry, so `limit` keys give at least `limit` headwords.
  const bool whole = walkPrefix(folded, limit, [&](const Block& block, std::size_t k) {
    const std::uint32_t first = at<std::uint32_t>(block.itemStarts, k);
    const std::uint32_t end = at<std::uint32_t>(block.itemStarts, k + 1);
    if (first > end || end > block.items) return;
    // The walk limits keys, so headwords need their own limit: with limit 5 and keys of 3 and 4
    // entries, the second adds just 2. The cast never sees a negative limit, as walkPrefix() calls
    // nothing for a limit below 1.
    for (std::uint32_t i = first; i < end && out.size() < static_cast<std::uint64_t>(limit); ++i)
      out.emplace_back(slice(block.words, block.wordStarts, i));
  });
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tarnwick::common
