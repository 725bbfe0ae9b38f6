#include "formats/mdict/mdict_lookup_index.h"

#include <algorithm>

#include "text/fold.h"

namespace tarnwick::mdict {

const MDictLookupIndex::FoldedView& MDictLookupIndex::folded(const std::vector<MDictKeyEntry>& keys) {
  std::call_once(foldedOnce_, [&] {
    FoldedView view;
    view.starts.reserve(keys.size() + 1);
    std::size_t bytes = 0;
    for (const MDictKeyEntry& key : keys) bytes += key.headword.size();
    view.arena.reserve(bytes + bytes / 8);
    for (const MDictKeyEntry& key : keys) {
      view.starts.push_back(view.arena.size());
      view.arena += text::fold(key.headword);
    }
    view.starts.push_back(view.arena.size());
    // Sort by the first eight bytes held inline (most keys differ there), then by the whole
    // folded text, then by position, so that equal keys keep file order.
    struct Item {
      std::uint64_t head;
      std::uint32_t position;
    };
    std::vector<Item> items(keys.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      const std::string_view f = view.folded(i);
      std::uint64_t head = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        head = (head << 8) | (k < f.size() ? static_cast<std::uint8_t>(f[k]) : 0);
      }
      items[i] = Item{head, i};
    }
    std::sort(items.begin(), items.end(), [&view](const Item& a, const Item& b) {
      if (a.head != b.head) return a.head < b.head;
      const int order = view.folded(a.position).compare(view.folded(b.position));
      return order != 0 ? order < 0 : a.position < b.position;
    });
    view.sorted.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) view.sorted[i] = items[i].position;
    folded_ = std::move(view);
    foldedBuilds_.fetch_add(1);
  });
  return folded_;
}

std::span<const std::uint32_t> MDictLookupIndex::indicesForFolded(std::string_view word,
                                                                  const std::vector<MDictKeyEntry>& keys) {
  const FoldedView& view = folded(keys);
  const auto [first, last] = std::equal_range(
      view.sorted.begin(), view.sorted.end(), word,
      [&view](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::uint32_t>) {
          return view.folded(a) < b;
        } else {
          return a < view.folded(b);
        }
      });
  return std::span<const std::uint32_t>(view.sorted.data() + (first - view.sorted.begin()),
                                        static_cast<std::size_t>(last - first));
}

std::vector<std::uint32_t> MDictLookupIndex::prefixPositions(std::string_view prefix, std::size_t limit,
                                                             const std::vector<MDictKeyEntry>& keys) {
  const FoldedView& view = folded(keys);
  std::vector<std::uint32_t> out;
  auto it = std::lower_bound(view.sorted.begin(), view.sorted.end(), prefix,
                             [&view](std::uint32_t a, std::string_view b) { return view.folded(a) < b; });
  for (; it != view.sorted.end() && out.size() < limit; ++it) {
    if (!view.folded(*it).starts_with(prefix)) break;
    out.push_back(*it);
  }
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
