#include "codec/zstd.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_forceIgnoreChecksum
#include <zstd.h>

#include <cstdlib>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tarnwick::codec::Zstd {
namespace {

// Frame header descriptor bits.
constexpr std::uint8_t kDictionaryIdFlag = 0x03;
constexpr std::uint8_t kChecksumFlag = 0x04;
constexpr std::uint8_t kReservedBit = 0x08;
constexpr std::uint8_t kSingleSegmentFlag = 0x20;
constexpr int kSmallestWindowLog = 10;

struct FrameHeader {
  std::size_t size = 0;  // magic number included
  std::uint8_t descriptor = 0;
  std::optional<std::uint8_t> windowDescriptor;
  std::size_t contentSizeOffset = 0;
  std::size_t contentSizeBytes = 0;
  std::optional<std::uint64_t> contentSize;
};

std::optional<FrameHeader> parseFrameHeader(ByteView input) {
  if (readU32LE(input, 0) != kFrameMagic) return std::nullopt;
  FrameHeader header;
  const auto descriptor = readU8(input, 4);
  if (!descriptor || (*descriptor & kReservedBit)) return std::nullopt;
  header.descriptor = *descriptor;
  std::size_t pos = 5;
  const bool singleSegment = header.descriptor & kSingleSegmentFlag;
  if (!singleSegment) {
    header.windowDescriptor = readU8(input, pos);
    if (!header.windowDescriptor) return std::nullopt;
    pos += 1;
  }
  constexpr std::array<std::size_t, 4> kDictionaryIdBytes = {0, 1, 2, 4};
  pos += kDictionaryIdBytes[header.descriptor & kDictionaryIdFlag];
  const int contentSizeFlag = header.descriptor >> 6;
  header.contentSizeOffset = pos;
  switch (contentSizeFlag) {
    case 0:  // a 1-byte field for single-segment frames, else none
      if (singleSegment) {
        header.contentSize = readU8(input, pos);
        header.contentSizeBytes = 1;
      }
      break;
    case 1:  // 2 bytes hold the size minus 256
      if (const auto v = readU16LE(input, pos)) header.contentSize = std::uint64_t{*v} + 256;
      header.contentSizeBytes = 2;
      break;
    case 2:
      header.contentSize = readU32LE(input, pos);
      header.contentSizeBytes = 4;
      break;
    default:
      header.contentSize = readU64LE(input, pos);
      header.contentSizeBytes = 8;
      break;
  }
  if (header.contentSizeBytes != 0 && !header.contentSize) return std::nullopt;
  header.size = pos + header.contentSizeBytes;
  if (!fits(0, header.size, input.size())) return std::nullopt;
  return header;
}

// The smallest window log whose window holds `maxOutput` bytes, within what libzstd accepts.
int windowLogFor(std::uint64_t maxOutput) {
  int log = kSmallestWindowLog;
  while (log < ZSTD_WINDOWLOG_MAX && (std::uint64_t{1} << log) < maxOutput) ++log;
  return log;
}

std::uint64_t windowSize(std::uint8_t windowDescriptor) {
  const std::uint64_t base = std::uint64_t{1} << (kSmallestWindowLog + (windowDescriptor >> 3));
  return base + (base / 8) * (windowDescriptor & 7);
}

// The header handed to libzstd: the dictionary identifier left out (no dictionary is ever
// supplied, and libzstd would refuse a frame that names one), and a window larger than the
// output cap lowered to the cap (no back-reference can reach further than the output).
Bytes decoderHeader(ByteView input, const FrameHeader& header, int windowLogLimit) {
  Bytes head;
  appendU32LE(head, kFrameMagic);
  head.push_back(static_cast<std::uint8_t>(header.descriptor & ~kDictionaryIdFlag));
  if (header.windowDescriptor) {
    const bool tooLarge = windowSize(*header.windowDescriptor) > (std::uint64_t{1} << windowLogLimit);
    head.push_back(tooLarge ? static_cast<std::uint8_t>((windowLogLimit - kSmallestWindowLog) << 3)
                            : *header.windowDescriptor);
  }
  const auto contentSize = input.subspan(header.contentSizeOffset, header.contentSizeBytes);
  head.insert(head.end(), contentSize.begin(), contentSize.end());
  return head;
}

struct ContextFreer {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Gives back a reservation that turned out far larger than the output (a short prefix, or a
// bound that over-estimated), so that what a cache counts is about what it holds.
Bytes trimmed(Bytes out) {
  if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
  return out;
}

void appendBlockHeader(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

bool hasMagic(ByteView input) { return readU32LE(input, 0) == kFrameMagic; }

std::optional<Bytes> decompress(ByteView input, std::uint64_t maxOutput) {
  return decompressPrefix(input, std::numeric_limits<std::uint64_t>::max(), maxOutput);
}

static std::optional<Bytes> decodePrefix(ByteView input, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  const auto header = parseFrameHeader(input);
  if (!header) return std::nullopt;
  if (header->contentSize && *header->contentSize > maxOutput) return std::nullopt;
  // Walking the block headers proves the frame complete and yields an upper bound of its output
  // (its content size when declared): the output is reserved once at that bound (capped), never
  // moves, and so stays contiguous, which the block-by-block decoder relies on for its history.
  const std::size_t frameSize = ZSTD_findFrameCompressedSize(input.data(), input.size());
  if (ZSTD_isError(frameSize) || frameSize < header->size || frameSize > input.size()) return std::nullopt;
  const unsigned long long bound = ZSTD_decompressBound(input.data(), frameSize);
  if (bound == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  const std::uint64_t capacity = std::min<std::uint64_t>(bound, maxOutput);

  const Bytes head = decoderHeader(input, *header, windowLogFor(maxOutput));
  const ByteView body = input.subspan(header->size, frameSize - header->size);

  const std::unique_ptr<ZSTD_DCtx, ContextFreer> context(ZSTD_createDCtx());
  if (!context) return std::nullopt;
  if (ZSTD_isError(
          ZSTD_DCtx_setParameter(context.get(), ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum)) ||
      ZSTD_isError(ZSTD_decompressBegin(context.get()))) {
    return std::nullopt;
  }

  Bytes out;
  out.reserve(static_cast<std::size_t>(capacity));
  std::size_t headPos = 0;
  std::size_t bodyPos = 0;
  for (;;) {
    const std::size_t need = ZSTD_nextSrcSizeToDecompress(context.get());
    if (need == 0) return trimmed(std::move(out));  // the frame has ended
    const std::uint8_t* src = nullptr;
    if (headPos < head.size()) {
      if (need > head.size() - headPos) return std::nullopt;
      src = head.data() + headPos;
      headPos += need;
    } else {
      if (!fits(bodyPos, need, body.size())) return std::nullopt;
      src = body.data() + bodyPos;
      bodyPos += need;
    }
    // Room for one block, within the reserved capacity so that the buffer never moves.
    const std::size_t before = out.size();
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(ZSTD_BLOCKSIZE_MAX, capacity - before));
    out.resize(before + room);
    const std::size_t produced = ZSTD_decompressContinue(context.get(), out.data() + before, room, src, need);
    if (ZSTD_isError(produced)) return std::nullopt;
    out.resize(before + produced);
    if (produced > 0 && out.size() >= wantedBytes) return trimmed(std::move(out));
  }
}

std::optional<Bytes> decompressPrefix(ByteView input, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  // The output grows up to the cap at most; a refused allocation is a failure like any other.
  try {
    return decodePrefix(input, wantedBytes, maxOutput);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// Decoding contexts kept for reuse (creating one costs an allocation of its tables each time).
class ContextPool {
 public:
  ZSTD_DCtx* take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        ZSTD_DCtx* context = free_.back();
        free_.pop_back();
        return context;
      }
    }
    return ZSTD_createDCtx();
  }
  void give(ZSTD_DCtx* context) noexcept {
    if (context == nullptr) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < kKept) {
      free_.push_back(context);
    } else {
      ZSTD_freeDCtx(context);
    }
  }
 private:
  static constexpr std::size_t kKept = 8;
  std::mutex mutex_;
  std::vector<ZSTD_DCtx*> free_;
};

// Never destroyed: a decoder on a pool thread (a ZIM read-ahead) may give its context back while
// the process exits, after the statics made before the pool's are gone.
ContextPool& contexts() {
  static ContextPool& pool = *new ContextPool;
  return pool;
}

}  // namespace

std::unique_ptr<StepDecoder> StepDecoder::start(Bytes input, std::uint64_t maxOutput) {
  try {
    const ByteView view(input.data(), input.size());
    const auto header = parseFrameHeader(view);
    if (!header) return nullptr;
    if (header->contentSize && *header->contentSize > maxOutput) return nullptr;
    const std::size_t frameSize = ZSTD_findFrameCompressedSize(input.data(), input.size());
    if (ZSTD_isError(frameSize) || frameSize < header->size || frameSize > input.size()) return nullptr;
    const unsigned long long bound = ZSTD_decompressBound(input.data(), frameSize);
    if (bound == ZSTD_CONTENTSIZE_ERROR) return nullptr;
    std::unique_ptr<StepDecoder> decoder(new StepDecoder());
    decoder->capacity_ = std::min<std::uint64_t>(bound, maxOutput);
    decoder->head_ = decoderHeader(view, *header, windowLogFor(maxOutput));
    decoder->bodyStart_ = header->size;
    decoder->bodyPos_ = header->size;
    decoder->bodyEnd_ = frameSize;
    // Not zero-filled: the bytes are written by the decoder before anyone reads them. No huge
    // pages: with the kernel's usual `defrag = madvise`, asking for them makes a fault compact
    // memory synchronously (stalls on a busy desktop), and a huge page is resident whole while
    // the block store counts only the bytes decoded so far.
    const auto capacity = static_cast<std::size_t>(std::max<std::uint64_t>(decoder->capacity_, 1));
    void* out = std::malloc(capacity);
    if (out == nullptr) return nullptr;
    decoder->out_.reset(static_cast<std::uint8_t*>(out));
    decoder->input_ = std::move(input);
    auto* context = contexts().take();
    decoder->context_ = context;
    if (context == nullptr ||
        ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum)) ||
        ZSTD_isError(ZSTD_decompressBegin(context))) {
      return nullptr;
    }
    return decoder;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

StepDecoder::~StepDecoder() { release(); }

void StepDecoder::Freer::operator()(std::uint8_t* p) const noexcept { std::free(p); }

void StepDecoder::release() noexcept {
  contexts().give(static_cast<ZSTD_DCtx*>(context_));
  context_ = nullptr;
  Bytes().swap(input_);
}

std::uint64_t StepDecoder::heldBytes() const noexcept {
  return size() + input_.capacity();
}

bool StepDecoder::decodeTo(std::uint64_t wanted) {
  // Only this function writes size_: it is read relaxed here and published with release.
  std::uint64_t size = size_.load(std::memory_order_relaxed);
  if (failed_) return size >= wanted;
  auto* context = static_cast<ZSTD_DCtx*>(context_);
  while (!finished_ && size < wanted) {
    const std::size_t need = ZSTD_nextSrcSizeToDecompress(context);
    if (need == 0) {
      finished_ = true;
      break;
    }
    const std::uint8_t* src = nullptr;
    if (headPos_ < head_.size()) {
      if (need > head_.size() - headPos_) break;
      src = head_.data() + headPos_;
      headPos_ += need;
    } else {
      if (!fits(bodyPos_, need, bodyEnd_)) break;
      src = input_.data() + bodyPos_;
      bodyPos_ += need;
    }
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(ZSTD_BLOCKSIZE_MAX, capacity_ - size));
    const std::size_t produced = ZSTD_decompressContinue(context, out_.get() + size, room, src, need);
    if (ZSTD_isError(produced)) break;
    size += produced;
    size_.store(size, std::memory_order_release);
    if (ZSTD_nextSrcSizeToDecompress(context) == 0) finished_ = true;
  }
  if (finished_) {
    release();
    return true;
  }
  if (size >= wanted) return true;
  failed_ = true;
  release();
  return false;
}

Bytes compress(ByteView input) {
  const std::uint64_t n = input.size();
  Bytes out;
  out.reserve(static_cast<std::size_t>(4 + 1 + 8 + n + 3 * (n / kMaxRawBlock + 1)));
  appendU32LE(out, kFrameMagic);
  if (n <= 0xFFFF'FFFF) {
    out.push_back(0xA0);  // single segment, 4-byte content size, no checksum, no dictionary
    appendU32LE(out, static_cast<std::uint32_t>(n));
  } else {
    out.push_back(0xE0);  // the same with an 8-byte content size
    appendU32LE(out, static_cast<std::uint32_t>(n));
    appendU32LE(out, static_cast<std::uint32_t>(n >> 32));
  }
  std::size_t pos = 0;
  do {
    const std::size_t length = std::min<std::size_t>(kMaxRawBlock, input.size() - pos);
    const bool last = length == input.size() - pos;
    appendBlockHeader(out, static_cast<std::uint32_t>(length << 3) | (last ? 1u : 0u));  // type 0: raw
    out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
               input.begin() + static_cast<std::ptrdiff_t>(pos + length));
    pos += length;
  } while (pos < input.size());
  return out;
}

}  // namespace tarnwick::codec::Zstd
