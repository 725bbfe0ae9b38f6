#include "formats/lsd/lsd_user_decoder.h"

#include <algorithm>

#include "formats/lsd/lsd_tools.h"

namespace tarnwick::lsd {

void LSDUserDecoder::read(LSDBitStream& stream) {
  const auto prefixLength = stream.read(32);
  if (stream.failed() || prefixLength > kMaxStringUnits) {
    stream.fail();
    return;
  }
  if (stream.bitsLeft() / 16 < prefixLength) {
    stream.failRanOut();
    return;
  }
  prefix_.clear();
  prefix_.reserve(static_cast<std::size_t>(prefixLength));
  for (std::uint64_t i = 0; i < prefixLength; ++i) {
    auto pair = stream.readSome(2);
    if (pair.size() < 2) break;
    prefix_.push_back(static_cast<char16_t>((pair[0] << 8) | pair[1]));
  }
  articleSymbols_ = readSymbols(stream);
  headingSymbols_ = readSymbols(stream);
  ltArticles_.read(stream);
  ltHeadings_.read(stream);
  ltPrefixLengths_.read(stream);
  ltPostfixLengths_.read(stream);
  huffman1Number_ = static_cast<std::int64_t>(stream.read(32));
  huffman2Number_ = static_cast<std::int64_t>(stream.read(32));
}

std::u16string LSDUserDecoder::decodeHeading(LSDBitStream& stream, std::uint64_t length) const {
  if (length > kMaxStringUnits || stream.bitsLeft() < length) {
    if (length > kMaxStringUnits) {
      stream.fail();
    } else {
      stream.failRanOut();
    }
    return {};
  }
  std::u16string units;
  units.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t k = 0; k < length; ++k) {
    const auto i = ltHeadings_.decode(stream);
    if (stream.failed() || i < 0 || static_cast<std::uint64_t>(i) >= headingSymbols_.size()) {
      stream.fail();
      return {};
    }
    units.push_back(static_cast<char16_t>(headingSymbols_[static_cast<std::size_t>(i)] & 0xFFFF));
  }
  return units;
}

std::u16string LSDUserDecoder::decodeArticle(LSDBitStream& stream) const {
  auto length = stream.read(16);
  if (length == 0xFFFF) length = stream.read(32);
  if (stream.failed() || length > kMaxStringUnits) {
    stream.fail();
    return {};
  }
  const int lenBits = std::max(1, bitLength(length));
  const int preBits = std::max(1, bitLength(prefix_.size()));
  std::u16string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, 65'536)));
  while (out.size() < length) {
    const auto i = ltArticles_.decode(stream);
    if (stream.failed() || i < 0 || static_cast<std::uint64_t>(i) >= articleSymbols_.size()) {
      stream.fail();
      return {};
    }
    const std::uint32_t v = articleSymbols_[static_cast<std::size_t>(i)];
    const std::uint64_t before = out.size();
    // A run copies [start, end) of its source; a code unit is appended as it is.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const std::u16string* source = nullptr;
    if (v < kPrefixRunBase) {
      end = 1;
    } else if (v < kSelfRunBase) {
      start = stream.read(preBits);
      end = std::min<std::uint64_t>(prefix_.size(), start + (v - kPrefixRunBase) + kShortestRun);
      source = &prefix_;
    } else {
      // Taken from the article as it stood before this symbol: a run never reaches into itself.
      start = stream.read(lenBits);
      end = std::min<std::uint64_t>(before, start + (v - kSelfRunBase) + kShortestRun);
      source = &out;
    }
    // A run that starts at or past the end of its source adds nothing, which is an error; so is
    // one that overshoots the declared length (checked before anything is appended).
    if (stream.failed() || start >= end || end - start > length - before) {
      stream.fail();
      return {};
    }
    if (source == nullptr) {
      out.push_back(static_cast<char16_t>(v));
    } else if (source == &prefix_) {
      out.append(prefix_, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    } else {
      // By index: appending may move the buffer the run is copied from.
      for (auto k = start; k < end; ++k) out.push_back(out[static_cast<std::size_t>(k)]);
    }
  }
  return out;
}

}  // namespace tarnwick::lsd
