// TEI reader figures: open time, peak memory, and the latency of 1,000 exact look-ups (each body
// converted to HTML) and prefix completions, over a real FreeDict dictionary.
//
//   TARNWICK_TEI   the .tei (or .tei.gz) file; default .cache/freedict/deu-eng.tei, the
//                  largest FreeDict file (scripts/fetch-freedict-tei.sh fetches it)
// A timed main (not Google Benchmark): opening is measured once per run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/tei/tei_dictionary.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  const char* env = std::getenv("TARNWICK_TEI");
  const std::filesystem::path path = env ? env : ".cache/freedict/deu-eng.tei";
  if (!std::filesystem::exists(path)) {
    std::fprintf(stderr, "%s missing: run scripts/fetch-freedict-tei.sh or set TARNWICK_TEI\n", path.c_str());
    return 1;
  }
  const long rssBefore = peakRssKiB();
  const auto t0 = Clock::now();
  const auto dictionary = tarnwick::tei::TeiDictionary::open(path);
  const auto t1 = Clock::now();
  const long rssAfter = peakRssKiB();

  const auto keys = dictionary->allHeadwords();
  std::vector<std::string> words;
  const std::size_t step = std::max<std::size_t>(1, keys.size() / 1000);
  for (std::size_t i = 0; i < keys.size() && words.size() < 1000; i += step) words.push_back(keys[i]);
  std::vector<double> times, prefixTimes;
  std::size_t entries = 0;
  for (const auto& w : words) {
    const auto s = Clock::now();
    entries += dictionary->lookupExact(w).size();
    times.push_back(micros(Clock::now() - s));
    const auto p = Clock::now();
    dictionary->prefixMatching(w.substr(0, 3), 10);
    prefixTimes.push_back(micros(Clock::now() - p));
  }
  std::sort(times.begin(), times.end());
  std::sort(prefixTimes.begin(), prefixTimes.end());
  std::printf("tei %s (nproc %u), file %.1f MiB\n", dictionary->title().c_str(), std::thread::hardware_concurrency(),
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
  std::printf("  open %.1f ms, %zu entries, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              micros(t1 - t0) / 1000.0, dictionary->entryCount(), static_cast<long long>(dictionary->headwordCount()),
              rssAfter / 1024, (rssAfter - rssBefore) / 1024);
  std::printf("  %zu look-ups, %zu entries: p50 %.1f us, p99 %.1f us\n", words.size(), entries,
              times[times.size() / 2], times[times.size() * 99 / 100]);
  std::printf("  %zu prefix completions (3 characters, limit 10): p50 %.1f us, p99 %.1f us\n", words.size(),
              prefixTimes[prefixTimes.size() / 2], prefixTimes[prefixTimes.size() * 99 / 100]);
  return 0;
}
