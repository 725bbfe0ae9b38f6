// Apple dictionary bundles: opening (keyword index and body scan) and exact look-ups.
// Input: the bundle named by TARNWICK_APPLE_BUNDLE, or one generated from the WordNet lemmas
// (wordnet-base) with the test-side writer: one entry per lemma, four keywords each
// (the lemma and three derived forms), compressed sections and a compressed keyword chain.
// When TARNWICK_APPLE_BUNDLE names a folder that does not exist yet, the generated bundle is
// written into it and kept (run again to measure the reader's memory without the generator's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apple_bundle_writer.h"
#include "bench_timing.h"
#include "formats/apple/apple_dictionary.h"
#include "temp_dir.h"
#include "wordnet_lemmas.h"

namespace {
namespace fs = std::filesystem;
using tarnwick::apple::AppleDictionary;
using namespace tarnwick::bench;

struct Input {
  fs::path bundle;
  std::vector<std::string> queries;
};

const Input& input() {
  static tarnwick::testing::TempDir dir;
  static const Input in = [] {
    Input i;
    std::vector<std::string> lemmas = tarnwick::bench::wordnetLemmas();
    const char* given = std::getenv("TARNWICK_APPLE_BUNDLE");
    if (given != nullptr && fs::exists(given)) {
      i.bundle = given;
    } else if (!lemmas.empty()) {
      const fs::path folder = given != nullptr ? fs::path(given) : dir.path();
      fs::create_directories(folder);
      std::vector<tarnwick::testing::apple::WriterEntry> entries;
      entries.reserve(lemmas.size());
      for (const std::string& lemma : lemmas) {
        tarnwick::testing::apple::WriterEntry e;
        e.title = lemma;
        e.keywords = {{lemma, 5}, {lemma + "s", 1}, {lemma + "ed", 1}, {lemma + "ing", 1}};
        e.body = "<h1 class=\"hw\">" + lemma + "</h1><p>An entry about " + lemma +
                 ", long enough to look like one.</p>";
        entries.push_back(std::move(e));
      }
      tarnwick::testing::apple::BundleOptions options;
      options.entriesPerSection = 64;
      options.keywordsPerRecord = 256;
      options.blockSize = 4096;
      i.bundle = tarnwick::testing::apple::writeBundle(folder, "WordNet", entries, options);
    }
    for (std::size_t k = 0; k < lemmas.size(); k += 97) i.queries.push_back(lemmas[k]);
    return i;
  }();
  return in;
}

void BM_Open(benchmark::State& state) {
  if (input().bundle.empty()) {
    state.SkipWithError("no bundle: set TARNWICK_APPLE_BUNDLE or install wordnet-base");
    return;
  }
  for (auto _ : state) {
    auto d = AppleDictionary::open(input().bundle);
    benchmark::DoNotOptimize(d->headwordCount());
    state.counters["headwords"] = static_cast<double>(d->headwordCount());
    state.counters["entries"] = static_cast<double>(d->entryCount());
  }
  state.counters["peakRSS_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);

// Look-up latency over the sampled lemmas: p50 and p99 of single look-ups, cold then warm cache.
void BM_LookupPercentiles(benchmark::State& state) {
  if (input().bundle.empty()) {
    state.SkipWithError("no bundle");
    return;
  }
  const auto d = AppleDictionary::open(input().bundle);
  std::vector<double> times;
  for (auto _ : state) {
    times =
        timeEach(input().queries, [&](const std::string& q) { benchmark::DoNotOptimize(d->lookupExact(q)); });
  }
  if (!times.empty()) {
    const Percentiles lookup = percentiles(times);
    state.counters["p50_us"] = lookup.p50;
    state.counters["p99_us"] = lookup.p99;
  }
  state.counters["queries"] = static_cast<double>(input().queries.size());
}
BENCHMARK(BM_LookupPercentiles)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Prefix(benchmark::State& state) {
  if (input().bundle.empty()) {
    state.SkipWithError("no bundle");
    return;
  }
  const auto d = AppleDictionary::open(input().bundle);
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& q = input().queries[k++ % input().queries.size()];
    benchmark::DoNotOptimize(d->prefixMatching(q.substr(0, 3), 12));
  }
}
BENCHMARK(BM_Prefix);

}  // namespace

BENCHMARK_MAIN();
