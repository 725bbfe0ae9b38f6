// A reusable writer of stored-body blobs (codec/blob.h's layout: method, body length, payload)
// for builds that write hundreds of thousands of bodies: one DEFLATE stream is set up once and
// reset between bodies, and the compression level is the caller's. The blobs decode with
// Deflate::decompress like those of Deflate::compress; only the DEFLATE bytes may differ.
//
// Same rules as Deflate::compress: raw DEFLATE when that is strictly shorter than the body,
// else the body stored; nothing for a body longer than `maxBody`.
//
// One encoder belongs to one thread at a time (keep one per thread). Never throws except for
// lack of memory.
#pragma once

#include <memory>
#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec::Deflate {

class BlobEncoder {
 public:
  // `level`: zlib's 1 (fastest) to 9 (smallest); Z_DEFAULT_COMPRESSION is -1.
  explicit BlobEncoder(int level = 1);
  ~BlobEncoder();
  BlobEncoder(const BlobEncoder&) = delete;
  BlobEncoder& operator=(const BlobEncoder&) = delete;

  std::optional<Bytes> encode(ByteView body, std::uint64_t maxBody = kMaxDecodedBlock);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  Bytes scratch_;
};

}  // namespace tarnwick::codec::Deflate
