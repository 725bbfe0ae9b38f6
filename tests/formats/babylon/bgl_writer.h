// A test-side writer of Babylon BGL files, from the format's description: a 6-byte header
// (signature, gzip offset), then a gzip member holding the block stream. Blocks are written
// with the shortest length code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

using BglBytes = std::vector<std::uint8_t>;

BglBytes bglBytes(std::string_view text);

class BglWriter {
 public:
  // Any block; the payload length picks the header's length code.
  BglWriter& block(int type, const BglBytes& payload);
  BglWriter& property(std::uint16_t code, const BglBytes& value);
  BglWriter& defaultCharset(std::uint8_t code);  // a setting block 08 <code>
  // Short form (types 1, 7, 10, 13): 1-byte headword length, 2-byte definition length,
  // alternates with 1-byte lengths.
  BglWriter& entry(const BglBytes& headword, const BglBytes& definition, const std::vector<BglBytes>& alternates = {},
                   int type = 1);
  // Long form (type 11): 5-byte headword length, 4-byte alternate count and lengths, 4-byte
  // definition length.
  BglWriter& longEntry(const BglBytes& headword, const BglBytes& definition,
                       const std::vector<BglBytes>& alternates = {});

  // The inflated block stream.
  const BglBytes& stream() const { return stream_; }
  // The whole file; `filler` stands between the header and the gzip member.
  BglBytes file(std::uint32_t signature = 0x12340001, const BglBytes& filler = {}) const;
  void write(const std::filesystem::path& path) const;

 private:
  BglBytes stream_;
};

// A gzip member holding `data` (zlib, best compression).
BglBytes gzipMember(const BglBytes& data);

}  // namespace tarnwick::testing
