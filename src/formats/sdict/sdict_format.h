// Constants of the Sdict (.dct) file layout, shared by the reader and the test-side writer.
// The layout is described in README.md beside this file.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick::sdict::format {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'s', 'd', 'c', 't'};
inline constexpr std::uint64_t kHeaderSize = 43;

inline constexpr std::uint64_t kInputLanguageOffset = 4;
inline constexpr std::uint64_t kOutputLanguageOffset = 7;
inline constexpr std::uint64_t kLanguageCodeWidth = 3;
inline constexpr std::uint64_t kCompressionOffset = 10;
inline constexpr std::uint64_t kWordCountOffset = 11;
inline constexpr std::uint64_t kShortIndexLengthOffset = 15;
inline constexpr std::uint64_t kTitleOffset = 19;
inline constexpr std::uint64_t kCopyrightOffset = 23;
inline constexpr std::uint64_t kVersionOffset = 27;
inline constexpr std::uint64_t kShortIndexOffset = 31;
inline constexpr std::uint64_t kFullIndexOffset = 35;
inline constexpr std::uint64_t kArticlesOffset = 39;

// Compression method: the low four bits of the compression byte.
inline constexpr std::uint8_t kStored = 0;
inline constexpr std::uint8_t kZlib = 1;
inline constexpr std::uint8_t kBzip2 = 2;

// An index record: 2-byte size (these 8 bytes included), 2 bytes not read, 4-byte article
// offset, then the headword.
inline constexpr std::uint64_t kIndexRecordFixed = 8;

}  // namespace tarnwick::sdict::format
