// The heap container shared by Body.data and KeyText.data: a 64-byte header area, then
// sections addressed by byte offsets counted from file offset 64 (address a is file offset
// 64 + a). See README.md for the byte layout.
//
// Stateless functions; safe from any thread. Nothing throws: every short, truncated or
// inconsistent input gives nothing, and the caller decides what that means. Inflated output
// is capped at 256 MiB per section or record.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/bytes.h"
#include "codec/data_store.h"
#include "codec/limits.h"

namespace tarnwick::apple {

// Output cap of one inflated Body.data section or KeyText record.
inline constexpr std::uint64_t kMaxSectionBytes = codec::kMaxDecodedBlock;

// Cap of the whole keyword list of a compressed KeyText.data chain.
inline constexpr std::uint64_t kMaxKeywordBytes = codec::kMaxGzipMember;

// Addresses [first, end) of a heap's content.
struct HeapRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
  friend bool operator==(const HeapRange&, const HeapRange&) = default;
};

namespace AppleHeap {

// The unsigned little-endian number of `count` bytes (1 … 8) at `offset`, or nothing when the
// offset is negative, the count is below 1 or above 8, or the bytes do not lie inside `bytes`.
std::optional<std::int64_t> integer(codec::ByteView bytes, std::int64_t offset, std::int64_t count);

// The content's address range: from 32 after an extended header (u32 0 at 68 and 0xFFFFFFFF at
// 72), else from 4, up to the heap end stored at 64. Nothing when the header cannot be read,
// the range is empty or the heap end lies past the file.
std::optional<HeapRange> range(const codec::ByteSource& file);

// The payload of the Body.data section at `address`: stored bytes, or the inflated zlib stream
// of a compressed heap (the inflated length is not checked). Nothing when the header or the
// payload does not lie inside the file or the stream does not inflate.
std::optional<codec::Bytes> bodySection(const codec::ByteSource& file, std::int64_t address, bool compressed);

// The keyword bytes of KeyText.data: the heap's content as stored, or the concatenated inflated
// records of a compressed chain (at most 1 GiB in all). All or nothing: one bad record gives
// nothing.
std::optional<codec::Bytes> keywords(codec::ByteView file, bool compressed);

}  // namespace AppleHeap
}  // namespace tarnwick::apple
