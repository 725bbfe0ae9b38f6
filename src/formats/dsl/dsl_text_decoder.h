// Turns the bytes of a DSL file (already decompressed) into its text, a piece at a time.
//
// The byte-order mark picks the encoding (see dsl_encoding.h); the mark is dropped, the rest is
// decoded strictly (invalid bytes fail the whole file) into NFC UTF-8, and every CR LF pair
// becomes one LF (a lone CR stays). Bytes are decoded in pieces that end just after a line feed,
// so the input can arrive in blocks of any size and only the text is held whole: a file is
// never held twice in memory.
//
// A line longer than `longLine` bytes (64 MiB by default) is decoded in parts cut between
// characters, so no single decoding call grows without bound.
// Limits: the text may not reach 4 GiB (positions into it are 32-bit in the headword index);
// beyond that the file is refused as not readable.
// Errors: feed() and finish() throw DSLError (encodingFailure with the detected encoding, or
// fileNotReadable (tooLarge) with `url` for an oversized text), and base::OperationCancelled
// when the context asks to stop (checked between batches of pieces).
// Threading: one decoder per open; not shared. Given an opening context with a pool, large
// inputs are decoded up to eight pieces at once through context.parallelFor (pieces end at line
// feeds, so they decode independently); the text is assembled in order on the calling thread,
// after the same workers have faulted in the pages it is about to fill. Without a context or a
// pool everything runs on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dict/open_context.h"
#include "formats/dsl/dsl_encoding.h"

namespace tarnwick::dsl {

// The largest decoded text a DSL dictionary may have.
inline constexpr std::uint64_t kMaxDSLTextBytes = 0xFFFF'FFFEull;

// Lines up to this length are decoded whole.
inline constexpr std::size_t kLongLineBytes = 64 << 20;

// Compacts [data, data + size) in place, dropping every CR that directly precedes an LF;
// returns the new size.
std::size_t dropCrBeforeLf(char* data, std::size_t size);

class DSLTextDecoder {
 public:
  // `expectedBytes`: the data's total size when known (0 otherwise), used to reserve the text
  // once instead of growing it.
  // `longLine` is raised to at least 2 MiB. `context` (borrowed for the decoder's life; may be
  // null) gives the pool and the cancellation.
  DSLTextDecoder(std::filesystem::path url, std::uint64_t expectedBytes, std::size_t longLine = kLongLineBytes,
                 const dict::OpenContext* context = nullptr);

  void feed(std::span<const std::uint8_t> bytes);
  // Decodes what is left and hands the text over. Call once.
  std::string finish();

  // Valid after finish() (or once three bytes have been fed).
  DSLEncoding encoding() const noexcept { return encoding_; }
  // Every byte fed, the byte-order mark included.
  std::uint64_t byteSize() const noexcept { return byteSize_; }

 private:
  void startWith(std::span<const std::uint8_t> head);
  std::size_t process(std::span<const std::uint8_t> data, bool final);
  std::size_t lastBoundary(std::span<const std::uint8_t> data, std::size_t limit) const;
  std::size_t firstBoundary(std::span<const std::uint8_t> data, std::size_t from) const;
  std::size_t codePointCut(std::span<const std::uint8_t> data, std::size_t at) const;
  void decodePiece(std::span<const std::uint8_t> piece);
  void decodePieces(const std::vector<std::span<const std::uint8_t>>& pieces);
  std::optional<std::string> decodeOne(std::span<const std::uint8_t> piece) const;
  void append(const std::string& piece);
  void prefault(std::size_t bytes, std::size_t workers) const;

  std::filesystem::path url_;
  const dict::OpenContext* context_;
  std::uint64_t expectedBytes_;
  std::size_t longLine_;
  std::uint64_t byteSize_ = 0;
  bool encodingKnown_ = false;
  DSLEncoding encoding_ = DSLEncoding::utf8;
  std::size_t unit_ = 1;  // code unit size: 1 for UTF-8, 2 for UTF-16
  std::vector<std::uint8_t> pending_;  // after the mark, not yet decoded; holds no line feed
  std::string text_;
};

}  // namespace tarnwick::dsl
