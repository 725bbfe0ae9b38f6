// Babylon reader figures: open time, peak memory, and the latency of 1,000 exact look-ups and
// prefix completions.
//
//   TARNWICK_BGL   a .bgl file to open. Without it, one is generated (in a child process, so
//                  that its memory is not counted) from every article of Debian's dictd
//                  dictionaries gcide, freedict-eng-deu and wn, as UTF-8, into $TMPDIR.
// A timed main (not Google Benchmark): opening is measured once per run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/babylon/babylon_dictionary.h"

#if __has_include("bgl_writer.h")
#include "bgl_writer.h"
#include "dictd_sample.h"
#define TARNWICK_HAVE_BGL_WRITER 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

#ifdef TARNWICK_HAVE_BGL_WRITER
bool generate(const std::filesystem::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    using namespace tarnwick::testing;
    BglWriter writer;
    writer.property(0x01, bglBytes("Babylon benchmark")).property(0x11, {0x00, 0x00, 0x80, 0x00});
    std::size_t count = 0;
    for (const char* name : {"gcide", "freedict-eng-deu", "wn"}) {
      const auto sample = dictdSample(name, static_cast<std::size_t>(-1));
      if (!sample) continue;
      for (const auto& a : *sample) {
        if (a.headword.size() < 256 && a.article.size() < 65536) {
          writer.entry(bglBytes(a.headword), bglBytes(a.article));
        } else {
          writer.longEntry(bglBytes(a.headword), bglBytes(a.article));
        }
        ++count;
      }
    }
    writer.write(path);
    std::printf("generated %zu entries into %s\n", count, path.c_str());
    std::fflush(stdout);
    _exit(count > 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

int main() {
  std::filesystem::path path;
  if (const char* env = std::getenv("TARNWICK_BGL")) {
    path = env;
  } else {
#ifdef TARNWICK_HAVE_BGL_WRITER
    path = std::filesystem::temp_directory_path() / "tarnwick-babylon-bench.bgl";
    if (!generate(path)) {
      std::fprintf(stderr, "no dictd data to generate from; set TARNWICK_BGL\n");
      return 1;
    }
#else
    std::fprintf(stderr, "set TARNWICK_BGL to a .bgl file\n");
    return 1;
#endif
  }
  const long rssBefore = peakRssKiB();
  const auto t0 = Clock::now();
  const auto dictionary = tarnwick::babylon::BabylonDictionary::open(path);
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
  std::printf("babylon %s (nproc %u), file %.1f MiB\n", dictionary->title().c_str(), std::thread::hardware_concurrency(),
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
  std::printf("  open %.1f ms, %zu records, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              micros(t1 - t0) / 1000.0, dictionary->indexEntries().size(),
              static_cast<long long>(dictionary->headwordCount()), rssAfter / 1024, (rssAfter - rssBefore) / 1024);
  std::printf("  %zu look-ups, %zu entries: p50 %.1f us, p99 %.1f us\n", words.size(), entries,
              times[times.size() / 2], times[times.size() * 99 / 100]);
  std::printf("  %zu prefix completions (3 characters, limit 10): p50 %.1f us, p99 %.1f us\n", words.size(),
              prefixTimes[prefixTimes.size() / 2], prefixTimes[prefixTimes.size() * 99 / 100]);
  return 0;
}
