// The Babylon BGL container: a 6-byte header (signature, gzip offset) and one gzip member
// whose inflated bytes are a sequence of typed blocks. BglFile checks the header, inflates the
// stream (at most 1 GiB; the gzip trailer is not checked, since Babylon's tools are known to write
// wrong CRCs) and checks that it cuts into whole blocks; it interprets none of them.
//
// Errors: BabylonError (fileNotReadable, badHeader, decompressionFailed). Opening is all or
// nothing: a block that runs past the end fails the whole file.
// Threading: immutable after parsing; open() touches no shared state and keeps no file handle.
// Ownership: the BglFile holds the inflated stream; blocks are handed out one at a time as views
// into it (a stream of a million tiny blocks costs no table of blocks), valid during the visit.
// Move-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "codec/bytes.h"

namespace tarnwick::babylon {

class BglFile {
 public:
  struct Block {
    int type = 0;          // the low four bits of the header byte
    codec::ByteView data;  // the payload, possibly empty
  };

  BglFile(BglFile&&) noexcept = default;
  BglFile& operator=(BglFile&&) noexcept = default;
  BglFile(const BglFile&) = delete;
  BglFile& operator=(const BglFile&) = delete;

  // Reads the whole file and parses it. Throws BabylonError.
  static BglFile open(const std::filesystem::path& url);
  // Parses the bytes of a whole file. Throws BabylonError (never fileNotReadable).
  static BglFile parse(codec::ByteView file);
  // Visits the blocks of an inflated stream in order, each a view into `stream`. Throws
  // BabylonError::badHeader at a block that runs past the end (after visiting those before it).
  static void scanBlocks(codec::ByteView stream, const std::function<void(const Block&)>& visit);

  // Visits every block in stream order (all were checked when the file was parsed).
  void forEachBlock(const std::function<void(const Block&)>& visit) const { scanBlocks(codec::view(stream_), visit); }
  std::size_t blockCount() const noexcept { return blockCount_; }

 private:
  BglFile() = default;
  codec::Bytes stream_;
  std::size_t blockCount_ = 0;
};

}  // namespace tarnwick::babylon
