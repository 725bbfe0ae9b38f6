// Babylon charset codes to text encodings, part-of-speech codes to names, and the fallback
// decoding every Babylon string goes through.
//
// An encoding is named by its IANA character-set name and converted by ICU. Pure functions;
// callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::babylon {

namespace BglCharset {

inline constexpr std::string_view kWindows1252 = "windows-1252";
inline constexpr std::string_view kUtf8 = "UTF-8";

// 0x43 … 0x4E name a code page (windows-1250 … cp874); every other code gives windows-1252.
std::string_view encodingForCharsetCode(std::uint8_t code) noexcept;

// 0x30 … 0x44 name a part of speech ("noun", "adjective" …); 0x3B and every other code none.
std::optional<std::string_view> partOfSpeech(std::uint8_t code) noexcept;

}  // namespace BglCharset

// The bytes decoded in `encoding`; when they are not valid there (or the name is unknown), as
// windows-1252; when that fails too, as UTF-8 with U+FFFD for every invalid sequence. Always text
// (NFC UTF-8).
std::string decodeWithFallback(codec::ByteView bytes, std::string_view encoding);

}  // namespace tarnwick::babylon
