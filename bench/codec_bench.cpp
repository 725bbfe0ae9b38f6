// Throughput of the codecs on real dictd data: dictzip random reads, whole-member
// gzip inflation, and stored-body blobs of real article texts.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/blob.h"
#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"

namespace {

using tarnwick::codec::Bytes;
using tarnwick::codec::DictZip;
using tarnwick::codec::FileByteSource;

const char* const kFreedict = "/usr/share/dictd/freedict-eng-deu.dict.dz";
const char* const kGcide = "/usr/share/dictd/gcide.dict.dz";

Bytes readFile(const char* path) {
  // A file that cannot be opened yields an empty buffer here, since the stream iterator is then
  // already at its end; nothing is thrown.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// dictd index numbers: base64 digits, most significant first.
std::int64_t dictdNumber(const std::string& digits) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::int64_t value = 0;
  // Each digit shifts the value up by six bits: "Ef" is 4 * 64 + 31 = 287, and an empty string
  // gives 0.
  for (char c : digits) value = value * 64 + static_cast<std::int64_t>(alphabet.find(c));
  return value;
}

// The first `count` article bodies of WordNet's dictd data.
const std::vector<Bytes>& articles() {
  // Built once, on the first call. The benchmarks call this before their timed loops, so unpacking
  // WordNet is not measured.
  static const std::vector<Bytes> bodies = [] {
    std::vector<Bytes> out;
    const Bytes text = tarnwick::codec::Gzip::decompress(readFile("/usr/share/dictd/wn.dict.dz"));
    std::ifstream index("/usr/share/dictd/wn.index");
    std::string line;
    while (out.size() < 5000 && std::getline(index, line)) {
      const auto tab1 = line.find('\t');
      // Without a first tab, tab1 + 1 wraps to 0 and this search starts at the line's beginning;
      // it finds nothing either, and the next line skips the entry.
      const auto tab2 = line.find('\t', tab1 + 1);
      if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
      const std::int64_t offset = dictdNumber(line.substr(tab1 + 1, tab2 - tab1 - 1));
      const std::int64_t size = dictdNumber(line.substr(tab2 + 1));
      // Drops entries that are empty or reach past the text, so the iterators below stay inside
      // it.
      if (offset < 0 || size <= 0 || offset + size > static_cast<std::int64_t>(text.size())) continue;
      out.emplace_back(text.begin() + offset, text.begin() + offset + size);
    }
    return out;
  }();
  return bodies;
}

// Random 4 KiB reads across the whole file: almost every read inflates its chunks.
void BM_DictzipRandom4KCold(benchmark::State& state) {
  const auto zip = DictZip::open(FileByteSource::open(kFreedict));
  // The fixed seed makes every run read the same sequence of offsets.
  std::mt19937_64 rng(1);
  // Offsets stay below size - 4096, so a full read always ends inside the file.
  const std::int64_t span = zip->uncompressedSize() - 4096;
  for (auto _ : state) benchmark::DoNotOptimize(zip->read(rng() % span, 4096));
  // Counts the bytes asked for, not the larger chunks inflated to supply them.
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DictzipRandom4KCold);

// Random 4 KiB reads inside 12 neighbouring chunks: served from the chunk cache.
void BM_DictzipRandom4KWarm(benchmark::State& state) {
  const auto zip = DictZip::open(FileByteSource::open(kFreedict));
  std::mt19937_64 rng(1);
  // Reads stay within twelve chunk lengths from offset 1,000,000. That start need not be a chunk
  // boundary, so the window can touch a thirteenth chunk.
  const std::int64_t span = zip->chunkLength() * 12 - 4096;
  for (auto _ : state) benchmark::DoNotOptimize(zip->read(1'000'000 + rng() % span, 4096));
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DictzipRandom4KWarm);

void BM_GzipInflateGcide(benchmark::State& state) {
  // Loaded before the loop, so disk reading stays out of the timing.
  const Bytes packed = readFile(kGcide);
  std::int64_t produced = 0;
  for (auto _ : state) {
    const Bytes text = tarnwick::codec::Gzip::decompress(packed);
    // Throughput is measured in inflated bytes, not packed ones.
    produced += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(produced);
}
BENCHMARK(BM_GzipInflateGcide)->Unit(benchmark::kMillisecond);

void BM_BlobEncodeArticles(benchmark::State& state) {
  const auto& bodies = articles();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes& body : bodies) {
      benchmark::DoNotOptimize(tarnwick::codec::Deflate::compress(body));
      // Counts the input size, so the rate can be compared with the decoding benchmark's, which
      // also counts uncompressed bytes.
      bytes += static_cast<std::int64_t>(body.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BlobEncodeArticles)->Unit(benchmark::kMillisecond);

void BM_BlobDecodeArticles(benchmark::State& state) {
  std::vector<Bytes> blobs;
  std::int64_t total = 0;
  for (const Bytes& body : articles()) {
    // Compression happens here, ahead of the timed loop, which then only decodes.
    blobs.push_back(*tarnwick::codec::Deflate::compress(body));
    total += static_cast<std::int64_t>(body.size());
  }
  for (auto _ : state) {
    for (const Bytes& blob : blobs) benchmark::DoNotOptimize(tarnwick::codec::Deflate::decompress(blob));
  }
  // Each iteration decodes every blob once, hence the multiplication by the total.
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_BlobDecodeArticles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
