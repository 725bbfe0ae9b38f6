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
    EXPECT_EQ(out.at("snapshots"), 1) << "round " << round;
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

}  // namespace
}  // namespace tarnwick
