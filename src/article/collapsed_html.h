// The HTML of an article that shows several entries of one dictionary — the duplicates collapsed
// into one result row: the entries one after the other, an <hr class="tarnwick-entry-separator">
// between two. An HTML entry keeps its HTML as it is; an entry of other markup is its plain text
// (an unavailable entry its reason), escaped, in a <pre class="tarnwick-entry-text">. One HTML
// entry alone comes back unchanged. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"

namespace tarnwick::article {

inline constexpr std::string_view kEntrySeparatorHtml = "<hr class=\"tarnwick-entry-separator\">";

std::string collapsedEntriesHtml(const std::vector<const dict::DictionaryEntry*>& entries);

}  // namespace tarnwick::article
