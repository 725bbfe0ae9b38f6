/*
 * Ranks headwords by the trigrams they share with a query. The constructor gives each distinct
 * headword a number and fills the parallel arrays and posting lists that use it; near() counts
 * shared trigrams through the posting lists, turns the counts into scores and brings the best to
 * the front. near() only reads the members and keeps its counters in local vectors.
 */
#include "dict/trigram_fuzzy_matcher.h"

#include <algorithm>
#include <unordered_set>

#include "fuzzy/trigram.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::dict {

TrigramFuzzyMatcher::TrigramFuzzyMatcher(const std::vector<std::string>& headwords,
                                         double minimumSimilarity)
    : minimumSimilarity_(minimumSimilarity) {
  std::unordered_set<std::string> seen;  // composed forms of the kept words
  fuzzy::Trigram::Set trigrams;
  for (const std::string& headword : headwords) {
    std::string composed = text::isAscii(headword) ? headword : text::nfc(headword);
    // Skipping a repeat before any array is touched keeps words_, orderKeys_, lengths_ and
    // trigramCounts_ equally long, so one word number indexes them all.
    if (!seen.insert(composed).second) continue;
    const auto number = static_cast<std::uint32_t>(words_.size());
    words_.push_back(headword);
    orderKeys_.push_back(composed == headword ? std::string() : std::move(composed));
    lengths_.push_back(static_cast<std::uint32_t>(text::graphemeCount(headword)));
    fuzzy::Trigram::of(headword, trigrams);
    trigramCounts_.push_back(static_cast<std::uint32_t>(trigrams.size()));
    for (std::string& trigram : trigrams) postings_[std::move(trigram)].push_back(number);
  }
}

std::vector<std::string> TrigramFuzzyMatcher::near(std::string_view word, int limit) const {
  if (limit < 1) return {};
  const fuzzy::Trigram::Set query = fuzzy::Trigram::of(word);
  if (query.empty()) return {};

  std::vector<std::uint32_t> shared(words_.size(), 0);
  std::vector<std::uint32_t> touched;
  for (const std::string& trigram : query) {
    const auto it = postings_.find(trigram);
    if (it == postings_.end()) continue;
    for (std::uint32_t number : it->second) {
      if (shared[number]++ == 0) touched.push_back(number);
    }
  }

  struct Scored {
    double score;
    std::uint32_t number;
  };
  std::vector<Scored> kept;
  for (std::uint32_t number : touched) {
    const std::uint64_t s = shared[number];
    // The size of the union: 4 query trigrams and 6 word trigrams with 3 shared give 4 + 6 - 3 =
    // 7, so the score is 3/7, about 0.43.
    const std::uint64_t united = query.size() + trigramCounts_[number] - s;
    if (united < 1) continue;
    const double score = static_cast<double>(s) / static_cast<double>(united);
    if (score >= minimumSimilarity_) kept.push_back({score, number});
  }

  auto orderKey = [this](std::uint32_t n) -> const std::string& {
    return orderKeys_[n].empty() ? words_[n] : orderKeys_[n];
  };
  auto better = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (lengths_[a.number] != lengths_[b.number]) return lengths_[a.number] < lengths_[b.number];
    return orderKey(a.number) < orderKey(b.number);  // UTF-8 bytes sort in code point order
  };
  const std::size_t count = std::min(kept.size(), static_cast<std::size_t>(limit));
  // Only the first `count` places are sorted. The sort is not stable, yet the order is repeatable,
  // since kept words differ in composed form and the last comparison cannot tie.
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end(),
                    better);

  std::vector<std::string> result;
  result.reserve(count);
  for (std::size_t i = 0; i < count; ++i) result.push_back(words_[kept[i].number]);
  return result;
}

}  // namespace tarnwick::dict
