// Folding and grapheme counting over the WordNet lemmas: the work done for every headword when
// an index is built. The lemmas are ASCII (the fast path); the "accented" variants put a
// precomposed "É" in front of each lemma, the "decomposed" ones "E" + U+0301, so that every word
// leaves the ASCII path (and, for graphemes, the decomposed ones need the ICU break iterator).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/fold.h"
#include "text/unicode.h"
#include "wordnet_lemmas.h"

namespace {

const std::vector<std::string>& lemmas() {
  static const std::vector<std::string> words = tarnwick::bench::wordnetLemmas();
  return words;
}

std::vector<std::string> prefixed(const std::string& prefix) {
  std::vector<std::string> out;
  out.reserve(lemmas().size());
  for (const auto& w : lemmas()) out.push_back(prefix + w);
  return out;
}

const std::vector<std::string>& accentedLemmas() {
  static const std::vector<std::string> words = prefixed("\xC3\x89");
  return words;
}

const std::vector<std::string>& decomposedLemmas() {
  static const std::vector<std::string> words = prefixed("E\xCC\x81");
  return words;
}

template <typename Words, typename Work>
void overWords(benchmark::State& state, const Words& words, Work work) {
  if (words.empty()) {
    state.SkipWithError("WordNet lemmas not found (install wordnet-base)");
    return;
  }
  for (auto _ : state) {
    for (const auto& w : words) benchmark::DoNotOptimize(work(w));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["ns_per_word"] = benchmark::Counter(
      static_cast<double>(words.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FoldAscii(benchmark::State& state) {
  overWords(state, lemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_FoldAccented(benchmark::State& state) {
  overWords(state, accentedLemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_FoldDecomposed(benchmark::State& state) {
  overWords(state, decomposedLemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_GraphemeCountAscii(benchmark::State& state) {
  overWords(state, lemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}
void BM_GraphemeCountAccented(benchmark::State& state) {
  overWords(state, accentedLemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}
void BM_GraphemeCountDecomposed(benchmark::State& state) {
  overWords(state, decomposedLemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}

BENCHMARK(BM_FoldAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldDecomposed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountDecomposed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
