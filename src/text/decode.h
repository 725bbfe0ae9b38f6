// Text decoding of byte buffers. Strict forms fail (return nothing) on any invalid input;
// lenient forms replace each invalid sequence with U+FFFD. Results are NFC-normalised UTF-8.
// Code-page conversion (windows-1251, KOI8-R, GBK, Big5 …) goes through ICU converters.
// A byte-order mark is not looked for or removed: detecting and stripping it is the caller's
// job (a leading BOM comes back as U+FEFF). Thread-safe; no shared state.
// Inputs of 2 GiB or more throw std::length_error (ICU's length limit).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::text {

enum class Utf16Order { littleEndian, bigEndian };

std::optional<std::string> decodeUtf8Strict(std::span<const std::uint8_t> bytes);
std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes);

// UTF-8 checked where it lies, without a copy: `nfc` exactly when decodeUtf8Strict would give
// the same bytes back, `notNfc` when it would give them normalised, `invalid` when it would
// give nothing. For callers that read text straight into its final buffer and decode only the
// rare part that needs it.
enum class Utf8Check { invalid, nfc, notNfc };
Utf8Check checkUtf8(std::string_view text);
std::optional<std::string> decodeUtf16Strict(std::span<const std::uint8_t> bytes, Utf16Order order);
std::string decodeUtf16Lenient(std::span<const std::uint8_t> bytes, Utf16Order order);

// Any ICU converter name or alias ("windows-1251", "cp1251", "KOI8-R", "GBK", "UTF-16LE" …),
// matched as loosely as ICU does; nothing when the name is empty or unknown. Strict fails on
// unmappable or illegal bytes (a truncated character at the end included); lenient writes
// U+FFFD for each.
std::optional<std::string> decodeCodePage(std::span<const std::uint8_t> bytes, std::string_view charset,
                                          bool strict = false);

// UTF-8 text to UTF-16 code units in the given byte order, without a BOM (for writers in tests
// and tools). Invalid UTF-8 is encoded as U+FFFD.
std::string encodeUtf16(std::string_view utf8, Utf16Order order);

// Convenience overloads over std::string_view bytes.
inline std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tarnwick::text
