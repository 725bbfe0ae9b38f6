// Constants of the LSD file layout, shared by the reader and the test-side writer. The layout
// itself is described in README.md beside this file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::lsd {

inline constexpr std::string_view kSignature = "LingVo";
inline constexpr std::uint64_t kHeaderSize = 52;

// Byte offsets of the header fields (all little-endian).
namespace header_offset {
inline constexpr std::uint64_t version = 8;
inline constexpr std::uint64_t checksum = 16;
inline constexpr std::uint64_t entriesCount = 20;
inline constexpr std::uint64_t annotationOffset = 24;
inline constexpr std::uint64_t dictionaryEncoderOffset = 28;
inline constexpr std::uint64_t articlesOffset = 32;
inline constexpr std::uint64_t pagesOffset = 36;
inline constexpr std::uint64_t lastPage = 44;        // 16 bits
inline constexpr std::uint64_t sourceLanguage = 48;  // 16 bits
inline constexpr std::uint64_t targetLanguage = 50;  // 16 bits
}  // namespace header_offset

inline constexpr std::array<std::uint32_t, 5> kSupportedVersions = {0x110001, 0x120001, 0x132001, 0x142001,
                                                                    0x152001};
// Versions above this carry a 16-bit-counted block after the texts that follow the header.
inline constexpr std::uint32_t kBlockAfterTextsSince = 0x120000;
// Versions above this carry four more bytes after that block.
inline constexpr std::uint32_t kFourBytesAfterBlockSince = 0x140000;

// Index pages: 512 bytes each; the page header is one leaf bit and five 16-bit fields (the fifth
// is the number of headings), padded to a byte boundary.
inline constexpr std::uint64_t kPageSize = 512;
inline constexpr int kPageHeaderFields = 5;

}  // namespace tarnwick::lsd
