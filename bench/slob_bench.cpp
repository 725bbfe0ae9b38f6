// Slob reader figures on WordNet (about 147,000 refs, zlib bins), written at bench time by
// pyglossary from Debian's dict-wn unless TARNWICK_SLOB_BENCH_FILE names a file. Prints: open time
// (median of 5), resident memory, exact look-up p50/p99 over 2000 random headwords (first touch
// and hot), prefix completion, and item reads by key cold (fresh reader) and warm.
//
// A timed main rather than Google Benchmark: the figures are distributions over real queries.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/slob/slob_dictionary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a program with its arguments (no shell), standard output to `out`; true on exit code 0.
bool run(const std::vector<std::string>& argv, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

}  // namespace

int main() {
  using tarnwick::slob::SlobDictionary;
  const fs::path work = fs::temp_directory_path() / "tarnwick-slob-bench";
  fs::create_directories(work);
  fs::path file = work / "wordnet.slob";
  if (const char* given = std::getenv("TARNWICK_SLOB_BENCH_FILE")) {
    file = given;
  } else if (!fs::exists(file)) {
    std::printf("writing %s with pyglossary (about half a minute)…\n", file.c_str());
    fs::copy_file("/usr/share/dictd/wn.index", work / "wn.index", fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/share/dictd/wn.dict.dz", work / "wn.dict.dz", fs::copy_options::overwrite_existing);
    if (!run({"/usr/bin/python3", "/usr/bin/pyglossary", "--ui=none", "--no-progress-bar",
              "--read-format=DictOrg", "--write-format=Aard2Slob", "-w", "compression=zlib",
              (work / "wn.index").string(), file.string()},
             work / "generate.log")) {
      std::printf("cannot write the file: needs python3-pyglossary, python3-icu and dict-wn\n");
      return 1;
    }
  }

  std::vector<double> opens;
  const long before = residentKiB();
  std::shared_ptr<const SlobDictionary> slob;
  for (int i = 0; i < 5; ++i) {
    slob.reset();
    const auto t = Clock::now();
    slob = SlobDictionary::open(file);
    opens.push_back(micros(Clock::now() - t) / 1000);
  }
  const long afterOpen = residentKiB();

  std::vector<std::string> words = slob->allHeadwords();
  std::vector<std::string> hot(words.begin() + 1000, words.begin() + 1050);
  std::mt19937 random(42);
  std::shuffle(words.begin(), words.end(), random);
  words.resize(std::min<std::size_t>(words.size(), 2000));

  std::vector<double> first;
  std::size_t found = 0;
  for (const auto& word : words) {
    const auto t = Clock::now();
    found += slob->lookupExact(word).empty() ? 0 : 1;
    first.push_back(micros(Clock::now() - t));
  }
  std::vector<double> hotTimes;
  for (const auto& word : hot) slob->lookupExact(word);
  for (int round = 0; round < 200; ++round) {
    for (const auto& word : hot) {
      const auto t = Clock::now();
      slob->lookupExact(word);
      hotTimes.push_back(micros(Clock::now() - t));
    }
  }
  std::vector<double> prefixes;
  for (const auto& word : words) {
    const auto t = Clock::now();
    slob->prefixMatching(word.substr(0, 3), 12);
    prefixes.push_back(micros(Clock::now() - t));
  }
  std::vector<double> cold;
  std::vector<double> warm;
  for (int i = 0; i < 20; ++i) {
    const auto fresh = SlobDictionary::open(file);
    const std::string& key = words[static_cast<std::size_t>(i) * 97 % words.size()];
    auto t = Clock::now();
    fresh->resourceForPath(key);
    cold.push_back(micros(Clock::now() - t));
    t = Clock::now();
    fresh->resourceForPath(key);
    warm.push_back(micros(Clock::now() - t));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("file: %s (%llu refs, %zu headwords, %llu bins, compression %s); nproc = %ld\n", file.c_str(),
              static_cast<unsigned long long>(slob->refCount()), slob->headwordCount(),
              static_cast<unsigned long long>(slob->binCount()), slob->compression().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("open: median %.1f ms; resident +%ld KiB after opening; peak %ld KiB\n", percentile(opens, 0.5),
              afterOpen - before, usage.ru_maxrss);
  std::printf("look-up (%zu/%zu found), first touch: p50 %.1f us, p99 %.1f us\n", found, words.size(),
              percentile(first, 0.5), percentile(first, 0.99));
  std::printf("look-up, hot (50 neighbouring words): p50 %.2f us, p99 %.2f us\n", percentile(hotTimes, 0.5),
              percentile(hotTimes, 0.99));
  std::printf("prefix completion (3 letters, limit 12): p50 %.2f us, p99 %.2f us\n",
              percentile(prefixes, 0.5), percentile(prefixes, 0.99));
  std::printf("item read by key: cold p50 %.1f us, warm p50 %.1f us\n", percentile(cold, 0.5),
              percentile(warm, 0.5));
  return 0;
}
