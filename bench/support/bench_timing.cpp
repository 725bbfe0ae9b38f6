#include "bench_timing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

namespace tarnwick::bench {

Percentiles percentiles(std::vector<double>& times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool runInChild(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> sampleEvenly(const std::vector<std::string>& words, std::size_t count) {
  std::vector<std::string> out;
  if (count == 0) return out;
  const std::size_t step = std::max<std::size_t>(1, words.size() / count);
  for (std::size_t i = 0; i < words.size() && out.size() < count; i += step) out.push_back(words[i]);
  return out;
}

std::vector<std::string> sampleShuffled(std::vector<std::string> words, std::size_t count, unsigned seed) {
  std::shuffle(words.begin(), words.end(), std::mt19937(seed));
  words.resize(std::min(words.size(), count));
  return words;
}

}  // namespace tarnwick::bench
