// The folder scan and the candidate validation of "Add Folder…" over real trees: the installed
// Debian dictionaries (/usr/share/dictd and /usr/share/stardict: every candidate fingerprinted and
// probed) and a large tree with few dictionaries (/usr/share: the walk itself), plus how soon a
// cancel requested from another thread ends a walk of /usr.
//
//   build/bench/scan_bench [--runs 5]
//
// Prints the median time of each and the number of candidates found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scan/candidate_validation.h"
#include "scan/folder_scanner.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarnwick;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double median(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::size_t found = 0;
  const double debian = median(runs, [&] {
    found = scan::buildCandidates({"/usr/share/dictd", "/usr/share/stardict"}, {}, false).items.size();
  });
  std::printf("validate /usr/share/dictd + /usr/share/stardict: %.1f ms median, %zu candidates\n", debian, found);
  const double share = median(runs, [&] { found = scan::scanFolder("/usr/share").items.size(); });
  std::printf("scan /usr/share: %.1f ms median, %zu items\n", share, found);
  const double cancel = median(runs, [&] {
    std::stop_source stop;
    std::thread walker([&] { scan::scanFolder("/usr", stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto asked = Clock::now();
    stop.request_stop();
    walker.join();
    std::printf("  cancel to end: %.3f ms\n", ms(Clock::now() - asked));
  });
  (void)cancel;
  return 0;
}
