// The Babylon BGL container: a 6-byte header (signature, gzip offset) and one gzip member
// whose inflated bytes are a sequence of typed blocks. BglFile checks the header and the gzip
// header when it opens; it interprets none of the blocks.
//
// The block stream is never held whole: forEachBlock inflates it step by step and hands out
// each block as soon as it is complete, so memory is one block (at most 256 MiB, the cap on a
// decoded block) plus a small inflate window, however long the stream; a stream of a billion
// empty blocks costs time, not memory. The gzip trailer is not checked (Babylon's tools are
// known to write wrong CRCs) and the stream may inflate to at most 1 GiB, and all along the way
// to at most what the compressed bytes consumed so far plausibly hold as text
// (codec::Gzip::plausibleTextSize: 300 times them past 16 MiB).
//
// Errors: BabylonError. open: fileNotReadable (the cause is base::RegularFile's error: a FIFO
// or a folder is refused at once), badHeader (signature or gzip offset), decompressionFailed (no
// gzip header). forEachBlock: decompressionFailed when the stream does not inflate, is cut short,
// passes its plausible size (a decompression bomb, the reason as its cause) or 1 GiB; badHeader at a block running past the end of the stream or declaring more
// than 256 MiB — in both cases after visiting the blocks before the fault.
// Threading: immutable after opening; forEachBlock may run on several threads at once (each walk
// has its own inflater; the file is read with pread). Move-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

#include "codec/bytes.h"
#include "codec/data_store.h"

namespace tarnwick::babylon {

class BglFile {
 public:
  struct Block {
    int type = 0;          // the low four bits of the header byte
    codec::ByteView data;  // the payload, possibly empty
    // The file's bytes the stream had consumed when the block was complete (forEachBlock; 0
    // from scanBlocks): what a reader may bound what it builds from the blocks by.
    std::uint64_t consumed = 0;
  };

  BglFile(BglFile&&) noexcept = default;
  BglFile& operator=(BglFile&&) noexcept = default;
  BglFile(const BglFile&) = delete;
  BglFile& operator=(const BglFile&) = delete;

  // Opens the file and checks its headers. Throws BabylonError.
  static BglFile open(const std::filesystem::path& url);
  // The same over the bytes of a whole file (copied). Throws BabylonError (never fileNotReadable).
  static BglFile parse(codec::ByteView file);
  // Visits the blocks of an inflated stream in order, each a view into `stream`. Throws
  // BabylonError::badHeader at a block that runs past the end (after visiting those before it).
  static void scanBlocks(codec::ByteView stream, const std::function<void(const Block&)>& visit);

  // Inflates the stream from its start and visits every block in order, each a view valid during
  // its visit. With `visitEmpty` false, blocks without payload (which carry nothing) are stepped
  // over without a visit, in a tight loop: a stream of a billion empty blocks costs about what
  // inflating it costs. Throws BabylonError as above, base::OperationCancelled when `stop` is
  // asked to stop (checked every few thousand blocks).
  void forEachBlock(const std::function<void(const Block&)>& visit, std::stop_token stop = {},
                    bool visitEmpty = true) const;
  // The number of blocks, by one walk of the stream. Throws as forEachBlock.
  std::size_t blockCount() const;

 private:
  BglFile() = default;
  std::filesystem::path url_;
  std::shared_ptr<const codec::ByteSource> source_;
  std::uint64_t deflateStart_ = 0;  // the first DEFLATE byte in source_
};

}  // namespace tarnwick::babylon
