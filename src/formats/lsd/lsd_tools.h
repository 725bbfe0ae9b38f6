// Field readers shared by the LSD coding tables, index pages and file header: article
// references, UTF-16 strings and symbol tables. Stateless; failures only set the stream's
// failed flag (see LSDBitStream).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/lsd/lsd_bit_stream.h"

namespace tarnwick::lsd {

// Caps on counts read from a file, checked before anything is allocated.
inline constexpr std::uint64_t kMaxStringUnits = 134'217'728;  // UTF-16 code units of one text
inline constexpr std::uint64_t kMaxSymbols = 67'108'864;       // entries of one symbol table
inline constexpr std::uint64_t kMaxTableEntries = 11'184'810;  // pairs of one code-length table

// A reference to an article: two bits; 3 means a full 32-bit value follows, any other code is
// the top two bits of a reference as wide as `huffmanNumber` (which must then be at least 2).
std::int64_t readReference(LSDBitStream& stream, std::int64_t huffmanNumber);

// `length` UTF-16 code units at the byte position, as text (ill-formed sequences become
// U+FFFD). Fails for a length above the cap or beyond the bits left; units read before the
// data ends stay in the result.
std::string readUnicodeString(LSDBitStream& stream, std::int64_t length, bool bigEndian);

// A symbol table: a 32-bit count, an 8-bit width (1 to 32), then count values of that width.
std::vector<std::uint32_t> readSymbols(LSDBitStream& stream);

// UTF-16 code units as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string unitsToString(std::span<const char16_t> units);

}  // namespace tarnwick::lsd
