#include "codec/dictzip.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/gzip.h"

namespace tarnwick::codec {

namespace {
const char* dictZipMessage(DictZipError error) {
  switch (error) {
    case DictZipError::outOfRange:
      return "dictzip: range out of bounds";
    case DictZipError::inflateFailed:
      return "dictzip: chunk does not inflate";
  }
  return "dictzip error";
}
}  // namespace

DictZipException::DictZipException(DictZipError error)
    : DictZipException(error, base::ErrorCategory::malformed) {}

DictZipException::DictZipException(DictZipError error, base::ErrorCategory category, std::exception_ptr cause)
    : base::Error(category, dictZipMessage(error), {.path = {}, .offset = std::nullopt, .cause = std::move(cause)}),
      error_(error) {}

namespace {

constexpr std::uint8_t kFlagHeaderCrc = 2;
constexpr std::uint8_t kFlagExtra = 4;
constexpr std::uint8_t kFlagName = 8;
constexpr std::uint8_t kFlagComment = 16;
constexpr std::uint64_t kMinFileSize = 20;
constexpr std::uint64_t kTrailerSize = 8;

// Position one past the zero byte that ends a field starting at `pos`, or
// nothing when the source ends first. Reads in small blocks.
std::optional<std::uint64_t> skipZeroTerminated(const ByteSource& source, std::uint64_t pos) {
  constexpr std::uint64_t kBlock = 4096;
  while (pos < source.size()) {
    const std::uint64_t n = std::min(kBlock, source.size() - pos);
    const auto block = source.read(pos, n);
    if (!block) return std::nullopt;
    const auto zero = std::find(block->begin(), block->end(), std::uint8_t{0});
    if (zero != block->end()) return pos + static_cast<std::uint64_t>(zero - block->begin()) + 1;
    pos += n;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DictZip> DictZip::open(Bytes data, BlockStore& store) {
  return open(std::make_shared<const MemoryByteSource>(std::move(data)), store);
}

std::optional<DictZip> DictZip::open(std::shared_ptr<const ByteSource> source, BlockStore& store, std::string* refusal) {
  if (!source) return std::nullopt;
  const std::uint64_t fileSize = source->size();
  if (fileSize < kMinFileSize) return std::nullopt;
  const auto head = source->read(0, 12);
  if (!head) return std::nullopt;
  const Bytes& h = *head;
  if (h[0] != 0x1F || h[1] != 0x8B || h[2] != 8 || !(h[3] & kFlagExtra)) return std::nullopt;
  const std::uint8_t flags = h[3];
  const std::uint16_t xlen = *readU16LE(view(h), 10);
  const auto extra = source->read(12, xlen);  // checks that the field lies inside the file
  if (!extra) return std::nullopt;

  // From here on the header claims dictzip only once an RA subfield is seen: what is wrong with
  // the table is said, for a reader that reports why the file cannot be used.
  bool claimed = false;
  const auto refuse = [&](std::string why) -> std::optional<DictZip> {
    if (claimed && refusal != nullptr) *refusal = std::move(why);
    return std::nullopt;
  };
  DictZip zip;
  std::vector<std::uint32_t> sizes;
  const ByteView field = view(*extra);
  std::uint64_t pos = 0;
  while (fits(pos, 4, field.size())) {
    const std::uint8_t si1 = field[pos];
    const std::uint8_t si2 = field[pos + 1];
    const std::uint16_t len = *readU16LE(field, pos + 2);
    if (!fits(pos + 4, len, field.size())) break;  // a subfield running past the field ends the walk
    const ByteView sub = field.subspan(pos + 4, len);
    if (si1 == 'R' && si2 == 'A') {
      claimed = true;
      if (len < 6) return refuse("its RA subfield is " + std::to_string(len) + " bytes, too short for a table");
      const std::uint16_t version = *readU16LE(sub, 0);
      const std::uint16_t chlen = *readU16LE(sub, 2);
      const std::uint16_t chcnt = *readU16LE(sub, 4);
      if (version != 1) return refuse("its RA table is of version " + std::to_string(version) + ", not 1");
      if (chcnt < 1) return refuse("its RA table lists no chunk");
      if (!fits(6, std::uint64_t{chcnt} * 2, sub.size())) {
        return refuse("its RA table lists " + std::to_string(chcnt) + " chunks but holds room for " +
                      std::to_string((sub.size() - 6) / 2));
      }
      zip.chunkLength_ = chlen;
      for (std::uint64_t i = 0; i < chcnt; ++i) sizes.push_back(*readU16LE(sub, 6 + 2 * i));
    }
    pos += 4 + std::uint64_t{len};
  }
  if (sizes.empty()) return std::nullopt;
  if (zip.chunkLength_ <= 0) return refuse("its chunk length is 0");

  std::uint64_t headerEnd = 12 + std::uint64_t{xlen};
  if (flags & kFlagName) {
    const auto next = skipZeroTerminated(*source, headerEnd);
    if (!next) return refuse("its file name runs past the end of the file");
    headerEnd = *next;
  }
  if (flags & kFlagComment) {
    const auto next = skipZeroTerminated(*source, headerEnd);
    if (!next) return refuse("its comment runs past the end of the file");
    headerEnd = *next;
  }
  if (flags & kFlagHeaderCrc) headerEnd += 2;
  if (headerEnd > fileSize) return refuse("its header runs past the end of the file");

  std::uint64_t position = headerEnd;
  zip.chunkStarts_.reserve(sizes.size());
  for (const std::uint32_t size : sizes) {
    if (!fits(position, size, fileSize)) {
      return refuse("its " + std::to_string(sizes.size()) + " chunks need more than the file's " +
                    std::to_string(fileSize) + " bytes (chunk " + std::to_string(zip.chunkStarts_.size() + 1) +
                    " runs past the end: the file is cut short)");
    }
    zip.chunkStarts_.push_back(position);
    position += size;
  }
  if (fileSize - position < kTrailerSize) return refuse("no room is left for the gzip trailer after its chunks");

  const auto trailer = source->read(fileSize - 4, 4);
  if (!trailer) return std::nullopt;
  const std::uint32_t isize = *readU32LE(view(*trailer), 0);
  zip.uncompressedSize_ = isize != 0 ? std::int64_t{isize}
                                     : zip.chunkLength_ * static_cast<std::int64_t>(sizes.size());
  zip.chunkCompLengths_ = std::move(sizes);
  zip.data_ = std::move(source);
  zip.chunkCache_ = std::make_shared<ChunkCache>(store);
  return zip;
}

std::shared_ptr<const DictZip::Chunk> DictZip::chunk(std::size_t index, std::int64_t needed) const {
  const auto key = static_cast<std::uint64_t>(index);
  const auto cached = chunkCache_->valueFor(key);
  if (cached && (cached->complete || static_cast<std::int64_t>(cached->size()) >= needed)) return cached;
  Bytes& compressed = compressedChunk(index);
  auto shared = std::make_shared<Chunk>();
  // libdeflate decodes a whole chunk about 2.5× faster than zlib, so a first read that needs
  // less than a third of the chunk is cheaper with zlib stopping there; any other read decodes
  // the whole chunk with libdeflate, and the chunk's later reads come from the cache.
  std::optional<DecodedBytes> whole;
  if (cached || needed * 3 >= chunkLength_) whole = Gzip::inflateWholeChunk(compressed, chunkLength_);
  if (whole) {
    shared->complete = true;
    shared->bytes = std::move(*whole);
  } else {
    // A short first read, or a chunk libdeflate refused (damaged, or longer than the chunk
    // length): zlib decodes what it can. A first visit inflates only what this request needs;
    // a second one (the cached prefix fell short) inflates the whole chunk, so a run of reads
    // through one chunk pays at most about twice a full inflate.
    const std::int64_t limit = cached ? chunkLength_ : std::min(needed, chunkLength_);
    auto inflated = Gzip::inflateChunkUninitialised(view(compressed), limit);
    if (!inflated) throw DictZipException(DictZipError::inflateFailed);
    // Output short of the limit means the chunk's data ended there.
    shared->complete = limit == chunkLength_ || static_cast<std::int64_t>(inflated->size()) < limit;
    shared->bytes = std::move(*inflated);
  }
  const auto bytes = static_cast<std::int64_t>(shared->bytes.capacity() + sizeof(Chunk));
  chunkCache_->insert(shared, key, bytes);
  return shared;
}

Bytes& DictZip::compressedChunk(std::size_t index) const {
  thread_local Bytes buffer;
  const std::size_t length = chunkCompLengths_[index];
  buffer.clear();
  buffer.reserve(length + 2);
  buffer.resize(length);
  if (!fits(chunkStarts_[index], length, data_->size()) || !data_->readAt(chunkStarts_[index], buffer)) {
    throw DictZipException(DictZipError::inflateFailed, base::ErrorCategory::unreadable);
  }
  return buffer;
}

std::int64_t DictZip::chunkSize(std::size_t index) const noexcept {
  if (index >= chunkStarts_.size()) return 0;
  const std::int64_t start = static_cast<std::int64_t>(index) * chunkLength_;
  return start >= uncompressedSize_ ? 0 : std::min(chunkLength_, uncompressedSize_ - start);
}

void DictZip::inflateChunkInto(std::size_t index, std::span<std::uint8_t> out) const {
  const std::int64_t expected = chunkSize(index);
  if (expected <= 0 || static_cast<std::int64_t>(out.size()) != expected) throw DictZipException(DictZipError::outOfRange);
  Bytes& compressed = compressedChunk(index);
  if (const auto produced = Gzip::inflateWholeChunkInto(compressed, out)) {
    if (static_cast<std::int64_t>(*produced) != expected) throw DictZipException(DictZipError::outOfRange);
    return;
  }
  // libdeflate refused it: zlib decodes what it can, which must be the whole chunk.
  const auto inflated = Gzip::inflateChunkUninitialised(view(compressed), chunkLength_);
  if (!inflated) throw DictZipException(DictZipError::inflateFailed);
  if (static_cast<std::int64_t>(inflated->size()) != expected) throw DictZipException(DictZipError::outOfRange);
  std::memcpy(out.data(), inflated->data(), inflated->size());
}

Bytes DictZip::read(std::int64_t offset, std::int64_t size, std::uint64_t maxSize) const {
  if (offset < 0 || size < 0 || static_cast<std::uint64_t>(size) > maxSize ||
      offset > uncompressedSize_ || size > uncompressedSize_ - offset) {
    throw DictZipException(DictZipError::outOfRange, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)) > maxSize
                                                         ? base::ErrorCategory::tooLarge
                                                         : base::ErrorCategory::malformed);
  }
  if (size == 0) return {};
  // The chunks may come from the cache without a read: the file is looked at all the same, so a
  // replaced one is noticed (the cached bytes are still those of the file the offsets came from).
  data_->checkName();
  const std::int64_t first = offset / chunkLength_;
  const std::int64_t last = (offset + size - 1) / chunkLength_;
  if (static_cast<std::uint64_t>(last) >= chunkStarts_.size()) {
    throw DictZipException(DictZipError::outOfRange);
  }
  // Each chunk covers [i × CHLEN, i × CHLEN + its inflated length); only the
  // requested part of it is copied, so the output never exceeds `size`.
  Bytes out;
  out.reserve(static_cast<std::size_t>(size));
  for (std::int64_t i = first; i <= last; ++i) {
    const std::int64_t chunkStart = i * chunkLength_;
    const std::int64_t from = std::max(offset, chunkStart) - chunkStart;
    const std::int64_t to = std::min(offset + size, chunkStart + chunkLength_) - chunkStart;
    const auto piece = chunk(static_cast<std::size_t>(i), to);
    const DecodedBytes* bytes = &piece->bytes;
    if (to > static_cast<std::int64_t>(bytes->size())) {
      throw DictZipException(DictZipError::outOfRange);
    }
    out.insert(out.end(), bytes->begin() + from, bytes->begin() + to);
  }
  return out;
}

}  // namespace tarnwick::codec
