// Searches article text. The aggregator keeps a list of these; nothing in this library
// implements it (full-text search runs through the index databases).
// Threading: const and safe to call from several threads at once. Never throws.
#pragma once

#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"

namespace tarnwick::dict {

class FullTextIndex {
 public:
  virtual ~FullTextIndex() = default;
  // At most `limit` entries whose article text matches `query`; empty when limit < 1.
  virtual std::vector<DictionaryEntry> entriesMatching(std::string_view query, int limit) const = 0;
};

}  // namespace tarnwick::dict
