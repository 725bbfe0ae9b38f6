// In-article find over a 1 MB article: the one matching rule of every article view
// (ArticleTextSearch::matchRanges) on English and on Russian text, phrase and word mode, and the
// UTF-16 way the Qt views call it. The views run it on the pool after the 120 ms pause.
#include <benchmark/benchmark.h>

#include <string>

#include "find/article_text_search.h"

namespace {

using tarnwick::find::ArticleTextSearch;

std::string article(const std::string& sentence) {
  std::string text;
  while (text.size() < (1u << 20)) text += sentence;
  return text;
}

const std::string& english() {
  static const std::string text = article("The quick brown fox jumps over the lazy dog; café, Straße. ");
  return text;
}
const std::string& russian() {
  static const std::string text = article("Приём — это встреча гостей; ПРИЁМ гостей, Straße и café. ");
  return text;
}

void BM_FindPhrase(benchmark::State& state, const std::string* text, const char* query, bool tokenized) {
  std::size_t found = 0;
  for (auto _ : state) {
    found = ArticleTextSearch::matchRanges(*text, query, false, tokenized).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}
BENCHMARK_CAPTURE(BM_FindPhrase, english_phrase, &english(), "STRASSE", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPhrase, english_words, &english(), "the CAFÉ fox", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPhrase, russian_phrase, &russian(), "приём", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPhrase, russian_words, &russian(), "приём гостей STRASSE", true)->Unit(benchmark::kMillisecond);

void BM_FindUtf16(benchmark::State& state) {
  std::u16string qtText;
  for (char32_t c : std::u32string(U"Приём — это встреча гостей; ПРИЁМ гостей. ")) qtText += static_cast<char16_t>(c);
  while (qtText.size() < (1u << 19)) qtText += qtText;
  std::size_t found = 0;
  for (auto _ : state) {
    found = ArticleTextSearch::matchRangesUtf16(qtText, u"приём", false, false).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_FindUtf16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
