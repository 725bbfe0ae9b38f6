// The LSD reader on a dictionary generated from FreeDict English–German (every article, about
// 370,000 headwords): opening (all index pages decoded and folded), exact look-ups of random
// headwords with their latency percentiles, and prefix completion.
//
//   TARNWICK_LSD_FILE  a .lsd file to open; when it does not exist yet, the generated dictionary
//                      is written there and kept (bench/peers.sh reuses it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "codec/gzip.h"
#include "formats/lsd/lsd_dictionary.h"

// The test-side writer, built into this program (the benchmark targets link only the libraries).
#include "lsd_writer.h"

namespace {

namespace w = tarnwick::testing::lsd;
using tarnwick::lsd::LSDDictionary;
using namespace tarnwick::bench;

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the dictionary once per run into a temporary folder (or where TARNWICK_LSD_FILE names).
const std::filesystem::path& dictionaryPath() {
  // Never destroyed, so that the clean-up at exit can still read it.
  static const auto* const path = new std::filesystem::path([] {
    const char* given = std::getenv("TARNWICK_LSD_FILE");
    if (given != nullptr && std::filesystem::exists(given)) return std::filesystem::path(given);
    const std::string packed = readFile("/usr/share/dictd/freedict-eng-deu.dict.dz");
    const auto data = tarnwick::codec::Gzip::decompress(
        std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()));
    const auto articles = w::readDictd(readFile("/usr/share/dictd/freedict-eng-deu.index"),
                                       std::string(data.begin(), data.end()),
                                       [](std::size_t, std::string_view) { return true; });
    std::vector<w::Entry> entries;
    for (const auto& a : articles) {
      std::string line = a.article.substr(0, a.article.find('\n'));
      if (const auto slash = line.find(" /"); slash != std::string::npos) line.resize(slash);
      std::string heading;
      for (char c : line) {
        if (c == '{' || c == '}' || c == '\\') heading.push_back('\\');
        heading.push_back(c);
      }
      entries.push_back({heading, a.article});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const w::Entry& a, const w::Entry& b) { return a.heading < b.heading; });
    w::Options options;
    options.name = "FreeDict English–German";
    options.prefix =
        "\n see: {}, {\n   Synonym: {\n         Note: \n      \" <masc>\n <fem>\n <neut>\n <pl>\n";
    const auto bytes = w::writeDictionary(entries, options);
    auto write = [&](const std::filesystem::path& file) {
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    if (given != nullptr) {
      write(given);
      return std::filesystem::path(given);
    }
    char folder[] = "/tmp/lsd-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    const auto file = std::filesystem::path(folder) / "freedict-eng-deu.lsd";
    write(file);
    std::atexit([] { std::filesystem::remove_all(dictionaryPath().parent_path()); });
    return file;
  }());
  return *path;
}

std::shared_ptr<const LSDDictionary> opened() {
  static const auto dict = LSDDictionary::open(dictionaryPath());
  return dict;
}

void BM_LSDOpen(benchmark::State& state) {
  const auto& path = dictionaryPath();
  std::size_t headwords = 0;
  for (auto _ : state) {
    const auto dict = LSDDictionary::open(path);
    headwords = dict->headwordCount();
    benchmark::DoNotOptimize(dict);
  }
  state.counters["headwords"] = static_cast<double>(headwords);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
}
BENCHMARK(BM_LSDOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// Random headwords, most of them not in the 256-article cache: one look-up decodes one article.
void BM_LSDLookupExact(benchmark::State& state) {
  const auto dict = opened();
  const auto keys = dict->allHeadwords();
  std::mt19937 random(42);
  std::vector<double> times;
  for (auto _ : state) {
    const auto& key = keys[random() % keys.size()];
    const auto start = Clock::now();
    auto entries = dict->lookupExact(key);
    times.push_back(micros(Clock::now() - start));
    benchmark::DoNotOptimize(entries);
  }
  const Percentiles lookup = percentiles(times);
  state.counters["p50_us"] = lookup.p50;
  state.counters["p99_us"] = lookup.p99;
}
BENCHMARK(BM_LSDLookupExact)->Iterations(20000);

void BM_LSDPrefix(benchmark::State& state) {
  const auto dict = opened();
  const auto keys = dict->allHeadwords();
  std::mt19937 random(7);
  for (auto _ : state) {
    const auto& key = keys[random() % keys.size()];
    benchmark::DoNotOptimize(dict->prefixMatching(key.substr(0, 3), 12));
  }
}
BENCHMARK(BM_LSDPrefix);

}  // namespace

BENCHMARK_MAIN();
