// The trigram, phonetic and full-text index files over several dictd dictionaries at once (one
// index over all their headwords and articles): build time and file size of each, near-word
// look-up percentiles for misspelt words, full-text search percentiles for rare, common and
// two-word queries, and the same misspelt words answered by Debian's dictd (strategy lev, all
// databases, over one TCP connection with TCP_NODELAY) when it is installed.
//
//   build/bench/near_word_index_bench [--threads N] [--queries N] [--reuse DIR] [--detail-sizes]
//                                     [--near-only] FILE.index...
//
// The 1.33 million headword figure of bench/README.md: wn, gcide, freedict-eng-deu and
// freedict-deu-eng from /usr/share/dictd. --reuse DIR keeps the files in DIR and builds only
// what is missing; --detail-sizes also builds the full-text table with detail=column and
// detail=none to record the size cost of detail=full. Run under `taskset -c 0,1` for the
// two-core build figure. Goals: near p99 < 20 ms, full-text p99 < 50 ms for a rare term,
// trigram build < 60 s on 2 cores. Single runs on a shared machine: compare in pairs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "formats/dictd/dictd_dictionary.h"
#include "indexes/default_index_builds.h"
#include "indexes/full_text_index_store.h"
#include "indexes/near_word_suggestions.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"
#include "loopback_dictd.h"
#include "runtime/task_pool.h"
#include "text/fold.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;

// Asks with an error code instead of letting file_size throw, so a file that was not built, such
// as the full-text one under --near-only, counts as 0 bytes and the size lines still print.
std::uintmax_t sizeOr0(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

// Bytes this process has caused to be written to storage so far (/proc/self/io).
std::uintmax_t writtenBytes() {
  // The file is read as pairs of a key and a number. The key keeps its colon because >> splits at
  // white space, so the comparison must include it. If the file cannot be opened or has no such
  // key the result is 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uintmax_t value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") return value;
  }
  return 0;
}

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Makes one edit at a random place: insert, replace, delete or swap two neighbours. Each call
// takes three draws (letter, kind, place), the letter even where it goes unused. The word needs at
// least two bytes, since the swap draws from size - 1 places and a remainder by zero is undefined;
// main passes three or more.
std::string misspell(const std::string& word, std::mt19937& random) {
  std::string out = word;
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char letter = static_cast<char>('a' + pick(26));
  switch (pick(4)) {
    // An insertion has one place more than the word has letters, the end included: "house" offers
    // 6.
    case 0: out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), letter); break;
    case 1: out.erase(pick(out.size()), 1); break;
    case 2: out[pick(out.size())] = letter; break;
    default: {
      // i stops one short of the last letter so that i + 1 stays inside the word; i = 1 turns
      // "house" into "huose".
      const std::size_t i = pick(out.size() - 1);
      std::swap(out[i], out[i + 1]);
    }
  }
  return out;
}

// The times come in microseconds and are divided by 1000 for printing. The query count is the
// number actually timed, which can be below the number asked for.
void printRow(const char* what, std::vector<double> micros) {
  const bench::Percentiles p = bench::percentiles(micros);
  std::printf("%-44s p50 %8.3f ms   p99 %8.3f ms   (%zu queries)\n", what, p.p50 / 1000, p.p99 / 1000, micros.size());
}

// Builds an FTS5 table of the given detail over the same article texts, for its size alone.
std::uintmax_t fullTextSizeWithDetail(const fs::path& at, const char* schema, const std::vector<std::string>& headwords,
                                      const std::function<std::vector<std::string>(const std::string&)>& bodies) {
  // A file left in a reused folder would otherwise already hold the table, and its old rows would
  // count towards the size.
  library::sqlite::removeDatabaseFiles(at);
  library::sqlite::Database db(at, library::sqlite::Configuration::indexStore(),
                               library::sqlite::OpenMode::readWriteCreate);
  db.executeOutsideTransaction(schema);
  std::unordered_set<std::string> seen;
  // Each write call covers up to 5000 headwords: 12000 make three calls, of 5000, 5000 and 2000.
  // The statement is prepared anew in each call, on the connection that call hands over.
  for (std::size_t start = 0; start < headwords.size(); start += 5000) {
    db.write([&](library::sqlite::Connection& c) {
      auto insert = c.prepare("INSERT INTO article(body) VALUES (?)");
      for (std::size_t i = start; i < std::min(headwords.size(), start + 5000); ++i) {
        // bodies gathers the articles of every dictionary for one headword, so a headword that
        // several dictionaries share must be handled once or its texts would go in repeatedly. The
        // set lives outside the batches to catch repeats across them. Of spellings with the same
        // fold only the first is looked up.
        if (!seen.insert(text::fold(headwords[i])).second) continue;
        for (const std::string& body : bodies(headwords[i])) {
          if (body.empty()) continue;
          insert.bindText(1, body);
          insert.run();
          // SQLite takes no new binding on a statement that has run until it is reset.
          insert.reset();
        }
      }
    });
  }
  // SQLite refuses VACUUM inside a transaction, so it cannot move into a write call. It must come
  // before the size is taken, since it rewrites the file without free pages.
  db.executeOutsideTransaction("VACUUM");
  return sizeOr0(at);
}


}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  std::size_t threads = 2, queries = 1000;
  std::optional<fs::path> reuse;
  bool detailSizes = false, nearOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The i + 1 < argc test keeps argv[++i] on a real argument, and the increment consumes the
    // value so that the next round does not take it for a file.
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::stoul(argv[++i]);
    } else if (arg == "--queries" && i + 1 < argc) {
      queries = std::stoul(argv[++i]);
    } else if (arg == "--reuse" && i + 1 < argc) {
      reuse = argv[++i];
    } else if (arg == "--detail-sizes") {
      detailSizes = true;
    } else if (arg == "--near-only") {
      nearOnly = true;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: near_word_index_bench [--threads N] [--queries N] [--reuse DIR] FILE.index...\n");
    return 2;
  }
  std::vector<std::shared_ptr<dictd::DictdDictionary>> dictionaries;
  std::vector<std::string> headwords;
  for (const fs::path& f : files) {
    dictionaries.push_back(std::make_shared<dictd::DictdDictionary>(f));
    // The lists are simply joined: a headword found in two dictionaries stays in twice, and is
    // then twice as likely to be drawn for the query samples below.
    for (std::string& h : dictionaries.back()->allHeadwords()) headwords.push_back(std::move(h));
  }
  std::printf("%zu dictionaries, %zu headwords\n", files.size(), headwords.size());
  // The process id keeps runs going on at the same time out of each other's files.
  const fs::path dir = reuse ? *reuse : fs::temp_directory_path() / ("near-word-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  runtime::TaskPool pool(threads);
  auto bodies = [&](const std::string& h) {
    std::vector<std::string> texts;
    for (const auto& d : dictionaries) {
      for (std::string& t : library::DefaultIndexBuilds::articleTexts(*d, h)) texts.push_back(std::move(t));
    }
    return texts;
  };
  const library::IndexBuildToken token;
  const fs::path trigramPath = dir / "fuzzy.sqlite", phoneticPath = dir / "phonetic.sqlite",
                 fullTextPath = dir / "fulltext.sqlite";
  auto timed = [](const char* what, const fs::path& at, auto&& build) {
    // Existence is the only test, so a reused file is taken as it stands. A folder given to
    // --reuse must therefore belong to the same dictionaries, or the look-ups below run on another
    // set's index.
    if (fs::exists(at)) return;
    const auto start = Clock::now();
    const std::uintmax_t writtenBefore = writtenBytes();
    build();
    std::printf("build %-10s %8.1f s   %8.1f MiB, %8.1f MiB written\n", what, bench::millis(Clock::now() - start) / 1000,
                mib(sizeOr0(at)), mib(writtenBytes() - writtenBefore));
    std::fflush(stdout);
  };
  timed("trigram", trigramPath, [&] {
    // The store is a temporary that ends with this statement, so it is gone before timed measures
    // the file and before the file is opened again for reading.
    library::TrigramIndexStore(trigramPath).build(headwords, std::nullopt, "dictd", token, 10000, {}, &pool);
  });
  timed("phonetic", phoneticPath, [&] {
    library::PhoneticIndexStore(phoneticPath).build(headwords, std::nullopt, "dictd", token, 10000, {}, &pool);
  });
  if (!nearOnly) {
    timed("fulltext", fullTextPath, [&] {
      library::FullTextIndexStore(fullTextPath)
          .build(headwords, bodies, std::nullopt, "dictd", "bench", token, 500, {}, &pool);
    });
  }
  std::printf("files: trigram %.1f MiB, phonetic %.1f MiB, fulltext %.1f MiB\n", mib(sizeOr0(trigramPath)),
              mib(sizeOr0(phoneticPath)), mib(sizeOr0(fullTextPath)));
  if (detailSizes) {
    // The two schemas must differ in detail alone for their sizes to be comparable. The empty
    // content option keeps the article texts out of the table, so the file size is that of the
    // index.
    const char* none =
        "CREATE VIRTUAL TABLE article USING fts5(body, tokenize = \"porter unicode61 categories 'L* N* Co M*'\", "
        "content = '', detail = none)";
    const char* column =
        "CREATE VIRTUAL TABLE article USING fts5(body, tokenize = \"porter unicode61 categories 'L* N* Co M*'\", "
        "content = '', detail = column)";
    std::printf("fulltext detail=column %.1f MiB, detail=none %.1f MiB\n",
                mib(fullTextSizeWithDetail(dir / "detail-column.sqlite", column, headwords, bodies)),
                mib(fullTextSizeWithDetail(dir / "detail-none.sqlite", none, headwords, bodies)));
  }

  // Misspelt words: single a-z words of at least three letters, one random edit each.
  std::mt19937 random(20261214);
  // The generator has a fixed seed, so the same headword list and query count give the same words
  // on each run. The rare terms below draw from the same generator and so shift when --queries
  // changes.
  std::vector<std::string> typos;
  // The guard allows 100 draws for each query wanted, 100000 for 1000, so a list with few plain
  // a-z headwords ends with fewer typos instead of looping forever.
  for (std::size_t guard = 0; typos.size() < queries && guard < queries * 100; ++guard) {
    const std::string& w = headwords[random() % headwords.size()];
    // Allowing only a-z also means one byte per letter, so the byte edits in misspell cannot cut a
    // UTF-8 character in two.
    if (w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      typos.push_back(misspell(w, random));
    }
  }
  library::TrigramIndexStore trigrams(trigramPath, library::sqlite::OpenMode::readOnly);
  library::PhoneticIndexStore phonetics(phoneticPath, library::sqlite::OpenMode::readOnly);
  {
    std::vector<double> times = bench::timeEach(typos, [&](const std::string& w) {
      library::NearWordSuggestions::near(&trigrams, &phonetics, w, 20);
    });
    // Positions are sorted rather than the times themselves, so that each time can still be
    // matched to its word in typos.
    std::vector<std::size_t> order(times.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
    std::printf("slowest near queries:");
    for (std::size_t i = 0; i < order.size() && i < 5; ++i) std::printf(" %s (%.1f ms)", typos[order[i]].c_str(), times[order[i]] / 1000);
    std::printf("\n");
    printRow("near suggestions (trigram + phonetic, 20)", times);
  }
  // These two rows ask for the words the combined row has just asked for, in the same order, so
  // they are not first-touch figures.
  printRow("trigram near (limit 20, min 0.3)",
           bench::timeEach(typos, [&](const std::string& w) { trigrams.near(w, 20, 0.3); }));
  printRow("phonetic near (limit 20)", bench::timeEach(typos, [&](const std::string& w) { phonetics.near(w, 20); }));
  if (!nearOnly) {
    library::FullTextIndexStore fullText(fullTextPath, library::sqlite::OpenMode::readOnly);
    std::vector<std::string> rare;
    for (std::size_t guard = 0; rare.size() < 300 && guard < 100000; ++guard) {
      const std::string& w = headwords[random() % headwords.size()];
      // Rare is judged by length alone, ten or more letters a-z; no count of occurrences in the
      // articles is made.
      if (w.size() >= 10 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        rare.push_back(w);
      }
    }
    const std::vector<std::string> commonWords = {"water", "time", "person", "make", "house", "plant",
                                                  "small", "used", "having", "other"};
    std::vector<std::string> common, twoWord;
    // Ten rounds over ten words give 100 queries, with nine other words between two uses of the
    // same one.
    for (int r = 0; r < 10; ++r) {
      for (const auto& w : commonWords) common.push_back(w);
    }
    for (const auto& a : commonWords) {
      for (const auto& b : commonWords) {
        // Both orders of a pair are kept, "water time" and "time water", which gives 10 x 9 = 90
        // queries.
        if (a != b) twoWord.push_back(a + " " + b);
      }
    }
    printRow("fulltext rare term (limit 200)",
             bench::timeEach(rare, [&](const std::string& q) { fullText.search(q, 200); }));
    printRow("fulltext common term (limit 200)",
             bench::timeEach(common, [&](const std::string& q) { fullText.search(q, 200); }));
    printRow("fulltext two common words (limit 200)",
             bench::timeEach(twoWord, [&](const std::string& q) { fullText.search(q, 200); }));
  }
  const fs::path dictdDir = dir / "dictd";
  fs::create_directories(dictdDir);
  // The server belongs to the if statement, so it is destroyed before the folder it was given is
  // removed below. When it is not running the comparison is left out and the run still ends with
  // 0.
  if (peers::LoopbackDictd server(dictdDir, files); server.running()) {
    for (const bool quickAck : {false, true}) {
      // Each acknowledgement setting gets a fresh connection and the same typos, so the two rows
      // differ in that setting and in their order.
      peers::DictConnection dict(server.port(), quickAck);
      if (!dict.connected()) {
        std::printf("dictd did not answer on 127.0.0.1\n");
        break;
      }
      printRow(quickAck ? "dictd MATCH * lev, one connection, quick ACK" : "dictd MATCH * lev, one connection",
               bench::timeEach(typos, [&](const std::string& w) { dict.match("*", "lev", w); }));
    }
  }
  // Only the folder named after the process is removed; one given with --reuse stays for the next
  // run. The trigram and phonetic stores are still open here, which Linux allows for files being
  // deleted.
  if (!reuse) fs::remove_all(dir);
  return 0;
}
