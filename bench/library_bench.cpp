// Library-layer figures: the content fingerprint of 100 dictionaries, and SHA-256 throughput
// over a 1 GiB file and in memory.
//
// The 100 dictionaries are Debian's files under /usr/share/dictd, /usr/share/stardict and
// /usr/share/goldendict-wordnet, completed with generated files of 100 KiB to 2 GiB in a
// temporary folder (random first and last 512 KiB around a hole, so they cost no disk). The
// 1 GiB file is written to $TMPDIR (or /tmp) and removed at the end. Page cache warm: the
// figures are the hashing and the two reads, not the disk.
//
// A timed main (not Google Benchmark); medians over repeated rounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "indexes/content_fingerprint.h"
#include "indexes/sha256.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;

namespace {

fs::path tempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return fs::path(dir && *dir ? dir : "/tmp");
}

// Random bytes at both ends of a file of `size`, a hole between.
void writeSparse(const fs::path& path, std::uint64_t size, std::mt19937_64& random) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  std::vector<std::uint8_t> block(std::min<std::uint64_t>(size, 512 * 1024));
  for (auto& b : block) b = static_cast<std::uint8_t>(random());
  if (::pwrite(fd, block.data(), block.size(), 0) < 0) std::abort();
  if (size > block.size()) {
    if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(size - block.size())) < 0) std::abort();
  }
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  ::close(fd);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void fingerprints(const fs::path& work) {
  std::vector<fs::path> files;
  for (const char* folder : {"/usr/share/dictd", "/usr/share/stardict/dic", "/usr/share/goldendict-wordnet"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  const std::size_t real = files.size();
  std::mt19937_64 random(1);
  const std::uint64_t sizes[] = {100u << 10, 600u << 10, 5u << 20, 64u << 20, 2ull << 30};
  for (std::size_t i = 0; files.size() < 100; ++i) {
    const fs::path path = work / ("generated-" + std::to_string(i) + ".dict.dz");
    writeSparse(path, sizes[i % std::size(sizes)], random);
    files.push_back(path);
  }
  for (const auto& f : files) (void)library::ContentFingerprint::compute(f);  // warm the page cache
  std::vector<double> rounds;
  std::vector<double> perFile;
  for (int round = 0; round < 15; ++round) {
    const auto start = Clock::now();
    for (const auto& f : files) {
      const auto one = Clock::now();
      if (!library::ContentFingerprint::compute(f)) std::abort();
      perFile.push_back(bench::micros(Clock::now() - one));
    }
    rounds.push_back(bench::millis(Clock::now() - start));
  }
  std::printf("fingerprint of %zu dictionaries (%zu Debian files, %zu generated): %.1f ms per 100 (median of 15), "
              "%.0f us per file (median)\n",
              files.size(), real, files.size() - real, median(rounds), median(perFile));
}

void throughput(const fs::path& work) {
  constexpr std::size_t kBlock = 1 << 20;
  constexpr std::size_t kBlocks = 1024;  // 1 GiB
  std::vector<std::uint8_t> block(kBlock);
  std::mt19937_64 random(2);
  for (auto& b : block) b = static_cast<std::uint8_t>(random());

  // In memory: the hashing alone.
  std::vector<double> memory;
  for (int round = 0; round < 5; ++round) {
    library::Sha256 digest;
    const auto start = Clock::now();
    for (int i = 0; i < 256; ++i) digest.update(block);
    (void)digest.finish();
    memory.push_back(256.0 / (bench::millis(Clock::now() - start) / 1000.0));
  }

  const fs::path big = work / "one-gib.bin";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      block[0] = static_cast<std::uint8_t>(i);
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    }
    ::close(fd);
  }
  std::vector<double> file;
  for (int round = 0; round < 4; ++round) {
    const int fd = ::open(big.c_str(), O_RDONLY);
    library::Sha256 digest;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      if (::pread(fd, block.data(), kBlock, static_cast<off_t>(i * kBlock)) != static_cast<ssize_t>(kBlock)) std::abort();
      digest.update(block);
    }
    (void)digest.finish();
    const double seconds = bench::millis(Clock::now() - start) / 1000.0;
    ::close(fd);
    if (round > 0) file.push_back(1024.0 / seconds);  // the first round reads it back from disk
  }
  fs::remove(big);
  std::printf("SHA-256 in memory: %.0f MiB/s; over a 1 GiB file (pread 1 MiB, page cache warm): %.0f MiB/s (medians)\n",
              median(memory), median(file));
}

}  // namespace

int main() {
  const fs::path work = tempRoot() / ("tarnwick-library-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("library bench (nproc %u)\n", std::thread::hardware_concurrency());
  fingerprints(work);
  throughput(work);
  fs::remove_all(work);
  return 0;
}
