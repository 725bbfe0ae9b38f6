// DSL article markup to paragraphs, over every card body of Debian's WordNet DSL
// (goldendict-wordnet, 148,730 cards): the work of each exact look-up after the card is found.
// BM_ParseWordNetCards parses them all; BM_ParseWordNetCardPercentiles times each card and
// reports p50/p99/max in microseconds. Goal: p99 well under 50 µs, so that an exact look-up
// (dictprobe bench) stays under 50 µs at p99. BM_ParseWordNetCardsByGraphemes is the reference
// reading (every line split into grapheme clusters), for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dict/dsl_markup_parser.h"
#include "dict/dsl_markup_parser_internal.h"
#include "formats/dsl/dsl_dictionary.h"

namespace {

using tarnwick::dict::DSLMarkupParser::parse;

const char* kWordNetDSL = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";

// Each card's body: its indented lines, indentation removed, joined by '\n'.
std::vector<std::string> loadBodies() {
  std::vector<std::string> bodies;
  try {
    const tarnwick::dsl::DSLDictionary d(kWordNetDSL);
    const std::string_view text = d.content();
    bool inBody = false;
    for (std::size_t begin = 0; begin < text.size();) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(begin, end - begin);
      begin = end + 1;
      if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!inBody) bodies.emplace_back();
        if (inBody) bodies.back().push_back('\n');
        bodies.back().append(line);
        inBody = true;
      } else {
        inBody = false;
      }
    }
  } catch (const std::exception&) {
    bodies.clear();  // not installed: the benchmarks report it
  }
  return bodies;
}

const std::vector<std::string>& bodies() {
  static const std::vector<std::string> all = loadBodies();
  return all;
}

template <typename Parse>
void parseAll(benchmark::State& state, Parse parseBody) {
  const auto& all = bodies();
  if (all.empty()) return state.SkipWithError("WordNet DSL not found (install goldendict-wordnet)");
  std::size_t bytes = 0;
  for (const auto& b : all) bytes += b.size();
  for (auto _ : state) {
    for (const auto& b : all) benchmark::DoNotOptimize(parseBody(b));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ParseWordNetCards(benchmark::State& state) { parseAll(state, [](const std::string& b) { return parse(b); }); }
BENCHMARK(BM_ParseWordNetCards)->Unit(benchmark::kMillisecond);

void BM_ParseWordNetCardsByGraphemes(benchmark::State& state) {
  parseAll(state, [](const std::string& b) {
    return tarnwick::dict::DSLMarkupParser::internal::parseWithGraphemes(b);
  });
}
BENCHMARK(BM_ParseWordNetCardsByGraphemes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ParseWordNetCardPercentiles(benchmark::State& state) {
  const auto& all = bodies();
  if (all.empty()) return state.SkipWithError("WordNet DSL not found (install goldendict-wordnet)");
  std::vector<double> micros;
  micros.reserve(all.size());
  for (auto _ : state) {
    micros.clear();
    for (const auto& b : all) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(parse(b));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_ParseWordNetCardPercentiles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
