// MDict reader figures on a 500,000-key dictionary: open time, first look-up (which builds the
// folded key view), exact and prefix look-up percentiles, resident memory.
//
// The file is MDICT_BENCH_FILE when set; otherwise one is generated once (keys from Debian's
// FreeDict English-German index, numbered to 500,000; short HTML articles; 64 KiB record
// blocks) at /tmp/tarnwick-mdict-bench-500k.mdx and reused.
// A timed main rather than Google Benchmark loops: percentiles need each call timed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/formats/mdict/mdict_writer.h"
#include "bench_timing.h"
#include "codec/block_cache.h"
#include "formats/mdict/mdict_dictionary.h"
#include "text/fold.h"

namespace {

namespace w = tarnwick::testing::mdict_writer;
using namespace tarnwick::bench;
constexpr std::size_t kKeys = 500'000;

// Returns exactly kKeys headwords, ordered by folded form and then by spelling. Duplicates are
// kept.
std::vector<std::string> headwords() {
  std::vector<std::string> out;
  std::ifstream index("/usr/share/dictd/freedict-eng-deu.index");
  std::string line;
  while (out.size() < kKeys && std::getline(index, line)) {
    const auto tab = line.find('\t');
    // Skips lines without a tab or with an empty headword, and those starting with "00", the
    // prefix dictd uses for its database information entries.
    if (tab == 0 || tab == std::string::npos || line.starts_with("00")) continue;
    out.push_back(line.substr(0, tab));
  }
  // Numbered fillers make up the rest: if 400,000 lines were kept, "entry 0" to "entry 99999"
  // follow. Without the index file every key is a filler.
  for (std::size_t i = 0; out.size() < kKeys; ++i) out.push_back("entry " + std::to_string(i));
  std::vector<std::pair<std::string, std::string>> keyed;
  // The order of the arguments does no harm: std::move is only a cast, and fold has returned
  // before emplace_back constructs the pair that empties h.
  for (auto& h : out) keyed.emplace_back(tarnwick::text::fold(h), std::move(h));
  std::sort(keyed.begin(), keyed.end());
  out.clear();
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

void generate(const std::filesystem::path& path) {
  std::vector<w::Record> records;
  records.reserve(kKeys);
  std::size_t n = 0;
  for (const std::string& h : headwords()) {
    // The sense number cycles from 1 to 7, so the eighth record has sense 1 again. With the
    // headword repeated in the text, neighbouring articles differ.
    records.push_back(
        {h, w::recordText("<div class=\"entry\"><b>" + h + "</b> <i>n.</i> sense " +
                          std::to_string(n++ % 7 + 1) + ": the meaning of " + h +
                          ", with an example sentence that uses the word " + h + ".</div>\r\n")});
  }
  w::Options o;
  o.keysPerBlock = 1500;
  o.recordBlockBytes = 64 * 1024;
  const w::Written file = w::write(records, o);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is ready to open when generate returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()),
             static_cast<std::streamsize>(file.bytes.size()));
}

}  // namespace

int main() {
  // TARNWICK_BENCH_BLOCK_BUDGET_MIB: a smaller decoded-block budget, to compare with a bounded cache.
  if (const char* budget = std::getenv("TARNWICK_BENCH_BLOCK_BUDGET_MIB")) {
    // The value is in MiB: 64 becomes 67,108,864 bytes. It is set before the dictionary is opened,
    // so that the budget already applies to opening.
    tarnwick::codec::BlockStore::process().setByteBudget(std::atoll(budget) << 20);
  }
  std::filesystem::path path = "/tmp/tarnwick-mdict-bench-500k.mdx";
  if (const char* given = std::getenv("MDICT_BENCH_FILE")) {
    path = given;
  } else if (!std::filesystem::exists(path)) {
    // Only the default path is ever generated. An existing file is reused as it is, so after a
    // change to generate the old one must be deleted for the change to show.
    std::printf("generating %s ...\n", path.c_str());
    generate(path);
  }
  const long before = residentKiB();
  auto start = Clock::now();
  const auto dict = tarnwick::mdict::MDictDictionary::open(path);
  const double openMs = millis(Clock::now() - start);
  const long afterOpen = residentKiB();

  // Listed before the clock starts, so the first look-up's time does not include building this
  // list.
  const auto all = dict->allHeadwords();
  std::mt19937 random(7);
  start = Clock::now();
  const auto first = dict->lookupExact(all[random() % all.size()]);
  const double firstMs = millis(Clock::now() - start);
  const long afterMap = residentKiB();

  std::vector<std::string> words;
  // Drawn with replacement from a generator with a fixed seed, so the same file gives the same
  // words on each run.
  for (int i = 0; i < 20000; ++i) words.push_back(all[random() % all.size()]);
  // Sums the result counts of both timed loops. Printing it at the end gives the look-ups a
  // visible use, so the compiler cannot discard their results as unused.
  std::size_t found = 0;
  std::vector<double> exactTimes =
      timeEach(words, [&](const std::string& word) { found += dict->lookupExact(word).size(); });
  const Percentiles exact = percentiles(exactTimes);
  std::vector<std::string> prefixes;
  // Prefix lengths of 1 to 4 bytes follow from the word's length: "house" has 5 bytes, 5 % 4 + 1 =
  // 2, giving "ho".
  for (const auto& word : words) prefixes.push_back(word.substr(0, 1 + word.size() % 4));
  std::vector<double> prefixTimes =
      timeEach(prefixes, [&](const std::string& p) { found += dict->prefixMatching(p, 12).size(); });
  const Percentiles prefix = percentiles(prefixTimes);

  std::printf("file %s: %zu keys, %.1f MiB\n", path.c_str(), dict->keys().size(),
              static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  std::printf("open                 %8.1f ms   (resident +%ld MiB)\n", openMs, (afterOpen - before) / 1024);
  std::printf("first look-up        %8.1f ms   (builds the folded view; resident +%ld MiB)\n", firstMs,
              (afterMap - afterOpen) / 1024);
  std::printf("exact look-up        p50 %6.1f us   p99 %6.1f us   (20,000 random keys)\n", exact.p50,
              exact.p99);
  std::printf("prefix, limit 12     p50 %6.1f us   p99 %6.1f us   (1-4 character prefixes)\n", prefix.p50,
              prefix.p99);
  // The peak is that of the whole process, so it also includes the word lists and timings kept by
  // this program.
  std::printf("peak resident        %8ld MiB   (%zu results, %zu first)\n", peakRssKiB() / 1024, found,
              first.size());
  return 0;
}
