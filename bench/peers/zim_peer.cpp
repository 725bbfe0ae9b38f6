// zim_peer: libzim's side of bench/peers.sh on the same archive and words (built only when
// libzim-dev is installed). Prints one JSON line: the time to open the archive, to open it and
// give the first word's article, and the mean time per word of a first pass (cold) and a second
// one (warm). libzim's cluster cache size is its ZIM_CLUSTERCACHE environment variable.
//
//   zim_peer ARCHIVE WORDS-FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <zim/archive.h>
#include <zim/error.h>
#include <zim/item.h>

namespace {
using Clock = std::chrono::steady_clock;
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zim_peer ARCHIVE WORDS-FILE\n");
    return 2;
  }
  std::vector<std::string> words;
  {
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);) words.push_back(line);
  }
  if (words.empty()) return 2;
  std::size_t found = 0, bytes = 0;
  auto look = [&](const zim::Archive& archive, const std::string& word) {
    try {
      const zim::Item item = archive.getEntryByTitle(word).getItem(true);
      const std::string data = item.getData();
      bytes += data.size();
      ++found;
    } catch (const zim::EntryNotFound&) {
    }
  };
  const auto start = Clock::now();
  zim::Archive archive(argv[1]);
  const double openUs = micros(Clock::now() - start);
  look(archive, words[0]);
  const double firstUs = micros(Clock::now() - start);
  auto pass = [&] {
    const auto t = Clock::now();
    for (const auto& w : words) look(archive, w);
    return micros(Clock::now() - t) / static_cast<double>(words.size());
  };
  found = 0;
  const double coldUs = pass();
  const std::size_t foundCold = found;
  const double warmUs = pass();
  std::printf("{\"open_ms\": %.3f, \"first_answer_ms\": %.3f, \"cold_us\": %.2f, \"warm_us\": %.2f, \"words\": %zu, "
              "\"found\": %zu, \"bytes\": %zu}\n",
              openUs / 1000, firstUs / 1000, coldUs, warmUs, words.size(), foundCold, bytes);
  return 0;
}
