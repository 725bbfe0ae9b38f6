// Size caps that bound the memory one codec call can take on damaged or hostile
// input. Going over a cap fails the call; no partial result is returned. Every
// codec takes its caps from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::codec {

// Any decoded block, stored-body blob, ZIP entry, dictzip request, Zstandard
// frame or WordNet input: 256 MiB. Exactly the cap is accepted.
inline constexpr std::uint64_t kMaxDecodedBlock = 268'435'456;

// A whole gzip member: 1 GiB.
inline constexpr std::uint64_t kMaxGzipMember = 1'073'741'824;

// zlib-wrapped blocks are decoded under the block cap.
inline constexpr std::uint64_t kMaxZlibBlock = kMaxDecodedBlock;

// Streaming decoders fill a scratch buffer of this size per step: 256 KiB.
inline constexpr std::size_t kStreamStep = 262'144;

}  // namespace tarnwick::codec
