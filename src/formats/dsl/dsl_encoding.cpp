/*
 * Ties each encoding to its mark's length and its printable name, and picks one from a text's
 * first bytes.
 */
#include "formats/dsl/dsl_encoding.h"

namespace tarnwick::dsl {

std::size_t bomSize(DSLEncoding encoding) noexcept {
  switch (encoding) {
    case DSLEncoding::utf8: return 0;
    case DSLEncoding::utf8WithBOM: return 3;
    case DSLEncoding::utf16LE:
    case DSLEncoding::utf16BE: return 2;
  }
  // Reached only by a value that is no enumerator.
  return 0;
}

DSLEncoding detectEncoding(std::span<const std::uint8_t> b) noexcept {
  // Each size test runs before the bytes are read, so short data is safe to pass: EF BB alone ends
  // as utf8.
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return DSLEncoding::utf16BE;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return DSLEncoding::utf16LE;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return DSLEncoding::utf8WithBOM;
  return DSLEncoding::utf8;
}

std::string_view encodingName(DSLEncoding encoding) noexcept {
  switch (encoding) {
    case DSLEncoding::utf8: return "utf8";
    case DSLEncoding::utf8WithBOM: return "utf8WithBOM";
    case DSLEncoding::utf16LE: return "utf16LE";
    case DSLEncoding::utf16BE: return "utf16BE";
  }
  return "utf8";
}

}  // namespace tarnwick::dsl
