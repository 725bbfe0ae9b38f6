// Constants of the ZIM archive layout, shared by the reader and the tests' writer. The layout
// itself is described in README.md.
#pragma once

#include <cstdint>

namespace tarnwick::zim {

// "ZIM" and the value 4, read as a little-endian 32-bit number.
inline constexpr std::uint32_t kMagic = 0x044D495A;
// Files shorter than this are refused outright.
inline constexpr std::uint64_t kMinimumFileSize = 80;
// Header fields.
inline constexpr std::uint64_t kMinorVersionField = 6;
inline constexpr std::uint64_t kEntryCountField = 24;
inline constexpr std::uint64_t kClusterCountField = 28;
inline constexpr std::uint64_t kUrlPointerListField = 32;
inline constexpr std::uint64_t kClusterPointerListField = 48;
inline constexpr std::uint64_t kMimeListField = 56;
inline constexpr std::uint64_t kChecksumField = 72;
// Header lengths: without and with the checksum position field.
inline constexpr std::uint64_t kShortHeader = 72;
inline constexpr std::uint64_t kFullHeader = 80;

// MIME values of directory entries that are not content.
inline constexpr std::uint16_t kRedirect = 0xFFFF;
inline constexpr std::uint16_t kLinkTarget = 0xFFFE;
inline constexpr std::uint16_t kDeleted = 0xFFFD;

// Directory entry fields.
inline constexpr std::uint64_t kDirentMinimum = 16;
inline constexpr std::uint64_t kRedirectUrlOffset = 12;
inline constexpr std::uint64_t kContentUrlOffset = 16;

// Cluster info byte: compression in the low 4 bits, extended (8-byte) blob offsets in bit 4.
inline constexpr std::uint8_t kCompressionMask = 0x0F;
inline constexpr std::uint8_t kExtendedFlag = 0x10;
inline constexpr std::uint8_t kStored = 1;
inline constexpr std::uint8_t kStoredOld = 0;
inline constexpr std::uint8_t kZlib = 2;
inline constexpr std::uint8_t kXz = 4;
inline constexpr std::uint8_t kZstd = 5;

// Redirect chains: at most this many directory entries are visited for one resolution.
inline constexpr int kMaxEntriesVisited = 16;

}  // namespace tarnwick::zim
