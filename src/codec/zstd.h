// Zstandard frames: decoding the first frame of a buffer, and writing frames of raw blocks.
//
// `decompress` decodes the first Zstandard frame of `input` and returns its content, or nothing
// on every failure; it never throws and returns no partial output. Refused: a wrong magic
// number (a leading skippable frame included), the reserved descriptor bit set, a declared
// content size above `maxOutput`, a truncated frame (a missing 4-byte checksum included),
// damaged block data, a back-reference before the start of the output, and output over
// `maxOutput` (exactly `maxOutput` bytes are accepted). Not checked: the content checksum
// (a wrong checksum decodes normally). A dictionary identifier is read and ignored: no
// dictionary is ever supplied, and a frame decodes as long as its data does not need one.
// Bytes after the first frame, further frames included, are ignored.
//
// `decompressPrefix` decodes the same frame only until at least `wantedBytes` of output exist,
// or to its end when it ends sooner: the result is the frame's first bytes, at least
// min(wantedBytes, content size) of them (decoding stops at the end of the block that reaches
// `wantedBytes`, so a few more may come). The same refusals and caps as `decompress` apply to
// what it decodes; the frame's block structure is walked to its end first (so a truncated frame
// is refused), but damage in blocks after the stopping point goes unnoticed.
// `decompress` is `decompressPrefix` with no stopping point.
//
// `compress` writes one frame holding its input in raw (uncompressed) blocks; it never fails.
// `hasMagic` is true when `input` begins with the frame magic number 28 B5 2F FD.
//
// Decoding runs block by block straight into the output, which is reserved once: at the declared
// content size, or else at the bound its block headers give (128 KiB per block), never above
// `maxOutput`; a reservation far larger than the result is given back before returning. Thread-safe: pure functions; every call has its own state.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec::Zstd {

inline constexpr std::uint32_t kFrameMagic = 0xFD2FB528;

// Largest raw block the writer emits: 128 KiB.
inline constexpr std::size_t kMaxRawBlock = 131'072;

bool hasMagic(ByteView input);

std::optional<Bytes> decompress(ByteView input, std::uint64_t maxOutput = kMaxDecodedBlock);

std::optional<Bytes> decompressPrefix(ByteView input, std::uint64_t wantedBytes,
                                      std::uint64_t maxOutput = kMaxDecodedBlock);

Bytes compress(ByteView input);

}  // namespace tarnwick::codec::Zstd
