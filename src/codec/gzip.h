// Gzip members (RFC 1952), raw DEFLATE streams (RFC 1951) and zlib blocks
// (RFC 1950), decoded over zlib.
//
// Stateless: every call creates and frees its own decoder, so any number of
// calls may run at once on any threads. Nothing is ever encoded here.
//
// Errors: the whole-member and raw-DEFLATE entry points throw GzipException
// carrying a GzipError; inflateZlib and inflateChunk return nothing on every
// failure. No partial output survives a failure.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "codec/bytes.h"
#include "codec/decoded_bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec {

enum class GzipError {
  malformedHeader,      // the gzip header is refused
  decompressionFailed,  // empty input, corrupt or truncated data, output over the cap
};

// A base::Error: malformedHeader is notThisFormat; decompressionFailed is malformed, tooLarge
// when the output passes the cap, or the category of the zlib code that stopped it.
class GzipException : public base::Error {
 public:
  explicit GzipException(GzipError error);
  GzipException(GzipError error, base::ErrorCategory category);
  // With a message of its own that says what was wrong ("gzip: … cut short").
  GzipException(GzipError error, base::ErrorCategory category, const std::string& message);
  GzipError error() const noexcept { return error_; }

 private:
  GzipError error_;
};

namespace Gzip {

// True when the data starts with the gzip magic 1F 8B.
bool hasMagic(ByteView data) noexcept;

// Position of the first DEFLATE byte after the gzip header (FEXTRA, FNAME,
// FCOMMENT and FHCRC skipped when flagged; the header CRC is not checked), or
// nothing when the header is shorter than 10 bytes, has the wrong magic or
// method, or runs past the end. The position may equal the data's size.
std::optional<std::size_t> deflateStartIn(ByteView data) noexcept;

// Decodes the first member of a gzip file. `limit` is an early stop, not a cut:
// nothing decodes the whole member; a count stops as soon as the output holds at
// least that many bytes (it may hold up to one 256 KiB step more). Bytes after the
// trailer are ignored. Output over `maxOutput` fails (exactly the cap is accepted).
//
// What fails: a refused header (malformedHeader); empty or truncated DEFLATE data,
// data that breaks DEFLATE's structure (a reserved block type, a stored block's
// length and its complement disagreeing, an invalid code table or code, a distance
// too far back) and output over the cap (decompressionFailed).
// What does not: damage that leaves a valid DEFLATE stream — a flipped bit in a
// stored block's text or one that turns a Huffman code into another valid code —
// decodes to altered text. Only the trailer (CRC-32 and ISIZE), compared once a
// member has been decoded to its end, notices it, and a wrong or missing trailer is
// only logged (org.tarnwick.codec:gzip), the output still returned, since
// dictionaries in the wild carry wrong trailers over good data. An early stop that
// ends before the final block never reaches the trailer.
// Throws GzipException: malformedHeader, decompressionFailed.
Bytes decompress(ByteView data, std::optional<std::uint64_t> limit = std::nullopt,
                 std::uint64_t maxOutput = kMaxGzipMember);

// Decodes a raw DEFLATE stream (no wrapper) to its final block, with the same
// early stop and cap as decompress. Bytes after the stream are ignored.
// Throws GzipException(decompressionFailed).
Bytes inflate(ByteView deflate, std::optional<std::uint64_t> limit = std::nullopt,
              std::uint64_t maxOutput = kMaxGzipMember);

// A zlib block: the 2-byte header is skipped unread and the rest inflated to
// its end, at most `maxOutput` bytes; the Adler-32 trailer is not checked and a
// preset dictionary is not supported. Nothing for fewer than 3 bytes or on any
// failure.
std::optional<Bytes> inflateZlib(ByteView data, std::uint64_t maxOutput = kMaxZlibBlock);

// The same zlib block decoded only until at least `wantedBytes` of output exist
// (exactly that many when the stream is longer: they are its first bytes), or to
// its end when it ends sooner; straight into the output, under the same cap.
// Nothing for fewer than 3 bytes, damaged data before the stopping point, a
// stream that runs out of input first, or output over `maxOutput`.
// The most any DEFLATE data of `compressedBytes` bytes can decode to: a 258-byte match costs at
// least two bits, so no stream decodes to more than 1032 times its size. A claimed size above it
// (an item's length inside a compressed block) is damage, whatever the data holds.
constexpr std::uint64_t mostInflatedBytes(std::uint64_t compressedBytes) noexcept {
  constexpr std::uint64_t kMostRatio = 1032;
  return compressedBytes > UINT64_MAX / kMostRatio ? UINT64_MAX : compressedBytes * kMostRatio;
}

std::optional<Bytes> inflateZlibPrefix(ByteView data, std::uint64_t wantedBytes,
                                       std::uint64_t maxOutput = kMaxZlibBlock);

// One dictzip chunk: raw DEFLATE ending at a flush point, decoded in one step
// into at most `maxSize` bytes (longer output is cut there). Nothing for empty
// data, a `maxSize` outside 1 … 256 MiB, a decoding error or no output at all.
std::optional<Bytes> inflateChunk(ByteView data, std::int64_t maxSize);
// The same into bytes that are not zero-filled before the decoder writes them.
std::optional<DecodedBytes> inflateChunkUninitialised(ByteView data, std::int64_t maxSize);

// The same chunk decoded whole with libdeflate, 2–3× faster than zlib: the two bytes of an
// empty final block are appended to `data` (so the flushed stream ends like a complete one)
// and the output goes straight into a buffer of `maxSize` bytes, never zero-filled first. Nothing when libdeflate
// refuses the data or the output would pass `maxSize` (the caller then decodes with
// inflateChunk, which cuts at the limit), for empty data, or a `maxSize` outside 1 … 256 MiB.
std::optional<DecodedBytes> inflateWholeChunk(Bytes& data, std::int64_t maxSize);
// The same straight into `out` (1 byte … 256 MiB): the bytes written, or nothing as above.
std::optional<std::size_t> inflateWholeChunkInto(Bytes& data, std::span<std::uint8_t> out);

}  // namespace Gzip
}  // namespace tarnwick::codec
