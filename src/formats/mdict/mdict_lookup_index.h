// The look-up maps of one opened MDict dictionary, built lazily and once, then never changed:
//  - the folded view: every key's folded headword, with the key positions sorted by folded
//    headword (ties in file order); it answers exact look-up (an equal range) and prefix
//    completion (a run from the lower bound), each a binary search.
//  - the exact-key map: stored headword to its first key position, for resource paths.
//
// Threading: shared by every user of the dictionary and safe from many threads at once. The
// first caller of each map builds it while later callers wait (std::call_once); after that
// reads take no lock. Ownership: holds no reference to the keys between calls; the caller
// passes the same key list every time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/mdict/mdict_layout.h"

namespace tarnwick::mdict {

class MDictLookupIndex {
 public:
  MDictLookupIndex() = default;
  MDictLookupIndex(const MDictLookupIndex&) = delete;
  MDictLookupIndex& operator=(const MDictLookupIndex&) = delete;

  // The key positions whose folded headword equals `folded`, ascending.
  std::span<const std::uint32_t> indicesForFolded(std::string_view folded, const std::vector<MDictKeyEntry>& keys);

  // Positions of keys whose folded headword begins with `foldedPrefix`, in folded order (ties
  // in file order), at most `limit`.
  std::vector<std::uint32_t> prefixPositions(std::string_view foldedPrefix, std::size_t limit,
                                             const std::vector<MDictKeyEntry>& keys);

  // The first key position whose stored headword equals `headword` byte for byte.
  std::optional<std::uint32_t> firstKeyEqualTo(std::string_view headword, const std::vector<MDictKeyEntry>& keys);

  // How many times the folded view was built (0 or 1); for tests.
  int foldedBuildCount() const noexcept { return foldedBuilds_.load(); }

 private:
  struct FoldedView {
    std::string arena;                  // folded headwords back to back
    std::vector<std::size_t> starts;    // per key position, and one past the last
    std::vector<std::uint32_t> sorted;  // key positions by (folded headword, position)
    std::string_view folded(std::uint32_t position) const {
      return std::string_view(arena).substr(starts[position], starts[position + 1] - starts[position]);
    }
  };

  const FoldedView& folded(const std::vector<MDictKeyEntry>& keys);

  std::once_flag foldedOnce_;
  FoldedView folded_;
  std::atomic<int> foldedBuilds_{0};

  std::once_flag exactOnce_;
  std::unordered_map<std::string_view, std::uint32_t> exact_;
};

}  // namespace tarnwick::mdict
