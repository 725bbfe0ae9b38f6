// dictprobe's --openings DIR on info, lookup, prefix and bench: the first run keeps a snapshot in
// DIR, later runs open from it and print exactly what a run without snapshots prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dictd_sample.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

testing::ToolResult run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{DICTPROBE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::runTool(argv);
}

TEST(DictprobeOpenings, KeepsASnapshotAndAnswersAsWithout) {
  testing::TempDir dir;
  fs::create_directories(dir / "d");
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back("entry " + std::to_string(i));
  words.emplace_back("Éclair");
  const fs::path index = testing::makeDictdSample(dir / "d", words);
  const std::string openings = (dir / "openings").string();

  for (int round = 0; round < 2; ++round) {
    const auto info = run({"info", index.string(), "--openings", openings});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const json out = json::parse(info.output);
    EXPECT_EQ(out.at("openings"), openings);
    // The reader's snapshot and the record of its accepted pairing of index and data.
    EXPECT_EQ(out.at("snapshots"), 2) << "round " << round;
    EXPECT_EQ(out.at("headwords"), json::parse(run({"info", index.string()}).output).at("headwords"));
  }
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"lookup", "--text", index.string(), "eclair", "entry 7", "missing"},
        std::vector<std::string>{"lookup", index.string(), "ENTRY 299"},
        std::vector<std::string>{"prefix", index.string(), "entry 1", "5"}}) {
    auto with = command;
    with.insert(with.begin() + 1, {"--openings", openings});
    const auto plain = run(command);
    const auto snapshot = run(with);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(snapshot.output, plain.output) << command[0];
  }
  const auto bench = run({"bench", index.string(), "--sample", "50", "--openings", openings});
  EXPECT_EQ(bench.exitCode, 0) << bench.output;
  EXPECT_EQ(json::parse(bench.output).at("sampled"), 50);

  const auto missing = run({"info", index.string(), "--openings"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(json::parse(missing.output).contains("error"));
}

// The data file replaced between two runs while the index stays: a run from the snapshot answers
// only when the new data file belongs with the index (an identical copy), and otherwise says why
// rather than show the text now at the old places.
TEST(DictprobeOpenings, ADataFileReplacedBetweenRunsIsPairedOnlyWhenItBelongs) {
  testing::TempDir dir;
  fs::create_directories(dir / "d");
  fs::create_directories(dir / "new");
  const fs::path index = testing::makeDictdDictionary(dir / "d", "gen", {{"alpha", "alpha: the first"}, {"beta", "beta: the second"}});
  testing::makeDictdDictionary(dir / "new", "gen",
                               {{"alpha", "alpha: the first, in a longer second edition"}, {"beta", "beta: the second, longer too"}});
  const std::string openings = (dir / "openings").string();
  const std::vector<std::string> lookup{"lookup", "--openings", openings, "--text", index.string(), "beta"};
  const auto first = run(lookup);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_NE(first.output.find("beta: the second"), std::string::npos) << first.output;

  fs::copy_file(dir / "d" / "gen.dict", dir / "d" / "copy");
  fs::rename(dir / "d" / "copy", dir / "d" / "gen.dict");
  const auto identical = run(lookup);
  EXPECT_EQ(identical.exitCode, 0) << identical.output;
  EXPECT_EQ(identical.output, first.output);

  fs::copy_file(dir / "new" / "gen.dict", dir / "d" / "gen.dict", fs::copy_options::overwrite_existing);
  const auto replaced = run(lookup);
  EXPECT_EQ(replaced.exitCode, 1) << replaced.output;
  EXPECT_EQ(replaced.output.find("the second"), std::string::npos) << replaced.output;
  EXPECT_NE(replaced.output.find("gen.dict does not belong with its index"), std::string::npos) << replaced.output;
}

// `lookup` of a file in a library (`--data DIR`) is judged by the library's record of its last
// accepted pairing, without writing to it: the data of another version copied under the index is
// refused as the library refuses it, and a file the library never opened is looked up with a note
// that there is nothing to check it against.
TEST(DictprobeOpenings, LookupJudgesAFileInTheLibraryByTheLibrarysRecord) {
  testing::TempDir dir;
  fs::create_directories(dir / "d");
  fs::create_directories(dir / "new");
  fs::create_directories(dir / "other");
  const fs::path index = testing::makeDictdDictionary(dir / "d", "gen", {{"alpha", "alpha: the first"}, {"beta", "beta: the second"}});
  testing::makeDictdDictionary(dir / "new", "gen",
                               {{"alpha", "alpha: the first, in a longer second edition"}, {"beta", "beta: the second, longer too"}});
  const fs::path other = testing::makeDictdDictionary(dir / "other", "other", {{"gamma", "gamma: the third"}});
  const std::string data = (dir / "data").string();
  ASSERT_EQ(run({"library", "--data", data, "add", index.string()}).exitCode, 0);
  const fs::path openings = dir / "data" / "library" / "Openings";
  const auto kept = [&] {
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(openings)) files += item.path().extension() == ".open" ? 1 : 0;
    return files;
  };
  const std::size_t before = kept();
  ASSERT_GE(before, 1u);

  const std::vector<std::string> lookup{"lookup", "--text", "--data", data, index.string(), "beta"};
  const auto first = run(lookup);
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("beta: the second"), std::string::npos) << first.output;

  fs::copy_file(dir / "new" / "gen.dict", dir / "d" / "gen.dict", fs::copy_options::overwrite_existing);
  const auto replaced = run(lookup);
  EXPECT_EQ(replaced.exitCode, 1) << replaced.output;
  EXPECT_EQ(replaced.output.find("the second"), std::string::npos) << replaced.output;
  EXPECT_NE(replaced.output.find("gen.dict does not belong with its index"), std::string::npos) << replaced.output;
  EXPECT_EQ(kept(), before);  // nothing written to the library's folder

  const auto unknown = testing::runTool(
      {"sh", "-c", std::string(DICTPROBE_PATH) + " lookup --text --data '" + data + "' '" + other.string() + "' gamma 2>&1"});
  EXPECT_EQ(unknown.exitCode, 0) << unknown.output;
  EXPECT_NE(unknown.output.find("gamma: the third"), std::string::npos) << unknown.output;
  EXPECT_NE(unknown.output.find("keeps no record of an accepted opening"), std::string::npos) << unknown.output;
  EXPECT_EQ(kept(), before);
}

}  // namespace
}  // namespace tarnwick
