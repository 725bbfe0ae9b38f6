// Body index databases over a DSL file: build speed in entries/s at several batch sizes, file
// and WAL sizes, exact and prefix look-up percentiles through the index-backed source, and the
// time to the first look-up parsed against index-backed.
//
//   build/bench/index_bench FILE.dsl [--batches 500,2000,10000] [--threads N] [--sample N]
//
// FILE.dsl: e.g. scripts/make-dictd-dsl.py OUT --min-cards 1000000 (1M headwords) or
// scripts/make-bench-dsl.sh OUT (500k cards). Goals: DSL builds ≥ 150,000 entries/s; exact
// look-up p99 < 1 ms at 1M headwords; the first look-up ≥ 10× sooner index-backed than parsed.
// Prints one table; medians and percentiles of single runs on a shared machine.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dict/open_context.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/checkpointed_build.h"
#include "indexes/index_backed_source.h"
#include "runtime/task_pool.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace tarnwick;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Uses the non-throwing overload, so a file that does not exist counts as 0 bytes. The progress
// callback in main relies on this, because it asks for a "-wal" file that may not be there at that
// moment.
std::uintmax_t sizeOr0(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

// Nearest rank over a sorted copy; the argument is taken by value so that the caller's samples
// keep their order. With 20,000 samples and f = 0.99, 0.99 × 19,999 + 0.5 = 19,799.51, which
// truncates to index 19,799. An empty list gives 0.
double percentile(std::vector<double> v, double f) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(f * static_cast<double>(v.size() - 1) + 0.5))];
}

// Cuts by grapheme cluster rather than by byte, so a letter with combining marks is not split. A
// word of fewer than three clusters comes back whole.
std::string firstThree(const std::string& word) {
  const auto clusters = text::graphemes(word);
  std::string out;
  for (std::size_t i = 0; i < clusters.size() && i < 3; ++i) out += clusters[i];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: index_bench FILE.dsl [--batches 500,2000,10000] [--threads N] [--sample N]\n");
    return 2;
  }
  const fs::path dslPath = argv[1];
  std::vector<int> batches = {500, 2000, 10000};
  std::size_t threads = 3, sample = 20000;
  // Flags are read in pairs with their values: an unknown flag is skipped together with its value,
  // and a last flag without a value is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--batches") {
      // A given list replaces the default sizes instead of adding to them.
      batches.clear();
      std::stringstream in(value);
      for (std::string item; std::getline(in, item, ',');) batches.push_back(std::stoi(item));
    } else if (flag == "--threads") {
      threads = std::stoul(value);
    } else if (flag == "--sample") {
      sample = std::stoul(value);
    }
  }
  std::printf("machine: %u cores (nproc), load average at start: ", std::thread::hardware_concurrency());
  if (FILE* load = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    // The line read from /proc/loadavg keeps its own newline, which ends the line begun by the
    // printf above.
    if (std::fgets(line, sizeof line, load)) std::fputs(line, stdout);
    std::fclose(load);
  }
  std::printf("file: %s (%.1f MiB), build threads: %zu (+ the writing thread)\n", dslPath.c_str(),
              static_cast<double>(sizeOr0(dslPath)) / (1 << 20), threads);

  // With --threads 0 there is no pool, and both the reader and the builds get a null pointer. The
  // context holds only a raw pointer, so the pool is declared before the reader and is destroyed
  // after it.
  std::unique_ptr<runtime::TaskPool> pool = threads > 0 ? std::make_unique<runtime::TaskPool>(threads) : nullptr;
  dict::OpenContext context;
  context.pool = pool.get();

  // Parsed: open + index + first look-up.
  std::vector<std::string> words;
  std::shared_ptr<const dsl::IndexedDSLDictionary> reader;
  double parsedFirst = 0;
  {
    const auto t = Clock::now();
    reader = dsl::IndexedDSLDictionary::open(dslPath, context);
    auto found = reader->lookupExact("house");
    // The clock stops here, so listing the headwords and drawing the sample are not charged to the
    // parsed first look-up.
    parsedFirst = secondsSince(t);
    std::vector<std::string> all = reader->allHeadwords();
    // The fixed seed draws the same words on each run over the same file. Words are drawn with
    // replacement, so one may be measured more than once.
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    for (std::size_t i = 0; i < sample && !all.empty(); ++i) words.push_back(all[pick(random)]);
  }
  std::printf("cards: %zu, distinct folded headwords: %zu\n", reader->entryCount(), reader->headwordCount());

  // The process id keeps two runs at the same time out of each other's folder.
  const fs::path work = fs::temp_directory_path() / ("index_bench_" + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::path lastIndex;
  std::printf("\n| batch | entries/s (whole build) | entries/s (rows only) | build s | file MiB | peak WAL MiB |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const int batch : batches) {
    const fs::path at = work / ("body-" + std::to_string(batch) + ".sqlite");
    library::IndexBuildToken token;
    std::uintmax_t peakWal = 0;
    // These two mark the first and the last progress call; the time between them leaves out the
    // build's work before the first call and after the last, which the whole-build rate includes.
    Clock::time_point firstRows{}, lastRows{};
    std::int64_t processed = 0;
    const auto t = Clock::now();
    library::BodyIndexBuild::performDSLBuild(
        at, reader->dictionary(), static_cast<std::int64_t>(reader->entryCount()),
        library::BodyIndexBuild::Options{batch, pool.get()}, token, [&](const library::IndexingProgress& p) {
          if (processed == 0 && firstRows == Clock::time_point{}) firstRows = Clock::now();
          lastRows = Clock::now();
          processed = p.processed;
          // The WAL is sampled during the build because SQLite normally deletes it when the last
          // connection closes. The peak is therefore the largest size seen at a progress call.
          peakWal = std::max(peakWal, sizeOr0(at.string() + "-wal"));
        });
    const double seconds = secondsSince(t);
    const double rowsSeconds = std::chrono::duration<double>(lastRows - firstRows).count();
    // The rows-only rate falls back to 0 when no time passed between the first and last progress
    // calls, or when there were none.
    std::printf("| %d | %.0f | %.0f | %.2f | %.1f | %.1f |\n", batch, static_cast<double>(processed) / seconds,
                rowsSeconds > 0 ? static_cast<double>(processed) / rowsSeconds : 0.0, seconds,
                static_cast<double>(sizeOr0(at)) / (1 << 20), static_cast<double>(peakWal) / (1 << 20));
    // The previous database goes only once the next one is built, so the index of the last batch
    // size is the one left for the queries below.
    if (!lastIndex.empty()) library::sqlite::removeDatabaseFiles(lastIndex);
    lastIndex = at;
  }

  // Index-backed: freshness check + opening + first look-up.
  double indexFirst = 0;
  std::shared_ptr<const dict::DictionarySource> index;
  {
    const auto t = Clock::now();
    index = library::openIndexBackedSource(lastIndex, dslPath, dict::DictionaryFormat::dsl);
    if (!index) {
      std::fprintf(stderr, "the index is not fresh\n");
      return 1;
    }
    auto found = index->lookupExact("house");
    indexFirst = secondsSince(t);
  }
  // The cast is unchecked: it relies on openIndexBackedSource returning an object derived from
  // IndexBackedSourceBase. The store is fetched to time its row query apart from the parsing done
  // by the source.
  auto store = std::static_pointer_cast<const library::IndexBackedSourceBase>(index)->store();
  std::vector<double> storeUs, exactUs, prefixUs;
  std::size_t misses = 0;
  for (const std::string& w : words) {
    // Folding is done before the clock starts because the store is asked with a folded key, while
    // the source below takes the word as written.
    const std::string folded = text::fold(w);
    auto t = Clock::now();
    auto rows = store->entriesFoldedExact(folded);
    storeUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    t = Clock::now();
    auto entries = index->lookupExact(w);
    exactUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    // The words came from the parsed reader's own headwords, so a miss is a headword that the
    // index-backed source does not return.
    if (entries.empty()) ++misses;
    // The prefix is cut outside the timed span, so the figure holds the completion query alone.
    const std::string head = firstThree(w);
    t = Clock::now();
    auto keys = index->prefixMatching(head, 12);
    prefixUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  std::printf("\n| index-backed query (%zu sampled headwords, %zu misses) | p50 µs | p99 µs |\n", words.size(), misses);
  std::printf("|---|---|---|\n");
  std::printf("| exact, store rows only (query + body inflate) | %.1f | %.1f |\n", percentile(storeUs, 0.5),
              percentile(storeUs, 0.99));
  std::printf("| exact, source (+ DSL markup parse) | %.1f | %.1f |\n", percentile(exactUs, 0.5),
              percentile(exactUs, 0.99));
  std::printf("| prefix, 3 characters, limit 12 | %.1f | %.1f |\n", percentile(prefixUs, 0.5),
              percentile(prefixUs, 0.99));
  std::printf("\n| time to first look-up | seconds |\n|---|---|\n");
  std::printf("| parsed (open, index, look up) | %.3f |\n| index-backed (check freshness, open, look up) | %.4f |\n",
              parsedFirst, indexFirst);
  std::printf("| ratio | %.0f× |\n", indexFirst > 0 ? parsedFirst / indexFirst : 0.0);
  // Both references are dropped before the folder is removed, so that this function no longer
  // holds the database when its files go.
  index.reset();
  store.reset();
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
