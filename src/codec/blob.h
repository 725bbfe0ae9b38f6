// Stored-body blob: how the body index keeps one article body.
//
// Layout: method (1 byte: 0 stored, 1 raw DEFLATE), body length (4 bytes,
// little-endian), payload to the end of the blob. See README.md.
//
// Stateless and pure: any thread may call at any time. Neither operation throws;
// a malformed blob or a body too large to be decoded again yields nothing.
#pragma once

#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec::Deflate {

inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodDeflate = 1;
inline constexpr std::size_t kHeaderSize = 5;

// The blob of `body`: raw DEFLATE when that is strictly shorter than the body,
// else the body unchanged. Nothing when the body is longer than `maxBody`
// (the decoding cap), since such a blob could never be read back.
std::optional<Bytes> compress(ByteView body, std::uint64_t maxBody = kMaxDecodedBlock);

// The body of `blob`, or nothing when the blob is malformed: shorter than
// 5 bytes, a declared length over `maxBody`, an unknown method, a stored payload
// of another size, or a DEFLATE payload that does not yield exactly the length.
// The output is allocated once, at the declared length, after the cap check.
std::optional<Bytes> decompress(ByteView blob, std::uint64_t maxBody = kMaxDecodedBlock);

}  // namespace tarnwick::codec::Deflate
