/*
 * Builds BGL files in memory for the tests. Each call for a property, setting or record assembles
 * a payload and hands it to block(), which puts the length code in front and appends the result to
 * one shared stream, so the order of calls is the order in the file. file() compresses that stream
 * behind a fresh header without changing it, so a writer can give several files or be extended
 * afterwards.
 */
#include "bgl_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

// Bits above the given width are dropped silently: 300 in one byte is written as 0x2C. Callers
// must keep their sizes within the field.
void appendBigEndian(BglBytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

BglBytes bglBytes(std::string_view text) { return BglBytes(text.begin(), text.end()); }

BglBytes gzipMember(const BglBytes& data) {
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The whole input is compressed by one deflate call, so the buffer has to hold the worst case
  // from the start.
  BglBytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Comes before the status check, so that zlib's state is released on the throwing path too.
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

BglWriter& BglWriter::block(int type, const BglBytes& payload) {
  const std::size_t n = payload.size();
  // A nibble holds at most 15 and stores the length plus 4, so 11 bytes is the longest payload
  // without length bytes: 5 bytes of type 1 give 0x91. Longer ones store the number of length
  // bytes minus 1: 300 bytes of type 3 give 13 01 2C.
  if (n <= 11) {
    stream_.push_back(static_cast<std::uint8_t>(((n + 4) << 4) | (type & 0x0F)));
  } else {
    const int width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
    stream_.push_back(static_cast<std::uint8_t>(((width - 1) << 4) | (type & 0x0F)));
    appendBigEndian(stream_, n, width);
  }
  stream_.insert(stream_.end(), payload.begin(), payload.end());
  return *this;
}

BglWriter& BglWriter::property(std::uint16_t code, const BglBytes& value) {
  BglBytes payload;
  appendBigEndian(payload, code, 2);
  payload.insert(payload.end(), value.begin(), value.end());
  return block(3, payload);
}

BglWriter& BglWriter::defaultCharset(std::uint8_t code) { return block(0, BglBytes{0x08, code}); }

// The length fields limit the headword and each alternate to 255 bytes and the definition to
// 65,535; longer ones need longEntry.
BglWriter& BglWriter::entry(const BglBytes& headword, const BglBytes& definition,
                            const std::vector<BglBytes>& alternates, int type) {
  BglBytes payload;
  appendBigEndian(payload, headword.size(), 1);
  payload.insert(payload.end(), headword.begin(), headword.end());
  appendBigEndian(payload, definition.size(), 2);
  payload.insert(payload.end(), definition.begin(), definition.end());
  for (const auto& alternate : alternates) {
    appendBigEndian(payload, alternate.size(), 1);
    payload.insert(payload.end(), alternate.begin(), alternate.end());
  }
  return block(type, payload);
}

BglWriter& BglWriter::longEntry(const BglBytes& headword, const BglBytes& definition,
                                const std::vector<BglBytes>& alternates) {
  BglBytes payload;
  appendBigEndian(payload, headword.size(), 5);
  payload.insert(payload.end(), headword.begin(), headword.end());
  // The alternates are counted and stand before the definition here, whereas entry() puts them
  // after it with no count.
  appendBigEndian(payload, alternates.size(), 4);
  for (const auto& alternate : alternates) {
    appendBigEndian(payload, alternate.size(), 4);
    payload.insert(payload.end(), alternate.begin(), alternate.end());
  }
  appendBigEndian(payload, definition.size(), 4);
  payload.insert(payload.end(), definition.begin(), definition.end());
  return block(11, payload);
}

BglBytes BglWriter::file(std::uint32_t signature, const BglBytes& filler) const {
  BglBytes out;
  appendBigEndian(out, signature, 4);
  // The offset has two bytes, so filler can be at most 65,529 bytes long.
  appendBigEndian(out, 6 + filler.size(), 2);
  out.insert(out.end(), filler.begin(), filler.end());
  const BglBytes member = gzipMember(stream_);
  out.insert(out.end(), member.begin(), member.end());
  return out;
}

void BglWriter::write(const std::filesystem::path& path) const {
  const BglBytes bytes = file();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnwick::testing
