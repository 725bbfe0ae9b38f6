#include "codec/gzip.h"

#include "runtime/log.h"

#include <type_traits>

#include <libdeflate.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace tarnwick::codec {

namespace {
const char* gzipMessage(GzipError error) {
  switch (error) {
    case GzipError::malformedHeader:
      return "gzip: malformed header";
    case GzipError::decompressionFailed:
      return "gzip: decompression failed";
  }
  return "gzip error";
}
}  // namespace

GzipException::GzipException(GzipError error)
    : GzipException(error, error == GzipError::malformedHeader ? base::ErrorCategory::notThisFormat
                                                               : base::ErrorCategory::malformed) {}

GzipException::GzipException(GzipError error, base::ErrorCategory category)
    : base::Error(category, gzipMessage(error)), error_(error) {}

GzipException::GzipException(GzipError error, base::ErrorCategory category, const std::string& message)
    : base::Error(category, message), error_(error) {}

namespace {

constexpr std::uint8_t kGzipFlagHeaderCrc = 2;
constexpr std::uint8_t kGzipFlagExtra = 4;
constexpr std::uint8_t kGzipFlagName = 8;
constexpr std::uint8_t kGzipFlagComment = 16;

[[noreturn]] void fail(GzipError error) { throw GzipException(error); }
[[noreturn]] void fail(GzipError error, base::ErrorCategory category) { throw GzipException(error, category); }

// A raw-DEFLATE zlib decoder that is always released.
class RawInflater {
 public:
  RawInflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ok_) inflateEnd(&stream_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

struct InflateRun {
  Bytes output;
  std::uint64_t consumed = 0;  // input bytes the DEFLATE stream took
  bool ended = false;          // the final block was reached
};

// The inflation loop: 256 KiB steps into one scratch buffer, appended to the output.
InflateRun runInflate(ByteView input, std::optional<std::uint64_t> limit,
                      std::uint64_t maxOutput) {
  if (input.empty()) fail(GzipError::decompressionFailed);
  RawInflater inflater;
  if (!inflater.ok()) fail(GzipError::decompressionFailed, base::categoryFromZlib(Z_MEM_ERROR));
  z_stream& zs = inflater.stream();
  // One step of output at a time, in a buffer no larger than a small input needs: an article of a
  // few hundred bytes must not cost a zeroed quarter-megabyte (a fresh mapping, page faults and
  // all) at every read.
  const auto step =
      static_cast<std::size_t>(std::min<std::uint64_t>(kStreamStep, std::max<std::uint64_t>(4096, input.size() * 4)));
  const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(step);
  InflateRun run;
  std::uint64_t fed = 0;
  for (;;) {
    if (zs.avail_in == 0 && fed < input.size()) {
      const auto piece = std::min<std::uint64_t>(input.size() - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(input.data() + fed);
      zs.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    zs.next_out = scratch.get();
    zs.avail_out = static_cast<uInt>(step);
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) fail(GzipError::decompressionFailed, base::categoryFromZlib(rc));
    const std::uint64_t produced = step - zs.avail_out;
    if (run.output.size() > maxOutput || produced > maxOutput - run.output.size()) {
      fail(GzipError::decompressionFailed, base::ErrorCategory::tooLarge);
    }
    run.output.insert(run.output.end(), scratch.get(), scratch.get() + produced);
    if (rc == Z_STREAM_END) {
      run.ended = true;
      run.consumed = fed - zs.avail_in;
      return run;
    }
    if (limit && run.output.size() >= *limit) return run;
  }
}

const runtime::Logger& gzipLog() {
  static const runtime::Logger log("org.tarnwick.codec", "gzip");
  return log;
}

// Skips a zero-terminated field from `pos`; one past the end when no zero byte follows.
std::size_t skipZeroTerminated(ByteView data, std::size_t pos) {
  while (pos < data.size() && data[pos] != 0) ++pos;
  return pos + 1;
}

}  // namespace

namespace Gzip {

bool hasMagic(ByteView data) noexcept {
  return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

std::optional<std::size_t> deflateStartIn(ByteView data) noexcept {
  if (data.size() < 10) return std::nullopt;
  if (data[0] != 0x1F || data[1] != 0x8B || data[2] != 8) return std::nullopt;
  const std::uint8_t flags = data[3];
  std::size_t pos = 10;
  if (flags & kGzipFlagExtra) {
    const auto xlen = readU16LE(data, 10);
    if (!xlen) return std::nullopt;
    pos += 2 + std::size_t{*xlen};
  }
  if ((flags & kGzipFlagName) && pos <= data.size()) pos = skipZeroTerminated(data, pos);
  if ((flags & kGzipFlagComment) && pos <= data.size()) pos = skipZeroTerminated(data, pos);
  if (flags & kGzipFlagHeaderCrc) pos += 2;
  if (pos > data.size()) return std::nullopt;
  return pos;
}

Bytes decompress(ByteView data, std::optional<std::uint64_t> limit, std::uint64_t maxOutput) {
  const auto start = deflateStartIn(data);
  if (!start) fail(GzipError::malformedHeader);
  const ByteView body = data.subspan(*start);
  InflateRun run = runInflate(body, limit, maxOutput);
  if (run.ended) {
    // A member decoded to its end is checked against its trailer, but a mismatch is only
    // logged: dictionaries in the wild carry wrong or missing trailers over good DEFLATE data.
    // This comparison is the only check that notices damage which leaves the DEFLATE stream
    // valid (a flipped bit in a stored block's text, a Huffman code turned into another valid
    // one): such a member decodes to altered text with this log line. Inflation fails only on
    // damage that breaks DEFLATE's structure or cuts the stream short.
    const auto crc = readU32LE(body, run.consumed);
    const auto isize = readU32LE(body, run.consumed + 4);
    uLong actual = crc32_z(0L, Z_NULL, 0);
    actual = crc32_z(actual, run.output.data(), run.output.size());
    if (!crc || !isize) {
      gzipLog().notice("gzip member of {} bytes has no trailer; decoded anyway", run.output.size());
    } else if (*crc != static_cast<std::uint32_t>(actual) ||
               *isize != static_cast<std::uint32_t>(run.output.size())) {
      gzipLog().notice("gzip trailer does not match the {} decoded bytes (CRC-32 {:08x}, stored {:08x}; "
                       "size stored {}); decoded anyway",
                       run.output.size(), static_cast<std::uint32_t>(actual), *crc, *isize);
    }
  }
  return std::move(run.output);
}

Bytes inflate(ByteView deflate, std::optional<std::uint64_t> limit, std::uint64_t maxOutput) {
  return runInflate(deflate, limit, maxOutput).output;
}

std::optional<Bytes> inflateZlib(ByteView data, std::uint64_t maxOutput) {
  if (data.size() < 3) return std::nullopt;
  try {
    return runInflate(data.subspan(2), std::nullopt, maxOutput).output;
  } catch (const GzipException&) {
    return std::nullopt;
  }
}

static std::optional<Bytes> decodePrefix(ByteView data, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  if (data.size() < 3) return std::nullopt;
  RawInflater inflater;
  if (!inflater.ok()) return std::nullopt;
  z_stream& zs = inflater.stream();
  const ByteView deflate = data.subspan(2);
  // One byte of room past the cap tells output over the cap from output that ends at it.
  const std::uint64_t limit = maxOutput < kMaxGzipMember * 16 ? maxOutput + 1 : maxOutput;
  std::uint64_t fed = 0;
  Bytes out;
  for (;;) {
    if (zs.avail_in == 0 && fed < deflate.size()) {
      const auto piece = std::min<std::uint64_t>(deflate.size() - fed, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(deflate.data() + fed);
      zs.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    // Inflated straight into the output: exactly up to the wanted size first, then in doubling steps.
    const std::uint64_t before = out.size();
    std::uint64_t target = before + std::min<std::uint64_t>(std::max<std::uint64_t>(kStreamStep, before), UINT_MAX);
    if (before < wantedBytes) target = std::min(target, wantedBytes);
    target = std::min(target, limit);
    out.resize(static_cast<std::size_t>(target));
    zs.next_out = out.data() + before;
    zs.avail_out = static_cast<uInt>(target - before);
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    out.resize(static_cast<std::size_t>(target - zs.avail_out));
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;  // Z_BUF_ERROR: input ran out
    if (out.size() > maxOutput) return std::nullopt;
    if (rc == Z_STREAM_END || out.size() >= wantedBytes) {
      if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
      return out;
    }
  }
}

std::optional<Bytes> inflateZlibPrefix(ByteView data, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  // The output grows up to the cap at most; a refused allocation is a failure like any other.
  try {
    return decodePrefix(data, wantedBytes, maxOutput);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// A buffer of `size` bytes for a decoder to fill: a vector is zero-filled, DecodedBytes is not.
template <class Out>
Out outputOf(std::size_t size) {
  return Out(size);
}

template <class Out>
void keepFirst(Out& out, std::size_t size) {
  if constexpr (std::is_same_v<Out, Bytes>) {
    out.resize(size);
  } else {
    out.truncate(size);
  }
}

template <class Out>
std::optional<Out> inflateChunkInto(ByteView data, std::int64_t maxSize) {
  if (data.empty() || maxSize < 1 || static_cast<std::uint64_t>(maxSize) > kMaxDecodedBlock) {
    return std::nullopt;
  }
  RawInflater inflater;
  if (!inflater.ok()) return std::nullopt;
  z_stream& zs = inflater.stream();
  Out out = outputOf<Out>(static_cast<std::size_t>(maxSize));
  // A chunk is at most 64 KiB of compressed data; larger input is still fed whole.
  std::uint64_t fed = 0;
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (fed < data.size() && zs.avail_out > 0) {
    const auto piece = std::min<std::uint64_t>(data.size() - fed, UINT_MAX);
    zs.next_in = const_cast<Bytef*>(data.data() + fed);
    zs.avail_in = static_cast<uInt>(piece);
    fed += piece;
    rc = ::inflate(&zs, Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
    if (rc == Z_STREAM_END) break;
  }
  const std::size_t produced = out.size() - zs.avail_out;
  if (produced == 0) return std::nullopt;
  keepFirst(out, produced);
  return out;
}

}  // namespace

std::optional<Bytes> inflateChunk(ByteView data, std::int64_t maxSize) { return inflateChunkInto<Bytes>(data, maxSize); }

std::optional<DecodedBytes> inflateChunkUninitialised(ByteView data, std::int64_t maxSize) {
  return inflateChunkInto<DecodedBytes>(data, maxSize);
}

std::optional<std::size_t> inflateWholeChunkInto(Bytes& data, std::span<std::uint8_t> out) {
  if (data.empty() || out.empty() || out.size() > kMaxDecodedBlock) return std::nullopt;
  // One decompressor per thread, made on first use and kept: libdeflate's decompressor holds
  // only its tables, and making one costs more than a small chunk's decoding.
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  thread_local Decompressor decompressor;
  if (!decompressor.d) return std::nullopt;
  // BFINAL = 1, BTYPE = 01 (fixed codes), end-of-block (seven zero bits): an empty last block.
  data.push_back(0x03);
  data.push_back(0x00);
  std::size_t produced = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress(decompressor.d, data.data(), data.size(),
                                                             out.data(), out.size(), &produced);
  data.resize(data.size() - 2);
  if (rc != LIBDEFLATE_SUCCESS || produced == 0) return std::nullopt;
  return produced;
}

std::optional<DecodedBytes> inflateWholeChunk(Bytes& data, std::int64_t maxSize) {
  if (data.empty() || maxSize < 1 || static_cast<std::uint64_t>(maxSize) > kMaxDecodedBlock) {
    return std::nullopt;
  }
  DecodedBytes out(static_cast<std::size_t>(maxSize));
  const auto produced = inflateWholeChunkInto(data, std::span(out.data(), out.size()));
  if (!produced) return std::nullopt;
  out.truncate(*produced);
  return out;
}

}  // namespace Gzip
}  // namespace tarnwick::codec
