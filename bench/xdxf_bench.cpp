// XDXF opening and look-ups on a large dictionary: Debian's FreeDict English-German dictd data
// written whole as XDXF by the test-side writer (about 460,000 articles), or the file named by
// TARNWICK_XDXF_FILE (when that file does not exist yet, the generated one is written there and
// kept: bench/peers.sh reuses it). Prints open time, peak resident memory, and exact look-up (with the HTML
// conversion) and prefix p50/p99 over 100,000 random headwords. A timed main: opening is
// measured once, in a fresh process.
//
//   TARNWICK_XDXF_FILE=/path/to/file.xdxf xdxf_bench
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/formats/xdxf/xdxf_writer.h"
#include "bench_timing.h"
#include "formats/xdxf/xdxf_dictionary.h"

namespace {

namespace fs = std::filesystem;
namespace xw = tarnwick::testing::xdxf_writer;
using namespace tarnwick::bench;

std::string inflate(const char* path) {
  std::string out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    execlp("gzip", "gzip", "-dc", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

void measure(const fs::path& file) {
  const double before = peakRssKiB() / 1024.0;
  const auto t0 = Clock::now();
  const tarnwick::xdxf::XdxfDictionary d(file);
  const double openMs = millis(Clock::now() - t0);
  const double peak = peakRssKiB() / 1024.0;

  const std::vector<std::string> keys = sampleShuffled(d.allHeadwords(), 100'000, 7);
  std::vector<double> exact, prefix;
  std::size_t answered = 0;
  for (const std::string& k : keys) {
    auto s = Clock::now();
    answered += d.lookupExact(k).size();
    exact.push_back(micros(Clock::now() - s));
    s = Clock::now();
    answered += d.prefixMatching(k.substr(0, 3), 12).size();
    prefix.push_back(micros(Clock::now() - s));
  }
  const auto [e50, e99] = percentiles(exact);
  const auto [p50, p99] = percentiles(prefix);
  std::printf("open %.0f ms  peak RSS %.0f MiB (before open %.0f)  articles %zu  headwords %zu\n", openMs,
              peak, before, d.articleCount(), d.headwordCount());
  std::printf(
      "exact look-up + HTML p50 %.1f us p99 %.1f us; prefix (3 letters, limit 12) p50 %.1f us p99 %.1f us "
      "(%zu results)\n",
      e50, e99, p50, p99, answered);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--measure") {
    measure(argv[2]);
    return 0;
  }
  fs::path file;
  fs::path made;
  const char* given = std::getenv("TARNWICK_XDXF_FILE");
  if (given != nullptr && fs::exists(given)) {
    file = given;
  } else {
    const std::string text = inflate("/usr/share/dictd/freedict-eng-deu.dict.dz");
    const auto articles = xw::readDictd("/usr/share/dictd/freedict-eng-deu.index", text,
                                        [](const std::string&) { return true; });
    file = given != nullptr ? fs::path(given)
                            : fs::temp_directory_path() / ("tarnwick-xdxf-bench-" + std::to_string(getpid()) + ".xdxf");
    if (given == nullptr) made = file;  // removed at the end; a named file is kept
    std::ofstream(file, std::ios::binary) << xw::toXdxf(articles, "FreeDict English-German");
    std::printf("generated %s: %zu articles, %.0f MiB\n", file.c_str(), articles.size(),
                static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));
  }

  // Open in a fresh process so that the writer's memory does not count.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "xdxf_bench", "--measure", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  if (!made.empty()) fs::remove(made);
  return 0;
}
