// dictd reader figures: open time, peak memory and the latency of 1,000 exact look-ups with
// their articles rendered, over a real dictionary.
//
//   TARNWICK_DICTD_INDEX   the .index file (default /usr/share/dictd/gcide.index)
//   TARNWICK_BENCH_WORDS   optional: where to write the 1,000 words looked up, one a line, so
//                          that the same look-ups can be timed in other programs
// A timed main (not Google Benchmark): opening is measured once per run, cold as it comes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "formats/dictd/dictd_dictionary.h"

using namespace tarnwick::bench;

int main() {
  const char* env = std::getenv("TARNWICK_DICTD_INDEX");
  const std::string path = env ? env : "/usr/share/dictd/gcide.index";
  OpenMeter opening;
  const tarnwick::dictd::DictdDictionary dictionary(path);
  opening.stop();

  std::vector<std::string> all = dictionary.allHeadwords();
  all.erase(std::remove_if(all.begin(), all.end(), [](const std::string& w) { return w.starts_with("00"); }),
            all.end());
  const std::vector<std::string> words = sampleEvenly(all, 1000);
  if (const char* out = std::getenv("TARNWICK_BENCH_WORDS")) {
    std::ofstream file(out);
    for (const auto& w : words) file << w << '\n';
  }

  std::size_t entries = 0;
  std::size_t bytes = 0;
  std::size_t completions = 0;
  // Exact look-ups with their articles, then the index alone: prefix completion of the same
  // words (no article is read).
  const LookupFigures figures = timeLookups(
      words,
      [&](const std::string& w) {
        const auto found = dictionary.lookupExact(w);
        entries += found.size();
        for (const auto& e : found) {
          if (const auto* html = std::get_if<tarnwick::dict::EntryMarkup::Html>(&e.markup.body())) bytes += html->html.size();
        }
      },
      [&](const std::string& w) { completions += dictionary.prefixMatching(w, 10).size(); });
  std::printf("dictd %s (nproc %u)\n", dictionary.title().c_str(), std::thread::hardware_concurrency());
  std::printf("  open %.1f ms, %zu index lines, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              opening.ms(), dictionary.allHeadwords().size(),
              static_cast<long long>(dictionary.headwordCount()), opening.peakAfterKiB() / 1024,
              (opening.peakAfterKiB() - opening.peakBeforeKiB()) / 1024);
  std::printf("  %zu look-ups, %zu entries, %zu HTML bytes: p50 %.1f us, p99 %.1f us, mean %.1f us\n",
              words.size(), entries, bytes, figures.exact.p50, figures.exact.p99, figures.exactMeanUs);
  std::printf("  %zu prefix completions (limit 10, index only, %zu keys): p50 %.2f us, p99 %.2f us\n",
              words.size(), completions, figures.prefix.p50, figures.prefix.p99);
  return 0;
}
