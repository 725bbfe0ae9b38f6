#include "codec/gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "base/error.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "runtime/log.h"

namespace tarnwick::codec {

namespace {

// What a gzip header may take, FNAME and FCOMMENT included: 1 MiB.
constexpr std::uint64_t kMaxHeader = 1'048'576;
// About what zlib's raw inflate holds besides its 32 KiB window.
constexpr std::uint64_t kInflaterState = 16'384 + 32'768;
// Output written per step of the keeping pass between two looks at the stop token: 4 MiB.
constexpr std::size_t kKeepStep = 4'194'304;

std::atomic<std::uint64_t> heldBytes{0};
std::atomic<std::uint64_t> peakBytes{0};
std::atomic<std::uint64_t> budgetBytes{kInflationBudget};
// Guards the changes of heldBytes, so that a wait for room sees every release.
std::mutex heldMutex;
std::condition_variable_any roomMade;

std::string mebibytes(std::uint64_t bytes) { return fmt::format("{} MiB", (bytes + 1'048'575) / 1'048'576); }

// Bytes counted as held by whole-member inflation while it lives. Taking them waits while the
// inflations of other files hold so much that these would pass the budget; what alone passes
// it is refused.
class Held {
 public:
  Held(std::uint64_t bytes, const std::stop_token& stop) : bytes_(bytes) {
    const std::uint64_t budget = budgetBytes.load(std::memory_order_relaxed);
    if (bytes_ > budget) {
      throw GzipException(GzipError::decompressionFailed, base::ErrorCategory::tooLarge,
                          fmt::format("gzip: the text needs {}, more memory than the library may use (the {} "
                                      "all loads together may hold at once)",
                                      mebibytes(bytes_), mebibytes(budget)));
    }
    std::unique_lock lock(heldMutex);
    if (!roomMade.wait(lock, stop, [&] { return heldBytes.load(std::memory_order_relaxed) + bytes_ <= budget; })) {
      throw base::OperationCancelled();
    }
    const std::uint64_t now = heldBytes.load(std::memory_order_relaxed) + bytes_;
    heldBytes.store(now, std::memory_order_relaxed);
    if (now > peakBytes.load(std::memory_order_relaxed)) peakBytes.store(now, std::memory_order_relaxed);
  }
  ~Held() {
    {
      const std::lock_guard lock(heldMutex);
      heldBytes.fetch_sub(bytes_, std::memory_order_relaxed);
    }
    roomMade.notify_all();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::uint64_t bytes_;
};

const runtime::Logger& memberLog() {
  static const runtime::Logger log("org.tarnwick.codec", "gzip");
  return log;
}

[[noreturn]] void damaged(const std::string& what, base::ErrorCategory category = base::ErrorCategory::malformed) {
  throw GzipException(GzipError::decompressionFailed, category, "gzip: " + what);
}

// One pass over the DEFLATE data that follows the header, reading the file a piece at a time.
class Pass {
 public:
  Pass(const ByteSource& source, std::uint64_t start, const std::stop_token& stop)
      : source_(source), position_(start), stop_(stop), input_(std::make_unique_for_overwrite<std::uint8_t[]>(kStreamStep)) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
      damaged("no memory for a decoder", base::ErrorCategory::tooLarge);
    }
  }
  ~Pass() { inflateEnd(&stream_); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Inflates into `out` (1 byte or more); the bytes written. Throws when the data is damaged or
  // ends first, or the caller stopped.
  std::size_t step(std::uint8_t* out, std::size_t size) {
    base::throwIfStopped(stop_);
    if (stream_.avail_in == 0 && position_ < source_.size()) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamStep, source_.size() - position_));
      if (!source_.readAt(position_, std::span(input_.get(), piece))) {
        damaged(fmt::format("the file could not be read at byte {}", position_), base::ErrorCategory::unreadable);
      }
      position_ += piece;
      stream_.next_in = input_.get();
      stream_.avail_in = static_cast<uInt>(piece);
    }
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    const uInt room = stream_.avail_out;
    const int rc = ::inflate(&stream_, Z_NO_FLUSH);
    const std::size_t produced = room - stream_.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      return produced;
    }
    const bool noMoreInput = stream_.avail_in == 0 && position_ >= source_.size();
    if ((rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0)) && noMoreInput) {
      damaged(fmt::format("the compressed data ends after {} bytes of text, before its end: the file is cut short",
                          total_ + produced));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      damaged(fmt::format("damaged compressed data after {} bytes of text ({})", total_ + produced,
                          stream_.msg != nullptr ? stream_.msg : "zlib error"),
              base::categoryFromZlib(rc));
    }
    total_ += produced;
    return produced;
  }

  bool ended() const noexcept { return ended_; }
  // The compressed bytes the decoder has taken in so far.
  std::uint64_t consumed() const noexcept { return stream_.total_in; }
  // The position in the file right after the DEFLATE data (once ended).
  std::uint64_t endPosition() const noexcept { return position_ - stream_.avail_in; }

 private:
  const ByteSource& source_;
  std::uint64_t position_;
  const std::stop_token& stop_;
  std::unique_ptr<std::uint8_t[]> input_;
  z_stream stream_{};
  bool ended_ = false;
  std::uint64_t total_ = 0;
};

}  // namespace

namespace Gzip {

std::uint64_t plausibleTextSize(std::uint64_t compressedSize, std::uint64_t ratio) noexcept {
  ratio = std::max<std::uint64_t>(ratio, 1);
  const std::uint64_t byRatio = compressedSize > kMaxGzipMember / ratio ? kMaxGzipMember : compressedSize * ratio;
  return std::min(kMaxGzipMember, std::max(kMinTextAllowance, byRatio));
}

GzipMemberText inflateMember(const ByteSource& source, const GzipMemberLimits& limits) {
  base::throwIfStopped(limits.stop);
  std::uint64_t start = 0;
  {
    const std::uint64_t headSize = std::min(source.size(), kMaxHeader);
    const Held head(headSize, limits.stop);
    const auto bytes = source.read(0, headSize);
    if (!bytes) damaged("the file could not be read", base::ErrorCategory::unreadable);
    const auto found = deflateStartIn(view(*bytes));
    if (!found) {
      throw GzipException(GzipError::malformedHeader, base::ErrorCategory::notThisFormat,
                          hasMagic(view(*bytes)) ? "gzip: the header is damaged or cut short"
                                                 : "gzip: not a gzip file (no gzip header)");
    }
    start = *found;
  }
  if (start >= source.size()) damaged("no compressed data follows the header: the file is cut short");

  // First pass: count the text, keep none of it.
  std::uint64_t size = 0;
  std::uint64_t end = 0;
  uLong crc = crc32_z(0L, Z_NULL, 0);
  {
    const Held buffers(2 * kStreamStep + kInflaterState, limits.stop);
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kStreamStep);
    Pass pass(source, start, limits.stop);
    while (!pass.ended()) {
      const std::size_t produced = pass.step(scratch.get(), kStreamStep);
      crc = crc32_z(crc, scratch.get(), produced);
      size += produced;
      // Text grows with the compressed bytes it comes from: what it may be so far is bounded by
      // what the member has consumed, so bytes that follow the member (padding) buy it nothing
      // and a bomb stops within its first megabytes.
      const std::uint64_t consumed = start + pass.consumed();
      if (size > plausibleTextSize(consumed, limits.ratio)) {
        damaged(fmt::format("the text passes {} bytes from the first {} compressed bytes, more than {} times "
                            "them: not a dictionary's text (a decompression bomb)",
                            plausibleTextSize(consumed, limits.ratio), consumed, limits.ratio));
      }
      if (size > limits.maxOutput) {
        // Past a cap (the 1 GiB one, or a caller's own below what the file's size allows): the
        // text is too large, not implausible.
        if (limits.maxOutput >= kMaxGzipMember || limits.maxOutput < plausibleTextSize(source.size(), limits.ratio)) {
          damaged(fmt::format("the text is longer than {}: it needs more memory than the library may use",
                              mebibytes(limits.maxOutput)),
                  base::ErrorCategory::tooLarge);
        }
        damaged(fmt::format("the text passes {} bytes, more than {} times the file's {} bytes: not a dictionary's "
                            "text (a decompression bomb)",
                            limits.maxOutput, limits.ratio, source.size()));
      }
    }
    end = pass.endPosition();
  }
  if (end < source.size() && source.size() - end > 8) {
    damaged(fmt::format("{} bytes follow the end of the compressed text, which is not a single gzip member",
                        source.size() - end - 8));
  }
  const auto trailer = source.read(end, 8);
  const auto storedCrc = trailer ? readU32LE(view(*trailer), 0) : std::nullopt;
  const auto storedSize = trailer ? readU32LE(view(*trailer), 4) : std::nullopt;
  if (!storedCrc || !storedSize) {
    memberLog().notice("gzip member of {} bytes has no trailer; decoded anyway", size);
  } else if (*storedCrc != static_cast<std::uint32_t>(crc) || *storedSize != static_cast<std::uint32_t>(size)) {
    memberLog().notice("gzip trailer does not match the {} decoded bytes (CRC-32 {:08x}, stored {:08x}; size stored {}); "
                       "decoded anyway",
                       size, static_cast<std::uint32_t>(crc), *storedCrc, *storedSize);
  }

  // Second pass: the kept part, straight into a buffer of its final size.
  GzipMemberText text;
  text.size = size;
  const std::uint64_t keep = std::min(size, limits.keep);
  if (keep == 0) return text;
  const Held buffers(keep + kStreamStep + kInflaterState, limits.stop);
  text.kept.resize(static_cast<std::size_t>(keep));
  Pass pass(source, start, limits.stop);
  std::size_t written = 0;
  while (written < text.kept.size()) {
    if (pass.ended()) damaged("the file changed while it was read");
    written += pass.step(text.kept.data() + written, std::min(kKeepStep, text.kept.size() - written));
  }
  return text;
}

InflationMemory inflationMemory() noexcept {
  return {heldBytes.load(std::memory_order_relaxed), peakBytes.load(std::memory_order_relaxed)};
}

void resetInflationPeak() noexcept { peakBytes.store(heldBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

std::uint64_t setInflationBudget(std::uint64_t bytes) noexcept {
  const std::uint64_t before = budgetBytes.exchange(bytes, std::memory_order_relaxed);
  roomMade.notify_all();
  return before;
}

}  // namespace Gzip
}  // namespace tarnwick::codec
