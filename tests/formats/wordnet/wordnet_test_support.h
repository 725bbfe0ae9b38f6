// Archives and export files made once per test program from Debian's wordnet-base
// (/usr/share/wordnet), with the real zip tool and the test-side export writers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "wordnet_export_writer.h"

namespace tarnwick::wordnet::test {

namespace fs = std::filesystem;

inline const fs::path kWordNetFolder = "/usr/share/wordnet";

inline const testing::TempDir& scratch() {
  static const testing::TempDir dir;
  return dir;
}

// Zips `members` (paths relative to `root`) into `archive`.
inline void zipInto(const fs::path& archive, const fs::path& root, const std::vector<std::string>& members) {
  std::vector<std::string> argv = {"zip", "-q", "-X", archive.string()};
  argv.insert(argv.end(), members.begin(), members.end());
  ASSERT_EQ(testing::runTool(argv, root).exitCode, 0);
}

inline std::vector<std::string> databaseNames(bool withExceptions) {
  std::vector<std::string> names;
  for (const char* suffix : {"noun", "verb", "adj", "adv"}) {
    names.push_back(std::string("data.") + suffix);
    names.push_back(std::string("index.") + suffix);
    if (withExceptions) names.push_back(std::string(suffix) + ".exc");
  }
  return names;
}

// wordnet-base zipped with its files at the archive root.
inline const fs::path& rootArchive() {
  static const fs::path path = [] {
    const fs::path archive = scratch() / "wordnet-root.zip";
    zipInto(archive, kWordNetFolder, databaseNames(true));
    return archive;
  }();
  return path;
}

// wordnet-base under "dict/" (as the WordNet distribution lays it out), with the other files
// of the package beside them, and without the exception lists.
inline const fs::path& folderArchiveWithoutExceptions() {
  static const fs::path path = [] {
    const fs::path root = scratch() / "folder-layout";
    fs::create_directories(root / "dict");
    for (const std::string& name : databaseNames(false)) fs::copy_file(kWordNetFolder / name, root / "dict" / name);
    fs::copy_file(kWordNetFolder / "cntlist.rev", root / "dict" / "cntlist.rev");
    const fs::path archive = scratch() / "wordnet-folder.zip";
    std::vector<std::string> members;
    for (const auto& item : fs::directory_iterator(root / "dict")) members.push_back("dict/" + item.path().filename().string());
    zipInto(archive, root, members);
    return archive;
  }();
  return path;
}

inline const testing::wordnet_export::Database& databaseWithExceptions() {
  static const auto db = testing::wordnet_export::readDatabase(kWordNetFolder, true);
  return db;
}

inline const testing::wordnet_export::Database& databaseWithoutExceptions() {
  static const auto db = testing::wordnet_export::readDatabase(kWordNetFolder, false);
  return db;
}

}  // namespace tarnwick::wordnet::test
