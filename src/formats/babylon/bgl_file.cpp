#include "formats/babylon/bgl_file.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include <fmt/format.h>

#include "base/error.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/limits.h"
#include "formats/babylon/babylon_error.h"
#include "formats/babylon/bgl_format.h"
#include "formats/common/reader_bytes.h"

namespace tarnwick::babylon {

namespace {

// Compressed bytes read at a time, and inflated bytes asked for at a time.
constexpr std::size_t kInputStep = 256 * 1024;
constexpr std::size_t kOutputStep = 1024 * 1024;
// Blocks visited between two looks at the caller's cancellation.
constexpr std::uint64_t kBlocksPerCheck = 4096;

// The gzip header at the start of `member`, read in growing windows: the position of the first
// DEFLATE byte counted from the member's start, or nothing.
std::optional<std::uint64_t> deflateStart(const codec::ByteSource& source, std::uint64_t member) {
  const std::uint64_t rest = source.size() - member;
  std::uint64_t window = std::min<std::uint64_t>(rest, 64 * 1024);
  for (;;) {
    const auto bytes = source.read(member, window);
    if (!bytes) return std::nullopt;
    if (const auto start = codec::Gzip::deflateStartIn(codec::view(*bytes))) return *start;
    if (window == rest) return std::nullopt;
    window = std::min<std::uint64_t>(rest, window * 4);
  }
}

// Raw DEFLATE from a byte source, inflated into a buffer on demand. What it has inflated may be
// at most what the compressed bytes consumed so far can plausibly hold as text
// (codec::Gzip::plausibleTextSize): a member of a few megabytes that inflates to gigabytes is
// refused within its first megabytes, however much of it the reader would keep.
class Inflater {
 public:
  Inflater(const codec::ByteSource& source, std::uint64_t start, const std::filesystem::path& url)
      : source_(source), next_(start), start_(start), url_(url) {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw BabylonError::decompressionFailed(url_);
    if (start >= source.size()) {
      inflateEnd(&z_);
      throw BabylonError::decompressionFailed(url_);  // no DEFLATE data at all
    }
  }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Appends inflated bytes to `out` until it holds at least `size` bytes or the stream has
  // ended. Throws BabylonError::decompressionFailed on damage, a cut stream, output past what
  // its compressed bytes plausibly hold (with the reason as its cause) or past the 1 GiB cap.
  void fill(codec::Bytes& out, std::size_t size) {
    while (out.size() < size && !ended_) {
      if (z_.avail_in == 0) {
        if (next_ >= source_.size()) throw BabylonError::decompressionFailed(url_);  // cut short
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kInputStep, source_.size() - next_));
        input_.resize(n);
        if (!source_.readAt(next_, input_)) throw BabylonError::decompressionFailed(url_);
        next_ += n;
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(n);
      }
      // One step of output at a time: the room is zero-filled by resize, so asking for a large
      // block's whole size at every step would cost far more than the inflating.
      const std::size_t old = out.size();
      const std::size_t room = kOutputStep;
      out.resize(old + room);
      z_.next_out = out.data() + old;
      z_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = room - z_.avail_out;
      out.resize(old + produced);
      total_ += produced;
      if (total_ > codec::kMaxGzipMember) {
        throw BabylonError::decompressionFailed(
            url_, std::make_exception_ptr(base::Error(base::ErrorCategory::tooLarge,
                                                      "the block stream passes 1 GiB: it needs more memory than the "
                                                      "library may use")));
      }
      if (total_ > codec::Gzip::plausibleTextSize(consumed())) {
        throw BabylonError::decompressionFailed(
            url_, std::make_exception_ptr(base::Error(
                      base::ErrorCategory::malformed,
                      fmt::format("the block stream passes {} bytes from the first {} compressed bytes, more than "
                                  "{} times them: not a dictionary's text (a decompression bomb)",
                                  codec::Gzip::plausibleTextSize(consumed()), consumed(), codec::kMaxTextRatio))));
      }
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR && z_.avail_in == 0) {
        continue;  // wants more input
      } else if (rc != Z_OK) {
        throw BabylonError::decompressionFailed(url_);
      }
    }
  }

  // The file's bytes consumed so far: those before the DEFLATE data and what the decoder took.
  std::uint64_t consumed() const noexcept { return start_ + z_.total_in; }

 private:
  const codec::ByteSource& source_;
  std::uint64_t next_;
  std::uint64_t start_;  // where the DEFLATE data starts: the bytes before it count as consumed
  const std::filesystem::path& url_;
  z_stream z_{};
  codec::Bytes input_;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

// Where a block lies in the buffer.
struct Cut {
  int type = 0;
  std::uint64_t payload = 0;  // where the payload starts
  std::uint64_t length = 0;
};

// The header of the block at `pos`: how many bytes it needs in all (header and payload), or
// nothing while its length bytes are not all there. Fills `cut`.
std::optional<std::uint64_t> blockHeader(codec::ByteView bytes, std::uint64_t pos, Cut& cut) {
  const std::uint8_t header = bytes[pos];
  cut.type = header & 0x0F;
  const int code = header >> 4;
  if (code >= 4) {
    cut.length = static_cast<std::uint64_t>(code - 4);
    cut.payload = pos + 1;
    return 1 + cut.length;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(code) + 1;
  if (!codec::fits(pos + 1, width, bytes.size())) return std::nullopt;
  std::uint64_t length = 0;
  for (std::uint64_t i = 0; i < width; ++i) length = (length << 8) | bytes[pos + 1 + i];
  cut.length = length;
  cut.payload = pos + 1 + width;
  return 1 + width + length;
}

}  // namespace

BglFile BglFile::open(const std::filesystem::path& url) {
  std::shared_ptr<const codec::FileByteSource> file;
  try {
    file = codec::FileByteSource::open(url);
  } catch (const base::Error&) {
    throw BabylonError::fileNotReadable(url, std::current_exception());
  }
  if (file->size() < bgl::kHeaderMinimum) throw BabylonError::badHeader(url);
  const auto header = file->read(0, bgl::kHeaderMinimum);
  if (!header) throw BabylonError::fileNotReadable(url);
  common::ReaderBytes cursor(*header);
  const auto signature = cursor.number(4, false);
  if (!signature || (*signature != bgl::kSignatureA && *signature != bgl::kSignatureB)) {
    throw BabylonError::badHeader(url);
  }
  const auto gzipOffset = cursor.number(2, false);
  if (!gzipOffset || static_cast<std::uint64_t>(*gzipOffset) < bgl::kHeaderMinimum ||
      static_cast<std::uint64_t>(*gzipOffset) >= file->size()) {
    throw BabylonError::badHeader(url);
  }
  // The member's trailer is not checked: Babylon's own tools are known to write wrong CRCs, so
  // the DEFLATE data after the gzip header is inflated on its own.
  const auto member = static_cast<std::uint64_t>(*gzipOffset);
  const auto start = deflateStart(*file, member);
  if (!start) throw BabylonError::decompressionFailed(url);
  BglFile result;
  result.url_ = url;
  result.deflateStart_ = member + *start;
  result.source_ = std::move(file);
  return result;
}

BglFile BglFile::parse(codec::ByteView file) {
  auto source = std::make_shared<const codec::MemoryByteSource>(codec::Bytes(file.begin(), file.end()));
  common::ReaderBytes cursor(file.first(std::min<std::size_t>(file.size(), bgl::kHeaderMinimum)));
  const auto signature = cursor.number(4, false);
  if (!signature || (*signature != bgl::kSignatureA && *signature != bgl::kSignatureB)) {
    throw BabylonError::badHeader();
  }
  const auto gzipOffset = cursor.number(2, false);
  if (!gzipOffset || static_cast<std::uint64_t>(*gzipOffset) < bgl::kHeaderMinimum ||
      static_cast<std::uint64_t>(*gzipOffset) >= file.size()) {
    throw BabylonError::badHeader();
  }
  const auto member = static_cast<std::uint64_t>(*gzipOffset);
  const auto start = deflateStart(*source, member);
  if (!start) throw BabylonError::decompressionFailed();
  BglFile result;
  result.deflateStart_ = member + *start;
  result.source_ = std::move(source);
  return result;
}

void BglFile::forEachBlock(const std::function<void(const Block&)>& visit, std::stop_token stop,
                           bool visitEmpty) const {
  try {
    Inflater inflater(*source_, deflateStart_, url_);
    codec::Bytes buffer;
    buffer.reserve(kOutputStep);
    std::uint64_t pos = 0;  // the next block's start in `buffer`
    std::uint64_t visited = 0;
    // At least `size` bytes from `pos` in the buffer, unless the stream ends first.
    auto have = [&](std::uint64_t size) {
      if (buffer.size() - pos >= size) return true;
      if (pos > 0) {  // drop what was visited
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
      }
      inflater.fill(buffer, static_cast<std::size_t>(size));
      return buffer.size() >= size;
    };
    while (have(1)) {
      if (!visitEmpty) {
        // Empty blocks: a header byte with length code 4 (no length bytes, length 0), or a
        // one-byte length field holding 0.
        const std::size_t end = buffer.size();
        std::uint64_t skipped = 0;
        while (pos < end) {
          const std::uint8_t header = buffer[pos];
          if ((header >> 4) == 4) {
            pos += 1;
          } else if ((header >> 4) == 0 && pos + 1 < end && buffer[pos + 1] == 0) {
            pos += 2;
          } else {
            break;
          }
          ++skipped;
        }
        visited += skipped;
        if (skipped >= kBlocksPerCheck) base::throwIfStopped(stop);
        if (pos == end) continue;  // more stream, or its end
      }
      Cut cut;
      std::optional<std::uint64_t> size = blockHeader(codec::view(buffer), pos, cut);
      if (!size) {
        const std::uint64_t headerSize = 2 + static_cast<std::uint64_t>(buffer[pos] >> 4);  // code < 4 here
        if (!have(headerSize)) throw BabylonError::badHeader(url_);  // fewer length bytes than announced
        size = blockHeader(codec::view(buffer), pos, cut);
        if (!size) throw BabylonError::badHeader(url_);
      }
      if (cut.length > codec::kMaxDecodedBlock) throw BabylonError::badHeader(url_);
      if (!have(*size)) throw BabylonError::badHeader(url_);  // the block runs past the end
      blockHeader(codec::view(buffer), pos, cut);  // `buffer` may have moved
      visit(Block{cut.type,
                  codec::view(buffer).subspan(static_cast<std::size_t>(cut.payload), static_cast<std::size_t>(cut.length)),
                  inflater.consumed()});
      pos += *size;
      if (++visited % kBlocksPerCheck == 0) base::throwIfStopped(stop);
    }
  } catch (const std::bad_alloc&) {
    throw BabylonError::decompressionFailed(url_);
  }
}

std::size_t BglFile::blockCount() const {
  std::size_t count = 0;
  forEachBlock([&](const Block&) { ++count; });
  return count;
}

void BglFile::scanBlocks(codec::ByteView stream, const std::function<void(const Block&)>& visit) {
  const std::uint64_t size = stream.size();
  std::uint64_t pos = 0;
  while (pos < size) {
    Cut cut;
    const auto total = blockHeader(stream, pos, cut);
    if (!total || !codec::fits(pos, *total, size)) throw BabylonError::badHeader();
    visit(Block{cut.type, stream.subspan(static_cast<std::size_t>(cut.payload), static_cast<std::size_t>(cut.length))});
    pos += *total;
  }
}

}  // namespace tarnwick::babylon
