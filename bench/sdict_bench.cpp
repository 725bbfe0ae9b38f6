// Sdict reader figures: open time, peak memory, and the latency of 1,000 exact look-ups (articles
// read, inflated and converted; cold, then again from the article cache) and prefix completions.
//
//   TARNWICK_SDICT  a .dct file to open. Without it, one is generated (in a child process, so
//                   that its memory is not counted) from every article of Debian's dictd
//                   dictionaries gcide, freedict-eng-deu and wn, zlib-compressed, into $TMPDIR.
// A timed main (not Google Benchmark): opening is measured once per run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "formats/sdict/sdict_dictionary.h"

#if __has_include("sdict_writer.h") && __has_include("debian_dictd_articles.h")
#include "debian_dictd_articles.h"
#include "sdict_writer.h"
#define TARNWICK_HAVE_SDICT_WRITER 1
#endif

using namespace tarnwick::bench;

namespace {

#ifdef TARNWICK_HAVE_SDICT_WRITER
bool generate(const std::filesystem::path& path) {
  return runInChild([&] {
    using namespace tarnwick::testing;
    SdictContents contents;
    contents.title = "Sdict benchmark";
    for (const char* name : {"gcide", "freedict-eng-deu", "wn"}) {
      const auto sample = dictdSample(name, static_cast<std::size_t>(-1));
      if (!sample) continue;
      for (const auto& a : *sample) {
        if (a.headword.size() < 60000) contents.words.push_back({a.headword, a.article});
      }
    }
    writeSdict(path, contents);
    std::printf("generated %zu words into %s\n", contents.words.size(), path.c_str());
    return !contents.words.empty();
  });
}
#endif

}  // namespace

int main() {
  std::filesystem::path path;
  if (const char* env = std::getenv("TARNWICK_SDICT")) {
    path = env;
  } else {
#ifdef TARNWICK_HAVE_SDICT_WRITER
    path = std::filesystem::temp_directory_path() / "tarnwick-sdict-bench.dct";
    if (!generate(path)) {
      std::fprintf(stderr, "no dictd data to generate from; set TARNWICK_SDICT\n");
      return 1;
    }
#else
    std::fprintf(stderr, "set TARNWICK_SDICT to a .dct file\n");
    return 1;
#endif
  }
  OpenMeter opening;
  const auto dictionary = tarnwick::sdict::SdictDictionary::open(path);
  opening.stop();

  auto keys = dictionary->allHeadwords();
  std::sort(keys.begin(), keys.end());
  const std::vector<std::string> words = sampleEvenly(keys, 1000);
  std::vector<double> times, cachedTimes, prefixTimes;
  std::size_t entries = 0;
  for (const auto& w : words) {
    const auto s = Clock::now();
    entries += dictionary->lookupExact(w).size();
    times.push_back(micros(Clock::now() - s));
    const auto c = Clock::now();
    dictionary->lookupExact(w);
    cachedTimes.push_back(micros(Clock::now() - c));
    const auto p = Clock::now();
    dictionary->prefixMatching(w.substr(0, 3), 10);
    prefixTimes.push_back(micros(Clock::now() - p));
  }
  const Percentiles exact = percentiles(times);
  const Percentiles cached = percentiles(cachedTimes);
  const Percentiles prefix = percentiles(prefixTimes);
  std::printf("sdict %s (nproc %u), file %.1f MiB\n", dictionary->title().c_str(),
              std::thread::hardware_concurrency(),
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
  std::printf("  open %.1f ms, %lld words, peak RSS %ld MiB (+%ld MiB for opening)\n", opening.ms(),
              static_cast<long long>(dictionary->headwordCount()), opening.peakAfterKiB() / 1024,
              (opening.peakAfterKiB() - opening.peakBeforeKiB()) / 1024);
  std::printf("  %zu look-ups, %zu entries: p50 %.1f us, p99 %.1f us\n", words.size(), entries, exact.p50,
              exact.p99);
  std::printf("  the same again from the cache: p50 %.1f us, p99 %.1f us\n", cached.p50, cached.p99);
  std::printf("  %zu prefix completions (3 characters, limit 10): p50 %.1f us, p99 %.1f us\n", words.size(),
              prefix.p50, prefix.p99);
  return 0;
}
