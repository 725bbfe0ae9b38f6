// Slob reader figures on WordNet (about 147,000 refs, zlib bins), written at bench time by
// pyglossary from Debian's dict-wn unless TARNWICK_SLOB_BENCH_FILE names a file. Prints: open time
// (median of 5), resident memory, exact look-up p50/p99 over 2000 random headwords (first touch
// and hot), prefix completion, and item reads by key cold (fresh reader) and warm.
//
// A timed main rather than Google Benchmark: the figures are distributions over real queries.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "formats/slob/slob_dictionary.h"

namespace fs = std::filesystem;
using namespace tarnwick::bench;

// Works in a fixed order: get the file, time opening it, then take first-touch look-ups before the
// hot and prefix runs, so that those cannot warm the reader for the words sampled.
int main() {
  using tarnwick::slob::SlobDictionary;
  const fs::path work = fs::temp_directory_path() / "tarnwick-slob-bench";
  fs::create_directories(work);
  fs::path file = work / "wordnet.slob";
  if (const char* given = std::getenv("TARNWICK_SLOB_BENCH_FILE")) {
    // A file named in the environment is used as it is; otherwise a wordnet.slob left in the work
    // folder by an earlier run is reused, and deleting it forces a new one.
    file = given;
  } else if (!fs::exists(file)) {
    std::printf("writing %s with pyglossary (about half a minute)…\n", file.c_str());
    // The index and its data go side by side into the work folder, and overwriting lets a repeated
    // run replace earlier copies.
    fs::copy_file("/usr/share/dictd/wn.index", work / "wn.index", fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/share/dictd/wn.dict.dz", work / "wn.dict.dz", fs::copy_options::overwrite_existing);
    if (!runProgram({"/usr/bin/python3", "/usr/bin/pyglossary", "--ui=none", "--no-progress-bar",
                     "--read-format=DictOrg", "--write-format=Aard2Slob", "-w", "compression=zlib",
                     (work / "wn.index").string(), file.string()},
                    work / "generate.log", /*withErrors=*/true)) {
      std::printf("cannot write the file: needs python3-pyglossary, python3-icu and dict-wn\n");
      return 1;
    }
  }

  std::vector<double> opens;
  const long before = residentKiB();
  std::shared_ptr<const SlobDictionary> slob;
  for (int i = 0; i < 5; ++i) {
    // Drops the previous reader before the clock starts, so its destruction is not timed and two
    // readers do not add up in the resident figure.
    slob.reset();
    const auto t = Clock::now();
    slob = SlobDictionary::open(file);
    opens.push_back(millis(Clock::now() - t));
  }
  // Read before allHeadwords() builds its list, which would otherwise count as memory used by
  // opening.
  const long afterOpen = residentKiB();

  std::vector<std::string> words = slob->allHeadwords();
  // Copied while the list still has the reader's order, since the shuffle below would scatter
  // neighbours. The file must hold at least 1,050 headwords.
  std::vector<std::string> hot(words.begin() + 1000, words.begin() + 1050);
  // The fixed seed 42 repeats the same sample for the same file, so runs can be compared.
  words = sampleShuffled(std::move(words), 2000, 42);

  // The words come from the reader's own list, so a found count below the sample size points to
  // headwords that exact look-up misses.
  std::size_t found = 0;
  std::vector<double> first =
      timeEach(words, [&](const std::string& word) { found += slob->lookupExact(word).empty() ? 0 : 1; });
  std::vector<double> hotTimes = timeHot(hot, 200, [&](const std::string& word) { slob->lookupExact(word); });
  std::vector<double> prefixes =
      timeEach(words, [&](const std::string& word) { slob->prefixMatching(word.substr(0, 3), 12); });
  std::vector<std::string> readKeys;
  // Steps of 97 spread the keys over the sample: with 2,000 words the indexes run 0, 97, 194 up to
  // 1,843, without wrapping.
  for (std::size_t i = 0; i < 20; ++i) readKeys.push_back(words[i * 97 % words.size()]);
  ColdWarm reads = timeColdWarm(
      readKeys, [&] { return SlobDictionary::open(file); },
      [](const auto& fresh, const std::string& key) { fresh.resourceForPath(key); });
  const Percentiles open = percentiles(opens);
  const Percentiles firstTouch = percentiles(first);
  const Percentiles hotLookup = percentiles(hotTimes);
  const Percentiles prefix = percentiles(prefixes);
  const Percentiles coldRead = percentiles(reads.cold);
  const Percentiles warmRead = percentiles(reads.warm);

  std::printf("file: %s (%llu refs, %zu headwords, %llu bins, compression %s); nproc = %ld\n", file.c_str(),
              static_cast<unsigned long long>(slob->refCount()), slob->headwordCount(),
              static_cast<unsigned long long>(slob->binCount()), slob->compression().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  // The peak covers the whole process up to this print, headword list and look-ups included, while
  // the resident growth covers opening alone.
  std::printf("open: median %.1f ms; resident +%ld KiB after opening; peak %ld KiB\n", open.p50,
              afterOpen - before, peakRssKiB());
  std::printf("look-up (%zu/%zu found), first touch: p50 %.1f us, p99 %.1f us\n", found, words.size(),
              firstTouch.p50, firstTouch.p99);
  std::printf("look-up, hot (50 neighbouring words): p50 %.2f us, p99 %.2f us\n", hotLookup.p50,
              hotLookup.p99);
  std::printf("prefix completion (3 letters, limit 12): p50 %.2f us, p99 %.2f us\n", prefix.p50, prefix.p99);
  std::printf("item read by key: cold p50 %.1f us, warm p50 %.1f us\n", coldRead.p50, warmRead.p50);
  return 0;
}
