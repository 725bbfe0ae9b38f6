/*
 * Reads references, strings and symbol tables from an LSD bit stream. Lengths and counts are
 * checked against a cap and against the bits left before memory is reserved for them. Callers must
 * look at the stream's failed flag, because a returned 0 or empty value can also be a genuine
 * result.
 */
#include "formats/lsd/lsd_tools.h"

#include "text/decode.h"

namespace tarnwick::lsd {

std::int64_t readReference(LSDBitStream& stream, std::int64_t huffmanNumber) {
  const auto code = stream.read(2);
  if (code == 3) return static_cast<std::int64_t>(stream.read(32));
  if (huffmanNumber < 2) {
    stream.fail();
    return 0;
  }
  // With huffmanNumber 1000 the width is 10, so code 2 followed by eight bits holding 5 gives (2
  // << 8) | 5 = 517.
  const int width = bitLength(static_cast<std::uint64_t>(huffmanNumber));
  return static_cast<std::int64_t>((code << (width - 2)) | stream.read(width - 2));
}

std::string readUnicodeString(LSDBitStream& stream, std::int64_t length, bool bigEndian) {
  // Dividing the bits left, instead of multiplying length by 16, cannot overflow.
  if (length < 0 || static_cast<std::uint64_t>(length) > kMaxStringUnits ||
      stream.bitsLeft() / 16 < static_cast<std::uint64_t>(length)) {
    if (length >= 0 && static_cast<std::uint64_t>(length) <= kMaxStringUnits) {
      stream.failRanOut();
    } else {
      stream.fail();
    }
    return {};
  }
  std::u16string units;
  units.reserve(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i) {
    if (stream.failed()) break;
    auto pair = stream.readSome(2);
    if (pair.size() < 2) break;
    units.push_back(bigEndian ? static_cast<char16_t>((pair[0] << 8) | pair[1])
                              : static_cast<char16_t>(pair[0] | (pair[1] << 8)));
  }
  if (static_cast<std::int64_t>(units.size()) < length) stream.fail();
  return unitsToString(units);
}

std::vector<std::uint32_t> readSymbols(LSDBitStream& stream) {
  const auto count = stream.read(32);
  const auto width = static_cast<int>(stream.read(8));
  // Refusing width 0 here also keeps the division below from dividing by zero.
  if (stream.failed() || width < 1 || width > 32 || count > kMaxSymbols) {
    stream.fail();
    return {};
  }
  if (stream.bitsLeft() / static_cast<std::uint64_t>(width) < count) {
    stream.failRanOut();
    return {};
  }
  std::vector<std::uint32_t> symbols(static_cast<std::size_t>(count));
  for (auto& symbol : symbols) symbol = static_cast<std::uint32_t>(stream.read(width));
  return symbols;
}

std::string unitsToString(std::span<const char16_t> units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  // The low byte goes first whatever the host's byte order, to match the littleEndian passed
  // below.
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return text::decodeUtf16Lenient(text::asBytes(bytes), text::Utf16Order::littleEndian);
}

}  // namespace tarnwick::lsd
