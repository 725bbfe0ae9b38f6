// The keyword index of an Apple dictionary bundle (KeyText.data): every keyword with the
// location of its entry in Body.data and a small rank, grouped by location.
//
// Keywords come out grouped by entry location, the groups in the order their locations first
// appear in the file, each group's words ordered by rank (highest first; equal ranks in file
// order) with repeated texts dropped. See README.md for the record layout.
//
// Stateless functions; safe from any thread. Nothing throws: a missing or unreadable file, a
// malformed record, item or field, or a file without a keyword gives nothing (all or nothing:
// one bad record discards every keyword read before it). The reader then scans Body.data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::apple {

// What Info.plist says about the keyword items.
struct AppleProps {
  bool compressed = false;     // the KeyText heap is a chain of zlib records
  bool sectioned = false;      // every item carries a Body.data section address after its offset
  std::int64_t fixedSize = 0;  // bytes of fixed fields in every item (never negative)
};

namespace AppleKeyText {

// Where an entry starts: inside the inflated payload of the section at `section` (sectioned
// indexes), or at Body.data file offset 64 + `chunk` (section 0).
struct Address {
  std::int64_t section = 0;
  std::int64_t chunk = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

// Distinct entry locations in first-seen order, with each one's keywords.
struct Result {
  std::vector<Address> addresses;
  std::vector<std::string> words;           // every group's words, one group after another
  std::vector<std::size_t> groupStarts{0};  // group i is words[groupStarts[i] … groupStarts[i+1])

  std::size_t size() const noexcept { return addresses.size(); }
  std::span<const std::string> wordsOf(std::size_t i) const {
    return std::span<const std::string>(words).subspan(groupStarts[i], groupStarts[i + 1] - groupStarts[i]);
  }
};

// Reads KeyText.data at `url` (whole; files over 256 MiB count as unreadable).
std::optional<Result> index(const std::filesystem::path& url, const AppleProps& props);

// The same over the file's bytes.
std::optional<Result> indexBytes(codec::ByteView file, const AppleProps& props);

}  // namespace AppleKeyText
}  // namespace tarnwick::apple

template <>
struct std::hash<tarnwick::apple::AppleKeyText::Address> {
  std::size_t operator()(const tarnwick::apple::AppleKeyText::Address& a) const noexcept {
    const std::size_t h = std::hash<std::int64_t>{}(a.section);
    return h ^ (std::hash<std::int64_t>{}(a.chunk) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
