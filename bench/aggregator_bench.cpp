// Prefix completion of the dictionary aggregator over 20 in-memory sources of 100,000 headwords
// each. Each source answers by binary search on its sorted folded headwords, as the in-memory
// readers do. Headwords are WordNet lemmas (a different window per source), or generated words
// when wordnet-base is missing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary_aggregator.h"
#include "text/fold.h"
#include "wordnet_lemmas.h"

namespace {

using namespace tarnwick;

constexpr std::size_t kSources = 20;
// Headwords per source, which is also the least number of lemmas the windows below can be cut
// from.
constexpr std::size_t kHeadwords = 100000;

class SortedSource : public dict::DictionarySource {
 public:
  // The keys must arrive folded already. Sorting is what makes the binary search valid; duplicates
  // stay and are counted as headwords.
  explicit SortedSource(std::vector<std::string> folded) : keys_(std::move(folded)) {
    std::sort(keys_.begin(), keys_.end());
  }
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  std::string title() const override { return "bench"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return keys_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view) const override { return {}; }
  // Matches lie side by side in sorted order, so the search jumps to the first key not below the
  // folded prefix and walks on until a key fails to match or the limit is reached. With hot,
  // house, household and hut, the key "hous" starts at house, takes two words and stops at hut.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    if (prefix.empty() || limit < 1) return {};
    const std::string key = text::fold(prefix);
    std::vector<std::string> out;
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
         it != keys_.end() && it->starts_with(key) && static_cast<int>(out.size()) < limit; ++it) {
      out.push_back(*it);
    }
    return out;
  }

 private:
  std::vector<std::string> keys_;
};

// Built on the first call and shared by all benchmarks, which call it before their timed loop.
const dict::DictionaryAggregator& aggregator() {
  static const dict::DictionaryAggregator instance = [] {
    std::vector<std::string> lemmas = bench::wordnetLemmas();
    // A shorter list would make the subtraction in the offset below wrap around, so it is replaced
    // completely.
    if (lemmas.size() < kHeadwords) {
      lemmas.clear();
      for (std::size_t i = 0; i < kHeadwords * 2; ++i) {
        std::string w;
        // Writes the product in base 26, lowest digit first, up to seven letters: i = 0 gives
        // "aaaaaaa", i = 1 gives "ddeskpi".
        for (std::size_t k = i * 2654435761u; w.size() < 7; k /= 26) w.push_back(static_cast<char>('a' + k % 26));
        lemmas.push_back(w);
      }
    }
    std::vector<dict::DictionarySourcePtr> sources;
    for (std::size_t s = 0; s < kSources; ++s) {
      std::vector<std::string> folded;
      folded.reserve(kHeadwords);
      // Spreads the windows evenly. With the 200,000 generated words they start 5,000 apart, so
      // neighbours share 95,000 words, and the last runs from 95,000 to 195,000, inside the list.
      const std::size_t offset = s * (lemmas.size() - kHeadwords) / kSources;
      for (std::size_t i = 0; i < kHeadwords; ++i) folded.push_back(text::fold(lemmas[offset + i]));
      sources.push_back(std::make_shared<SortedSource>(std::move(folded)));
    }
    return dict::DictionaryAggregator(sources);
  }();
  return instance;
}

void BM_PrefixCompletion(benchmark::State& state, std::string prefix) {
  const dict::DictionaryAggregator& agg = aggregator();
  const int limit = static_cast<int>(state.range(0));
  std::size_t results = 0;
  for (auto _ : state) {
    std::vector<std::string> words = agg.prefixMatching(prefix, limit);
    results = words.size();
    benchmark::DoNotOptimize(words);
  }
  // The count comes from the last iteration and shows whether the limit or the prefix bounded the
  // answer.
  state.counters["results"] = static_cast<double>(results);
}

BENCHMARK_CAPTURE(BM_PrefixCompletion, short_a, std::string("a"))->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PrefixCompletion, house, std::string("hous"))->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PrefixCompletion, none, std::string("qqqz"))->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
