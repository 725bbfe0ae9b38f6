/*
 * Opens one MDict file and answers headword look-ups, prefix searches and resource requests from
 * it. Opening restores a snapshot kept earlier, parses the tables whole, or takes over tables the
 * caller already has. A look-up folds the word, turns it into key records through the snapshot or
 * the folded view of the key list, and cuts each record out of a decoded block shared through
 * blockCache_; redirect records are followed on the way. After a snapshot opening the key list is
 * parsed late, by the first call that needs it.
 */
#include "formats/mdict/mdict_dictionary.h"

#include "base/error.h"
#include "dict/html_escape.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dict/resource_mime.h"
#include "dict/shown_entries.h"
#include "formats/common/headword_index.h"
#include "formats/mdict/mdict_block.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::mdict {
namespace {

constexpr std::string_view kRedirect = "@@@LINK=";
// Used for both storing and opening, so the two calls must keep naming the same kind.
constexpr std::string_view kSnapshotKind = "mdict-1";
// A snapshot entry's size field: the key position in the high 32 bits, the record's length in
// the low ones, or kNoRange there when the file's offsets make no valid range.
constexpr std::uint64_t kNoRange = 0xFFFF'FFFFull;

// The stamp under which an opening of `url` finds and keeps its snapshot, taken before the file
// is read; nothing without a cache, and for resource files (never folded: nothing to skip).
std::optional<dict::FileStamp> snapshotStamp(const std::filesystem::path& url, const dict::OpenContext& context) {
  if (context.openings == nullptr) return std::nullopt;
  std::string extension = url.extension().string();
  // Lower-casing makes ".MDD" count as a resource file too. The lambda takes unsigned char because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mdd") return std::nullopt;
  return dict::FileStamp::of(url);
}

// Through base::RegularFile: a FIFO or a folder is refused at once.
std::shared_ptr<const codec::ByteSource> openFile(const std::filesystem::path& url, const dict::OpenContext& context) {
  context.throwIfCancelled();
  // Callers deal with MDictError, so the lower-level error is translated here and travels along as
  // the cause.
  try {
    return codec::FileByteSource::open(url);
  } catch (const base::Error&) {
    throw MDictError::fileNotReadable(url, std::current_exception());
  }
}

// The target of a redirect record, or nothing for an ordinary record.
std::optional<std::string> redirectTarget(std::string_view text) {
  if (!text.starts_with(kRedirect)) return std::nullopt;
  std::string_view target = text.substr(kRedirect.size());
  // Only the first line names the target: "@@@LINK=color\r\nmore" gives "color". Without a line
  // break find_first_of returns npos, and substr then keeps the whole rest.
  target = target.substr(0, target.find_first_of("\r\n"));
  target = text::trim(target);
  // A marker with no target makes the record an ordinary one, shown with its text as it stands.
  if (target.empty()) return std::nullopt;
  return std::string(target);
}

}  // namespace

// url is copied into the delegated call, not moved, because snapshotStamp reads it in the same
// argument list and the order of evaluation is unspecified.
MDictDictionary::MDictDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : MDictDictionary(url, snapshotStamp(url, context), context, Snapshotted{}) {}

// Tries the snapshot first and parses the file only when that fails; a fresh parse then leaves a
// snapshot for the next opening. Without a stamp neither snapshot step runs.
MDictDictionary::MDictDictionary(std::filesystem::path url, std::optional<dict::FileStamp> stamp,
                                 const dict::OpenContext& context, Snapshotted)
    : url_(std::move(url)),
      file_(openFile(url_, context)),
      blockCache_(std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore())) {
  if (stamp && stamp->size != file_->size()) stamp.reset();  // changed between the stamp and the opening
  if (stamp && openFromSnapshot(*stamp, context)) return;
  parseWhole(context);
  if (stamp) keepSnapshot(*stamp, context);
}

// Works from a source the caller has already opened. No stamp is taken, so this path neither looks
// for a snapshot nor keeps one.
MDictDictionary::MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                                 const dict::OpenContext& context)
    : url_(std::move(url)),
      file_(std::move(file)),
      blockCache_(std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore())) {
  parseWhole(context);
}

// Reads into a local layout and moves it into the members only once reading has succeeded. Errors
// leave with the file's path attached by inFile.
void MDictDictionary::parseWhole(const dict::OpenContext& context) {
  MDictLayout layout;
  try {
    layout = readLayout(*file_, url_, context, &charge_);
  } catch (const MDictError& error) {
    throw error.inFile(url_);
  }
  header_ = std::move(layout.header);
  byteSize_ = static_cast<std::int64_t>(file_->size());
  declaredKeyCount_ = layout.declaredKeyCount;
  declaredKeyBlockCount_ = layout.declaredKeyBlockCount;
  keys_ = std::move(layout.keys);
  headwordCount_ = keys_.size();
  recordSection_ = std::move(layout.recordSection);
}

// Snapshot extra data: u64 declared keys | u64 declared key blocks | u64 declared records |
// u64 records' decoded total | bytes 4 u64 per record block (stored size, decoded size, file
// offset, decoded start).
void MDictDictionary::keepSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context) {
  // keyRecord below also relies on the record section: its decoded total is where the last key's
  // record ends.
  if (!recordSection_ || keys_.empty()) return;  // nothing a look-up could answer from
  try {
    common::HeadwordIndex::Builder builder;
    std::size_t bytes = 0;
    // The headword bytes are summed first so that the builder can reserve its room once.
    for (const MDictKeyEntry& key : keys_) bytes += key.headword.size();
    builder.reserve(keys_.size(), bytes);
    for (const MDictKeyEntry& key : keys_) builder.add(key.headword);
    common::HeadwordIndex index = std::move(builder).finish(context);
    dict::SnapshotWriter extra;
    extra.u64(declaredKeyCount_);
    extra.u64(declaredKeyBlockCount_);
    extra.u64(recordSection_->declaredEntryCount);
    extra.u64(recordSection_->totalDecompressedSize);
    std::vector<std::uint64_t> blocks;
    blocks.reserve(recordSection_->blocks.size() * 4);
    for (const MDictRecordBlockInfo& block : recordSection_->blocks) {
      blocks.insert(blocks.end(), {block.compressedSize, block.decompressedSize,
                                   static_cast<std::uint64_t>(block.fileOffset), block.decompressedStart});
    }
    // The table is written as the memory image of the vector, in host byte order, and
    // openFromSnapshot copies it back the same way. Field order and the count of four must change
    // in both places together.
    extra.bytes(std::string_view(reinterpret_cast<const char*>(blocks.data()), blocks.size() * 8));
    // Packs an entry the way recordsOf unpacks it: position 5 with a 100-byte record becomes (5 <<
    // 32) | 100. keyRecord gives no range above kMaxBlockSize, which is below 2^32, so a real
    // length cannot spill into the position or equal kNoRange.
    const auto articleAt = [this](std::size_t position) {
      const KeyRecord key = keyRecord(static_cast<std::uint32_t>(position));
      const std::uint64_t length = key.end ? *key.end - key.start : kNoRange;
      return std::pair<std::uint64_t, std::uint64_t>{key.start, (std::uint64_t{position} << 32) | length};
    };
    const auto payload = common::FileEntryIndex::save(index, articleAt, stamp.size, extra.text());
    if (payload) context.openings->store(stamp, url_, kSnapshotKind, *payload);
    // This opening does not switch to the snapshot it has just written: snapshot_ stays unset, and
    // look-ups go on through keys_ and lookupIndex_.
    lookupIndex_->adoptFolded(index.keys());
  } catch (const base::OperationCancelled&) {
    // Cancellation must reach the caller, so its handler stands ahead of the one that drops other
    // standard exceptions.
    throw;
  } catch (const std::exception&) {
    // no snapshot this time: the opening itself is whole
  }
}

// Returns false for a missing, damaged or unreadable snapshot, and the constructor then parses the
// file whole. Members are assigned only after the checks and the header read have passed, so a
// refusal leaves them as they were for parseWhole.
bool MDictDictionary::openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context) {
  try {
    auto file = context.openings->open(stamp, url_, kSnapshotKind);
    if (!file) return false;
    common::FileEntryIndex index = common::FileEntryIndex::open(std::move(file), stamp.size);
    dict::SnapshotReader extra(index.extra());
    // These reads must follow the order in which keepSnapshot wrote the values.
    const std::uint64_t declaredKeys = extra.u64();
    const std::uint64_t declaredKeyBlocks = extra.u64();
    MDictRecordSection records;
    records.declaredEntryCount = extra.u64();
    records.totalDecompressedSize = extra.u64();
    const std::string_view table = extra.bytes();
    // Each record block takes four 8-byte values, hence the multiple of 32. The limit on the entry
    // count keeps every key position within the 32 bits it has in an entry's size field.
    if (!extra.atEnd() || table.size() % 32 != 0 || index.entryCount() == 0 ||
        index.entryCount() >= kNoRange)
      return false;
    // The record-block table as the full parse reads it: each block inside the file, the
    // decoded starts running on without gaps to the total.
    const std::uint64_t size = file_->size();
    // Running sum that each block's start must equal: blocks of 100 and 50 decoded bytes must
    // start at 0 and 100 and end at a total of 150.
    std::uint64_t decoded = 0;
    records.blocks.reserve(table.size() / 32);
    for (std::size_t at = 0; at < table.size(); at += 32) {
      std::uint64_t v[4];
      // Copied with memcpy because the bytes in the string view need not be aligned for 64-bit
      // reads.
      std::memcpy(v, table.data() + at, 32);
      MDictRecordBlockInfo block{v[0], v[1], static_cast<std::int64_t>(v[2]), v[3]};
      if (block.fileOffset < 0 || !codec::fits(v[2], block.compressedSize, size) ||
          block.decompressedStart != decoded || block.decompressedSize > kMaxBlockSize)
        return false;
      decoded += block.decompressedSize;
      records.blocks.push_back(block);
    }
    // The total serves as the end of the last key's record, so it must agree with the blocks.
    if (decoded != records.totalDecompressedSize) return false;
    // The header comes from the dictionary file itself, not from the snapshot. A header that no
    // longer reads throws, and the handler below turns that into a refusal.
    MDictHeader header = readHeader(*file_, url_);
    header_ = std::move(header);
    byteSize_ = static_cast<std::int64_t>(size);
    declaredKeyCount_ = declaredKeys;
    declaredKeyBlockCount_ = declaredKeyBlocks;
    headwordCount_ = index.entryCount();
    recordSection_ = std::move(records);
    snapshot_ = std::move(index);
  } catch (...) {
    return false;
  }
  // Reports done equal to total, as no key block is left to read on this path.
  context.report(static_cast<std::int64_t>(declaredKeyBlockCount_), static_cast<std::int64_t>(declaredKeyBlockCount_));
  return true;
}

// After an ordinary opening this is just keys_. After a snapshot opening the first call parses the
// whole layout again, which can take long, while other threads wait in call_once; later calls
// return the same vector. Its address and contents then stay fixed, so callers may hold the
// reference.
const std::vector<MDictKeyEntry>& MDictDictionary::keyList() const {
  if (!snapshot_) return keys_;
  std::call_once(lateKeysOnce_, [this] {
    try {
      // The exception must not leave the lambda: call_once would count the call as not done and
      // the next caller would parse again. Swallowed here, a failure is final and the list stays
      // empty.
      lateKeys_ = readLayout(*file_, url_).keys;
    } catch (...) {
      // the file no longer reads as it did at the opening: no keys to answer from
    }
  });
  return lateKeys_;
}

// As in the first constructor, url is passed on as a copy because openFile reads it in the same
// argument list.
MDictDictionary::MDictDictionary(std::filesystem::path url, std::vector<MDictKeyEntry> keys,
                                 MDictRecordSection recordSection, const dict::OpenContext& context)
    : MDictDictionary(url, openFile(url, context), std::move(keys), std::move(recordSection), context) {}

// Takes key and record tables the caller already has, so only the header is read from the file.
// The tables are adopted without being compared with the file; recordBlock still checks each
// block's place and sizes before reading it.
MDictDictionary::MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                                 std::vector<MDictKeyEntry> keys, MDictRecordSection recordSection,
                                 const dict::OpenContext& context)
    : url_(std::move(url)),
      file_(std::move(file)),
      blockCache_(std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore())) {
  try {
    header_ = readHeader(*file_, url_);
  } catch (const MDictError& error) {
    throw error.inFile(url_);
  }
  byteSize_ = static_cast<std::int64_t>(file_->size());
  fromStoredTables_ = true;
  // The memory is settled while keys still holds the entries; after the move below there would be
  // nothing to measure.
  charge_.settle(keyMemory(keys), base::BudgetMeasure::entries);
  declaredKeyCount_ = keys.size();
  keys_ = std::move(keys);
  headwordCount_ = keys_.size();
  recordSection_ = std::move(recordSection);
}

// Answers without building a dictionary, and gives nothing when the file cannot be opened.
std::optional<std::uint64_t> MDictDictionary::declaredKeyCountAt(const std::filesystem::path& url) noexcept {
  const auto file = codec::FileByteSource::tryOpen(url);
  if (!file) return std::nullopt;
  return readDeclaredKeyCount(*file);
}

// An absent or empty header title falls back to the file name without its extension.
std::string MDictDictionary::title() const {
  if (header_.title && !header_.title->empty()) return *header_.title;
  return url_.stem().string();
}

// Returns at least the first `wanted` decoded bytes of a block, or the whole block when it is
// shorter. The result may be longer than asked, since a cached copy that is long enough is
// returned as it is. The shared pointer keeps the bytes alive for the caller independently of the
// cache.
std::shared_ptr<const codec::Bytes> MDictDictionary::recordBlock(std::size_t index, std::uint64_t wanted) const {
  const MDictRecordBlockInfo& block = recordSection_->blocks[index];
  // Without this limit a request past the block's end would never be met by a cached copy, and
  // each call would decode again.
  wanted = std::min(wanted, block.decompressedSize);
  const auto cached = blockCache_->valueFor(index);
  if (cached && cached->size() >= wanted) return cached;
  // A block met a second time is decoded whole, so that one block costs at most two decodings.
  if (cached) wanted = block.decompressedSize;
  // Checked on each read because the tables may come from a caller or a snapshot. The limit on the
  // stored size stops a small block from causing a huge read.
  const std::uint64_t size = file_->size();
  if (block.fileOffset < 0 || !codec::fits(static_cast<std::uint64_t>(block.fileOffset), block.compressedSize, size) ||
      block.decompressedSize > kMaxBlockSize || block.compressedSize > maxStoredSize(block.decompressedSize)) {
    throw MDictError::decompressionFailed();
  }
  const auto stored = file_->read(static_cast<std::uint64_t>(block.fileOffset), block.compressedSize);
  if (!stored) throw MDictError::fileNotReadable(url_);
  auto decoded =
      std::make_shared<const codec::Bytes>(decompressBlockPrefix(*stored, block.decompressedSize, wanted));
  blockCache_->insert(decoded, index, static_cast<std::int64_t>(decoded->capacity()));
  return decoded;
}

// A record has no stored length: it ends where the next key's record starts. With offsets 0 and
// 120 and a decoded total of 300, the records are [0, 120) and [120, 300).
MDictDictionary::KeyRecord MDictDictionary::keyRecord(std::uint32_t position) const {
  const std::vector<MDictKeyEntry>& keys = keyList();
  KeyRecord out;
  out.position = position;
  if (position >= keys.size()) return out;  // only after the file changed under a snapshot opening
  out.headword = keys[position].headword;
  out.start = keys[position].recordOffset;
  const std::uint64_t end = position + 1 < keys.size()
                                ? keys[position + 1].recordOffset
                                : (recordSection_ ? recordSection_->totalDecompressedSize : out.start);
  // Offsets that run backwards or span more than kMaxBlockSize leave end empty, which recordRange
  // later reports as an error.
  if (end >= out.start && end - out.start <= kMaxBlockSize) out.end = end;
  return out;
}

// Finds the key records for a word that the caller has already folded. The snapshot answers
// without the key list being parsed; if it gives no answer, or one that names an impossible
// position, the result is built anew from the key list.
std::vector<MDictDictionary::KeyRecord> MDictDictionary::recordsOf(std::string_view folded) const {
  std::vector<KeyRecord> out;
  if (snapshot_) {
    if (const auto entries = snapshot_->entriesOf(folded)) {
      out.reserve(entries->size());
      bool whole = true;
      for (const common::FileEntryIndex::Entry& entry : *entries) {
        KeyRecord key;
        // Reverses the packing done in keepSnapshot: the high half is the position, the low half
        // the length.
        key.position = static_cast<std::uint32_t>(entry.size >> 32);
        key.headword = entry.headword;
        key.start = entry.offset;
        const std::uint64_t length = entry.size & kNoRange;
        // The last test keeps start + length from wrapping around. When any of them fails the
        // record is kept without an end, so the look-up can still show an entry that says why it
        // cannot be read.
        if (length != kNoRange && length <= kMaxBlockSize && key.start <= UINT64_MAX - length)
          key.end = key.start + length;
        if (key.position >= headwordCount_) whole = false;
        out.push_back(std::move(key));
      }
      if (whole) return out;
      // Entries gathered before the bad position are dropped as well, or the fallback would list
      // them twice.
      out.clear();
    }
  }
  // Without a snapshot, or when its block is damaged: the folded view of the key list.
  const std::vector<MDictKeyEntry>& keys = keyList();
  if (keys.empty()) return out;
  for (const std::uint32_t position : lookupIndex_->indicesForFolded(folded, keys)) out.push_back(keyRecord(position));
  return out;
}

// Cuts [start, end) of the decoded record stream out of the block that holds start. For a block
// starting at 1000 and a record at [1200, 1300), `from` is 200 and 300 bytes are requested, so a
// zlib block not yet cached is decoded only that far; bytes 200 to 299 are returned.
codec::Bytes MDictDictionary::recordRange(std::uint64_t start, std::optional<std::uint64_t> end) const {
  if (!recordSection_) throw MDictError::recordSectionUnavailable();
  if (!end) throw MDictError::recordOffsetOutOfRange(start);
  const auto blockIndex = recordSection_->blockContaining(start);
  if (!blockIndex) throw MDictError::recordOffsetOutOfRange(start);
  const MDictRecordBlockInfo& block = recordSection_->blocks[*blockIndex];
  if (start - block.decompressedStart > kMaxBlockSize) throw MDictError::decompressionFailed();
  const std::uint64_t from = start - block.decompressedStart;
  const std::shared_ptr<const codec::Bytes> data = recordBlock(*blockIndex, *end - block.decompressedStart);
  if (data->size() < from) throw MDictError::recordOffsetOutOfRange(start);
  // The range stops at the end of the block: a record is not continued into the next one.
  const std::uint64_t to = std::min<std::uint64_t>(data->size(), *end - block.decompressedStart);
  return codec::Bytes(data->begin() + static_cast<std::ptrdiff_t>(from),
                      data->begin() + static_cast<std::ptrdiff_t>(to));
}

codec::Bytes MDictDictionary::recordBytes(std::int64_t index) const {
  if (!recordSection_) throw MDictError::recordSectionUnavailable();
  // keyRecord would answer a position past the list with an empty record, so a bad index is
  // refused here, before the narrowing to 32 bits.
  if (index < 0 || static_cast<std::uint64_t>(index) >= keyList().size()) throw MDictError::keyIndexOutOfRange(index);
  const KeyRecord key = keyRecord(static_cast<std::uint32_t>(index));
  return recordRange(key.start, key.end);
}

// Decodes strictly: one ill-formed sequence makes the whole record fail instead of being replaced.
// NUL characters are stripped from both ends, those inside the text stay, and a record of nothing
// but NULs becomes empty text.
std::string MDictDictionary::decodeRecord(const codec::Bytes& bytes) const {
  std::optional<std::string> text = recordEncoding(header_.encoding) == KeyEncoding::utf16
                                        ? text::decodeUtf16Strict(bytes, text::Utf16Order::littleEndian)
                                        : text::decodeUtf8Strict(bytes);
  if (!text) throw MDictError::unsupportedKeyEncoding(header_.encoding);
  const std::size_t first = text->find_first_not_of('\0');
  if (first == std::string::npos) return {};
  const std::size_t last = text->find_last_not_of('\0');
  return text->substr(first, last - first + 1);
}

std::string MDictDictionary::recordText(std::int64_t index) const { return decodeRecord(recordBytes(index)); }

// Appends what one key record stands for: its text, the entries its redirect leads to, or an entry
// saying why it cannot be shown. It calls itself for redirect targets, and `walk` is shared by the
// whole look-up so that no record is expanded twice.
void MDictDictionary::appendEntries(const KeyRecord& key, bool html, RedirectWalk& walk, int depth,
                                    std::vector<dict::DictionaryEntry>& out) const {
  const std::string& headword = key.headword;
  // The record's size follows from the key offsets: one the reader would not show is not read.
  // A UTF-16 record's text takes at least half its bytes.
  const std::uint64_t unit = recordEncoding(header_.encoding) == KeyEncoding::utf16 ? 2 : 1;
  if (key.end && *key.end - key.start > dict::kMostShownArticleBytes * unit) {
    out.emplace_back(std::vector<std::string>{headword},
                     dict::EntryMarkup::unavailable(dict::tooLargeReason(*key.end - key.start)),
                     dict::DictionaryFormat::mdict, title());
    return;
  }
  std::string text;
  // A damaged record becomes an entry of its own, so the other records of the same look-up still
  // appear.
  try {
    text = decodeRecord(recordRange(key.start, key.end));
  } catch (const MDictError& error) {
    out.emplace_back(std::vector<std::string>{headword},
                     dict::EntryMarkup::unavailable("Failed to read record: " + error.description()),
                     dict::DictionaryFormat::mdict, title());
    return;
  }
  if (const auto target = redirectTarget(text)) {
    std::string folded = text::fold(*target);
    if (depth < kMaxRedirects && !walk.expandedTargets.contains(folded)) {
      const std::vector<KeyRecord> targets = folded.empty() ? std::vector<KeyRecord>{} : recordsOf(folded);
      // Marked before the targets are expanded, so a chain that comes back to this word finds it
      // already taken. `folded` is moved from here and must not be read afterwards.
      walk.expandedTargets.insert(std::move(folded));
      const std::size_t before = out.size();
      bool answeredElsewhere = false;  // a target this look-up answers anyway
      for (const KeyRecord& t : targets) {
        // For A and B redirecting to each other, looking up A visits B, whose target A is already
        // visited, so B adds nothing. Back at A nothing was appended either, and A falls through
        // to a link to B.
        if (!walk.visited.insert(t.position).second) {
          answeredElsewhere = true;
          continue;
        }
        appendEntries(t, html, walk, depth + 1, out);
      }
      // Falls through only when the targets gave nothing at all. In HTML the text then becomes a
      // link; otherwise the raw redirect record is shown.
      if (out.size() > before || answeredElsewhere) return;
    } else if (walk.expandedTargets.contains(folded)) {
      return;  // already answered in this look-up
    }
    // A redirect to nothing this dictionary holds (or in a loop): a link the reader can follow.
    if (html) text = "<a href=\"entry://" + dict::escapedHtmlAttribute(*target) + "\">" + dict::escapedHtmlAttribute(*target) + "</a>";
  }
  out.emplace_back(std::vector<std::string>{headword},
                   html ? dict::EntryMarkup::html(std::move(text)) : dict::EntryMarkup::rawText(std::move(text)),
                   dict::DictionaryFormat::mdict, title());
}

// Folds the word and expands each record found, in the order recordsOf gives them. A word that
// folds to nothing has no entries.
std::vector<dict::DictionaryEntry> MDictDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> out;
  if (headwordCount_ == 0) return out;
  const std::string folded = text::fold(word);
  if (folded.empty()) return out;
  const std::vector<KeyRecord> keys = recordsOf(folded);
  RedirectWalk walk;
  // All direct hits are marked before the first is expanded. Otherwise a redirect from one of them
  // to another would append that record early and the loop below would append it again.
  for (const KeyRecord& key : keys) walk.visited.insert(key.position);
  const bool html = header_.isHtml();
  for (const KeyRecord& key : keys) appendEntries(key, html, walk, 0, out);
  return out;
}

// Asks the snapshot first and turns to the key list only if the snapshot gives no answer. An empty
// folded prefix returns nothing instead of matching every headword.
std::vector<std::string> MDictDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1 || headwordCount_ == 0) return {};
  const std::string folded = text::fold(prefix);
  if (folded.empty()) return {};
  if (snapshot_) {
    if (auto words = snapshot_->headwordsWithPrefix(folded, limit)) return std::move(*words);
  }
  const std::vector<MDictKeyEntry>& keys = keyList();
  std::vector<std::string> out;
  if (keys.empty()) return out;
  for (const std::uint32_t position :
       lookupIndex_->prefixPositions(folded, static_cast<std::size_t>(limit), keys)) {
    out.push_back(keys[position].headword);
  }
  return out;
}

// Keeps file order and repeated headwords. After a snapshot opening this brings on the late parse
// of the key list.
std::vector<std::string> MDictDictionary::allHeadwords() const {
  const std::vector<MDictKeyEntry>& keys = keyList();
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const MDictKeyEntry& key : keys) out.push_back(key.headword);
  return out;
}

void MDictDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  // Checked before keyList, which may parse the whole file and does not take the stop token.
  base::throwIfStopped(stop);
  const std::vector<MDictKeyEntry>& keys = keyList();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Testing once per 1024 headwords keeps the check cheap; a stop request may therefore be
    // followed by up to 1024 more visits.
    if (i % 1024 == 0) base::throwIfStopped(stop);
    visit(keys[i].headword);
  }
}

// Spellings under which a resource may be stored, in the order they are tried. "/img/a.png" gives
// /img/a.png, img/a.png, \img/a.png, \img\a.png and img\a.png; the repeated forms are left out.
// Only one leading separator is removed.
std::vector<std::string> MDictDictionary::candidateKeys(std::string_view path) {
  const std::string p(path);
  const std::string t = (path.starts_with('/') || path.starts_with('\\')) ? p.substr(1) : p;
  std::string b = t;
  std::replace(b.begin(), b.end(), '/', '\\');
  std::string f = t;
  std::replace(f.begin(), f.end(), '\\', '/');
  std::vector<std::string> out;
  for (std::string form : {p, t, "\\" + t, "/" + t, "\\" + b, "\\" + f, b, f}) {
    if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
  }
  return out;
}

// Returns nothing when no spelling matches a key, while a key that is found but cannot be read
// throws. The path is brought to NFC before its spellings are formed, and the first spelling with
// a match wins.
std::optional<codec::Bytes> MDictDictionary::recordBytesForKey(std::string_view path) const {
  const std::vector<MDictKeyEntry>& keys = keyList();
  if (keys.empty()) return std::nullopt;
  const auto find = [&](std::string_view p) -> std::optional<std::uint32_t> {
    for (const std::string& form : candidateKeys(text::nfc(p))) {
      if (const auto position = lookupIndex_->firstKeyEqualTo(form, keys)) return position;
    }
    return std::nullopt;
  };
  const auto position = find(path);  // decoded once by the caller, never again here
  if (!position) return std::nullopt;
  return recordBytes(*position);
}

// Turns an MDictError into "no such resource", so a damaged record looks the same as a missing one
// to the caller. Other exceptions pass through.
std::optional<dict::DictionaryResource> MDictDictionary::resourceForPath(std::string_view path) const {
  try {
    auto data = recordBytesForKey(path);
    if (!data) return std::nullopt;
    return dict::DictionaryResource{std::move(*data), std::string(dict::ResourceMIME::typeForPath(path))};
  } catch (const MDictError&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::mdict
