#include "lookup/result_groups.h"

#include <unordered_map>
#include <unordered_set>

namespace tarnwick::lookup {

std::vector<ResultGroup> groupResults(const Entries& results, bool collapseDuplicates) {
  std::vector<ResultGroup> groups;
  std::unordered_map<std::string, std::size_t> byKey;
  std::vector<std::unordered_set<std::string>> seen;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& entry = results[i];
    const std::string key = entry.sourceID ? "id:" + entry.sourceID->toString() : "title:" + entry.sourceTitle;
    auto [it, added] = byKey.try_emplace(key, groups.size());
    if (added) {
      groups.push_back(ResultGroup{key, entry.sourceTitle, entry.sourceID, {}});
      seen.emplace_back();
    }
    std::string joined;
    std::string label;
    for (const auto& headword : entry.headwords) {
      if (!label.empty()) {
        label += " \u00b7 ";
        joined += '\x01';
      }
      label += headword;
      joined += headword;
    }
    if (collapseDuplicates && !seen[it->second].insert(joined).second) continue;
    groups[it->second].rows.push_back(ResultRow{static_cast<int>(i), std::move(label)});
  }
  return groups;
}

}  // namespace tarnwick::lookup
