// WordNet opening and look-ups on Debian's wordnet-base, in every encoding: the database files
// zipped, and the same data written as LMF XML, RDF Turtle and the JSON export (by the
// test-side writers). Each form is opened in a fresh process, so that its peak memory is its
// own. Prints open time, peak resident memory and exact look-up p50/p99 over the WordNet
// lemmas. A timed main rather than Google Benchmark: opening is measured once per process.
//
//   wordnet_bench            all four forms
//   wordnet_bench zip xml    the named forms (zip, xml, ttl, json)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/formats/wordnet/wordnet_export_writer.h"
#include "bench_timing.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "wordnet_lemmas.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace wx = tarnwick::testing::wordnet_export;
using namespace tarnwick::bench;

const fs::path kFolder = "/usr/share/wordnet";

int run(const std::vector<std::string>& argv, const fs::path& cwd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void measure(const char* form, const fs::path& file) {
  const auto lemmas = tarnwick::bench::wordnetLemmas(kFolder.string());
  const double before = peakRssKiB() / 1024.0;
  const auto t0 = Clock::now();
  const tarnwick::wordnet::WordNetDictionary d(file);
  const double openMs = millis(Clock::now() - t0);
  const double peak = peakRssKiB() / 1024.0;

  const std::vector<std::string> queries = sampleShuffled(lemmas, 100'000, 42);
  std::size_t found = 0;
  std::vector<double> us =
      timeEach(queries, [&](const std::string& q) { found += d.lookupExact(q).empty() ? 0 : 1; });
  const Percentiles lookup = percentiles(us);
  std::printf(
      "%-5s %-32s open %7.0f ms  peak RSS %6.0f MiB (before open %4.0f)  entries %zu  headwords %zu  "
      "lookup p50 %5.1f us p99 %6.1f us (%zu/%zu found)\n",
      form, file.filename().c_str(), openMs, peak, before, d.entries().size(), d.headwordCount(), lookup.p50,
      lookup.p99, found, queries.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure") {
    measure(argv[2], argv[3]);
    return 0;
  }
  std::vector<std::string> forms(argv + 1, argv + argc);
  if (forms.empty()) forms = {"zip", "xml", "ttl", "json"};
  if (!fs::exists(kFolder / "data.noun")) {
    std::fprintf(stderr, "wordnet-base is not installed\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-wordnet-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  for (const std::string& form : forms) {
    fs::path file;
    if (form == "zip") {
      file = dir / "wordnet-base.zip";
      std::vector<std::string> zip = {"zip", "-q", "-X", file.string()};
      for (const char* s : {"noun", "verb", "adj", "adv"}) {
        for (const std::string& n :
             {std::string("data.") + s, std::string("index.") + s, std::string(s) + ".exc"}) {
          zip.push_back(n);
        }
      }
      if (run(zip, kFolder) != 0) return 1;
    } else if (form == "xml") {
      file = dir / "wordnet.xml";
      write(file, wx::toLmfXml(wx::readDatabase(kFolder, true)));
    } else if (form == "ttl") {
      file = dir / "wordnet.ttl";
      write(file, wx::toTurtle(wx::readDatabase(kFolder, false)));
    } else if (form == "json") {
      const fs::path root = dir / "json";
      fs::create_directories(root);
      std::vector<std::string> zip = {"zip", "-q", "-X", (dir / "wordnet-json.zip").string()};
      for (const auto& [name, text] : wx::toJson(wx::readDatabase(kFolder, true))) {
        write(root / name, text);
        zip.push_back(name);
      }
      if (run(zip, root) != 0) return 1;
      file = dir / "wordnet-json.zip";
    } else {
      std::fprintf(stderr, "unknown form %s\n", form.c_str());
      continue;
    }
    // A fresh process per form, so that its peak memory is its own.
    run({"/proc/self/exe", "--measure", form, file.string()}, fs::current_path());
  }
  fs::remove_all(dir);
  return 0;
}
