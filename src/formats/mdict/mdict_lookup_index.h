// The look-up maps of one opened MDict dictionary, built lazily and once, then never changed:
//  - the folded view: a dict::FoldedKeyIndex of every key's folded headword to its key
//    positions (ascending, i.e. file order); it answers exact look-up and prefix completion,
//    each a binary search. A headword that folds to nothing has no entry.
//  - the exact-key map: stored headword to its first key position, for resource paths.
//
// The folded view is built on first use, not at opening: opening a large dictionary only to
// serve its resources, or to list its keys, never folds them.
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

#include "dict/folded_key_index.h"
#include "formats/mdict/mdict_layout.h"

namespace tarnwick::mdict {

class MDictLookupIndex {
 public:
  MDictLookupIndex() = default;
  MDictLookupIndex(const MDictLookupIndex&) = delete;
  MDictLookupIndex& operator=(const MDictLookupIndex&) = delete;

  // The key positions whose folded headword equals `folded`, ascending; nothing for "".
  std::span<const std::uint32_t> indicesForFolded(std::string_view folded, const std::vector<MDictKeyEntry>& keys);

  // Positions of keys whose folded headword completes `foldedPrefix` under the one prefix rule
  // (dict/prefix_rule.h), in folded order (ties in file order), at most `limit`.
  std::vector<std::uint32_t> prefixPositions(std::string_view foldedPrefix, std::size_t limit,
                                             const std::vector<MDictKeyEntry>& keys);

  // The first key position whose stored headword equals `headword` byte for byte.
  std::optional<std::uint32_t> firstKeyEqualTo(std::string_view headword, const std::vector<MDictKeyEntry>& keys);

  // Takes `folded` as the folded view when none is built yet (an opening that folded the keys
  // anyway, to keep its snapshot); keys folding to "" may be in it (no look-up asks for "").
  void adoptFolded(dict::FoldedKeyIndex folded);

  // How many times the folded view was built (0 or 1); for tests.
  int foldedBuildCount() const noexcept { return foldedBuilds_.load(); }

 private:
  const dict::FoldedKeyIndex& folded(const std::vector<MDictKeyEntry>& keys);

  std::once_flag foldedOnce_;
  dict::FoldedKeyIndex folded_;
  std::atomic<int> foldedBuilds_{0};

  std::once_flag exactOnce_;
  std::unordered_map<std::string_view, std::uint32_t> exact_;
};

}  // namespace tarnwick::mdict
