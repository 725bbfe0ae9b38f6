/*
 * Gives the bench programs their shared measuring tools: percentiles of collected times, memory
 * figures from /proc, child processes and word samples. Work done in a child keeps its memory out
 * of the parent's figures. The functions share no state, but percentiles sorts the caller's vector
 * in place.
 */
#include "bench_timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

extern char** environ;

namespace tarnwick::bench {

Percentiles percentiles(std::vector<double>& times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  // Multiplying first keeps the integer index exact and in range: 1,000 times give index 990, five
  // give 4.
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number follows the six-character label; stol skips the blanks before it and stops at the
    // unit.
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

bool runProgram(const std::vector<std::string>& argv, const std::string& out, bool withErrors) {
  if (argv.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open action, so that errors join the output in the file.
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runInChild(const std::function<bool()>& work) {
  // Empties the buffers before the fork; otherwise both processes would print the pending text.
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
  // Rounds down: 2,500 words and a count of 1,000 give step 2, ending at index 1,998.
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
