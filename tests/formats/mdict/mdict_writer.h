// A test-side writer of MDict files (".mdx" and ".mdd"), written from the format's published
// layout, independent of the reader: header text in UTF-16LE with its Adler-32 checksum, key
// section with its checksum, key-block information (enciphered for "Encrypted" 2), key blocks
// and record blocks, each in a compressed-block envelope (type 0 stored or 2 zlib, Adler-32 of
// the plain data). Only the RIPEMD-128 hash is shared with the reader.
//
// Header-only so that the benchmark can generate its dictionary too.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/mdict/ripemd128.h"
#include "text/decode.h"

namespace tarnwick::testing::mdict_writer {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  // Header attributes; an absent one is not written.
  std::optional<std::string> engineVersion = "2.0";
  std::optional<std::string> encrypted = "0";
  std::optional<std::string> encoding = "UTF-8";
  std::optional<std::string> format = "Html";
  std::optional<std::string> title = "Test dictionary";
  std::optional<std::string> description = "Made by the test writer";
  std::string extraHeaderText;  // written inside the element, after the attributes

  bool utf16Keys = false;           // key text in UTF-16LE (else UTF-8)
  std::uint8_t infoBlockType = 2;   // envelope of the key-block information
  std::uint8_t keyBlockType = 2;    // envelope of every key block
  std::uint8_t recordBlockType = 2; // envelope of every record block
  std::size_t keysPerBlock = 64;
  std::size_t recordBlockBytes = 32 * 1024;  // a record block is closed once it holds this much
};

// Where the sections begin in the written file, for tests that damage them.
struct Layout {
  std::size_t keySection = 0;      // the five numbers and checksum
  std::size_t keyInfo = 0;         // the stored key-block information
  std::size_t keyBlocks = 0;       // the first key block
  std::size_t recordSection = 0;   // the four numbers
  std::size_t recordInfo = 0;      // the record-block table
  std::size_t recordBlocks = 0;    // the first record block
  std::size_t keyBlockCount = 0;
  std::size_t recordBlockCount = 0;
};

struct Written {
  Bytes bytes;
  Layout layout;
};

struct Key {
  std::string headword;  // UTF-8
  std::uint64_t recordOffset = 0;
};

struct Record {
  std::string headword;  // UTF-8
  Bytes data;            // the record as stored
};

namespace detail {

inline void putBE(Bytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void putLE(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline std::uint32_t adler(const Bytes& data) {
  return static_cast<std::uint32_t>(adler32(adler32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes zlibStream(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  out.resize(size);
  return out;
}

// The envelope: type as a 32-bit little-endian number, Adler-32 of the plain data big-endian,
// then the payload.
inline Bytes envelope(const Bytes& plain, std::uint8_t type) {
  Bytes out;
  putLE(out, type, 4);
  putBE(out, adler(plain), 4);
  append(out, type == 2 ? zlibStream(plain) : plain);
  return out;
}

// Enciphers bytes 8 onward of a block: each output byte is the nibble swap of
// (plain ^ previous cipher byte ^ position ^ key byte), the chain starting at 0x36, with the
// key RIPEMD-128(checksum field + 95 36 00 00).
inline Bytes encipherInfo(Bytes block) {
  const std::array<std::uint8_t, 8> material = {block[4], block[5], block[6], block[7], 0x95, 0x36, 0, 0};
  const auto key = tarnwick::mdict::RIPEMD128::hash(material);
  std::uint8_t previous = 0x36;
  for (std::size_t i = 8; i < block.size(); ++i) {
    const std::size_t n = i - 8;
    const auto mixed = static_cast<std::uint8_t>(block[i] ^ previous ^ (n & 0xFF) ^ key[n % key.size()]);
    const auto cipher = static_cast<std::uint8_t>((mixed >> 4) | (mixed << 4));
    block[i] = cipher;
    previous = cipher;
  }
  return block;
}

inline Bytes keyText(const std::string& utf8, bool utf16) {
  if (!utf16) return bytesOf(utf8);
  return bytesOf(tarnwick::text::encodeUtf16(utf8, tarnwick::text::Utf16Order::littleEndian));
}

inline std::string escapeAttribute(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '"' ? std::string("&quot;") : std::string(1, c);
  return out;
}

}  // namespace detail

// The header block: length, UTF-16LE text, Adler-32 of the text (little-endian).
inline Bytes headerBlock(const Options& o) {
  std::string xml = "<Dictionary";
  const auto attr = [&xml](const char* name, const std::optional<std::string>& value) {
    if (value) xml += std::string(" ") + name + "=\"" + detail::escapeAttribute(*value) + "\"";
  };
  attr("GeneratedByEngineVersion", o.engineVersion);
  attr("RequiredEngineVersion", o.engineVersion);
  attr("Encrypted", o.encrypted);
  attr("Encoding", o.encoding);
  attr("Format", o.format);
  xml += " KeyCaseSensitive=\"No\" StripKey=\"Yes\"";
  attr("Title", o.title);
  attr("Description", o.description);
  xml += o.extraHeaderText;
  xml += "/>\r\n";
  Bytes text = detail::bytesOf(tarnwick::text::encodeUtf16(xml, tarnwick::text::Utf16Order::littleEndian));
  text.push_back(0);
  text.push_back(0);
  Bytes out;
  detail::putBE(out, text.size(), 4);
  detail::append(out, text);
  detail::putLE(out, detail::adler(text), 4);
  return out;
}

// A whole file from keys (with their record offsets, in file order) and the plain bytes of
// every record block.
inline Written writeRaw(const std::vector<Key>& keys, const std::vector<Bytes>& recordBlocks, const Options& o) {
  using namespace detail;
  const std::uint64_t unit = o.utf16Keys ? 2 : 1;
  Written w;
  Bytes& out = w.bytes;
  append(out, headerBlock(o));

  // Key blocks and their information entries.
  Bytes info;
  std::vector<Bytes> storedKeyBlocks;
  const std::size_t perBlock = std::max<std::size_t>(1, o.keysPerBlock);
  for (std::size_t first = 0; first < keys.size(); first += perBlock) {
    const std::size_t last = std::min(keys.size(), first + perBlock);
    Bytes plain;
    for (std::size_t i = first; i < last; ++i) {
      putBE(plain, keys[i].recordOffset, 8);
      append(plain, keyText(keys[i].headword, o.utf16Keys));
      for (std::uint64_t k = 0; k < unit; ++k) plain.push_back(0);
    }
    Bytes stored = envelope(plain, o.keyBlockType);
    putBE(info, last - first, 8);
    for (const std::string* edge : {&keys[first].headword, &keys[last - 1].headword}) {
      const Bytes text = keyText(*edge, o.utf16Keys);
      putBE(info, text.size() / unit, 2);
      append(info, text);
      for (std::uint64_t k = 0; k < unit; ++k) info.push_back(0);
    }
    putBE(info, stored.size(), 8);
    putBE(info, plain.size(), 8);
    storedKeyBlocks.push_back(std::move(stored));
  }
  Bytes storedInfo = envelope(info, o.infoBlockType);
  if (o.encrypted == std::optional<std::string>("2")) storedInfo = encipherInfo(std::move(storedInfo));

  std::uint64_t keyBlocksTotal = 0;
  for (const Bytes& b : storedKeyBlocks) keyBlocksTotal += b.size();
  w.layout.keySection = out.size();
  Bytes numbers;
  putBE(numbers, storedKeyBlocks.size(), 8);
  putBE(numbers, keys.size(), 8);
  putBE(numbers, info.size(), 8);
  putBE(numbers, storedInfo.size(), 8);
  putBE(numbers, keyBlocksTotal, 8);
  append(out, numbers);
  putBE(out, adler(numbers), 4);
  w.layout.keyInfo = out.size();
  append(out, storedInfo);
  w.layout.keyBlocks = out.size();
  for (const Bytes& b : storedKeyBlocks) append(out, b);
  w.layout.keyBlockCount = storedKeyBlocks.size();

  // Record section.
  std::vector<Bytes> stored;
  for (const Bytes& plain : recordBlocks) stored.push_back(envelope(plain, o.recordBlockType));
  std::uint64_t storedTotal = 0;
  for (const Bytes& b : stored) storedTotal += b.size();
  w.layout.recordSection = out.size();
  putBE(out, stored.size(), 8);
  putBE(out, keys.size(), 8);
  putBE(out, stored.size() * 16, 8);
  putBE(out, storedTotal, 8);
  w.layout.recordInfo = out.size();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    putBE(out, stored[i].size(), 8);
    putBE(out, recordBlocks[i].size(), 8);
  }
  w.layout.recordBlocks = out.size();
  for (const Bytes& b : stored) append(out, b);
  w.layout.recordBlockCount = stored.size();
  return w;
}

// A whole file from records in file order; each record lies whole inside one record block.
inline Written write(const std::vector<Record>& records, const Options& o = {}) {
  std::vector<Key> keys;
  std::vector<Bytes> blocks(1);
  std::uint64_t offset = 0;
  for (const Record& r : records) {
    if (!blocks.back().empty() && blocks.back().size() >= o.recordBlockBytes) blocks.emplace_back();
    keys.push_back(Key{r.headword, offset});
    detail::append(blocks.back(), r.data);
    offset += r.data.size();
  }
  if (blocks.back().empty() && blocks.size() > 1) blocks.pop_back();
  return writeRaw(keys, blocks, o);
}

// A record holding `text` in UTF-8, or in UTF-16LE when `utf16`.
inline Bytes recordText(std::string_view text, bool utf16 = false) {
  if (!utf16) return detail::bytesOf(text);
  return detail::bytesOf(tarnwick::text::encodeUtf16(text, tarnwick::text::Utf16Order::littleEndian));
}

}  // namespace tarnwick::testing::mdict_writer
