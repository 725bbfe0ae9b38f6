// dictprobe: opens a dictionary through format detection and the format table, and prints JSON.
//
//   dictprobe info FILE [--dir DIR]   (with DIR: index-first, "index_backed" says which road)
//   dictprobe lookup [--text|--html] [--shown] [--data DIR] FILE WORD...   (--shown: the entries as
//   a look-up shows them, bounded by the reader: DictionarySource::lookupShown)
//   (a dictd or StarDict FILE is judged by the record the library keeps of its last accepted
//   pairing of index and data — the library of the program's --data DIR, else the user's —
//   without writing to it; a note on standard error says when the library has none)
//   dictprobe prefix FILE PREFIX [LIMIT]
//   dictprobe bench FILE [--sample N] [--seed S]
//   (each of these four also takes --openings DIR: the readers that keep opening snapshots
//   find and keep them in DIR, as the library does in its R/Openings; info then prints
//   "openings" and "snapshots", the number of snapshot files in DIR after the opening, dictd's
//   and StarDict's record of their accepted pairing of index and data among them)
//   dictprobe detect [--no-sniff] FILE... | fingerprint FILE | count FILE   (library_commands.h)
//   dictprobe index build|lookup|prefix|dump|near|search FILE --dir DIR ...  (index_commands.h)
//   dictprobe index all|across --dir DIR ... FILE...  (orchestration_commands.h)
//   dictprobe library --data DIR COMMAND ...   the headless reader (headless_reader.h)
//
// Errors print {"error": "..."} and exit with status 1.
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/open_file_limit.h"
#include "base/resolved_folder.h"
#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "dict/readable_text.h"
#include "formats/common/data_fit.h"
#include "headless_reader.h"
#include "indexes/index_storage.h"
#include "indexes/opening_cache_folder.h"
#include "index_commands.h"
#include "library_commands.h"
#include "markup_name.h"
#include "readers.h"
#include "runtime/task_pool.h"
#include "shell/storage_context.h"
#include "text/unicode.h"

namespace tarnwick::tools {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::string_view kUsage =
    "usage: dictprobe info FILE [--dir DIR] | lookup [--text|--html] [--shown] [--data DIR] FILE WORD... | prefix FILE PREFIX [LIMIT] | "
    "bench FILE [--sample N] [--seed S] | (info, lookup, prefix, bench: [--openings DIR]) | detect [--no-sniff] FILE... | fingerprint FILE | count FILE | "
    "index build FILE --dir DIR [--types body,fuzzy,phonetic,fulltext] [--batch N] [--threads N] | "
    "index lookup FILE --dir DIR WORD... | index prefix FILE --dir DIR PREFIX [LIMIT] | index dump FILE --dir DIR | "
    "index near FILE --dir DIR WORD [LIMIT] | index search FILE --dir DIR QUERY [LIMIT] | "
    "library --data DIR add FILE... | remove ID | list | index | lookup [--text] WORD | suggest TEXT | search QUERY | "
    "link [--menu] DICTIONARY-ID WORD | history | groups | group create NAME ID... | group select ID|all";

struct UsageError : std::runtime_error {
  UsageError() : std::runtime_error(std::string(kUsage)) {}
};

long peakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long long parseCount(std::string_view s) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) throw UsageError();
  return value;
}

struct Opened {
  OpenedDictionary dictionary;
  double openMs;
};

// The snapshots folder of --openings, when given.
std::optional<library::OpeningCacheFolder> openingsFolder;

// Takes "--openings DIR" out of `args` wherever it stands.
std::vector<std::string> takeOpenings(std::vector<std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--openings") continue;
    if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError();
    openingsFolder.emplace(args[i + 1]);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  return args;
}

Opened open(const std::string& file, const std::optional<std::filesystem::path>& indexRoot = std::nullopt,
            const dict::OpeningCache* pairings = nullptr) {
  const auto start = Clock::now();
  auto opened = openDictionary(file, indexRoot, openingsFolder ? &*openingsFolder : nullptr, pairings);
  if (!opened) throw std::runtime_error("no format recognises this file: " + file);
  return {std::move(*opened), millisSince(start)};
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// An entry's markup exactly as the reader produced it: the HTML an article view receives, raw
// text, the structured paragraphs run by run, or the reason it is unavailable.
json markupAsProduced(const dict::EntryMarkup& markup) {
  json out = {{"markup", markupName(markup.kind())}};
  if (const auto* h = std::get_if<dict::EntryMarkup::Html>(&markup.body())) {
    out["html"] = h->html;
  } else if (const auto* r = std::get_if<dict::EntryMarkup::RawText>(&markup.body())) {
    out["text"] = r->text;
  } else if (const auto* s = std::get_if<dict::EntryMarkup::Structured>(&markup.body())) {
    json paragraphs = json::array();
    for (const dict::DSLParagraph& p : s->paragraphs) {
      json runs = json::array();
      for (const dict::DSLRun& run : p.runs) {
        runs.push_back({{"text", run.text},
                        {"styles", run.styles.rawValue()},
                        {"color", optionalText(run.color)},
                        {"cross_reference", optionalText(run.crossReference)},
                        {"sound", optionalText(run.soundReference)},
                        {"image", optionalText(run.imageReference)}});
      }
      paragraphs.push_back({{"indent", p.indent}, {"runs", std::move(runs)}});
    }
    out["paragraphs"] = std::move(paragraphs);
  } else if (const auto* u = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body())) {
    out["reason"] = u->reason;
  }
  return out;
}

int info(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> indexRoot;
  if (args.size() == 3 && args[1] == "--dir") {
    indexRoot = args[2];
  } else if (args.size() != 1) {
    throw UsageError();
  }
  const Opened opened = open(args[0], indexRoot);
  const auto& source = *opened.dictionary.source;
  json languages = nullptr;
  if (const auto pair = source.languagePair()) languages = {{"source", pair->source}, {"target", pair->target}};
  const auto& companions = opened.dictionary.companions;
  json out = {{"format", dict::rawValue(source.format())},
                    {"title", source.title()},
                    {"languages", languages},
                    {"headwords", source.headwordCount()},
                    {"companions",
                     {{"mdd", companions.mdd != nullptr},
                      {"css", companions.css.has_value()},
                      {"dsl_bundle", companions.dslBundle != nullptr},
                      {"resources", companions.resourceProvider != nullptr}}},
                    {"open_ms", opened.openMs},
                    {"peak_rss_kb", peakRssKb()}};
  // Only with --dir, so that the plain info prints what it always printed.
  if (indexRoot) out["index_backed"] = source.isIndexBacked();
  if (openingsFolder) {
    std::size_t files = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(openingsFolder->folder(), error)) {
      if (item.path().extension() == ".open") ++files;
    }
    out["openings"] = openingsFolder->folder().string();
    out["snapshots"] = files;
  }
  std::cout << out.dump() << '\n';
  return 0;
}

int lookup(std::vector<std::string> args) {
  bool asText = false;
  bool asProduced = false;
  bool shown = false;  // as the window gets them: bounded, none past the bound built
  while (!args.empty() && (args[0] == "--text" || args[0] == "--html" || args[0] == "--shown")) {
    (args[0] == "--text" ? asText : args[0] == "--html" ? asProduced : shown) = true;
    args.erase(args.begin());
  }
  if (asText && asProduced) throw UsageError();
  std::optional<std::filesystem::path> data;
  if (args.size() >= 2 && args[0] == "--data") {
    if (args[1].empty()) throw UsageError();
    data = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) throw UsageError();
  for (std::size_t i = 1; i < args.size(); ++i) requireUtf8Word(args[i]);
  // The library's records of accepted pairings (with --openings, that folder's own instead).
  std::optional<library::OpeningCacheFolder> library;
  if (!openingsFolder) {
    try {
      const library::IndexStorage storage(data ? std::optional(base::resolvedFolder(*data) / std::string(shell::kDataLibraryFolder))
                                               : std::nullopt);
      library.emplace(storage.openingsDirectory());
    } catch (const std::exception&) {
      // no data folder: nothing to judge by
    }
  }
  const std::optional<ReadOnlyOpenings> records = library ? std::optional<ReadOnlyOpenings>(std::in_place, *library) : std::nullopt;
  const Opened opened = open(args[0], std::nullopt, records ? &*records : nullptr);
  const dict::DictionaryFormat format = opened.dictionary.format;
  if (!openingsFolder && (format == dict::DictionaryFormat::dictd || format == dict::DictionaryFormat::stardict) &&
      !(library && common::PairingRecord::load(*library, args[0]))) {
    std::cerr << "dictprobe: the library keeps no record of an accepted opening of " << args[0]
              << " to check its index and data against\n";
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    const auto entries =
        shown ? opened.dictionary.source->lookupShown(word) : opened.dictionary.source->lookupExact(word);
    if (asText) {
      if (entries.empty()) std::cout << word << ": no entry\n";
      for (const dict::DictionaryEntry& entry : entries) {
        std::string heads;
        for (const std::string& h : entry.headwords) heads += (heads.empty() ? "" : ", ") + h;
        std::cout << heads << '\n' << dict::readableText(entry.markup) << '\n';
      }
      continue;
    }
    if (entries.empty()) {
      std::cout << json{{"query", word}, {"entries", 0}}.dump() << '\n';
      continue;
    }
    for (const dict::DictionaryEntry& entry : entries) {
      if (asProduced) {
        json out = markupAsProduced(entry.markup);
        out["query"] = word;
        out["headwords"] = entry.headwords;
        std::cout << out.dump() << '\n';
        continue;
      }
      const json out = {{"query", word},
                        {"headwords", entry.headwords},
                        {"markup", markupName(entry.markup.kind())},
                        {"text", entry.markup.plainText()}};
      std::cout << out.dump() << '\n';
    }
  }
  return 0;
}

int prefix(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) throw UsageError();
  const long long limit = args.size() == 3 ? parseCount(args[2]) : 12;
  const Opened opened = open(args[0]);
  const int clamped = static_cast<int>(std::clamp<long long>(limit, -1, 1'000'000));
  std::cout << json(opened.dictionary.source->prefixMatching(args[1], clamped)).dump() << '\n';
  return 0;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The first three user-perceived characters.
std::string firstThree(const std::string& word) {
  const auto clusters = text::graphemes(word);
  std::string out;
  for (std::size_t i = 0; i < clusters.size() && i < 3; ++i) out += clusters[i];
  return out;
}

int bench(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError();
  long long sample = 1000, seed = 1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--sample" && i + 1 < args.size()) {
      sample = parseCount(args[++i]);
    } else if (args[i] == "--seed" && i + 1 < args.size()) {
      seed = parseCount(args[++i]);
    } else {
      throw UsageError();
    }
  }
  if (sample < 0) throw UsageError();
  const Opened opened = open(args[0]);
  const long openPeak = peakRssKb();
  const auto& source = *opened.dictionary.source;

  std::vector<std::string> words;
  {
    std::vector<std::string> all = source.allHeadwords();
    std::mt19937_64 random(static_cast<std::uint64_t>(seed));
    if (!all.empty()) {
      std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
      for (long long i = 0; i < sample; ++i) words.push_back(all[pick(random)]);
    }
  }
  std::vector<double> lookupUs, prefixUs;
  std::size_t found = 0;
  for (const std::string& word : words) {
    const auto start = Clock::now();
    const auto entries = source.lookupExact(word);
    lookupUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    found += entries.empty() ? 0 : 1;
  }
  for (const std::string& word : words) {
    const std::string head = firstThree(word);
    const auto start = Clock::now();
    const auto keys = source.prefixMatching(head, 12);
    prefixUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (found != words.size()) {
    throw std::runtime_error("sampled headwords not found: " + std::to_string(words.size() - found));
  }
  const json out = {{"open_ms", opened.openMs},
                    {"peak_rss_kb", openPeak},
                    {"lookup_us_p50", percentile(lookupUs, 0.50)},
                    {"lookup_us_p99", percentile(lookupUs, 0.99)},
                    {"prefix_us_p50", percentile(prefixUs, 0.50)},
                    {"prefix_us_p99", percentile(prefixUs, 0.99)},
                    {"sampled", words.size()}};
  std::cout << out.dump() << '\n';
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) throw UsageError();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "info") return info(takeOpenings(args));
  if (command == "lookup") return lookup(takeOpenings(args));
  if (command == "prefix") return prefix(takeOpenings(args));
  if (command == "bench") return bench(takeOpenings(args));
  try {
    if (command == "detect") return detectCommand(args);
    if (command == "fingerprint") return fingerprintCommand(args);
    if (command == "count") return countCommand(args);
    if (command == "index") return indexCommand(args);
    if (command == "library") return libraryCommand(args);
  } catch (const std::invalid_argument&) {
    throw UsageError();
  }
  throw UsageError();
}

}  // namespace
}  // namespace tarnwick::tools

int main(int argc, char** argv) {
  tarnwick::base::raiseOpenFileLimit();
  // The shared task pool (the readers' parallel parts, ZIM read-ahead) is joined before main returns.
  const tarnwick::runtime::SharedTaskPoolStop stopSharedPool;
  try {
    return tarnwick::tools::run(argc, argv);
  } catch (const std::exception& e) {
    // A message may quote bytes of a damaged file: printed with replacement characters.
    std::cout << nlohmann::json{{"error", e.what()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
    return 1;
  }
}
