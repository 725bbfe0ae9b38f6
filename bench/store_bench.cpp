// The registry and history stores on a real file: registering and loading a library of 500
// dictionaries, and a history of 100,000 look-ups appended one at a time (each its own committed
// transaction, as the reader records them) and then queried.
//
//   build/bench/store_bench [--dictionaries 500] [--rows 100000] [--folder DIR]
//
// DIR (default: a fresh folder under $TMPDIR or /tmp, removed afterwards) holds the two files.
// Prints per-call p50/p99 of single runs on a shared machine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "library/history_store.h"
#include "library/library_store.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using tarnwick::bench::Clock;
using tarnwick::bench::micros;

// Times each call separately, with no warm-up, so the first call counts too. With few samples p99
// is close to the maximum: 20 or 50 runs give the slowest one, 200 runs the second slowest.
template <typename Call>
tarnwick::bench::Percentiles timeRepeated(int times, Call&& call) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) {
    const auto start = Clock::now();
    call();
    samples.push_back(micros(Clock::now() - start));
  }
  return tarnwick::bench::percentiles(samples);
}

void row(const char* what, const tarnwick::bench::Percentiles& p, const char* note = "") {
  std::printf("| %s | %.1f µs | %.1f µs | %s |\n", what, p.p50, p.p99, note);
}

// Builds a record from its number alone, so every run registers the same library apart from the
// file time. Number 20 gets an id starting 00000014, folder collection-3 and format dsl.
library::RegisteredDictionaryRecord dictionary(int i) {
  library::RegisteredDictionaryRecord r;
  // The formatted id takes 36 characters and a terminating null, which fits in 40.
  char id[40];
  std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", i, i);
  r.id = id;
  r.mainPath = "/home/reader/Dictionaries/collection-" + std::to_string(i % 17) + "/dictionary-" + std::to_string(i) + ".dsl.dz";
  r.format = i % 3 == 0 ? "stardict" : "dsl";
  r.title = "Dictionary number " + std::to_string(i);
  r.sortOrder = i;
  r.fileSize = 1'000'000 + i;
  r.fileMtime = std::chrono::system_clock::now();
  r.headwordCount = 50'000 + i;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int dictionaries = 500;
  int rows = 100'000;
  fs::path folder;
  // Arguments are read in pairs, so an unknown flag is skipped with its value and a last flag
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--dictionaries") dictionaries = std::atoi(argv[i + 1]);
    else if (flag == "--rows") rows = std::atoi(argv[i + 1]);
    else if (flag == "--folder") folder = argv[i + 1];
  }
  bool temporary = false;
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps runs going on at the same time in separate folders; an empty TMPDIR
    // counts as unset.
    folder = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("store_bench." + std::to_string(::getpid()));
    temporary = true;
  }
  fs::create_directories(folder);
  std::printf("cores: %u; folder: %s\n\n", std::thread::hardware_concurrency(), folder.c_str());
  std::printf("| what | p50 | p99 | note |\n|---|---|---|---|\n");

  {
    std::vector<library::RegisteredDictionaryRecord> records;
    for (int i = 0; i < dictionaries; ++i) records.push_back(dictionary(i));
    {
      // This scope closes the store before the reopening runs below. Its construction stays
      // outside the insertAll time.
      library::LibraryStore registry(folder / library::kRegistryFileName);
      const auto start = Clock::now();
      registry.insertAll(records);
      std::printf("| registry: insertAll of %d dictionaries (one transaction) | %.1f µs | | once |\n", dictionaries,
                  micros(Clock::now() - start));
      // The counter lives in the closure and carries on between calls. With 500 dictionaries the
      // 200 calls rewrite the first 200 records; with 50, each is rewritten four times. The ids
      // are already registered, so the total checked below stays the same.
      row("registry: upsert of one dictionary", timeRepeated(200, [&, i = 0]() mutable {
            registry.upsert(records[static_cast<std::size_t>(i++ % dictionaries)]);
          }), "200 calls, each committed");
    }
    row("registry: open the file and load every dictionary", timeRepeated(50, [&] {
          library::LibraryStore registry(folder / library::kRegistryFileName);
          // Stops the program if the load is incomplete, so a short result is never reported as a
          // fast one. Closing the store is part of each timed run.
          if (registry.registered().size() != static_cast<std::size_t>(dictionaries)) std::abort();
        }), "50 runs");
    library::LibraryStore registry(folder / library::kRegistryFileName);
    row("registry: registered() on an open store", timeRepeated(200, [&] { (void)registry.registered(); }),
        "200 runs");
  }

  library::HistoryStore history(folder / library::kHistoryFileName);
  std::vector<double> appends;
  appends.reserve(static_cast<std::size_t>(rows));
  const auto all = Clock::now();
  for (int i = 0; i < rows; ++i) {
    const auto start = Clock::now();
    // Queries repeat after 5,000, so the default 100,000 rows hold each text 20 times. Building
    // the string is inside the timed part.
    history.append("query " + std::to_string(i % 5000));
    appends.push_back(micros(Clock::now() - start));
  }
  const double total = micros(Clock::now() - all);
  // The total is cut to whole seconds. The temporary strings live until row returns, so their
  // c_str() pointers stay valid while it prints.
  row(("history: append, " + std::to_string(rows) + " rows one at a time").c_str(),
      tarnwick::bench::percentiles(appends), ("total " + std::to_string(static_cast<long>(total / 1e6)) + " s").c_str());
  // Needs the file to hold exactly the rows appended above, and so a folder without an earlier
  // history.
  row("history: orderedHistory() of every row", timeRepeated(20, [&] {
        if (history.orderedHistory().size() != static_cast<std::size_t>(rows)) std::abort();
      }), "20 runs");
  row("history: orderedHistory(100)", timeRepeated(1000, [&] { (void)history.orderedHistory(100); }), "1000 runs");
  row("history: recentQueries(100)", timeRepeated(1000, [&] { (void)history.recentQueries(100); }), "1000 runs");
  row("history: count()", timeRepeated(1000, [&] { (void)history.count(); }), "1000 runs");
  row("history: setCurrentIndex + currentIndex", timeRepeated(1000, [&, i = 0]() mutable {
        history.setCurrentIndex(i++);
        (void)history.currentIndex();
      }), "1000 runs");

  // Only a folder this program named itself is removed; one given with --folder stays. The history
  // store is still open here, and the error code keeps a failed removal from throwing.
  if (temporary) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return 0;
}
