// StarDict reader figures: open time, peak memory and the latency of 1,000 exact look-ups with
// their articles rendered, over a real dictionary.
//
//   TARNWICK_STARDICT_IFO  the .ifo file (default /usr/share/stardict/dic/XMLittre.ifo)
//   TARNWICK_BENCH_WORDS   optional: where to write the 1,000 words looked up, one a line, so
//                          that the same look-ups can be timed in other programs
// A timed main (not Google Benchmark): opening is measured once per run, cold as it comes.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/stardict/stardict_dictionary.h"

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
  const char* env = std::getenv("TARNWICK_STARDICT_IFO");
  const std::string path = env ? env : "/usr/share/stardict/dic/XMLittre.ifo";
  const long rssBefore = peakRssKiB();
  const auto t0 = Clock::now();
  const tarnwick::stardict::StarDictDictionary dictionary(path);
  const auto t1 = Clock::now();
  const long rssAfter = peakRssKiB();

  std::vector<std::string> all = dictionary.allHeadwords();
  all.erase(std::remove_if(all.begin(), all.end(), [](const std::string& w) { return w.empty(); }),
            all.end());
  std::vector<std::string> words;
  const std::size_t step = std::max<std::size_t>(1, all.size() / 1000);
  for (std::size_t i = 0; i < all.size() && words.size() < 1000; i += step) words.push_back(all[i]);
  if (const char* out = std::getenv("TARNWICK_BENCH_WORDS")) {
    std::ofstream file(out);
    for (const auto& w : words) file << w << '\n';
  }

  std::vector<double> times;
  std::size_t entries = 0;
  std::size_t bytes = 0;
  const auto l0 = Clock::now();
  for (const auto& w : words) {
    const auto s = Clock::now();
    const auto found = dictionary.lookupExact(w);
    times.push_back(micros(Clock::now() - s));
    entries += found.size();
    for (const auto& e : found) bytes += e.markup.plainText().size();
  }
  const double total = micros(Clock::now() - l0);
  std::sort(times.begin(), times.end());
  // The index alone: prefix completion of the same words (no article is read).
  std::vector<double> prefixTimes;
  std::size_t completions = 0;
  for (const auto& w : words) {
    const auto s = Clock::now();
    const auto keys = dictionary.prefixMatching(w, 10);
    prefixTimes.push_back(micros(Clock::now() - s));
    completions += keys.size();
  }
  std::sort(prefixTimes.begin(), prefixTimes.end());
  std::printf("stardict %s (nproc %u)\n", dictionary.title().c_str(), std::thread::hardware_concurrency());
  std::printf("  open %.1f ms, %zu index entries, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              micros(t1 - t0) / 1000.0, dictionary.allHeadwords().size(),
              static_cast<long long>(dictionary.headwordCount()), rssAfter / 1024,
              (rssAfter - rssBefore) / 1024);
  std::printf("  %zu look-ups, %zu entries, %zu text bytes: p50 %.1f us, p99 %.1f us, mean %.1f us\n",
              words.size(), entries, bytes, times[times.size() / 2], times[times.size() * 99 / 100],
              total / static_cast<double>(words.size()));
  std::printf("  %zu prefix completions (limit 10, index only, %zu keys): p50 %.2f us, p99 %.2f us\n",
              words.size(), completions, prefixTimes[prefixTimes.size() / 2],
              prefixTimes[prefixTimes.size() * 99 / 100]);
  return 0;
}
