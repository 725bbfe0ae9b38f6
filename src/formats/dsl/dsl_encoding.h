// The text encodings a DSL file may use, told apart by the byte-order mark alone.
//
// A file without a mark is UTF-8; the SOURCE_CODE_PAGE directive is never consulted.
// Plain values and pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::dsl {

enum class DSLEncoding { utf8, utf8WithBOM, utf16LE, utf16BE };

// Bytes of the byte-order mark: 0, 3, 2, 2.
std::size_t bomSize(DSLEncoding encoding) noexcept;

// FE FF: utf16BE; FF FE: utf16LE; EF BB BF: utf8WithBOM; anything else (empty data too): utf8.
DSLEncoding detectEncoding(std::span<const std::uint8_t> bytes) noexcept;

// The enumerator's name ("utf8", "utf16LE" …), for messages and tools.
std::string_view encodingName(DSLEncoding encoding) noexcept;

}  // namespace tarnwick::dsl
