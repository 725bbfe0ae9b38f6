// The fixture step of the WordNet real-data tests (FIXTURES_SETUP wordnet_real_data): writes
// every input they read, once per ctest run, into the folder given as the argument. See
// wordnet_real_data.h for what it holds. The folder is emptied first; "ready" is written last.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "run_tool.h"
#include "wordnet_export_writer.h"
#include "wordnet_real_data.h"

namespace {

namespace fs = std::filesystem;
namespace rd = tarnwick::wordnet::real_data;
namespace wx = tarnwick::testing::wordnet_export;
using tarnwick::testing::runTool;

const fs::path kWordNetFolder = "/usr/share/wordnet";

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::vector<std::string> databaseNames(bool withExceptions) {
  std::vector<std::string> names;
  for (const char* suffix : {"noun", "verb", "adj", "adv"}) {
    names.push_back(std::string("data.") + suffix);
    names.push_back(std::string("index.") + suffix);
    if (withExceptions) names.push_back(std::string(suffix) + ".exc");
  }
  return names;
}

void zipInto(const fs::path& archive, const fs::path& root, const std::vector<std::string>& members) {
  std::vector<std::string> argv = {"zip", "-q", "-X", archive.string()};
  argv.insert(argv.end(), members.begin(), members.end());
  check(runTool(argv, root).exitCode == 0, "zip " + archive.string());
}

// The database files at the archive root, and what our reader makes of them.
void rootArchive(const fs::path& out) {
  zipInto(out / rd::kRootArchive, kWordNetFolder, databaseNames(true));
  const tarnwick::wordnet::WordNetDictionary root(out / rd::kRootArchive);
  rd::writeLines(out / rd::kRootDigest, rd::digest(rd::plain(root.entries()), root.allHeadwords()));
  rd::writeLines(out / rd::kRootCanonicalDigest, rd::digest(rd::canonical(root.entries()), root.allHeadwords()));
}

// The database files under dict/, without the exception lists and with another file of the
// package beside them; and what our reader makes of them.
void folderArchive(const fs::path& out) {
  const fs::path layout = out / "folder-layout";
  fs::create_directories(layout / "dict");
  for (const std::string& name : databaseNames(false)) fs::copy_file(kWordNetFolder / name, layout / "dict" / name);
  fs::copy_file(kWordNetFolder / "cntlist.rev", layout / "dict" / "cntlist.rev");
  std::vector<std::string> members;
  for (const auto& item : fs::directory_iterator(layout / "dict")) members.push_back("dict/" + item.path().filename().string());
  zipInto(out / rd::kFolderArchive, layout, members);
  fs::remove_all(layout);
  const tarnwick::wordnet::WordNetDictionary folder(out / rd::kFolderArchive);
  rd::writeLines(out / rd::kFolderDigest, rd::digest(rd::plain(folder.entries()), folder.allHeadwords()));
}

// LMF XML (plain and gzip) and the JSON export of the database with its exception lists,
// written by the test-side writers.
void exportsWithExceptions(const fs::path& out) {
  const wx::Database with = wx::readDatabase(kWordNetFolder, true);
  const fs::path xml = out / rd::kLmfXml;
  tarnwick::testing::writeText(xml, wx::toLmfXml(with));
  check(runTool({"gzip", "-k", xml.string()}).exitCode == 0, "gzip");
  const fs::path json = out / "json-export";
  fs::create_directories(json);
  std::vector<std::string> members;
  for (const auto& [name, text] : wx::toJson(with)) {
    tarnwick::testing::writeText(json / name, text);
    members.push_back(name);
  }
  zipInto(out / rd::kJsonExport, json, members);
  fs::remove_all(json);
}

// The Turtle export of the database without its exception lists, and its lemma count.
void exportsWithoutExceptions(const fs::path& out) {
  const wx::Database without = wx::readDatabase(kWordNetFolder, false);
  tarnwick::testing::writeText(out / rd::kTurtle, wx::toTurtle(without));
  tarnwick::testing::writeText(out / rd::kFolderLemmas, std::to_string(without.lemmas.size()) + "\n");
}

void prepare(const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  // Four independent parts, made at once.
  std::vector<std::future<void>> parts;
  for (void (*part)(const fs::path&) : {rootArchive, folderArchive, exportsWithExceptions, exportsWithoutExceptions}) {
    parts.push_back(std::async(std::launch::async, part, out));
  }
  for (auto& part : parts) part.get();
  tarnwick::testing::writeText(out / rd::kReady, "ready\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT-FOLDER\n";
    return 2;
  }
  try {
    prepare(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "preparing the WordNet real data failed: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
