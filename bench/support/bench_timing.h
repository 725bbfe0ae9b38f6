// Timing helpers shared by the reader benchmarks: a steady clock, per-call latency percentiles,
// opening figures, peak and current resident memory, the choice of sample words, a child
// process for work whose memory must not count, and other programs run to make or compare input.
//
// Not thread-safe in any interesting sense: call from the benchmark's own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
inline double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

// Sorts `times` and returns its median and 99th percentile; zeros when it is empty.
Percentiles percentiles(std::vector<double>& times);

// Calls `call(word)` for every word and returns each call's time in microseconds, in word order.
template <typename Call>
std::vector<double> timeEach(const std::vector<std::string>& words, Call&& call) {
  std::vector<double> times;
  times.reserve(words.size());
  for (const std::string& word : words) {
    const auto start = Clock::now();
    call(word);
    times.push_back(micros(Clock::now() - start));
  }
  return times;
}

// Calls `call(word)` once for every word untimed (to warm caches), then `rounds` more times for
// every word, each call timed alone; the times in microseconds, round after round.
template <typename Call>
std::vector<double> timeHot(const std::vector<std::string>& words, int rounds, Call&& call) {
  for (const std::string& word : words) call(word);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> some = timeEach(words, call);
    times.insert(times.end(), some.begin(), some.end());
  }
  return times;
}

// The first (cold) and second (warm) call of a read, in microseconds, one pair per key.
struct ColdWarm {
  std::vector<double> cold;
  std::vector<double> warm;
};

// For every key: opens a fresh reader with `open()` (untimed; it returns a pointer-like handle)
// and times `read(*reader, key)` twice on it.
template <typename Open, typename Read>
ColdWarm timeColdWarm(const std::vector<std::string>& keys, Open&& open, Read&& read) {
  ColdWarm times;
  for (const std::string& key : keys) {
    const auto reader = open();
    auto start = Clock::now();
    read(*reader, key);
    times.cold.push_back(micros(Clock::now() - start));
    start = Clock::now();
    read(*reader, key);
    times.warm.push_back(micros(Clock::now() - start));
  }
  return times;
}

// Per-call latency of exact look-ups and prefix completions over the same words: all look-ups
// first, then all completions, each call timed alone.
struct LookupFigures {
  Percentiles exact;
  double exactMeanUs = 0;  // the whole look-up loop over the number of words
  Percentiles prefix;
};

template <typename Exact, typename Prefix>
LookupFigures timeLookups(const std::vector<std::string>& words, Exact&& exact, Prefix&& prefix) {
  LookupFigures figures;
  const auto start = Clock::now();
  std::vector<double> times = timeEach(words, exact);
  if (!words.empty()) figures.exactMeanUs = micros(Clock::now() - start) / static_cast<double>(words.size());
  figures.exact = percentiles(times);
  times = timeEach(words, prefix);
  figures.prefix = percentiles(times);
  return figures;
}

// The peak resident memory of this process image in KiB (VmHWM of /proc/self/status; unlike
// ru_maxrss it starts afresh at exec); 0 when unknown.
long peakRssKiB();
// The memory resident now, in KiB (/proc/self/statm); 0 when unknown.
long residentKiB();

// Opening figures: construct one before opening and call stop() right after it.
class OpenMeter {
 public:
  OpenMeter() : peakBeforeKiB_(peakRssKiB()), start_(Clock::now()) {}
  void stop() {
    ms_ = millis(Clock::now() - start_);
    peakAfterKiB_ = peakRssKiB();
  }
  double ms() const { return ms_; }
  long peakBeforeKiB() const { return peakBeforeKiB_; }
  long peakAfterKiB() const { return peakAfterKiB_; }

 private:
  long peakBeforeKiB_;
  Clock::time_point start_;
  double ms_ = 0;
  long peakAfterKiB_ = 0;
};

// Runs the program `argv[0]` (a full path; no shell, no PATH search) with the arguments that
// follow, its standard output (and its standard error too when `withErrors`) written to the file
// `out`, and waits for it; true when it exits with code 0.
bool runProgram(const std::vector<std::string>& argv, const std::string& out, bool withErrors = false);

// Runs `work` in a forked child process, so that the memory it takes does not count in this
// one's peak; true when the child returned true. Output is flushed before the child exits.
bool runInChild(const std::function<bool()>& work);

// At most `count` words spread evenly over `words`, in their order (every step-th word).
std::vector<std::string> sampleEvenly(const std::vector<std::string>& words, std::size_t count);
// At most `count` words of `words` in a random order fixed by `seed`.
std::vector<std::string> sampleShuffled(std::vector<std::string> words, std::size_t count, unsigned seed);

}  // namespace tarnwick::bench
