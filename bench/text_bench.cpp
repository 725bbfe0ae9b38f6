// Folding and grapheme counting over the WordNet lemmas: the work done for every headword when
// an index is built. The lemmas are ASCII (the fast path); the "accented" variants put a
// precomposed "É" in front of each lemma, the "decomposed" ones "E" + U+0301, so that every word
// leaves the ASCII path (and, for graphemes, the decomposed ones need the ICU break iterator).
//
// Decoding: the lemmas one per line as UTF-8 and as UTF-16LE (the text of a DSL file), with
// the same variants plus "bullet" (each line starts with "• ", above U+0300 but left alone by
// NFC, as in WordNet's DSL) — what opening a dictionary does to its whole text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"
#include "wordnet_lemmas.h"

namespace {

const std::vector<std::string>& lemmas() {
  static const std::vector<std::string> words = tarnwick::bench::wordnetLemmas();
  return words;
}

std::vector<std::string> prefixed(const std::string& prefix) {
  std::vector<std::string> out;
  out.reserve(lemmas().size());
  for (const auto& w : lemmas()) out.push_back(prefix + w);
  return out;
}

const std::vector<std::string>& accentedLemmas() {
  static const std::vector<std::string> words = prefixed("\xC3\x89");
  return words;
}

const std::vector<std::string>& decomposedLemmas() {
  static const std::vector<std::string> words = prefixed("E\xCC\x81");
  return words;
}

template <typename Words, typename Work>
void overWords(benchmark::State& state, const Words& words, Work work) {
  if (words.empty()) {
    state.SkipWithError("WordNet lemmas not found (install wordnet-base)");
    return;
  }
  for (auto _ : state) {
    for (const auto& w : words) benchmark::DoNotOptimize(work(w));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["ns_per_word"] = benchmark::Counter(
      static_cast<double>(words.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FoldAscii(benchmark::State& state) {
  overWords(state, lemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_FoldAccented(benchmark::State& state) {
  overWords(state, accentedLemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_FoldDecomposed(benchmark::State& state) {
  overWords(state, decomposedLemmas(), [](const std::string& w) { return tarnwick::text::fold(w); });
}
void BM_GraphemeCountAscii(benchmark::State& state) {
  overWords(state, lemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}
void BM_GraphemeCountAccented(benchmark::State& state) {
  overWords(state, accentedLemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}
void BM_GraphemeCountDecomposed(benchmark::State& state) {
  overWords(state, decomposedLemmas(), [](const std::string& w) { return tarnwick::text::graphemeCount(w); });
}

BENCHMARK(BM_FoldAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldDecomposed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphemeCountDecomposed)->Unit(benchmark::kMillisecond);

// The lemmas behind `prefix`, one per line.
std::string corpus(const std::string& prefix) {
  std::string out;
  for (const auto& w : lemmas()) out += prefix + w + "\n";
  return out;
}

template <typename Decode>
void decodeCorpus(benchmark::State& state, const std::string& text, Decode decode) {
  if (lemmas().empty()) {
    state.SkipWithError("WordNet lemmas not found (install wordnet-base)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode(tarnwick::text::asBytes(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DecodeUtf8(benchmark::State& state, const std::string& prefix) {
  const std::string text = corpus(prefix);
  decodeCorpus(state, text, [](auto bytes) { return tarnwick::text::decodeUtf8Strict(bytes); });
}

void BM_DecodeUtf16LE(benchmark::State& state, const std::string& prefix) {
  using tarnwick::text::Utf16Order;
  const std::string text = tarnwick::text::encodeUtf16(corpus(prefix), Utf16Order::littleEndian);
  decodeCorpus(state, text,
               [](auto bytes) { return tarnwick::text::decodeUtf16Strict(bytes, Utf16Order::littleEndian); });
}

BENCHMARK_CAPTURE(BM_DecodeUtf8, ascii, std::string())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf8, accented, std::string("\xC3\x89"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf8, bullet, std::string("\xE2\x80\xA2 "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf8, decomposed, std::string("E\xCC\x81"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf16LE, ascii, std::string())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf16LE, accented, std::string("\xC3\x89"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf16LE, bullet, std::string("\xE2\x80\xA2 "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf16LE, decomposed, std::string("E\xCC\x81"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
