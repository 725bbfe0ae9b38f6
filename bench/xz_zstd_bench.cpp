// Decoding speed of the xz, bare LZMA2 and Zstandard decoders on real text (WordNet's noun
// data, 2 MiB: about the size of a ZIM cluster), compressed by the real xz and zstd programs.
// Reports bytes of decoded output per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/lzma2.h"
#include "codec/xz.h"
#include "codec/zstd.h"

// posix_spawnp in runFilter takes this as the child's environment; POSIX leaves the declaration to
// the program.
extern char** environ;

namespace {

using tarnwick::codec::Bytes;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built on the first call and kept, since the compressors' input and the size that measure checks
// must be the same bytes. The minimum only ever shortens: a 5 MiB file is cut to 2,097,152 bytes,
// a 1 MiB file stays whole, and an unreadable one gives an empty sample.
const Bytes& sample() {
  static const Bytes text = [] {
    Bytes all = readFile("/usr/share/wordnet/data.noun");
    all.resize(std::min<std::size_t>(all.size(), 2 * 1024 * 1024));
    return all;
  }();
  return text;
}

// Runs `argv` with `input` as standard input and returns its standard output (no shell).
Bytes runFilter(std::vector<std::string> argv, const Bytes& input) {
  // Writable arrays, because mkstemp puts the real name over the X's; the names are needed again
  // for reading back and unlinking. With files at both ends, neither process can block on a full
  // pipe.
  char inName[] = "/tmp/tarnwick-bench-in-XXXXXX";
  char outName[] = "/tmp/tarnwick-bench-out-XXXXXX";
  const int inFd = mkstemp(inName);
  const int outFd = mkstemp(outName);
  if (inFd < 0 || outFd < 0) return {};
  if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  // The child's standard input shares this descriptor's offset, which the write left at the end:
  // without the rewind the compressor would read nothing.
  lseek(inFd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // A failed spawn leaves the output file empty, so the caller gets empty Bytes, which measure
  // reports as a missing compressor.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(inFd);
  close(outFd);
  Bytes out = readFile(outName);
  unlink(inName);
  unlink(outName);
  return out;
}

template <typename Decode>
void measure(benchmark::State& state, const Bytes& compressed, Decode decode) {
  if (compressed.empty()) {
    state.SkipWithError("compressor not available");
    return;
  }
  for (auto _ : state) {
    auto out = decode(compressed);
    // Only the decoded size is compared, not the content.
    if (!out || out->size() != sample().size()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}

void BM_XzDecode(benchmark::State& state) {
  // Static, so the compressor runs once however often the library calls this function to settle
  // its iteration count.
  static const Bytes stream = runFilter({"xz", "-c", "-6"}, sample());
  measure(state, stream, [](const Bytes& b) { return tarnwick::codec::Lzma::decompress(b); });
}
BENCHMARK(BM_XzDecode)->Unit(benchmark::kMillisecond);

void BM_Lzma2Decode(benchmark::State& state) {
  // Raw format leaves out the xz container, so this times the LZMA2 decoder by itself.
  static const Bytes stream = runFilter({"xz", "-c", "--format=raw", "--lzma2=preset=6"}, sample());
  measure(state, stream, [](const Bytes& b) {
    return tarnwick::codec::Lzma2::Decoder(b, tarnwick::codec::kMaxDecodedBlock).run();
  });
}
BENCHMARK(BM_Lzma2Decode)->Unit(benchmark::kMillisecond);

void BM_ZstdDecode(benchmark::State& state) {
  // Both levels are compressed on the first call, whichever argument comes first.
  static const Bytes level3 = runFilter({"zstd", "-c", "-q", "-3"}, sample());
  static const Bytes level19 = runFilter({"zstd", "-c", "-q", "-19"}, sample());
  measure(state, state.range(0) == 3 ? level3 : level19,
          [](const Bytes& b) { return tarnwick::codec::Zstd::decompress(b); });
}
BENCHMARK(BM_ZstdDecode)->Arg(3)->Arg(19)->Unit(benchmark::kMillisecond);

void BM_ZstdDecodeRawBlocks(benchmark::State& state) {
  // Made by the project's own compressor, so this case runs without the zstd program.
  static const Bytes frame = tarnwick::codec::Zstd::compress(sample());
  measure(state, frame, [](const Bytes& b) { return tarnwick::codec::Zstd::decompress(b); });
}
BENCHMARK(BM_ZstdDecodeRawBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
