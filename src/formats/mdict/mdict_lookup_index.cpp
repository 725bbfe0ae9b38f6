#include "formats/mdict/mdict_lookup_index.h"

#include <algorithm>
#include <cstdint>

#include "dict/prefix_rule.h"
#include "text/fold.h"

namespace tarnwick::mdict {

const dict::FoldedKeyIndex& MDictLookupIndex::folded(const std::vector<MDictKeyEntry>& keys) {
  std::call_once(foldedOnce_, [&] {
    dict::FoldedKeyIndex::Builder builder;
    std::size_t bytes = 0;
    for (const MDictKeyEntry& key : keys) bytes += key.headword.size();
    builder.reserve(keys.size(), bytes + bytes / 8);
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      const std::string f = text::fold(keys[i].headword);
      if (!f.empty()) builder.add(f, i);
    }
    folded_ = std::move(builder).finish();
    foldedBuilds_.fetch_add(1);
  });
  return folded_;
}

void MDictLookupIndex::adoptFolded(dict::FoldedKeyIndex folded) {
  std::call_once(foldedOnce_, [&] { folded_ = std::move(folded); });
}

std::span<const std::uint32_t> MDictLookupIndex::indicesForFolded(std::string_view word,
                                                                  const std::vector<MDictKeyEntry>& keys) {
  if (word.empty()) return {};
  return folded(keys).itemsOf(word);
}

std::vector<std::uint32_t> MDictLookupIndex::prefixPositions(std::string_view prefix, std::size_t limit,
                                                             const std::vector<MDictKeyEntry>& keys) {
  std::vector<std::uint32_t> out;
  if (prefix.empty() || limit == 0) return out;
  const dict::FoldedKeyIndex& index = folded(keys);
  // Each key taken gives at least one position, so `limit` keys always give `limit` positions.
  dict::walkFoldedPrefix(
      prefix, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)), index.lowerBound(prefix),
      index.keyCount(), [&](std::size_t k) { return index.key(k); },
      [&](std::size_t k) {
        for (const std::uint32_t position : index.itemsAt(k)) {
          if (out.size() >= limit) break;
          out.push_back(position);
        }
        return true;
      });
  return out;
}

std::optional<std::uint32_t> MDictLookupIndex::firstKeyEqualTo(std::string_view headword,
                                                                const std::vector<MDictKeyEntry>& keys) {
  std::call_once(exactOnce_, [&] {
    std::unordered_map<std::string_view, std::uint32_t> map;
    map.reserve(keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) map.emplace(keys[i].headword, i);  // the first one stays
    exact_ = std::move(map);
  });
  const auto it = exact_.find(headword);
  if (it == exact_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarnwick::mdict
