// peer_probe: our side of bench/peers.sh. Opens a dictionary with the reader its name calls for,
// with the opening's parallel work on the process's shared pool as the library opens them
// (StarDict .ifo, dictd .index, ZIM, Slob, DSL and Sdict .dct; the probe links only these readers, so that
// its process start stays small), and prints one JSON line.
//
//   peer_probe words FILE N SEED          N random headwords of FILE, one a line (for the peers)
//   peer_probe first FILE WORD            open, look WORD up and print its articles as text
//                                          (what `dictprobe lookup --text` does; timed whole)
//   peer_probe time FILE WORDS-FILE       open; first answer; every word once (cold), then again
//                                          (warm); each article turned into text as
//                                          `dictprobe lookup --text` does
// With TARNWICK_OPENINGS=DIR in the environment the readers keep and reuse their opening
// snapshots in DIR (indexes/opening_cache_folder.h), as the library does in its storage folder.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/open_context.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "indexes/opening_cache_folder.h"
#include "runtime/task_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnwick::dict::EntryMarkup;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::shared_ptr<const tarnwick::dict::DictionarySource> openOnPool(const std::string& path) {
  namespace f = tarnwick;
  tarnwick::dict::OpenContext context;
  context.pool = &tarnwick::runtime::TaskPool::shared();
  static const char* openingsFolder = std::getenv("TARNWICK_OPENINGS");
  static const tarnwick::library::OpeningCacheFolder openings(openingsFolder != nullptr ? openingsFolder : "");
  if (openingsFolder != nullptr && *openingsFolder != '\0') context.openings = &openings;
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".ifo")) return f::stardict::StarDictDictionary::open(path, context);
  if (ends(".index")) return f::dictd::DictdDictionary::open(path, context);
  if (ends(".zim")) return f::zim::ZimDictionary::open(path, context);
  if (ends(".slob")) return f::slob::SlobDictionary::open(path, context);
  if (ends(".dct")) return f::sdict::SdictDictionary::open(path, context);
  if (ends(".dsl") || ends(".dsl.dz")) return f::dsl::IndexedDSLDictionary::open(path, context);
  throw std::runtime_error("no reader for this file name");
}

// The articles as text, as dictprobe lookup --text prints them.
std::size_t asText(const std::vector<tarnwick::dict::DictionaryEntry>& entries, std::string* print = nullptr) {
  std::size_t bytes = 0;
  for (const auto& entry : entries) {
    if (const auto* s = std::get_if<EntryMarkup::Structured>(&entry.markup.body())) {
      std::string out;
      for (const auto& p : s->paragraphs) {
        out.append(static_cast<std::size_t>(std::clamp(p.indent, 0, 12)) * 2, ' ');
        for (const auto& run : p.runs) out += run.text;
        out += '\n';
      }
      bytes += out.size();
      if (print) *print += out;
    } else {
      const std::string out = entry.markup.plainText();
      bytes += out.size();
      if (print) *print += out + "\n";
    }
  }
  return bytes;
}

long peakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: peer_probe words FILE N SEED | first FILE WORD | time FILE WORDS-FILE\n");
    return 2;
  }
  const std::string command = argv[1];
  try {
    const auto start = Clock::now();
    const auto opened = openOnPool(argv[2]);
    const double openUs = micros(Clock::now() - start);
    const auto& source = *opened;
    if (command == "first") {
      std::string out;
      asText(source.lookupExact(argv[3]), &out);
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    if (command == "words" && argc == 5) {
      std::vector<std::string> all = source.allHeadwords();
      std::mt19937_64 random(std::stoull(argv[4]));
      std::shuffle(all.begin(), all.end(), random);
      const std::size_t n = std::min<std::size_t>(all.size(), std::stoull(argv[3]));
      for (std::size_t i = 0; i < n; ++i) {
        // Words with characters a peer's protocol cannot carry are left out.
        if (all[i].find_first_of("\"\n\r\t\\") != std::string::npos) continue;
        std::cout << all[i] << '\n';
      }
      return 0;
    }
    if (command != "time" || argc != 4) return 2;
    std::vector<std::string> words;
    {
      std::ifstream in(argv[3]);
      for (std::string line; std::getline(in, line);) words.push_back(line);
    }
    if (words.empty()) throw std::runtime_error("no words");
    std::size_t found = 0, bytes = 0;
    const auto firstStart = Clock::now();
    bytes += asText(source.lookupExact(words[0]));
    const double firstUs = micros(Clock::now() - firstStart);
    auto pass = [&] {
      const auto t = Clock::now();
      for (const auto& w : words) {
        const auto entries = source.lookupExact(w);
        found += entries.empty() ? 0 : 1;
        bytes += asText(entries);
      }
      return micros(Clock::now() - t) / static_cast<double>(words.size());
    };
    found = 0;
    const double coldUs = pass();  // words[0] is repeated; the rest meet their chunks first here
    const std::size_t foundCold = found;
    const double warmUs = pass();
    std::printf(
        "{\"open_ms\": %.3f, \"first_answer_ms\": %.3f, \"cold_us\": %.2f, \"warm_us\": %.2f, \"words\": %zu, "
        "\"found\": %zu, \"text_bytes\": %zu, \"peak_rss_kb\": %ld}\n",
        openUs / 1000, (openUs + firstUs) / 1000, coldUs, warmUs, words.size(), foundCold, bytes, peakRssKb());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_probe: %s\n", e.what());
    return 1;
  }
}
