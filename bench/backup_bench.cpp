// Memory of reading a backup file at the import limits: 1,000 groups of 10,000 member paths
// (about 60 MB of JSON). "document" is how a file used to be read (one document of the whole
// file, then the section decoded from it); "stream" is SnapshotAggregator::read (the section
// decoded as the file is parsed, the heap trimmed after the read and, as the Backup pane does
// once an import is over, after the result is released). Counters: the process's peak resident
// size during the read above what it held before (peak_MB), and what it still holds above that
// once the read's result is released (after_MB). Run each alone (--benchmark_filter): the
// second in one process reuses the first one's freed pages.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "backup/backup_json.h"
#include "backup/reader_snapshot.h"
#include "base/freed_memory.h"

namespace {

using namespace tarnwick;

// A /proc/self/status figure in kB.
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string& fileAtTheLimits() {
  static const std::string file = [] {
    std::string groups;
    for (std::size_t g = 0; g < backup::kMaxImportedGroups; ++g) {
      groups += g ? ",{\"memberPaths\":[" : "{\"memberPaths\":[";
      for (std::size_t m = 0; m < backup::kMaxGroupMembers; ++m) {
        groups += m ? ",\"/p" : "\"/p";
        groups += static_cast<char>('0' + m % 10);
        groups += '"';
      }
      groups += "],\"name\":\"G" + std::to_string(g) + "\"}";
    }
    return "{\"modules\":{\"dictionaryReader\":{\"configuration\":{\"groups\":[" + groups +
           "]}}},\"schemaVersion\":1}";
  }();
  return file;
}

template <class Read>
void measure(benchmark::State& state, Read read, bool trimAfter) {
  const std::string& file = fileAtTheLimits();
  for (auto _ : state) {
    const long before = statusKb("VmRSS:");
    resetPeak();
    {
      auto result = read(file);
      benchmark::DoNotOptimize(result);
    }
    if (trimAfter) base::returnFreedMemory();
    state.counters["peak_MB"] = static_cast<double>(statusKb("VmHWM:") - before) / 1024.0;
    state.counters["after_MB"] = static_cast<double>(statusKb("VmRSS:") - before) / 1024.0;
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_BackupAtTheLimits_Document(benchmark::State& state) {
  const auto aggregator = backup::makeReaderAggregator("bench", nullptr);
  measure(state, [&](const std::string& file) {
    const auto document = backup::parseBounded(file);
    const auto* section = &(*document)["modules"]["dictionaryReader"];
    return aggregator.contributors().front()->decodeSection(*section);
  }, false);
}

void BM_BackupAtTheLimits_Stream(benchmark::State& state) {
  const auto aggregator = backup::makeReaderAggregator("bench", nullptr);
  measure(state, [&](const std::string& file) { return aggregator.read(file); }, true);
}

}  // namespace

BENCHMARK(BM_BackupAtTheLimits_Document)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupAtTheLimits_Stream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
