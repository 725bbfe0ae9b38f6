#include "formats/babylon/bgl_file.h"

#include <fstream>
#include <iterator>

#include "codec/gzip.h"
#include "codec/limits.h"
#include "formats/babylon/babylon_error.h"
#include "formats/babylon/bgl_format.h"
#include "formats/classic/reader_bytes.h"

namespace tarnwick::babylon {

namespace {

codec::Bytes readWholeFile(const std::filesystem::path& url) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(url, ec)) throw BabylonError::fileNotReadable(url);
  std::ifstream in(url, std::ios::binary);
  if (!in) throw BabylonError::fileNotReadable(url);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw BabylonError::fileNotReadable(url);
  in.seekg(0, std::ios::beg);
  codec::Bytes bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw BabylonError::fileNotReadable(url);
  return bytes;
}

}  // namespace

BglFile BglFile::open(const std::filesystem::path& url) {
  codec::Bytes bytes;
  try {
    bytes = readWholeFile(url);
  } catch (const std::bad_alloc&) {
    throw BabylonError::fileNotReadable(url);
  }
  return parse(codec::view(bytes));
}

BglFile BglFile::parse(codec::ByteView file) {
  classic::ReaderBytes header(file.first(std::min<std::size_t>(file.size(), bgl::kHeaderMinimum)));
  const auto signature = header.number(4, false);
  if (!signature || (*signature != bgl::kSignatureA && *signature != bgl::kSignatureB)) {
    throw BabylonError::badHeader();
  }
  const auto gzipOffset = header.number(2, false);
  if (!gzipOffset || static_cast<std::uint64_t>(*gzipOffset) < bgl::kHeaderMinimum ||
      static_cast<std::uint64_t>(*gzipOffset) >= file.size()) {
    throw BabylonError::badHeader();
  }
  // The member's trailer is not checked: Babylon's own tools are known to write wrong CRCs, so
  // the DEFLATE data after the gzip header is inflated on its own.
  const codec::ByteView member = file.subspan(static_cast<std::size_t>(*gzipOffset));
  const auto deflateStart = codec::Gzip::deflateStartIn(member);
  if (!deflateStart) throw BabylonError::decompressionFailed();
  codec::Bytes stream;
  try {
    stream = codec::Gzip::inflate(member.subspan(*deflateStart), std::nullopt, codec::kMaxGzipMember);
  } catch (const codec::GzipException&) {
    throw BabylonError::decompressionFailed();
  } catch (const std::bad_alloc&) {
    throw BabylonError::decompressionFailed();
  }
  BglFile result;
  result.stream_ = std::move(stream);
  scanBlocks(codec::view(result.stream_), [&](const Block&) { ++result.blockCount_; });
  return result;
}

void BglFile::scanBlocks(codec::ByteView stream, const std::function<void(const Block&)>& visit) {
  const std::uint64_t size = stream.size();
  std::uint64_t pos = 0;
  while (pos < size) {
    const std::uint8_t header = stream[pos++];
    const int type = header & 0x0F;
    const int code = header >> 4;
    std::uint64_t length = 0;
    if (code >= 4) {
      length = static_cast<std::uint64_t>(code - 4);
    } else {
      const std::uint64_t width = static_cast<std::uint64_t>(code) + 1;
      if (!codec::fits(pos, width, size)) throw BabylonError::badHeader();
      for (std::uint64_t i = 0; i < width; ++i) length = (length << 8) | stream[pos + i];
      pos += width;
    }
    if (!codec::fits(pos, length, size)) throw BabylonError::badHeader();
    visit(Block{type, stream.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(length))});
    pos += length;
  }
}

}  // namespace tarnwick::babylon
