/*
 * Builds the index files of one dictionary under --dir, answers queries from them, and prints JSON
 * lines on stdout. The entry point at the end first offers the command to the orchestration
 * commands, and only then parses FILE and --dir and picks a function. A build and a later query
 * share nothing in memory: both derive a key from FILE's fingerprint and ask IndexStorage for the
 * path, so a query finds an index only under the same key and folder. A build opens the source,
 * waits for the write gate of the index path, fills the store inside writeIndexFile, and then
 * reports counts and times. Failures leave as exceptions.
 */
#include "index_commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/resolved_folder.h"
#include "dict/body_indexable.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/default_index_builds.h"
#include "indexes/index_build.h"
#include "indexes/partial_index_file.h"
#include "indexes/full_text_index_store.h"
#include "indexes/near_word_suggestions.h"
#include "library/detection.h"
#include "library/format_loads.h"
#include "indexes/index_storage.h"
#include "indexes/index_write_gate.h"
#include "markup_name.h"
#include "orchestration_commands.h"
#include "readers.h"

namespace tarnwick::tools {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What parse() gathers for one command. The meaning of rest depends on the command: words for
// lookup, a word and an optional limit for prefix, near and search. The types stay unchecked text
// until splitTypes.
struct Arguments {
  std::string file;
  std::filesystem::path dir;
  std::vector<std::string> rest;
  std::string types = "body";
  // This default also stands for "not given": the MDict, fuzzy, phonetic and full-text builds put
  // their own batch size in its place when they find it here.
  int batch = library::BodyIndexBuild::kDefaultBatchSize;
  long threads = -1;  // -1: the machine's default
};

// The whole string must be one decimal number: "12x" stops at the x and throws, as do an empty
// string and a value too large for long. Negative numbers pass, and callers give them a meaning or
// clamp them.
long parseNumber(const std::string& s) {
  long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) throw std::invalid_argument("not a number: " + s);
  return value;
}

Arguments parse(const std::vector<std::string>& args) {
  Arguments a;
  bool haveBatch = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves the loop's own index onto the value, so that the next pass does not take it for FILE
    // or a word. The name in the error is still the flag's, because arg was bound before the step.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + arg);
      return args[++i];
    };
    if (arg == "--dir") {
      a.dir = base::resolvedFolder(value());  // a folder reached through a link works
    } else if (arg == "--types") {
      a.types = value();
    } else if (arg == "--batch") {
      a.batch = static_cast<int>(parseNumber(value()));
      haveBatch = true;
    } else if (arg == "--threads") {
      a.threads = parseNumber(value());
    } else if (a.file.empty()) {
      // The first bare argument is FILE and later ones keep their order in rest; flags may stand
      // before, between or after them.
      a.file = arg;
    } else {
      a.rest.push_back(arg);
    }
  }
  (void)haveBatch;
  // Checked here once, so that the commands can use both without asking again.
  if (a.file.empty() || a.dir.empty()) throw std::invalid_argument("FILE and --dir DIR are required");
  return a;
}

// Without a key there is no index path to build or read, so a missing one ends the command here.
std::string indexKeyOf(const std::filesystem::path& file) {
  const std::optional<std::string> key = library::IndexKey::deriveForSourceAt(file);
  if (!key) throw std::runtime_error("cannot fingerprint " + file.string());
  return *key;
}

// The error_code form does not throw, so a file that is not there counts as 0 bytes. That is an
// ordinary case for the "-wal" log, which SQLite can remove when a database is closed.
std::uintmax_t sizeOr0(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  return ec ? 0 : size;
}

// Progress on stderr: a bar that redraws itself on a terminal, else one line per report.
class ProgressPrinter {
 public:
  // Asks about stderr, where the progress goes, so piping stdout into another program keeps the
  // bar.
  ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  // The bar is drawn without a newline; this ends its line, and only when one was drawn.
  ~ProgressPrinter() {
    if (terminal_ && drawn_) std::fputc('\n', stderr);
  }
  void operator()(const library::IndexingProgress& p) {
    if (terminal_) {
      // A report without a fraction draws an empty bar. Half done gives 15 of the 30 cells, and
      // the fixed width lets each drawing cover the one before.
      const double f = p.fraction().value_or(0);
      const int filled = static_cast<int>(f * 30);
      std::fprintf(stderr, "\r[%-30s] %3d%% %lld/%lld", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                   static_cast<int>(f * 100), static_cast<long long>(p.processed),
                   static_cast<long long>(p.total.value_or(0)));
      drawn_ = true;
    } else {
      std::fprintf(stderr, "progress %lld/%lld\n", static_cast<long long>(p.processed),
                   static_cast<long long>(p.total.value_or(0)));
    }
    // The bar has no newline that could push it out of a line-buffered stream.
    std::fflush(stderr);
  }

 private:
  bool terminal_;
  bool drawn_ = false;
};

// Keeps the order given and drops repeats: "fuzzy,body,fuzzy" gives fuzzy, body. An unknown name
// throws before any dictionary is opened.
std::vector<std::string> splitTypes(const std::string& list) {
  std::vector<std::string> types;
  std::size_t start = 0;
  // With <= a trailing comma still yields its empty last piece: for "body," start becomes 5, equal
  // to the size, and the empty type is refused. An empty list is refused the same way.
  while (start <= list.size()) {
    // When no comma is left, npos is cut to the size, so the last piece runs to the end and start
    // then passes the size, which ends the loop.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string type = list.substr(start, comma - start);
    if (type != "body" && type != "fuzzy" && type != "phonetic" && type != "fulltext") {
      throw std::invalid_argument("unknown index type: " + type + " (body, fuzzy, phonetic, fulltext)");
    }
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    start = comma + 1;
  }
  return types;
}

// The trigram, phonetic and full-text files of FILE from its loaded source: one JSON line each.
void buildNearAndFullText(const Arguments& a, const std::vector<std::string>& types, runtime::TaskPool* pool) {
  const std::filesystem::path file = a.file;
  const auto openStart = Clock::now();
  std::optional<OpenedDictionary> opened = openDictionary(file);
  if (!opened) throw std::runtime_error("no format recognises this file: " + a.file);
  const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
  // Refers into opened, which therefore has to live until the last build has finished.
  const dict::DictionarySource& source = *opened->source;
  const std::string key = indexKeyOf(file);
  const library::IndexStorage storage(a.dir);
  // The build receives this path and isFresh is asked about it afterwards; the two have to agree
  // for the printed "fresh" to mean anything.
  const std::filesystem::path stamp = library::indexStampPath(source.format(), file);
  const std::string format(dict::rawValue(source.format()));
  library::IndexBuildToken token;
  const auto readStart = Clock::now();
  // The list the reader's own builds walk, so that both make the same rows.
  const std::vector<std::string> headwords = library::DefaultIndexBuilds::headwordsToIndex(source, token);
  // Opening and reading happen once for all types, so every line repeats these two times, while
  // build_seconds belongs to the one type.
  const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
  for (const std::string& type : types) {
    // build() makes the body index itself after this function returns.
    if (type == "body") continue;
    // The last branch can only be fulltext: splitTypes lets four names through and body has just
    // been skipped.
    const library::IndexFamily family = type == "fuzzy"      ? library::IndexFamily::fuzzy
                                        : type == "phonetic" ? library::IndexFamily::phonetic
                                                             : library::IndexFamily::fullText;
    const std::filesystem::path at = storage.ensuredURL(family, key);
    // Set by the first report alone and printed as resumed_from. Reports of 400, 500 and 600 print
    // resumed_from 400 and processed 600; a build that reports nothing prints 0 for both.
    std::optional<std::int64_t> firstProcessed;
    std::int64_t processed = 0;
    ProgressPrinter printer;
    auto report = [&](const library::IndexingProgress& p) {
      if (!firstProcessed) firstProcessed = p.processed;
      processed = p.processed;
      printer(p);
    };
    // Held until the end of this pass, so it covers the build, the freshness check and the file
    // sizes, and is gone before the next type asks for its own path.
    std::optional<library::IndexWriteGate::Grant> grant =
        library::IndexWriteGate::shared().acquireBlocking(at.string());
    // Started after the grant, so that waiting for another writer does not count as build time.
    const auto start = Clock::now();
    std::int64_t rows = 0;
    bool fresh = false;
    // On a full disk the file this build made goes, with its log, as the reader's builds do.
    library::writeIndexFile(at, [&] {
      if (type == "fulltext") {
        // The store lives only inside this callback, so its count and freshness are copied out
        // here, and the file sizes are read after it has gone.
        auto store = library::openIndexStoreForBuild<library::FullTextIndexStore>(at);
        // The article texts are fetched through a callback, headword by headword, instead of being
        // collected beforehand like the headwords.
        store->build(
            headwords, [&](const std::string& h) { return library::DefaultIndexBuilds::articleTexts(source, h); },
            stamp, format, source.title(), token,
            a.batch == library::BodyIndexBuild::kDefaultBatchSize ? library::DefaultIndexBuilds::kFullTextBatchSize
                                                                  : a.batch,
            report, pool);
        rows = store->headwordCount();
        fresh = store->isFresh(stamp);
      } else {
        const int batch =
            a.batch == library::BodyIndexBuild::kDefaultBatchSize ? library::DefaultIndexBuilds::kFuzzyBatchSize : a.batch;
        // The common base type lets the trigram and phonetic stores share the one build call
        // below.
        std::unique_ptr<library::NearWordIndexStore> store;
        if (type == "fuzzy") {
          store = library::openIndexStoreForBuild<library::TrigramIndexStore>(at);
        } else {
          store = library::openIndexStoreForBuild<library::PhoneticIndexStore>(at);
        }
        store->build(headwords, stamp, format, token, batch, report, pool);
        rows = store->headwordCount();
        fresh = store->isFresh(stamp);
      }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << json{{"file", a.file},
                      {"type", type},
                      {"index", at.string()},
                      {"key", key},
                      {"format", format},
                      {"headwords", headwords.size()},
                      {"processed", processed},
                      {"resumed_from", firstProcessed.value_or(0)},
                      {"rows", rows},
                      {"fresh", fresh},
                      {"open_seconds", openSeconds},
                      {"headword_read_seconds", readSeconds},
                      {"build_seconds", seconds},
                      {"file_bytes", sizeOr0(at)},
                      {"wal_bytes", sizeOr0(at.string() + "-wal")}}
                     .dump()
              << '\n';
  }
}

// The build pool's size: the machine's default when not given, never more than the core count
// (more threads only share the same cores, each with its own stack); 0 builds on this thread.
long poolThreads(const Arguments& a) {
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps a requested
  // thread from being cut to none.
  const long cores = std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
  if (a.threads < 0) return static_cast<long>(runtime::TaskPool::defaultThreadCount());
  // On 8 cores, 32 becomes 8 and 3 stays 3. A 0 stays 0, and the callers then make no pool.
  return std::min(a.threads, cores);
}

// Works in two stages: the fuzzy, phonetic and full-text indexes first, then the body index.
// "fuzzy,body" runs both, "fuzzy" returns after the first, and the default "body" goes straight to
// the second.
int build(const Arguments& a) {
  const std::vector<std::string> types = splitTypes(a.types);
  if (types != std::vector<std::string>{"body"}) {
    const long threads = poolThreads(a);
    // Ends with this block, so it is gone before the body build makes a pool of its own.
    std::unique_ptr<runtime::TaskPool> pool;
    if (threads > 0) pool = std::make_unique<runtime::TaskPool>(static_cast<std::size_t>(threads));
    buildNearAndFullText(a, types, pool.get());
    if (std::find(types.begin(), types.end(), "body") == types.end()) return 0;
  }
  const std::filesystem::path file = a.file;
  const auto openStart = Clock::now();
  // Opened without the index folder, unlike in answering(), because a build reads from FILE and
  // not from an earlier index.
  std::optional<OpenedDictionary> opened = openDictionary(file);
  if (!opened) throw std::runtime_error("no format recognises this file: " + a.file);
  const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
  const std::string key = indexKeyOf(file);
  const library::IndexStorage storage(a.dir);
  const std::filesystem::path at = storage.ensuredURL(library::IndexFamily::body, key);

  const long threads = poolThreads(a);
  std::unique_ptr<runtime::TaskPool> pool;
  if (threads > 0) pool = std::make_unique<runtime::TaskPool>(static_cast<std::size_t>(threads));
  // Holds a plain pointer to the pool, which must outlive the build; null means that the work runs
  // on this thread.
  const library::BodyIndexBuild::Options options{a.batch, pool.get()};

  library::IndexBuildToken token;
  std::optional<std::int64_t> firstProcessed;
  std::int64_t processed = 0;
  ProgressPrinter printer;
  auto report = [&](const library::IndexingProgress& p) {
    if (!firstProcessed) firstProcessed = p.processed;
    processed = p.processed;
    printer(p);
  };
  std::optional<library::IndexWriteGate::Grant> grant = library::IndexWriteGate::shared().acquireBlocking(at.string());
  const auto start = Clock::now();
  // Declared outside the callback because the summary still asks it for its count and freshness.
  // It is therefore open while the file sizes are read, and the log may still have bytes.
  std::shared_ptr<library::DictionaryIndexStore> store;
  const dict::DictionarySource& source = *opened->source;
  // On a full disk the file this build made goes, with its log, as the reader's builds do.
  library::writeIndexFile(at, [&] {
    // The order of the casts matters: DSL and MDict have build roads of their own, and a source
    // that also offered BodyIndexable would take the general road if that were tested first.
    if (const auto* dsl = dynamic_cast<const dsl::IndexedDSLDictionary*>(&source)) {
      store = library::BodyIndexBuild::performDSLBuild(at, dsl->dictionary(),
                                                       static_cast<std::int64_t>(dsl->entryCount()), options, token,
                                                       report);
    } else if (const auto* mdx = dynamic_cast<const mdict::MDictDictionary*>(&source)) {
      std::shared_ptr<const mdict::MDictDictionary> mdd;
      std::filesystem::path mddPath = file;
      // For words.mdx this looks for words.mdd beside it. The companion is optional, and without
      // one the build receives null.
      mddPath.replace_extension(".mdd");
      if (std::filesystem::is_regular_file(mddPath)) mdd = mdict::MDictDictionary::open(mddPath);
      library::BodyIndexBuild::Options mdictOptions = options;
      if (a.batch == library::BodyIndexBuild::kDefaultBatchSize) mdictOptions.batchSize = library::BodyIndexBuild::kDefaultMDictBatchSize;
      store = library::BodyIndexBuild::performMDictBuild(at, *mdx, mdd.get(), mdictOptions, token, report);
    } else if (const auto* indexable = dynamic_cast<const dict::BodyIndexable*>(&source)) {
      store = library::BodyIndexBuild::performBodyBuild(at, *indexable, source.format(), indexable->indexTitle(),
                                                        library::indexStampPath(source.format(), file),
                                                        indexable->indexCSS(),
                                                        static_cast<std::int64_t>(source.headwordCount()), options,
                                                        token, report);
    } else {
      throw std::runtime_error("this format keeps no body index: " + std::string(dict::rawValue(source.format())));
    }
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Counts only this run's share, so that a resumed build does not look faster than it was: from
  // 400 to 1000 in 2 seconds is 600 entries, or 300 per second.
  const std::int64_t built = processed - firstProcessed.value_or(0);
  const json out = {{"file", a.file},
                    {"index", at.string()},
                    {"key", key},
                    {"format", dict::rawValue(source.format())},
                    {"processed", processed},
                    {"resumed_from", firstProcessed.value_or(0)},
                    {"headword_count", store->headwordCount()},
                    {"fresh", store->isFresh(library::indexStampPath(source.format(), file))},
                    {"open_seconds", openSeconds},
                    {"build_seconds", seconds},
                    {"entries_per_second", seconds > 0 ? static_cast<double>(built) / seconds : 0.0},
                    {"batch", options.batchSize},
                    {"threads", threads},
                    {"file_bytes", sizeOr0(at)},
                    {"wal_bytes", sizeOr0(at.string() + "-wal")}};
  std::cout << out.dump() << '\n';
  return 0;
}

struct Answering {
  std::shared_ptr<const dict::DictionarySource> source;
  std::string kind;  // "index" or "parsed"
};

Answering answering(const Arguments& a) {
  // The library's road: the format table's index-first load, keyed by the file's fingerprint.
  std::optional<OpenedDictionary> opened = openDictionary(a.file, a.dir);
  if (!opened) throw std::runtime_error("no format recognises this file: " + a.file);
  // Read before the return below moves the source out of opened.
  const bool indexed = opened->source->isIndexBacked();
  return {std::move(opened->source), indexed ? "index" : "parsed"};
}

int lookup(const Arguments& a) {
  if (a.rest.empty()) throw std::invalid_argument("no word");
  // Started before the dictionary is opened, so first_lookup_ms shows what a user waits for from a
  // cold start: the opening and the look-up together.
  const auto start = Clock::now();
  const Answering answer = answering(a);
  bool first = true;
  for (const std::string& word : a.rest) {
    const auto entries = answer.source->lookupExact(word);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A word without entries still gets a line, so every query can be matched to an answer; the
    // loop below then has nothing to do.
    if (entries.empty()) {
      std::cout << json{{"query", word}, {"source", answer.kind}, {"entries", 0}}.dump() << '\n';
    }
    for (const dict::DictionaryEntry& entry : entries) {
      json out = {{"query", word},
                  {"source", answer.kind},
                  {"headwords", entry.headwords},
                  {"markup", markupName(entry.markup.kind())},
                  {"text", entry.markup.plainText()}};
      // Only the first entry printed carries the time. If the first word has none, the time goes
      // to a later word's entry and includes the look-ups before it.
      if (first) out["first_lookup_ms"] = ms;
      first = false;
      std::cout << out.dump() << '\n';
    }
  }
  return 0;
}

int prefix(const Arguments& a) {
  if (a.rest.empty() || a.rest.size() > 2) throw std::invalid_argument("PREFIX [LIMIT]");
  const long limit = a.rest.size() == 2 ? parseNumber(a.rest[1]) : 12;
  const Answering answer = answering(a);
  // Clamped as long before narrowing, so that a huge limit cannot wrap around in int: 2000000
  // becomes 1000000 and -7 becomes -1.
  const int clamped = static_cast<int>(std::clamp<long>(limit, -1, 1'000'000));
  std::cout << json{{"source", answer.kind}, {"keys", answer.source->prefixMatching(a.rest[0], clamped)}}.dump() << '\n';
  return 0;
}

int dump(const Arguments& a) {
  const library::IndexStorage storage(a.dir);
  const std::filesystem::path at = storage.url(library::IndexFamily::body, indexKeyOf(a.file));
  // Opened read-only, so a dump cannot change the index it is meant to show.
  library::DictionaryIndexStore store(at, library::sqlite::OpenMode::readOnly);
  store.database().read([](library::sqlite::Connection& c) {
    // The fixed row order lets the output of two builds be compared line by line.
    auto rows = c.prepare("SELECT rowid, folded, head, display, body FROM entry ORDER BY rowid");
    static constexpr char kHex[] = "0123456789abcdef";
    while (rows.step()) {
      std::string hex;
      for (const std::uint8_t b : rows.blob(4)) {
        // High half first: the byte 0x3f gives "3f". Hexadecimal is needed because the body may
        // hold bytes that are not UTF-8, on which the JSON library's dump() throws.
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
      }
      std::cout << json{{"rowid", rows.int64(0)}, {"folded", rows.text(1)}, {"head", rows.text(2)},
                        {"display", rows.text(3)}, {"body", hex}}
                       .dump()
                << '\n';
    }
  });
  return 0;
}

// Only works out where the index belongs; callers test whether the file is there.
std::filesystem::path existingIndex(const Arguments& a, library::IndexFamily family) {
  const library::IndexStorage storage(a.dir);
  return storage.url(family, indexKeyOf(a.file));
}

// Also checks that a word was given, so callers must run it before they read rest[0]. The result
// is between -1 and 100000 and fits an int.
long limitArgument(const Arguments& a, long fallback) {
  if (a.rest.empty() || a.rest.size() > 2) throw std::invalid_argument("WORD [LIMIT]");
  const long limit = a.rest.size() == 2 ? parseNumber(a.rest[1]) : fallback;
  return std::clamp<long>(limit, -1, 100'000);
}

int near(const Arguments& a) {
  const int limit = static_cast<int>(limitArgument(a, 10));
  const std::string& word = a.rest[0];
  const std::filesystem::path trigramPath = existingIndex(a, library::IndexFamily::fuzzy);
  const std::filesystem::path phoneticPath = existingIndex(a, library::IndexFamily::phonetic);
  // Either index alone is enough to answer; the one that is missing stays null and is passed on as
  // null.
  std::unique_ptr<library::TrigramIndexStore> trigrams;
  std::unique_ptr<library::PhoneticIndexStore> phonetics;
  if (std::filesystem::exists(trigramPath)) {
    trigrams = std::make_unique<library::TrigramIndexStore>(trigramPath, library::sqlite::OpenMode::readOnly);
  }
  if (std::filesystem::exists(phoneticPath)) {
    phonetics = std::make_unique<library::PhoneticIndexStore>(phoneticPath, library::sqlite::OpenMode::readOnly);
  }
  if (!trigrams && !phonetics) throw std::runtime_error("no fuzzy or phonetic index for this file; run index build --types fuzzy,phonetic");
  const auto start = Clock::now();
  json suggestions = json::array();
  for (const auto& s : library::NearWordSuggestions::near(trigrams.get(), phonetics.get(), word, limit)) {
    suggestions.push_back(
        {{"headword", s.headword}, {"score", s.score}, {"distance", s.distance}, {"phonetic", s.phonetic}});
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The lists of each index by itself are made after the clock has stopped, so "milliseconds"
  // covers the combined suggestions only. An index that is missing leaves its list empty.
  json trigram = json::array();
  if (trigrams) {
    for (const auto& s : trigrams->near(word, limit, library::TrigramIndexStore::kMatcherMinimumSimilarity)) {
      trigram.push_back({{"headword", s.headword}, {"score", s.score}});
    }
  }
  json phonetic = json::array();
  if (phonetics) phonetic = phonetics->near(word, limit);
  std::cout << json{{"query", word},
                    {"suggestions", suggestions},
                    {"trigram", trigram},
                    {"phonetic", phonetic},
                    {"milliseconds", ms}}
                   .dump()
            << '\n';
  return 0;
}

int search(const Arguments& a) {
  const int limit = static_cast<int>(limitArgument(a, 20));
  const std::filesystem::path at = existingIndex(a, library::IndexFamily::fullText);
  // Tested before opening, so that the user is told which build to run instead of getting a
  // database error.
  if (!std::filesystem::exists(at)) throw std::runtime_error("no full-text index for this file; run index build --types fulltext");
  library::FullTextIndexStore store(at, library::sqlite::OpenMode::readOnly);
  const auto start = Clock::now();
  json hits = json::array();
  for (const auto& hit : store.search(a.rest[0], limit)) hits.push_back({{"headword", hit.headword}, {"rank", hit.rank}});
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Prints the match expression made from the query beside the hits, which helps to explain an
  // unexpected result.
  std::cout << json{{"query", a.rest[0]}, {"match", library::FullTextIndexStore::ftsMatch(a.rest[0])}, {"hits", hits},
                    {"milliseconds", ms}}
                   .dump()
            << '\n';
  return 0;
}

}  // namespace

int indexCommand(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("index needs a command");
  const std::string command = args[0];
  // Asked first because these commands may take several files, which parse() would sort into one
  // FILE and the rest. An empty answer means that the command is not one of them.
  if (auto done = orchestrationCommand(command, std::vector<std::string>(args.begin() + 1, args.end()))) return *done;
  const Arguments a = parse(std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "build") {
    // A failed build says what the window's card says ("No space left on device.").
    try {
      return build(a);
    } catch (const std::invalid_argument&) {
      // Passed on unchanged, because dictprobe's main tells wrong arguments by this type and
      // answers them with the usage text.
      throw;
    } catch (...) {
      const auto reason = library::indexBuildFailureReason(std::current_exception());
      // Without a known reason the original exception goes on, with its own type and message.
      if (!reason) throw;
      throw std::runtime_error(*reason);
    }
  }
  if (command == "lookup") return lookup(a);
  if (command == "prefix") return prefix(a);
  if (command == "dump") return dump(a);
  if (command == "near") return near(a);
  if (command == "search") return search(a);
  throw std::invalid_argument("unknown index command: " + command);
}

}  // namespace tarnwick::tools
