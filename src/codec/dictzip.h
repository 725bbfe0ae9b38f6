// Random access into a dictzip file: a gzip member compressed in independently
// decodable chunks whose header extra field carries an "RA" table of the
// compressed chunk sizes (layout in README.md). A request inflates only the
// chunks that cover it; inflated chunks stay in a BlockCache on the block store
// given at opening (the process-wide one by default), under its byte budget.
// A chunk met for the first time near its start (the request needs less than a
// third of it) is inflated with zlib only as far as the request needs and that
// prefix is cached; any other first request, or a later one that needs more,
// inflates the whole chunk once with libdeflate (zlib when libdeflate refuses it).
//
// A DictZip is a value: copies share the byte source and the chunk cache. It is
// safe to read from many threads at once; the cache lock is never held while a
// chunk inflates.
// Errors: read throws DictZipException (outOfRange, inflateFailed).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/bytes.h"
#include "codec/decoded_bytes.h"
#include "codec/data_store.h"
#include "codec/limits.h"
#include "codec/block_cache.h"

namespace tarnwick::codec {

enum class DictZipError {
  outOfRange,     // the range lies outside the text, passes the size cap, or the chunks are short
  inflateFailed,  // a covering chunk cannot be read or does not inflate
};

// A base::Error: outOfRange is malformed (tooLarge when a size passes the cap); inflateFailed is
// malformed or unreadable, with the failure underneath as its cause when there is one.
class DictZipException : public base::Error {
 public:
  explicit DictZipException(DictZipError error);
  DictZipException(DictZipError error, base::ErrorCategory category, std::exception_ptr cause = nullptr);
  DictZipError error() const noexcept { return error_; }

 private:
  DictZipError error_;
};

class DictZip {
 public:
  // Parses the header; nothing when the source is not a dictzip file (no RA
  // subfield of version 1, a damaged table, or chunks that leave no room for
  // the 8-byte trailer).
  // Inflated chunks are cached on `store`.
  // When the header does carry an RA subfield but its table cannot be right, `refusal` (when
  // given) is set to what is wrong with it ("the chunk table runs past the end of the file …").
  static std::optional<DictZip> open(std::shared_ptr<const ByteSource> source,
                                     BlockStore& store = BlockStore::process(), std::string* refusal = nullptr);
  static std::optional<DictZip> open(Bytes data, BlockStore& store = BlockStore::process());

  std::int64_t chunkLength() const noexcept { return chunkLength_; }
  // ISIZE from the trailer, or chunk length × chunk count when ISIZE is 0.
  std::int64_t uncompressedSize() const noexcept { return uncompressedSize_; }
  std::size_t chunkCount() const noexcept { return chunkStarts_.size(); }
  // Where the last chunk's compressed bytes end: the compressed bytes the text comes from.
  std::uint64_t compressedEnd() const noexcept {
    return chunkStarts_.empty() ? 0 : chunkStarts_.back() + chunkCompLengths_.back();
  }

  // The `size` bytes at `offset` of the uncompressed text. A size of 0 gives
  // empty bytes. Throws DictZipException: outOfRange when offset or size is
  // negative, size exceeds `maxSize`, the range passes uncompressedSize or a
  // covering chunk inflates short; inflateFailed when a chunk fails.
  Bytes read(std::int64_t offset, std::int64_t size,
             std::uint64_t maxSize = kMaxDecodedBlock) const;

  // The uncompressed length of chunk `index`: the chunk length, less for the last chunk.
  std::int64_t chunkSize(std::size_t index) const noexcept;
  // Inflates chunk `index` whole straight into `out`, which holds exactly chunkSize(index)
  // bytes: nothing is cached and nothing copied (for a reader that reads the whole text once).
  // Throws DictZipException: outOfRange for a wrong size or a chunk that inflates to any other
  // length, inflateFailed when it does not inflate.
  void inflateChunkInto(std::size_t index, std::span<std::uint8_t> out) const;

 private:
  // A chunk's inflated bytes from its start; `complete` when they run to the
  // chunk's end, else a prefix of it.
  struct Chunk {
    DecodedBytes bytes;
    bool complete = false;
    std::size_t size() const noexcept { return bytes.size(); }
  };
  using ChunkCache = BlockCache<Chunk>;
  DictZip() = default;
  // At least the first `needed` bytes of chunk `index` when the chunk has them
  // (fewer only when it is complete and shorter).
  std::shared_ptr<const Chunk> chunk(std::size_t index, std::int64_t needed) const;
  // The compressed bytes of chunk `index`, read into this thread's buffer: it is reused from
  // chunk to chunk (a fresh buffer for each read costs its page faults and zero-fill every time)
  // and keeps room for the two bytes Gzip::inflateWholeChunkInto appends. Valid until the next
  // call on this thread.
  Bytes& compressedChunk(std::size_t index) const;

  std::int64_t chunkLength_ = 0;
  std::int64_t uncompressedSize_ = 0;
  std::shared_ptr<const ByteSource> data_;
  std::vector<std::uint64_t> chunkStarts_;
  std::vector<std::uint32_t> chunkCompLengths_;
  std::shared_ptr<ChunkCache> chunkCache_;
};

}  // namespace tarnwick::codec
