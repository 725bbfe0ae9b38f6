// Bare LZMA2 stream decoding.
//
// Slob files store their bins as bare LZMA2 streams: the chunk sequence of the xz format's
// LZMA2 filter with no container around it, ended by a 00 control byte. A `Lzma2::Decoder`
// is created over one whole stream with an output cap and run once:
//
//     auto bytes = Lzma2::Decoder(input, kMaxDecodedBlock).run();
//
// `run()` returns the decoded bytes, or nothing on every failure; it never throws and returns
// no partial output. Refused: an empty input; a control byte 03 to 7F; a chunk header or chunk
// data that runs past the input; a packed size below 5; a properties byte above 224 or with
// lc + lp above 4; a stream without its 00 end marker; damaged compressed data; a distance
// reaching before the last dictionary reset; chunks whose unpacked sizes add up to more than
// `maxOutput` (exactly `maxOutput` is accepted; this is known before any decoding work). Bytes
// after the end marker are ignored.
//
// The chunk headers are walked first; that walk yields the exact output size and the longest
// run of output between dictionary resets, which becomes the dictionary size, so every distance
// within the output since the last reset is accepted whatever size the encoder used. The output
// is allocated once at its exact size. See README.md for the chunk layout.
//
// `runPrefix(wanted)` decodes the same stream only until at least min(wanted, output size) bytes
// exist and returns exactly that many (the stream's first bytes), after the same walk over the
// chunk headers; damage past the stopping point goes unnoticed. Its output and dictionary are
// sized to what it decodes, not to the whole stream.
//
// `outputSize(input)` is the exact size the stream decodes to, from the walk over its chunk headers
// alone (nothing is decoded): what a reader checks an item's claimed size against. Nothing when
// the walk refuses the stream as `run()` would.
//
// Ownership: the decoder views `input` without copying it; the caller keeps those bytes alive
// until `run()` returns. A decoder is confined to the thread that uses it; separate decoders
// run in parallel freely.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec::Lzma2 {

class Decoder {
 public:
  Decoder(ByteView input, std::uint64_t maxOutput);

  std::optional<Bytes> run() const;
  std::optional<Bytes> runPrefix(std::uint64_t wanted) const;

 private:
  std::optional<Bytes> decode(std::uint64_t wanted) const;
  ByteView input_;
  std::uint64_t maxOutput_;
};

std::optional<std::uint64_t> outputSize(ByteView input, std::uint64_t maxOutput = kMaxDecodedBlock);

}  // namespace tarnwick::codec::Lzma2
