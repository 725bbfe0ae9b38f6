// TEI reader figures: open time, peak memory, and the latency of 1,000 exact look-ups (each body
// converted to HTML) and prefix completions, over a real FreeDict dictionary.
//
//   TARNWICK_TEI   the .tei (or .tei.gz) file; default .cache/freedict/deu-eng.tei, the
//                  largest FreeDict file (scripts/fetch-freedict-tei.sh fetches it)
// A timed main (not Google Benchmark): opening is measured once per run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "formats/tei/tei_dictionary.h"

using namespace tarnwick::bench;

int main() {
  const char* env = std::getenv("TARNWICK_TEI");
  const std::filesystem::path path = env ? env : ".cache/freedict/deu-eng.tei";
  if (!std::filesystem::exists(path)) {
    std::fprintf(stderr, "%s missing: run scripts/fetch-freedict-tei.sh or set TARNWICK_TEI\n", path.c_str());
    return 1;
  }
  OpenMeter opening;
  const auto dictionary = tarnwick::tei::TeiDictionary::open(path);
  opening.stop();

  const auto keys = dictionary->allHeadwords();
  const std::vector<std::string> words = sampleEvenly(keys, 1000);
  std::size_t entries = 0;
  const LookupFigures figures = timeLookups(
      words, [&](const std::string& w) { entries += dictionary->lookupExact(w).size(); },
      [&](const std::string& w) { dictionary->prefixMatching(w.substr(0, 3), 10); });
  std::printf("tei %s (nproc %u), file %.1f MiB\n", dictionary->title().c_str(),
              std::thread::hardware_concurrency(),
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
  std::printf("  open %.1f ms, %zu entries, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              opening.ms(), dictionary->entryCount(), static_cast<long long>(dictionary->headwordCount()),
              opening.peakAfterKiB() / 1024, (opening.peakAfterKiB() - opening.peakBeforeKiB()) / 1024);
  std::printf("  %zu look-ups, %zu entries: p50 %.1f us, p99 %.1f us\n", words.size(), entries,
              figures.exact.p50, figures.exact.p99);
  std::printf("  %zu prefix completions (3 characters, limit 10): p50 %.1f us, p99 %.1f us\n", words.size(),
              figures.prefix.p50, figures.prefix.p99);
  return 0;
}
