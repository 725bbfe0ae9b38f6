// The coding tables of one LSD dictionary, read once when it opens, and the decoding of heading
// texts and articles with them.
//
// Articles are sequences of symbols: a UTF-16 code unit, a run copied from the shared prefix
// text, or a run copied from earlier in the same article. Headings are sequences of heading
// alphabet symbols, preceded by the lengths of the part shared with the previous heading and of
// the new part.
//
// Failures only set the stream's failed flag; the decoding functions then return an empty
// result. Threading: read() once; afterwards every const member may run from many threads at
// once, each with its own stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/lsd/lsd_bit_stream.h"
#include "formats/lsd/lsd_len_table.h"

namespace tarnwick::lsd {

// Article symbols: below kPrefixRunBase a code unit; kPrefixRunBase + n (n < 64) a run of n + 3
// units from the shared prefix; kSelfRunBase + n a run of n + 3 units from the article itself.
inline constexpr std::uint32_t kPrefixRunBase = 0x10000;
inline constexpr std::uint32_t kSelfRunBase = 0x10040;
inline constexpr std::uint32_t kShortestRun = 3;

class LSDUserDecoder {
 public:
  // Fills the decoder from the table block at the stream's position (byte-aligned): the shared
  // prefix (32-bit length, UTF-16BE units), the article and heading alphabets, the article,
  // heading, prefix-length and postfix-length codes, and two 32-bit numbers.
  void read(LSDBitStream& stream);

  // `length` heading characters (low 16 bits of each heading symbol); empty on failure.
  std::u16string decodeHeading(LSDBitStream& stream, std::uint64_t length) const;

  // One article at the stream's position (a 16-bit length, 0xFFFF announcing a 32-bit one, then
  // symbols until exactly that many units exist); empty on failure.
  std::u16string decodeArticle(LSDBitStream& stream) const;

  const std::u16string& prefix() const noexcept { return prefix_; }
  const std::vector<std::uint32_t>& articleSymbols() const noexcept { return articleSymbols_; }
  const std::vector<std::uint32_t>& headingSymbols() const noexcept { return headingSymbols_; }
  const LSDLenTable& ltArticles() const noexcept { return ltArticles_; }
  const LSDLenTable& ltHeadings() const noexcept { return ltHeadings_; }
  const LSDLenTable& ltPrefixLengths() const noexcept { return ltPrefixLengths_; }
  const LSDLenTable& ltPostfixLengths() const noexcept { return ltPostfixLengths_; }
  std::int64_t huffman1Number() const noexcept { return huffman1Number_; }
  // Sizes the article reference of a heading.
  std::int64_t huffman2Number() const noexcept { return huffman2Number_; }

 private:
  std::u16string prefix_;
  std::vector<std::uint32_t> articleSymbols_;
  std::vector<std::uint32_t> headingSymbols_;
  LSDLenTable ltArticles_;
  LSDLenTable ltHeadings_;
  LSDLenTable ltPrefixLengths_;
  LSDLenTable ltPostfixLengths_;
  std::int64_t huffman1Number_ = 0;
  std::int64_t huffman2Number_ = 0;
};

}  // namespace tarnwick::lsd
