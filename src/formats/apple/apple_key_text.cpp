/*
 * Builds a keyword index from KeyText.data: for each entry address, the words that lead to it.
 * index reads the file and hands the bytes to indexBytes, which gets the keyword bytes from
 * AppleHeap::keywords and walks them record by record and item by item. Addresses are numbered in
 * the order they are first seen; the keywords are then sorted by that number and written out group
 * by group without repeats. A malformed record or item discards the whole result.
 */
#include "formats/apple/apple_key_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/regular_file.h"
#include "formats/apple/apple_heap.h"
#include "text/decode.h"

namespace tarnwick::apple::AppleKeyText {
namespace {

// The largest KeyText.data read whole (larger counts as unreadable).
constexpr std::uint64_t kMaxKeyTextBytes = 256ull << 20;

// One word as read from an item. `group` is the position of its address in firstSeen, and a higher
// `rank` puts the word earlier within the group.
struct Keyword {
  std::uint32_t group;
  std::int32_t rank;
  std::uint64_t order;  // keywords read before this one
  std::string word;
};

// Bounds of the bytes still to read: [at, end).
struct Span {
  // `at` must not pass `end`, or remaining() wraps to a huge number. The take functions check
  // before they advance and leave the position alone on failure.
  codec::ByteView bytes;
  std::uint64_t at;
  std::uint64_t end;
  std::uint64_t remaining() const { return end - at; }
};

std::optional<std::uint16_t> takeU16(Span& s) {
  if (s.remaining() < 2) return std::nullopt;
  const auto v = codec::readU16LE(s.bytes, s.at);
  s.at += 2;
  return v;
}

std::optional<std::uint32_t> takeU32(Span& s) {
  if (s.remaining() < 4) return std::nullopt;
  const auto v = codec::readU32LE(s.bytes, s.at);
  s.at += 4;
  return v;
}

// The first non-empty variable field of an item as text. Outer nothing: the item is
// malformed; inner nothing: it has no keyword.
std::optional<std::optional<std::string>> keywordOf(Span item) {
  // Takes its span by value, so the caller's position is untouched. A single leftover byte counts
  // as malformed, because it cannot hold a length.
  while (item.remaining() >= 1) {
    const auto length = takeU16(item);
    // An odd length cannot be UTF-16. The bytes 00 00 04 00 61 00 62 00 are an empty field, then a
    // field of four bytes, "ab".
    if (!length || *length > item.remaining() || *length % 2 != 0) return std::nullopt;
    auto text = text::decodeUtf16Strict(item.bytes.subspan(static_cast<std::size_t>(item.at), *length),
                                        text::Utf16Order::littleEndian);
    if (!text) return std::nullopt;
    item.at += *length;
    if (!text->empty()) return std::optional<std::string>(std::move(*text));
  }
  return std::optional<std::string>();
}

}  // namespace

std::optional<Result> index(const std::filesystem::path& url, const AppleProps& props) {
  codec::Bytes file;
  try {
    // A file that is too large or fails with a base::Error gives the same empty answer as a
    // malformed one.
    file = base::readRegularFile(url, kMaxKeyTextBytes);  // a FIFO is refused without waiting
  } catch (const base::Error&) {
    return std::nullopt;
  }
  return indexBytes(codec::view(file), props);
}

std::optional<Result> indexBytes(codec::ByteView file, const AppleProps& props) {
  // A negative size would turn into a huge unsigned one in the cast below.
  if (props.fixedSize < 0) return std::nullopt;
  const auto keywordBytes = AppleHeap::keywords(file, props.compressed);
  if (!keywordBytes) return std::nullopt;
  const codec::ByteView k = codec::view(*keywordBytes);
  // Offset of the item count within a record, counted from the record's length field.
  const std::uint64_t h = props.compressed ? 4 : 8;
  const auto fixedSize = static_cast<std::uint64_t>(props.fixedSize);

  std::unordered_map<Address, std::uint32_t> groups;
  std::vector<Address> firstSeen;
  std::vector<Keyword> keywords;
  std::uint64_t o = 0;
  while (o < k.size()) {
    const auto recordLength = codec::readU32LE(k, o);
    if (!recordLength || *recordLength <= h || !codec::fits(o + 4, *recordLength, k.size()))
      return std::nullopt;
    // The length does not count its own four bytes. Stored uncompressed, a record at 0 with length
    // 20 ends at 24, with its count at 8 and its items from 12.
    const std::uint64_t recordEnd = o + 4 + *recordLength;
    const std::uint16_t itemCount = *codec::readU16LE(k, o + h);  // inside the record: T > H
    Span body{k, o + h + 4, recordEnd};                           // after the count and two unread bytes
    for (std::uint16_t i = 0; i < itemCount; ++i) {
      std::optional<std::uint16_t> length;
      do {
        // Zero lengths between items are passed over and do not use up the item count.
        length = takeU16(body);
        if (!length) return std::nullopt;
      } while (*length == 0);
      if (*length > body.remaining()) return std::nullopt;
      Span item{k, body.at, body.at + *length};
      // The position moves past the item before it is parsed, so whatever the item leaves unread
      // does not disturb the next one.
      body.at += *length;

      const auto chunk = takeU32(item);
      if (!chunk) return std::nullopt;
      // Without section numbers the addresses share section 0 and differ by chunk alone.
      std::uint32_t section = 0;
      if (props.sectioned) {
        const auto value = takeU32(item);
        if (!value) return std::nullopt;
        section = *value;
      }
      if (fixedSize > item.remaining()) return std::nullopt;
      std::int32_t rank = 0;
      // The rank is bits 1 to 4 of a two-byte field: 0x0025 shifted right is 18, and masking
      // leaves 2. With other field sizes the rank stays 0 and file order decides.
      if (fixedSize == 2) rank = (*codec::readU16LE(k, item.at) >> 1) & 0x0F;
      item.at += fixedSize;

      auto word = keywordOf(item);
      if (!word) return std::nullopt;
      // Skipped before its address is registered, so no group is ever without a word.
      if (!*word) continue;
      const Address address{section, *chunk};
      // A new address gets the next free number; a repeated one keeps its first number, which
      // joins its keywords into one group.
      auto [it, inserted] = groups.try_emplace(address, static_cast<std::uint32_t>(firstSeen.size()));
      if (inserted) firstSeen.push_back(address);
      keywords.push_back(Keyword{it->second, rank, keywords.size(), std::move(**word)});
    }
    o = recordEnd;
  }
  if (firstSeen.empty()) return std::nullopt;

  // std::sort is not stable, so `order` is compared last to keep equal ranks in file order.
  std::sort(keywords.begin(), keywords.end(), [](const Keyword& a, const Keyword& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.order < b.order;
  });
  Result result;
  result.addresses = std::move(firstSeen);
  result.groupStarts.reserve(result.addresses.size() + 1);
  result.words.reserve(keywords.size());
  std::unordered_set<std::string_view> seen;
  // Runs on across the groups without being reset, which works because the keywords are sorted by
  // group number.
  std::size_t at = 0;
  for (std::uint32_t g = 0; g < result.addresses.size(); ++g) {
    // Texts are NFC, so canonically equivalent words compare equal as bytes.
    seen.clear();
    for (; at < keywords.size() && keywords[at].group == g; ++at) {
      // The word is copied, not moved, because `seen` holds a view into it. The first of several
      // equal words is kept, which is the one with the highest rank.
      if (seen.insert(keywords[at].word).second) result.words.push_back(keywords[at].word);
    }
    // Marks where this group's words end and the next group's begin.
    result.groupStarts.push_back(result.words.size());
  }
  return result;
}

}  // namespace tarnwick::apple::AppleKeyText
