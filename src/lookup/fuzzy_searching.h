// FuzzySearching: what the look-up engine asks of the index coordinator — near words from the
// dictionaries' trigram and phonetic index files, and full-text hits. The coordinator
// implements it; tests give a fake.
//
// Both are blocking calls made from the task pool (never from the UI executor); they check the
// stop token between dictionaries and never throw.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/uuid.h"
#include "lookup/entries.h"

namespace tarnwick::lookup {

class FuzzySearching {
 public:
  virtual ~FuzzySearching() = default;

  // At most `limit` distinct words (de-duplicated by folded form) from the fuzzy index files of
  // the given dictionaries, ranked by edit distance, then length, then code-point order. Empty
  // when the limit is below 1 or none of the dictionaries has such a file.
  virtual std::vector<std::string> fuzzyNear(std::string_view text, const std::vector<dict::Uuid>& ids, int limit,
                                             std::stop_token stop) = 0;

  // The entries of the full-text hits of the given dictionaries, at most `limit` hits in all,
  // each dictionary's best first and the dictionaries interleaved; cut (shown, total) when hits
  // were left out.
  virtual Entries fullTextSearch(std::string_view query, const std::vector<dict::Uuid>& ids, int limit,
                                 std::stop_token stop) = 0;

  // Whether the dictionary's full-text index file exists.
  virtual bool hasFullTextIndex(const dict::Uuid& id) = 0;
};

}  // namespace tarnwick::lookup
