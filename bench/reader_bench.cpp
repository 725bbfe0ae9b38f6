// The reader as the window will drive it: a real session (the facade, the dictionary manager, the
// index coordinator, the indexing service, the look-up view model) over a storage folder, on a
// manual UI executor run by this thread and the shared task pool.
//
//   build/bench/reader_bench [--runs 3] [--queries 300] [--folder DIR] [--keep] [--fuzzy-only]
//
// --fuzzy-only: only the miss path and suggestions of the library with its fuzzy index files
// (no start-up runs, no library without them), for paired before/after runs.
//
// Two libraries are prepared once (untimed, each in a child process): ten of Debian's
// dictionaries (seven dictd, two StarDict, the WordNet DSL) and those ten plus ten generated
// files of the other formats (MDict, XDXF, TEI, Slob, ZIM, LSD, Sdict, Babylon, Apple, WordNet;
// written by the tests' sample makers over WordNet lemmas). Each is added through the view model
// with automatic building on, and the session waits until the indexing service is idle: every
// body, fuzzy and full-text index the policy asks for is built (fresh indexes).
//
// Then, each run a child process of its own (its memory is its own):
//  - start-up: from activate() to the first look-up's results shown ("house"), 20 dictionaries;
//    memory at rest after it (resident and peak);
//  - the miss path over the 10 dictionaries: a headword search for a word no dictionary has
//    (exact, base forms, near words), from submitSearch() to the results shown, p50/p99;
//  - suggestions over the 10 dictionaries: from the end of the 150 ms pause (virtual time) to
//    the list published, for typed prefixes of 2–6 characters, p50/p99.
// The miss path and suggestions run with the fuzzy index files in place and again with them
// removed from a copy of the library (the near words then come from the in-memory trigram matcher
// over prefix candidates).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apple_sample.h"
#include "babylon_sample.h"
#include "bench_timing.h"
#include "lookup/lookup_view_model.h"
#include "lsd_sample.h"
#include "mdict_sample.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "sdict_sample.h"
#include "session/reader_composition.h"
#include "session/reader_facade.h"
#include "session/reader_session.h"
#include "slob_sample.h"
#include "tei_sample.h"
#include "text/fold.h"
#include "wordnet_lemmas.h"
#include "wordnet_sample.h"
#include "xdxf_sample.h"
#include "zim_sample.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;

std::vector<fs::path> debianTen() {
  std::vector<fs::path> out;
  for (const char* name : {"wn", "gcide", "jargon", "devil", "freedict-eng-deu", "freedict-deu-eng", "freedict-eng-hin"}) {
    out.push_back(fs::path("/usr/share/dictd") / (std::string(name) + ".index"));
  }
  out.push_back("/usr/share/stardict/dic/XMLittre.ifo");
  out.push_back("/usr/share/stardict/dic/czech-cizi.ifo");
  out.push_back("/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz");
  return out;
}

// Ten generated files, one per other format, each over `count` lemmas from its own stretch.
std::vector<fs::path> generatedTen(const fs::path& folder, const std::vector<std::string>& lemmas, std::size_t count) {
  using Maker = fs::path (*)(const fs::path&, const std::vector<std::string>&);
  const std::vector<std::pair<const char*, Maker>> makers{
      {"mdict", testing::makeMdictSample},     {"xdxf", testing::makeXdxfSample}, {"tei", testing::makeTeiSample},
      {"slob", testing::makeSlobSample},       {"zim", testing::makeZimSample},   {"lsd", testing::makeLsdSample},
      {"sdict", testing::makeSdictSample},     {"babylon", testing::makeBabylonSample},
      {"apple", testing::makeAppleSample},     {"wordnet", testing::makeWordNetSample},
  };
  std::vector<fs::path> out;
  for (std::size_t i = 0; i < makers.size(); ++i) {
    std::vector<std::string> words;
    for (std::size_t k = 0; k < count && k < lemmas.size(); ++k) words.push_back(lemmas[(i * 7919 + k * 13) % lemmas.size()]);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const fs::path dir = folder / makers[i].first;
    fs::create_directories(dir);
    out.push_back(makers[i].second(dir, words));
  }
  return out;
}

// One reader over a storage folder, driven by this thread.
struct Reader {
  runtime::ManualExecutor ui;
  runtime::TaskPool& pool = runtime::TaskPool::shared();
  reader::HostContext host;
  std::unique_ptr<session::DictionaryReader> facade;

  explicit Reader(const fs::path& folder)
      : host(reader::HostContext::isolated("Tarnwick bench", "library", folder, folder / "settings")) {
    facade = std::make_unique<session::DictionaryReader>(host, session::makeReaderServices(ui, pool));
  }
  ~Reader() {
    if (!facade) return;
    bool stopped = false;
    facade->deactivateAndWait([&](bool) { stopped = true; });
    pump([&] { return stopped; }, std::chrono::seconds(60));
    facade.reset();
    for (int i = 0; i < 5; ++i) {
      ui.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Runs the executor (its clock moving in 2 ms steps when nothing is ready) until `done`.
  bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (ui.runUntil(done, std::chrono::milliseconds(2))) return true;
      ui.advance(std::chrono::milliseconds(2));
      if (done()) return true;
    }
    return false;
  }
  std::shared_ptr<session::ReaderSession> session() const { return facade->lifecycle().currentSession(); }
  std::shared_ptr<lookup::LookupViewModel> vm() const {
    const auto s = session();
    return session::lookupViewModelOf(s);
  }
  bool activate() {
    facade->activate();
    return pump([&] {
      const auto model = vm();
      return model && model->startupState().kind == lookup::LookupViewModel::StartupState::Kind::ready;
    });
  }
  lookup::SearchShown shown() const {
    const lookup::SearchState state = vm()->published().searchState.get();
    const auto* s = std::get_if<lookup::SearchShown>(&state);
    return s ? *s : lookup::SearchShown{};
  }
  bool idleRequest() const {
    return !std::holds_alternative<lookup::LookupRequestMachine::Running>(vm()->lookupRequestState());
  }
};

// Adds the files through the view model and waits until every build the policy queued ended.
bool prepare(const fs::path& folder, const std::vector<fs::path>& files) {
  Reader r(folder);
  if (!r.activate()) return false;
  r.vm()->addFiles(files);
  if (!r.pump([&] {
        const auto text = r.vm()->published().scanResult.get();
        return text && text->starts_with("Added");
      })) {
    return false;
  }
  std::printf("  %s: %s\n", folder.filename().c_str(), r.vm()->published().scanResult.get()->c_str());
  const auto indexing = r.session()->indexing();
  const auto start = Clock::now();
  auto quietSince = Clock::now();
  r.pump([&] {
    if (!indexing->active().empty() || !indexing->queued().empty()) quietSince = Clock::now();
    return Clock::now() - quietSince > std::chrono::milliseconds(500);
  });
  std::size_t backed = 0;
  for (const auto& d : r.session()->manager()->dictionaries()) backed += d.isIndexBacked() ? 1 : 0;
  std::printf("  indexes built in %.1f s; %zu dictionaries, %zu index-backed, %zu failed builds\n",
              bench::millis(Clock::now() - start) / 1000.0, r.session()->manager()->dictionaries().size(), backed,
              indexing->failed().size());
  std::fflush(stdout);
  return true;
}

// Removes the fuzzy index files (trigram "fuzzy.sqlite" and "phonetic.sqlite", with their
// journals) of a library folder.
std::size_t removeFuzzyIndexes(const fs::path& folder) {
  std::size_t removed = 0;
  std::vector<fs::path> doomed;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (name.starts_with("fuzzy.sqlite") || name.starts_with("phonetic.sqlite"))) {
      doomed.push_back(entry.path());
    }
  }
  for (const auto& p : doomed) removed += fs::remove(p) ? 1 : 0;
  return removed;
}

struct StartupFigures {
  double firstLookupMs = 0;
  double readyMs = 0;
  long restKiB = 0;
  long peakKiB = 0;
  std::size_t entries = 0;
};

void startupRun(const fs::path& folder) {
  StartupFigures f;
  {
    Reader r(folder);
    const auto start = Clock::now();
    if (!r.activate()) std::abort();
    f.readyMs = bench::millis(Clock::now() - start);
    r.vm()->setSearchQuery("house");
    r.vm()->submitSearch();
    r.pump([&] { return r.idleRequest() && r.shown().query == "house"; });
    f.firstLookupMs = bench::millis(Clock::now() - start);
    f.entries = r.shown().results.size();
    // At rest: let the metadata backfill and any late work settle.
    const auto settle = Clock::now();
    r.pump([&] { return Clock::now() - settle > std::chrono::seconds(2); });
    f.restKiB = bench::residentKiB();
    f.peakKiB = bench::peakRssKiB();
  }
  std::printf("| %.0f ms | %.0f ms | %zu | %.0f MiB | %.0f MiB |\n", f.readyMs, f.firstLookupMs, f.entries,
              f.restKiB / 1024.0, f.peakKiB / 1024.0);
  std::fflush(stdout);
}

// Words no dictionary of the library has as a headword: lemmas with one letter changed.
std::vector<std::string> missQueries(const std::vector<std::string>& lemmas, std::size_t count) {
  std::mt19937 random(20261214);
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string w = lemmas[random() % lemmas.size()];
    if (w.size() < 5 || w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
    const std::size_t at = 1 + random() % (w.size() - 2);
    w[at] = static_cast<char>('a' + (w[at] - 'a' + 1 + random() % 25) % 26);
    out.push_back(w);
  }
  return out;
}

void lookupRun(const fs::path& folder, const std::vector<std::string>& misses, const std::vector<std::string>& prefixes,
               const char* label) {
  Reader r(folder);
  if (!r.activate()) std::abort();
  const auto model = r.vm();
  // The miss path.
  std::vector<double> times;
  std::size_t answered = 0;
  std::size_t exact = 0;
  // FNV-1a over every headword shown and every suggestion listed, in order: two builds that
  // print the same digest showed the same words.
  std::uint64_t digest = 1469598103934665603ull;
  const auto mix = [&digest](std::string_view word) {
    for (const char c : word) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    digest = (digest ^ 0xffu) * 1099511628211ull;
  };
  for (const auto& query : misses) {
    const auto start = Clock::now();
    model->setSearchQuery(query);
    model->submitSearch();
    // The virtual clock stands still, so no suggestion pause ends meanwhile.
    if (!r.ui.runUntil([&] { return r.idleRequest() && r.shown().query == query; }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "miss path: \"%s\" not shown (shown \"%s\", request idle %d)\n", query.c_str(),
                   r.shown().query.c_str(), r.idleRequest() ? 1 : 0);
    }
    times.push_back(bench::micros(Clock::now() - start));
    const auto shown = r.shown();
    answered += shown.results.empty() ? 0 : 1;
    for (const auto& e : shown.results) mix(e.headwords.front());
    for (const auto& e : shown.results) {
      if (text::fold(e.headwords.front()) == text::fold(query)) {
        ++exact;
        break;
      }
    }
  }
  const auto miss = bench::percentiles(times);
  // Suggestions: type the prefix, let the pause end on virtual time, wait for the list.
  std::size_t published = 0;
  auto listener = model->suggestionService().updates().listen([&](const std::vector<std::string>&) { ++published; });
  times.clear();
  std::size_t listed = 0;
  for (const auto& prefix : prefixes) {
    model->userTypedQuery(prefix);
    r.ui.runUntilIdle();
    const std::size_t before = published;
    const auto start = Clock::now();
    r.ui.advance(lookup::SuggestionService::kPause);
    if (!r.ui.runUntil([&] { return published > before; }, std::chrono::seconds(10))) {
      std::fprintf(stderr, "suggestions: nothing published for \"%s\"\n", prefix.c_str());
    }
    times.push_back(bench::micros(Clock::now() - start));
    listed += model->suggestionService().suggestions().size();
    for (const auto& word : model->suggestionService().suggestions()) mix(word);
  }
  listener.cancel();
  const auto suggest = bench::percentiles(times);
  std::printf("| %s | %.1f ms | %.1f ms | %zu/%zu (%zu exact) | %.2f ms | %.2f ms | %.1f | %016llx |\n", label,
              miss.p50 / 1000.0, miss.p99 / 1000.0, answered, misses.size(), exact, suggest.p50 / 1000.0,
              suggest.p99 / 1000.0,
              prefixes.empty() ? 0.0 : static_cast<double>(listed) / static_cast<double>(prefixes.size()),
              static_cast<unsigned long long>(digest));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::size_t queries = 300;
  bool keep = false;
  bool fuzzyOnly = false;
  fs::path root = fs::temp_directory_path() / ("reader_bench-" + std::to_string(getpid()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") keep = true;
    if (arg == "--fuzzy-only") fuzzyOnly = true;
    if (i + 1 >= argc) continue;
    if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--queries") queries = static_cast<std::size_t>(std::max(10, std::atoi(argv[i + 1])));
    if (arg == "--folder") root = argv[i + 1];
  }
  const auto ten = debianTen();
  for (const auto& f : ten) {
    if (!fs::exists(f)) {
      std::fprintf(stderr, "%s is not installed\n", f.c_str());
      return 1;
    }
  }
  const auto lemmas = bench::wordnetLemmas();
  if (lemmas.empty()) {
    std::fprintf(stderr, "needs wordnet-base\n");
    return 1;
  }
  const bool fresh = !fs::exists(root / "ten");
  fs::create_directories(root);
  std::printf("%u cores; libraries in %s\n", std::thread::hardware_concurrency(), root.c_str());
  if (fresh) {
    // Made once: the prepared libraries refer to these files.
    auto twenty = ten;
    const auto generated = generatedTen(root / "generated", lemmas, 20000);
    twenty.insert(twenty.end(), generated.begin(), generated.end());
    std::printf("preparing (adding, building every index):\n");
    std::fflush(stdout);
    if (!bench::runInChild([&] { return prepare(root / "ten", ten); })) return 1;
    if (!bench::runInChild([&] { return prepare(root / "twenty", twenty); })) return 1;
    fs::copy(root / "ten", root / "ten-nofuzzy", fs::copy_options::recursive);
    std::printf("  fuzzy index files removed from the copy: %zu\n", removeFuzzyIndexes(root / "ten-nofuzzy"));
  }

  std::printf("\nStart-up to the first look-up, 20 dictionaries, fresh indexes (one child per run):\n\n");
  std::printf("| start-up done | first look-up shown | entries | resident at rest | peak |\n|---|---|---|---|---|\n");
  if (!fuzzyOnly) {
    for (int run = 0; run < runs; ++run) bench::runInChild([&] { startupRun(root / "twenty"); return true; });
  }

  const auto misses = missQueries(lemmas, queries);
  std::vector<std::string> prefixes;
  const auto typed = bench::sampleShuffled(lemmas, queries, 7);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    prefixes.push_back(typed[i].substr(0, std::min<std::size_t>(typed[i].size(), 2 + i % 5)));
  }
  std::printf("\nMiss path and suggestions over 10 dictionaries, %zu queries each (runs alternate):\n\n", queries);
  std::printf("| library | miss p50 | miss p99 | answered (exact) | suggest p50 | suggest p99 | words listed | digest |\n"
              "|---|---|---|---|---|---|---|---|\n");
  for (int run = 0; run < runs; ++run) {
    bench::runInChild([&] { lookupRun(root / "ten", misses, prefixes, "fuzzy index files"); return true; });
    if (!fuzzyOnly) {
      bench::runInChild([&] { lookupRun(root / "ten-nofuzzy", misses, prefixes, "trigram matcher"); return true; });
    }
  }
  if (!keep) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return 0;
}
