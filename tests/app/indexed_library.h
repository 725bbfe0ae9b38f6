// The library the reader window tests share: Debian's dictd WordNet and GCIDE, StarDict's
// XMLittre and the WordNet DSL where installed, added and indexed (fuzzy and full-text indexes
// included) by dictprobe once per build and shared by every case's process; each case works on a
// copy of its data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "run_tool.h"
#include "shared_fixture.h"

namespace tarnwick::app {

inline std::vector<std::filesystem::path> installedDictionaries() {
  std::vector<std::filesystem::path> out;
  for (const char* path : {"/usr/share/dictd/wn.index", "/usr/share/dictd/gcide.index",
                           "/usr/share/stardict/dic/XMLittre.ifo"}) {
    if (std::filesystem::exists(path)) out.emplace_back(path);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/goldendict-wordnet", error)) {
    if (entry.path().string().ends_with(".dsl.dz")) out.push_back(entry.path());
  }
  return out;
}

// The folder whose "data" folder holds the indexed library; empty when fewer than two of the
// dictionaries are installed, or when it could not be made (a test failure says why).
inline std::filesystem::path indexedLibrary() {
  const auto dictionaries = installedDictionaries();
  if (dictionaries.size() < 2) return {};
  const std::filesystem::path library = tarnwick::testing::sharedFixture(
      "reader-search-library", tarnwick::testing::fileStamp(DICTPROBE_BINARY),
      [&](const std::filesystem::path& folder) {
        const std::filesystem::path data = folder / "data";
        std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data.string(), "add"};
        for (const auto& d : dictionaries) add.push_back(d.string());
        const auto added = tarnwick::testing::runTool(add);
        EXPECT_EQ(added.exitCode, 0) << added.output;
        if (added.exitCode != 0) return false;
        const auto indexed =
            tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "index"});
        EXPECT_EQ(indexed.exitCode, 0) << indexed.output;
        return indexed.exitCode == 0;
      });
  EXPECT_FALSE(library.empty()) << "the shared library could not be made";
  return library;
}

}  // namespace tarnwick::app
