#include "formats/mdict/mdict_layout.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/memory_budget.h"
#include "codec/gzip_member.h"
#include "codec/limits.h"
#include "formats/mdict/mdict_block.h"
#include "formats/mdict/mdict_decryption.h"
#include "formats/mdict/mdict_error.h"
#include "text/decode.h"
#include "text/fold.h"

namespace tarnwick::mdict {
namespace {

constexpr std::uint64_t kMaxSignedCount = std::uint64_t{1} << 63;
// All key blocks of one file decode to at most this many bytes together.
constexpr std::uint64_t kMaxKeyBytes = std::uint64_t{1} << 30;
// Every key position fits 32 bits.
constexpr std::uint64_t kMaxKeys = std::numeric_limits<std::uint32_t>::max() - 1;
// The keys the key blocks may give: kKeyAllowance, and one more for every kStoredBytesPerKey of
// their compressed bytes. A real key is a word and an 8-byte offset, several bytes once
// compressed; 31 KB of blocks that give a million and a half keys are a bomb.
constexpr std::uint64_t kKeyAllowance = 262'144;
constexpr std::uint64_t kStoredBytesPerKey = 4;

// Reads file ranges, checked against the file's size before anything is allocated.
class FileReader {
 public:
  FileReader(const codec::ByteSource& file, const std::filesystem::path& url) : file_(file), url_(url) {}

  std::uint64_t size() const { return file_.size(); }

  // Exactly `length` bytes at `offset`; unexpectedEndOfFile when they run past the end.
  codec::Bytes read(std::uint64_t offset, std::uint64_t length) const {
    if (!codec::fits(offset, length, size())) {
      const std::uint64_t left = offset <= size() ? size() - offset : 0;
      throw MDictError::unexpectedEndOfFile(static_cast<std::int64_t>(std::min(length, kMaxSignedCount - 1)),
                                            static_cast<std::int64_t>(left));
    }
    codec::Bytes out(static_cast<std::size_t>(length));
    if (!file_.readAt(offset, out)) throw MDictError::fileNotReadable(url_);
    return out;
  }

  // Up to `length` bytes at `offset`, fewer at the end of the file.
  codec::Bytes readUpTo(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t left = offset <= size() ? size() - offset : 0;
    return read(std::min(offset, size()), std::min(length, left));
  }

 private:
  const codec::ByteSource& file_;
  const std::filesystem::path& url_;
};

std::string decodeKey(codec::ByteView bytes, KeyEncoding encoding) {
  if (encoding == KeyEncoding::utf8) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text::isAscii(raw)) return std::string(raw);
    return text::decodeUtf8Strict(bytes).value_or(std::string());
  }
  return text::decodeUtf16Strict(bytes, text::Utf16Order::littleEndian).value_or(std::string());
}

struct KeyBlockInfo {
  std::uint64_t numEntries = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t decompressedSize = 0;
};

std::vector<KeyBlockInfo> readKeyBlockInfo(codec::ByteView info, std::uint64_t blockCount, KeyEncoding encoding,
                                           std::uint64_t fileSize) {
  std::vector<KeyBlockInfo> out;
  if (blockCount == 0) return out;
  if (info.empty() || blockCount > info.size() / 28) throw MDictError::decompressionFailed();
  const std::uint64_t unit = encoding == KeyEncoding::utf16 ? 2 : 1;
  out.reserve(static_cast<std::size_t>(blockCount));
  MDictByteReader reader(info);
  for (std::uint64_t i = 0; i < blockCount; ++i) {
    KeyBlockInfo entry;
    entry.numEntries = reader.readUInt64BE();
    const std::uint64_t firstLength = reader.readUInt16BE();
    reader.skip((firstLength + 1) * unit);
    const std::uint64_t lastLength = reader.readUInt16BE();
    reader.skip((lastLength + 1) * unit);
    entry.compressedSize = reader.readUInt64BE();
    entry.decompressedSize = reader.readUInt64BE();
    if (entry.compressedSize > fileSize || entry.decompressedSize > kMaxBlockSize ||
        entry.compressedSize > maxStoredSize(entry.decompressedSize) ||
        entry.numEntries > entry.decompressedSize / 8) {
      throw MDictError::decompressionFailed();
    }
    out.push_back(entry);
  }
  return out;
}

MDictRecordSection readRecordSection(const FileReader& file, std::uint64_t& cursor) {
  const codec::Bytes numbers = file.readUpTo(cursor, 32);
  MDictByteReader reader(numbers);
  const std::uint64_t blockCount = reader.readUInt64BE();
  const std::uint64_t entryCount = reader.readUInt64BE();
  const std::uint64_t infoSize = reader.readUInt64BE();
  reader.readUInt64BE();  // total stored size of the record blocks: not used
  cursor += 32;
  if (infoSize > file.size() || infoSize / 16 < blockCount) throw MDictError::decompressionFailed();
  if (!codec::fits(cursor, infoSize, file.size())) {
    throw MDictError::unexpectedEndOfFile(static_cast<std::int64_t>(infoSize),
                                          static_cast<std::int64_t>(file.size() - std::min(cursor, file.size())));
  }
  // Only the entries of the declared blocks are needed; bytes after them are ignored.
  const codec::Bytes info = file.read(cursor, blockCount * 16);
  std::uint64_t fileOffset = cursor + infoSize;

  MDictRecordSection section;
  section.declaredEntryCount = entryCount;
  section.blocks.reserve(static_cast<std::size_t>(blockCount));
  MDictByteReader sizes(info);
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < blockCount; ++i) {
    MDictRecordBlockInfo block;
    block.compressedSize = sizes.readUInt64BE();
    block.decompressedSize = sizes.readUInt64BE();
    if (!codec::fits(fileOffset, block.compressedSize, file.size()) ||
        block.compressedSize > maxStoredSize(block.decompressedSize) ||
        block.decompressedSize > std::numeric_limits<std::uint64_t>::max() - start) {
      throw MDictError::decompressionFailed();
    }
    // A block is inflated whole when one of its records is read: it may claim only what its
    // compressed bytes can plausibly hold, so a few kilobytes that claim hundreds of megabytes
    // are refused at opening, with the reason, rather than at the first look-up.
    if (block.decompressedSize > codec::Gzip::plausibleTextSize(block.compressedSize)) {
      throw MDictError::decompressionFailed(
          fmt::format("record block {} claims {} bytes from {} compressed bytes, more than {} times them: not a "
                      "dictionary's records (a decompression bomb)",
                      i, block.decompressedSize, block.compressedSize, codec::kMaxTextRatio));
    }
    if (block.decompressedSize > kMaxBlockSize) {
      throw MDictError::needsTooMuchMemory(
          fmt::format("record block {} claims {} bytes, more than the {} a block may hold: it needs more memory "
                      "than the library may use",
                      i, block.decompressedSize, kMaxBlockSize));
    }
    block.fileOffset = static_cast<std::int64_t>(fileOffset);
    block.decompressedStart = start;
    section.blocks.push_back(block);
    fileOffset += block.compressedSize;
    start += block.decompressedSize;
  }
  section.totalDecompressedSize = start;
  return section;
}

}  // namespace

std::optional<std::size_t> MDictRecordSection::blockContaining(std::uint64_t offset) const {
  std::size_t low = 0;
  std::size_t high = blocks.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const MDictRecordBlockInfo& block = blocks[middle];
    if (offset < block.decompressedStart) {
      high = middle;
    } else if (offset - block.decompressedStart < block.decompressedSize) {
      return middle;
    } else {
      low = middle + 1;
    }
  }
  return std::nullopt;
}

std::string readNullTerminatedString(MDictByteReader& reader, KeyEncoding encoding) {
  const codec::ByteView all = reader.view();
  if (encoding == KeyEncoding::utf8) {
    const std::uint64_t start = reader.cursor();
    const std::uint64_t left = reader.remaining();
    const void* zero = left ? std::memchr(all.data() + start, 0, static_cast<std::size_t>(left)) : nullptr;
    const std::uint64_t length =
        zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - (all.data() + start)) : left;
    reader.skip(std::min(left, length + 1));
    return decodeKey(all.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)), encoding);
  }
  const std::uint64_t start = reader.cursor();
  std::uint64_t length = 0;
  for (;;) {
    if (reader.remaining() == 0) break;
    if (reader.remaining() == 1) throw MDictError::unexpectedEndOfFile(1, 0);
    const std::uint16_t unit = reader.readUInt16BE();
    if (unit == 0) break;
    length += 2;
  }
  return decodeKey(all.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)), encoding);
}

MDictHeader readHeader(const codec::ByteSource& source, const std::filesystem::path& url) {
  const FileReader file(source, url);
  const std::uint32_t length = headerTextLength(file.readUpTo(0, 4));
  if (length > kMaxBlockSize && codec::fits(4, length, file.size())) throw MDictError::decompressionFailed();
  return MDictHeader::parse(file.readUpTo(0, std::uint64_t{length} + 8));
}

std::uint64_t keyMemory(const std::vector<MDictKeyEntry>& keys) noexcept {
  std::uint64_t bytes = keys.size() * sizeof(MDictKeyEntry);
  for (const MDictKeyEntry& key : keys) {
    if (key.headword.capacity() > std::string().capacity()) bytes += key.headword.capacity() + 1;
  }
  return bytes;
}

MDictLayout readLayout(const codec::ByteSource& source, const std::filesystem::path& url,
                       const dict::OpenContext& context, base::MemoryCharge* charge) {
  const FileReader file(source, url);
  MDictLayout layout;
  layout.header = readHeader(source, url);
  const MDictHeader& header = layout.header;
  std::uint64_t cursor = static_cast<std::uint64_t>(header.totalHeaderBytes);

  const codec::Bytes numbers = file.readUpTo(cursor, 44);
  MDictByteReader reader(numbers);
  layout.declaredKeyBlockCount = reader.readUInt64BE();
  layout.declaredKeyCount = reader.readUInt64BE();
  const std::uint64_t infoDecompressedSize = reader.readUInt64BE();
  const std::uint64_t infoStoredSize = reader.readUInt64BE();
  reader.readUInt64BE();  // total stored size of the key blocks: not used
  reader.readUInt32BE();  // checksum: not verified
  cursor += 44;
  if (layout.declaredKeyCount >= kMaxSignedCount) throw MDictError::decompressionFailed();

  if (header.encrypted == MDictEncryption::keywordHeaderOnly || header.encrypted == MDictEncryption::both) {
    throw MDictError::registrationKeyRequired(header.attributes.count("Encrypted")
                                                  ? header.attributes.at("Encrypted")
                                                  : std::string());
  }
  const KeyEncoding encoding = resolveKeyEncoding(header.encoding, header.format);

  if (infoStoredSize > file.size() || infoDecompressedSize > kMaxBlockSize ||
      infoStoredSize > maxStoredSize(infoDecompressedSize)) {
    throw MDictError::decompressionFailed();
  }
  codec::Bytes storedInfo = file.read(cursor, infoStoredSize);
  cursor += infoStoredSize;
  if (header.encrypted == MDictEncryption::keywordIndexOnly) {
    storedInfo = MDictDecryption::decryptKeyBlockInfo(storedInfo);
  }
  const codec::Bytes info = decompressBlock(storedInfo, infoDecompressedSize);
  const std::vector<KeyBlockInfo> blocks =
      readKeyBlockInfo(info, layout.declaredKeyBlockCount, encoding, file.size());

  // The keys are held decoded: together they may be only as long as their compressed bytes can
  // plausibly hold (a few megabytes of blocks can claim a gigabyte of keys), refused before any
  // block is decoded.
  std::uint64_t storedKeyBytes = 0;
  std::uint64_t claimedKeyBytes = 0;
  for (const KeyBlockInfo& block : blocks) {
    // Each is within the file, and past 1 GiB the bound no longer grows: no sum overflows.
    if (storedKeyBytes < codec::kMaxGzipMember) storedKeyBytes += block.compressedSize;
    claimedKeyBytes += block.decompressedSize;
  }
  if (claimedKeyBytes > codec::Gzip::plausibleTextSize(storedKeyBytes)) {
    throw MDictError::decompressionFailed(
        fmt::format("the key blocks claim {} bytes of keys from {} compressed bytes, more than {} times them: not a "
                    "dictionary's keys (a decompression bomb)",
                    claimedKeyBytes, storedKeyBytes, codec::kMaxTextRatio));
  }

  std::uint64_t keyBytes = 0;
  const auto blockCount = static_cast<std::int64_t>(blocks.size());
  std::int64_t blocksRead = 0;
  for (const KeyBlockInfo& block : blocks) {
    context.throwIfCancelled();
    context.report(blocksRead++, blockCount);
    // The keys the block declares, held against the bound before it is decoded.
    base::checkPlausibleCount(layout.keys.size() + block.numEntries, storedKeyBytes, kKeyAllowance, kStoredBytesPerKey,
                              "keys");
    keyBytes += block.decompressedSize;
    if (keyBytes > kMaxKeyBytes) throw MDictError::decompressionFailed();
    const codec::Bytes stored = file.read(cursor, block.compressedSize);
    cursor += block.compressedSize;
    const codec::Bytes keys = decompressBlock(stored, block.decompressedSize);
    MDictByteReader keyReader(keys);
    for (std::uint64_t i = 0; i < block.numEntries; ++i) {
      const std::uint64_t offset = keyReader.readUInt64BE();
      std::string headword = readNullTerminatedString(keyReader, encoding);
      if (layout.keys.size() >= kMaxKeys) throw MDictError::decompressionFailed();
      layout.keys.push_back(MDictKeyEntry{std::move(headword), offset});
    }
    base::checkPlausibleCount(layout.keys.size(), storedKeyBytes, kKeyAllowance, kStoredBytesPerKey, "keys");
    if (charge != nullptr) charge->settle(keyMemory(layout.keys), base::BudgetMeasure::entries);
  }
  context.throwIfCancelled();
  layout.recordSection = readRecordSection(file, cursor);
  context.report(blockCount, blockCount);
  return layout;
}

std::optional<std::uint64_t> readDeclaredKeyCount(const codec::ByteSource& source) noexcept {
  try {
    const std::filesystem::path none;
    const MDictHeader header = readHeader(source, none);
    const FileReader file(source, none);
    const codec::Bytes numbers = file.read(static_cast<std::uint64_t>(header.totalHeaderBytes), 16);
    MDictByteReader reader(numbers, 8);
    const std::uint64_t count = reader.readUInt64BE();
    if (count >= kMaxSignedCount) return std::nullopt;
    return count;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::mdict
