// The DSL reader over Debian's WordNet DSL (goldendict-wordnet, dictzip, 148,730 cards):
// opening and indexing, exact look-ups of the WordNet lemmas (articles parsed into paragraphs)
// and prefix completion of their first three characters. With TARNWICK_BENCH_DSL set to a
// file made by scripts/make-bench-dsl.sh, the large file's opening is measured too.
// Goals: open a 500,000-card file in under 1.5 s; exact look-up p99 under 50 µs; prefix p99
// under 100 µs (dictprobe bench reports the percentiles).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dict/open_context.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "runtime/task_pool.h"
#include "text/unicode.h"
#include "wordnet_lemmas.h"

namespace {

using tarnwick::dsl::DSLDictionary;
using tarnwick::dsl::IndexedDSLDictionary;

const char* kWordNetDSL = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";

// Openings run their parallel work on the process's shared pool, as the application's do.
const tarnwick::dict::OpenContext& onSharedPool() {
  static const tarnwick::dict::OpenContext context{.pool = &tarnwick::runtime::TaskPool::shared()};
  return context;
}

const IndexedDSLDictionary& wordnet() {
  static const IndexedDSLDictionary d{DSLDictionary(kWordNetDSL, onSharedPool()), onSharedPool()};
  return d;
}

const std::vector<std::string>& lemmas() {
  static const std::vector<std::string> words = tarnwick::bench::wordnetLemmas();
  return words;
}

void BM_OpenWordNetDSL(benchmark::State& state) {
  for (auto _ : state) {
    IndexedDSLDictionary d{DSLDictionary(kWordNetDSL, onSharedPool()), onSharedPool()};
    benchmark::DoNotOptimize(d.headwordCount());
  }
}
BENCHMARK(BM_OpenWordNetDSL)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexWordNetDSL(benchmark::State& state) {
  const DSLDictionary opened(kWordNetDSL, onSharedPool());
  for (auto _ : state) {
    IndexedDSLDictionary d{opened, onSharedPool()};  // shares the text
    benchmark::DoNotOptimize(d.headwordCount());
  }
}
BENCHMARK(BM_IndexWordNetDSL)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookupExact(benchmark::State& state) {
  const auto& d = wordnet();
  const auto& words = lemmas();
  if (words.empty()) return state.SkipWithError("WordNet lemmas not found (install wordnet-base)");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.lookupExact(words[i]));
    i = (i + 7919) % words.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupExact)->Unit(benchmark::kMicrosecond);

void BM_PrefixThree(benchmark::State& state) {
  const auto& d = wordnet();
  std::vector<std::string> heads;
  for (const auto& w : lemmas()) {
    const auto g = tarnwick::text::graphemes(w);
    std::string h;
    for (std::size_t k = 0; k < g.size() && k < 3; ++k) h += g[k];
    heads.push_back(h);
  }
  if (heads.empty()) return state.SkipWithError("WordNet lemmas not found (install wordnet-base)");
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.prefixMatching(heads[i], 12));
    i = (i + 7919) % heads.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefixThree)->Unit(benchmark::kMicrosecond);

void BM_OpenLargeDSL(benchmark::State& state) {
  const char* path = std::getenv("TARNWICK_BENCH_DSL");
  if (!path) return state.SkipWithError("set TARNWICK_BENCH_DSL to a file from scripts/make-bench-dsl.sh");
  for (auto _ : state) {
    IndexedDSLDictionary d{DSLDictionary(path, onSharedPool()), onSharedPool()};
    benchmark::DoNotOptimize(d.headwordCount());
  }
}
BENCHMARK(BM_OpenLargeDSL)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same openings without a pool: everything on the calling thread.
void BM_OpenWordNetDSLOneThread(benchmark::State& state) {
  for (auto _ : state) {
    IndexedDSLDictionary d{DSLDictionary(kWordNetDSL)};
    benchmark::DoNotOptimize(d.headwordCount());
  }
}
BENCHMARK(BM_OpenWordNetDSLOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenLargeDSLOneThread(benchmark::State& state) {
  const char* path = std::getenv("TARNWICK_BENCH_DSL");
  if (!path) return state.SkipWithError("set TARNWICK_BENCH_DSL to a file from scripts/make-bench-dsl.sh");
  for (auto _ : state) {
    IndexedDSLDictionary d{DSLDictionary(path)};
    benchmark::DoNotOptimize(d.headwordCount());
  }
}
BENCHMARK(BM_OpenLargeDSLOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
