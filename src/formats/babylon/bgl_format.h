// Constants of the Babylon BGL container, shared by the reader and the test-side writer.
// The byte layout is described in README.md beside this file.
#pragma once

#include <cstdint>

namespace tarnwick::babylon::bgl {

inline constexpr std::uint32_t kSignatureA = 0x12340001;
inline constexpr std::uint32_t kSignatureB = 0x12340002;
inline constexpr std::uint64_t kHeaderMinimum = 6;  // signature + gzip offset

// Block types.
inline constexpr int kSettingBlock = 0;
inline constexpr int kPropertyBlock = 3;
inline constexpr int kLongEntryBlock = 11;
inline constexpr bool isShortEntryBlock(int type) { return type == 1 || type == 7 || type == 10 || type == 13; }

// Setting code of the default charset inside a setting block.
inline constexpr std::uint8_t kDefaultCharsetSetting = 8;

// Property codes.
inline constexpr std::uint16_t kTitleProperty = 0x01;
inline constexpr std::uint16_t kFlagsProperty = 0x11;
inline constexpr std::uint16_t kSourceCharsetProperty = 0x1A;
inline constexpr std::uint16_t kTargetCharsetProperty = 0x1B;

// Charset code in force when no setting block names one (Windows-1252).
inline constexpr std::uint8_t kDefaultCharsetCode = 0x42;

}  // namespace tarnwick::babylon::bgl
