// Constants of the Slob file layout, shared by the reader and the tests' writer. The layout
// itself is described in README.md.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::slob {

// "!-1SLOB" followed by the unit separator 0x1F.
inline constexpr std::array<std::uint8_t, 8> kMagic = {0x21, 0x2D, 0x31, 0x53, 0x4C, 0x4F, 0x42, 0x1F};
// Magic (8) and the file identifier (16); the encoding follows.
inline constexpr std::uint64_t kEncodingOffset = 24;
// Files shorter than this (40 bytes or fewer) are refused outright.
inline constexpr std::uint64_t kMinimumFileSize = 41;

// Compression names of the header; any other name opens but serves no item.
inline constexpr std::string_view kCompressionStored = "";
inline constexpr std::string_view kCompressionZlib = "zlib";
inline constexpr std::string_view kCompressionLzma2 = "lzma2";

// The tag whose value is the dictionary's title.
inline constexpr std::string_view kLabelTag = "label";

}  // namespace tarnwick::slob
