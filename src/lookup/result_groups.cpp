/*
 * Folds a flat result list into sections in one pass, and for one entry finds the positions folded
 * into its row. Both functions compare entries through the same two derived strings, one for the
 * group and one for the headword list, so what the first leaves out the second finds again. They
 * share no state: their answers agree when both get the same results and the same flag.
 */
#include "lookup/result_groups.h"

#include <unordered_map>
#include <unordered_set>

namespace tarnwick::lookup {

namespace {

std::string groupKey(const dict::DictionaryEntry& entry) {
  return entry.sourceID ? "id:" + entry.sourceID->toString() : "title:" + entry.sourceTitle;
}

// The headword list as one text, U+0001 between headwords (so ("a", "b") is not ("ab")).
std::string headwordKey(const dict::DictionaryEntry& entry) {
  std::string joined;
  for (const auto& headword : entry.headwords) {
    if (!joined.empty()) joined += '\x01';
    joined += headword;
  }
  return joined;
}

}  // namespace

std::vector<ResultGroup> groupResults(const Entries& results, bool collapseDuplicates) {
  std::vector<ResultGroup> groups;
  std::unordered_map<std::string, std::size_t> byKey;
  std::vector<std::unordered_set<std::string>> seen;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& entry = results[i];
    const std::string key = groupKey(entry);
    // A known key keeps its index; a new one gets groups.size(), the slot the push_back below
    // fills, so groups, seen and the stored indices stay in step.
    auto [it, added] = byKey.try_emplace(key, groups.size());
    if (added) {
      groups.push_back(ResultGroup{key, entry.sourceTitle, entry.sourceID, {}});
      seen.emplace_back();
    }
    if (collapseDuplicates && !seen[it->second].insert(headwordKey(entry)).second) continue;
    std::string label;
    for (const auto& headword : entry.headwords) {
      if (!label.empty()) label += " \u00b7 ";
      label += headword;
    }
    groups[it->second].rows.push_back(ResultRow{static_cast<int>(i), std::move(label)});
  }
  return groups;
}

std::vector<int> collapsedEntryIndices(const Entries& results, int index, bool collapseDuplicates) {
  if (index < 0 || static_cast<std::size_t>(index) >= results.size()) return {};
  // The selected position leads even when a twin precedes it: twins at 0, 2 and 5 with index 2
  // give 2, 0, 5.
  std::vector<int> out{index};
  if (!collapseDuplicates) return out;
  const auto& selected = results[static_cast<std::size_t>(index)];
  const std::string group = groupKey(selected);
  const std::string headwords = headwordKey(selected);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    if (groupKey(results[i]) == group && headwordKey(results[i]) == headwords) out.push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace tarnwick::lookup
