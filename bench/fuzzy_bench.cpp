// Near-word measures over the WordNet lemmas: trigram sets, Metaphone keys and the bounded
// edit distance, reported in nanoseconds per word ("per_word"), plus one in-memory trigram
// matcher built over 1000 headwords and queried, as the look-up engine's fallback does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dict/trigram_fuzzy_matcher.h"
#include "fuzzy/edit_distance.h"
#include "fuzzy/phonetics.h"
#include "fuzzy/trigram.h"
#include "wordnet_lemmas.h"

namespace {

using namespace tarnwick;

const std::vector<std::string>& lemmas() {
  static const std::vector<std::string> words = bench::wordnetLemmas();
  return words;
}

// Seconds per word, shown by the benchmark library in its own unit (ns).
void perWord(benchmark::State& state, std::size_t words) {
  state.counters["per_word"] = benchmark::Counter(
      static_cast<double>(words),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TrigramSets(benchmark::State& state) {
  const auto& words = lemmas();
  if (words.empty()) return state.SkipWithError("wordnet-base is not installed");
  fuzzy::Trigram::Set set;
  for (auto _ : state) {
    for (const std::string& w : words) {
      fuzzy::Trigram::of(w, set);
      benchmark::DoNotOptimize(set.data());
    }
  }
  perWord(state, words.size());
}
BENCHMARK(BM_TrigramSets)->Unit(benchmark::kMillisecond);

void BM_MetaphoneKeys(benchmark::State& state) {
  const auto& words = lemmas();
  if (words.empty()) return state.SkipWithError("wordnet-base is not installed");
  for (auto _ : state) {
    for (const std::string& w : words) benchmark::DoNotOptimize(fuzzy::Phonetics::metaphone(w));
  }
  perWord(state, words.size());
}
BENCHMARK(BM_MetaphoneKeys)->Unit(benchmark::kMillisecond);

// Each lemma against its neighbour in the list (similar words), bound 64 as when ranking.
void BM_EditDistanceNeighbours(benchmark::State& state) {
  const auto& words = lemmas();
  if (words.size() < 2) return state.SkipWithError("wordnet-base is not installed");
  for (auto _ : state) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      benchmark::DoNotOptimize(fuzzy::EditDistance::damerauLevenshtein(words[i - 1], words[i], 64));
    }
  }
  perWord(state, words.size() - 1);
}
BENCHMARK(BM_EditDistanceNeighbours)->Unit(benchmark::kMillisecond);

// One query against every lemma with a tight bound, as a scan for near spellings does.
void BM_EditDistanceQueryBound2(benchmark::State& state) {
  const auto& words = lemmas();
  if (words.empty()) return state.SkipWithError("wordnet-base is not installed");
  for (auto _ : state) {
    for (const std::string& w : words) {
      benchmark::DoNotOptimize(fuzzy::EditDistance::damerauLevenshtein("recieve", w, 2));
    }
  }
  perWord(state, words.size());
}
BENCHMARK(BM_EditDistanceQueryBound2)->Unit(benchmark::kMillisecond);

// Build a matcher over 1000 headwords and ask it for 10 near words.
void BM_TrigramMatcher1000(benchmark::State& state) {
  const auto& words = lemmas();
  if (words.size() < 1000) return state.SkipWithError("wordnet-base is not installed");
  const std::vector<std::string> headwords(words.begin() + 50000, words.begin() + 51000);
  for (auto _ : state) {
    const dict::TrigramFuzzyMatcher matcher(headwords, 0.3);
    benchmark::DoNotOptimize(matcher.near(headwords[500], 10));
  }
}
BENCHMARK(BM_TrigramMatcher1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
