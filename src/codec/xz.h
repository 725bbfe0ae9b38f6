// xz stream decoding.
//
// ZIM archives compress their clusters as xz streams. `Lzma::decompress` decodes one such
// stream (any check type: none, CRC32, CRC64 or SHA-256; the check is verified) and returns
// the decoded bytes, or nothing on every failure: empty input, a damaged or truncated stream,
// a failed check, or output over `maxOutput`. No partial output is returned and nothing is
// thrown. Bytes after the end of the first stream are ignored.
//
// Decoding runs in steps of kStreamStep bytes; the output grows step by step and never past
// `maxOutput` (exactly `maxOutput` bytes are accepted). The decoder's working memory is bounded
// by kXzMemoryLimit: a stream that declares a dictionary larger than any cluster could need is
// refused.
//
// `Lzma::decompressPrefix` decodes the same stream only until at least `wantedBytes` of output
// exist (exactly that many when the stream is longer: they are the stream's first bytes), or to
// its end when it ends sooner, under the same cap and memory limit; it decodes straight into the
// output. The check is verified only when the end is reached, and damage past the stopping point
// goes unnoticed.
//
// Thread-safe: pure functions; every call has its own decoder.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec {

// Working-memory limit handed to the xz decoder: a dictionary as large as the output cap plus
// room for the decoder's own tables.
inline constexpr std::uint64_t kXzMemoryLimit = kMaxDecodedBlock + 16 * 1024 * 1024;

namespace Lzma {

std::optional<Bytes> decompress(ByteView input, std::uint64_t maxOutput = kMaxDecodedBlock);

std::optional<Bytes> decompressPrefix(ByteView input, std::uint64_t wantedBytes,
                                      std::uint64_t maxOutput = kMaxDecodedBlock);

// The most an xz stream of `compressedBytes` bytes can decode to: its LZMA2 chunks unpack to at
// most 2 MiB each and take at least 10 bytes each (a 5-byte header, 5 bytes of range coder). A
// claimed size above it (a blob inside a compressed cluster) is damage.
constexpr std::uint64_t mostDecodedBytes(std::uint64_t compressedBytes) noexcept {
  constexpr std::uint64_t kChunkOutput = 2u << 20;
  constexpr std::uint64_t kSmallestChunk = 10;
  const std::uint64_t chunks = compressedBytes / kSmallestChunk + 1;
  return chunks > UINT64_MAX / kChunkOutput ? UINT64_MAX : chunks * kChunkOutput;
}

}  // namespace Lzma
}  // namespace tarnwick::codec
