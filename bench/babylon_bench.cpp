// Babylon reader figures: open time, peak memory, and the latency of 1,000 exact look-ups and
// prefix completions.
//
//   TARNWICK_BGL   a .bgl file to open. Without it, one is generated (in a child process, so
//                  that its memory is not counted) from every article of Debian's dictd
//                  dictionaries gcide, freedict-eng-deu and wn, as UTF-8, into $TMPDIR.
//
// First, before anything else raises the peak, a hostile file is opened: a gzip member that
// inflates to 1 GiB of zeros (half a billion empty blocks, no entry). It must be refused (as a
// decompression bomb) quickly and with bounded memory; the time and the memory the opening added
// are printed.
// A timed main (not Google Benchmark): opening is measured once per run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bench_timing.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/babylon/babylon_error.h"

#if __has_include("bgl_writer.h")
#include "bgl_writer.h"
#include "debian_dictd_articles.h"
#define TARNWICK_HAVE_BGL_WRITER 1
#endif

using namespace tarnwick::bench;

namespace {

// A BGL header and a gzip member of `zeros` zero bytes, deflated a megabyte at a time (in a
// child, so the generation's memory is not counted).
bool generateZeros(const std::filesystem::path& path, std::uint64_t zeros) {
  return runInChild([&] {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const unsigned char header[] = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
    std::fwrite(header, 1, sizeof header, out);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<unsigned char> in(1 << 20, 0), buffer(1 << 20);
    for (std::uint64_t done = 0; done <= zeros;) {
      const bool last = done == zeros;
      const std::size_t n = last ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), zeros - done));
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      int rc = Z_OK;
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        std::fwrite(buffer.data(), 1, buffer.size() - z.avail_out, out);
      } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
      if (last) break;
      done += n;
    }
    deflateEnd(&z);
    return std::fclose(out) == 0;
  });
}

void openZeros() {
  const auto path = std::filesystem::temp_directory_path() / "tarnwick-babylon-zeros.bgl";
  if (!generateZeros(path, 1ull << 30)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return;
  }
  OpenMeter opening;
  std::string outcome = "opened (wrong)";
  try {
    tarnwick::babylon::BabylonDictionary::open(path);
  } catch (const tarnwick::babylon::BabylonError& error) {
    outcome = error.what();
  }
  opening.stop();
  std::printf("1 GiB of zeros (%.1f MiB file): %s after %.0f ms, +%ld MiB peak RSS\n",
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0, outcome.c_str(), opening.ms(),
              (opening.peakAfterKiB() - opening.peakBeforeKiB()) / 1024);
  std::filesystem::remove(path);
}

#ifdef TARNWICK_HAVE_BGL_WRITER
bool generate(const std::filesystem::path& path) {
  return runInChild([&] {
    using namespace tarnwick::testing;
    BglWriter writer;
    writer.property(0x01, bglBytes("Babylon benchmark")).property(0x11, {0x00, 0x00, 0x80, 0x00});
    std::size_t count = 0;
    for (const char* name : {"gcide", "freedict-eng-deu", "wn"}) {
      const auto sample = dictdSample(name, static_cast<std::size_t>(-1));
      if (!sample) continue;
      for (const auto& a : *sample) {
        if (a.headword.size() < 256 && a.article.size() < 65536) {
          writer.entry(bglBytes(a.headword), bglBytes(a.article));
        } else {
          writer.longEntry(bglBytes(a.headword), bglBytes(a.article));
        }
        ++count;
      }
    }
    writer.write(path);
    std::printf("generated %zu entries into %s\n", count, path.c_str());
    return count > 0;
  });
}
#endif

}  // namespace

int main() {
  openZeros();
  std::filesystem::path path;
  if (const char* env = std::getenv("TARNWICK_BGL")) {
    path = env;
  } else {
#ifdef TARNWICK_HAVE_BGL_WRITER
    path = std::filesystem::temp_directory_path() / "tarnwick-babylon-bench.bgl";
    if (!generate(path)) {
      std::fprintf(stderr, "no dictd data to generate from; set TARNWICK_BGL\n");
      return 1;
    }
#else
    std::fprintf(stderr, "set TARNWICK_BGL to a .bgl file\n");
    return 1;
#endif
  }
  OpenMeter opening;
  const auto dictionary = tarnwick::babylon::BabylonDictionary::open(path);
  opening.stop();

  const auto keys = dictionary->allHeadwords();
  const std::vector<std::string> words = sampleEvenly(keys, 1000);
  std::size_t entries = 0;
  const LookupFigures figures = timeLookups(
      words, [&](const std::string& w) { entries += dictionary->lookupExact(w).size(); },
      [&](const std::string& w) { dictionary->prefixMatching(w.substr(0, 3), 10); });
  std::printf("babylon %s (nproc %u), file %.1f MiB\n", dictionary->title().c_str(),
              std::thread::hardware_concurrency(),
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
  std::printf("  open %.1f ms, %zu records, %lld keys, peak RSS %ld MiB (+%ld MiB for opening)\n",
              opening.ms(), dictionary->indexEntries().size(),
              static_cast<long long>(dictionary->headwordCount()), opening.peakAfterKiB() / 1024,
              (opening.peakAfterKiB() - opening.peakBeforeKiB()) / 1024);
  std::printf("  %zu look-ups, %zu entries: p50 %.1f us, p99 %.1f us\n", words.size(), entries,
              figures.exact.p50, figures.exact.p99);
  std::printf("  %zu prefix completions (3 characters, limit 10): p50 %.1f us, p99 %.1f us\n", words.size(),
              figures.prefix.p50, figures.prefix.p99);
  return 0;
}
