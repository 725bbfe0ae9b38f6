// A start-up restore of a library of 20 large dictionaries: Debian's dictd, StarDict and DSL
// files and copies of them under other names (each copy a file of its own, parsed again), all
// registered in a registry on disk, restored through the format table by the dictionary
// manager. Each configuration runs in a child process of its own so that its peak memory is its
// own.
//
//   build/bench/manager_bench [--runs 3]
//
// Prints, per configuration, the median time from restore() to the library being shown (the
// restore's completion) and the child's peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/detection.h"
#include "library/format_table.h"
#include "indexes/index_build.h"
#include "library/library_store.h"
#include "manager/dictionary_manager.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// The real dictionaries: every dictd index, every StarDict .ifo, the WordNet DSL.
std::vector<fs::path> realDictionaries() {
  std::vector<fs::path> out;
  for (const auto& [folder, extension] : {std::pair{"/usr/share/dictd", ".index"}, std::pair{"/usr/share/stardict/dic", ".ifo"}}) {
    // With the error code, a folder that does not exist gives an empty iteration instead of an
    // exception, so a machine with only some of the packages still yields a list.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path().extension() == extension) out.push_back(entry.path());
    }
  }
  // Directory order is unspecified. Sorting fixes which dictionaries main copies when it fills up
  // the library, so that runs on one machine compare like with like.
  std::sort(out.begin(), out.end());
  const fs::path dsl = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";
  if (fs::exists(dsl)) out.push_back(dsl);
  return out;
}

// Copies a dictionary with every file beside it that shares its stem into `folder`.
fs::path copyWithCompanions(const fs::path& main, const fs::path& folder) {
  fs::create_directories(folder);
  std::string stem = main.filename().string();
  // The stem ends at the first dot, not the last: "goldendict-wordnet.dsl.dz" gives
  // "goldendict-wordnet".
  stem = stem.substr(0, stem.find('.'));
  for (const auto& entry : fs::directory_iterator(main.parent_path())) {
    const std::string name = entry.path().filename().string();
    // A dot or underscore must follow the stem, so for stem "wn" the file "wn.dict.dz" is copied
    // and "wn2.dict.dz" is not.
    if (name.starts_with(stem + ".") || name.starts_with(stem + "_")) fs::copy_file(entry.path(), folder / name);
  }
  return folder / main.filename();
}

// Travels from child to parent as raw bytes through a pipe, so it must stay trivially copyable: a
// string or pointer member would mean nothing in the other process.
struct Figures {
  double shownMs = 0;
  long peakKiB = 0;
  std::size_t loaded = 0;
  std::size_t indexBacked = 0;
};

// In a child: restore the registry, print the figures on the pipe.
Figures restoreInChild(const fs::path& registry, const fs::path& indexes, std::size_t parallelism) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  // Peak resident memory is a high-water mark that never falls within a process, hence one child
  // per run. Threads do not survive a fork either, so the pool and executor are created inside the
  // child.
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    Figures figures;
    {
      runtime::ManualExecutor executor;
      runtime::TaskPool pool;
      auto store = std::make_shared<library::LibraryStore>(registry);
      auto manager = manager::DictionaryManager::create(executor, pool, store);
      manager->setIndexStorage(indexes);
      manager->setRestoreParallelism(parallelism);
      bool shown = false;
      // The clock starts after the store and manager are set up, so the figure covers the restore
      // alone.
      const auto start = std::chrono::steady_clock::now();
      manager->restore({}, [&] { shown = true; });
      // The completion callback sets the flag while this thread drives the executor; the wait is
      // limited to five minutes.
      executor.runUntil([&] { return shown; }, std::chrono::minutes(5));
      figures.shownMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      figures.loaded = manager->dictionaries().size();
      for (const auto& d : manager->dictionaries()) figures.indexBacked += d.isIndexBacked() ? 1 : 0;
      // Metadata batches still running are waited for after the time has been taken: they do not
      // count towards the shown time, but their memory counts towards the peak.
      executor.runUntil([&] { return manager->runningMetadataBatches() == 0; });
      manager->close();
    }
    // Read after the block above has closed the manager and destroyed the pool, so the peak
    // includes the shutdown.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.peakKiB = usage.ru_maxrss;
    if (write(pipeFds[1], &figures, sizeof figures) != sizeof figures) _exit(2);
    // _exit skips the flush of stdio buffers. The child inherited whatever table text the parent
    // had not yet written out, and a normal exit could print it a second time.
    _exit(0);
  }
  // The parent must close its copy of the write end; otherwise a child that dies without writing
  // would leave the read below waiting forever instead of meeting end of file. In that case the
  // figures stay at their zero defaults.
  close(pipeFds[1]);
  Figures figures;
  if (read(pipeFds[0], &figures, sizeof figures) != sizeof figures) std::fprintf(stderr, "child failed\n");
  close(pipeFds[0]);
  int status = 0;
  // Waits for the child to end, so that successive runs do not overlap and compete for cores and
  // memory.
  waitpid(child, &status, 0);
  return figures;
}

// The file must be of a detectable format, since the result of detect is dereferenced unchecked;
// main tests this before calling. The key must be the one derived from the same file.
void buildBodyIndex(const fs::path& file, const std::string& key, const fs::path& indexes) {
  library::LoadSpec request;
  request.id = dict::Uuid::random();
  request.url = file;
  request.indexingEnabled = true;
  request.indexKey = key;
  const auto format = library::DictionaryTypes::detect(file, true);
  runtime::TaskPool pool;
  auto stream = library::DictionaryTypes::typeFor(*format).buildBodyIndex(
      request, nullptr, library::IndexStorage(indexes), pool, std::make_shared<library::IndexBuildLifetime>());
  // Takes progress events until the stream ends, which makes the build synchronous. The pool is
  // declared before the stream and so outlives it.
  while (stream.receive()) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    // atoi gives 0 for text that is not a number, and max raises that to one run, so the samples
    // are never empty.
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto real = realDictionaries();
  if (real.size() < 3) {
    std::fprintf(stderr, "needs dict-wn, dict-gcide and the other test dictionaries installed\n");
    return 1;
  }
  const fs::path root = fs::temp_directory_path() / ("manager_bench-" + std::to_string(getpid()));
  fs::create_directories(root / "registry");
  std::vector<fs::path> files = real;
  // Cycles through the real dictionaries until there are 20: with 15 installed, copies 0 to 4 are
  // made of the first five. With 20 or more nothing is copied and none is dropped.
  for (std::size_t i = 0; files.size() < 20; ++i) {
    files.push_back(copyWithCompanions(real[i % real.size()], root / ("copy" + std::to_string(i))));
  }
  std::uintmax_t bytes = 0;
  for (const auto& f : files) bytes += fs::file_size(f);

  const fs::path indexes = root / "indexes";
  // Writes a registry of all the files in list order and returns its path. The two registries
  // differ in the indexing flag, while the children get the same index folder in every
  // configuration. The store is closed on return, before a child opens the file.
  const auto registryAt = [&](const std::string& name, bool indexing) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    library::LibraryStore store(folder / "Registry.sqlite");
    for (std::size_t i = 0; i < files.size(); ++i) {
      library::RegisteredDictionaryRecord record;
      record.id = library::upperCaseText(dict::Uuid::random());
      record.mainPath = files[i].string();
      record.format = "dsl";
      record.sortOrder = static_cast<std::int64_t>(i);
      record.indexingEnabled = indexing;
      store.upsert(record);
    }
    return folder / "Registry.sqlite";
  };
  const auto parsed = registryAt("parsed", false);
  const auto indexed = registryAt("indexed", true);
  // Fresh body indexes for every dictionary whose format keeps one.
  for (const auto& f : files) {
    const auto format = library::DictionaryTypes::detect(f, true);
    if (format && library::supportsManagedIndexing(*format)) {
      buildBodyIndex(f, *library::IndexKey::deriveForSourceAt(f), indexes);
    }
  }

  // hardware_concurrency may return 0 when the count is unknown.
  const std::size_t cores = std::max<unsigned>(1, std::thread::hardware_concurrency());
  std::printf("%zu dictionaries, %.1f MiB on disk, %zu cores, median of %d runs\n\n", files.size(),
              static_cast<double>(bytes) / (1024.0 * 1024.0), cores, runs);
  std::printf("| restore | parsing at once | library shown | peak memory | loaded (index-backed) |\n|---|---|---|---|---|\n");
  struct Config {
    const char* name;
    fs::path registry;
    std::size_t parallelism;
  };
  const Config configs[] = {
      {"parse every file", parsed, 1},
      {"parse every file", parsed, std::min<std::size_t>(cores, 8)},
      {"parse every file", parsed, files.size()},
      {"fresh body indexes", indexed, std::min<std::size_t>(cores, 8)},
  };
  for (const auto& config : configs) {
    std::vector<Figures> samples;
    for (int r = 0; r < runs; ++r) samples.push_back(restoreInChild(config.registry, indexes, config.parallelism));
    std::sort(samples.begin(), samples.end(), [](const Figures& a, const Figures& b) { return a.shownMs < b.shownMs; });
    // With an even number of runs this is the upper of the two middle samples: index 2 of 4. The
    // loaded counts come from this same run, while the peak below is the highest of all runs.
    const Figures& median = samples[samples.size() / 2];
    long peak = 0;
    for (const auto& s : samples) peak = std::max(peak, s.peakKiB);
    std::printf("| %s | %zu | %.0f ms | %.0f MiB | %zu (%zu) |\n", config.name, config.parallelism, median.shownMs,
                static_cast<double>(peak) / 1024.0, median.loaded, median.indexBacked);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
