// dictprobe, the developers' probe, run as a program on the committed sample.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dsl_test_support.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using tarnwick::testing::runTool;

// Expects one JSON value per line. json::parse throws on a line that is not JSON, an empty one
// included, which fails the calling test.
std::vector<json> lines(const std::string& output) {
  std::vector<json> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

const std::string kSample = tarnwick::dsl::dslFixture("sample.dsl").string();

TEST(Dictprobe, InfoLookupAndPrefix) {
  auto r = runTool({DICTPROBE_PATH, "info", kSample});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const json info = json::parse(r.output);
  EXPECT_EQ(info["format"], "dsl");
  EXPECT_EQ(info["title"], "Sample Dictionary");
  EXPECT_EQ(info["languages"], (json{{"source", "German"}, {"target", "English"}}));
  EXPECT_EQ(info["headwords"], 5);
  // Time and memory differ from run to run, so only the type of one and the sign of the other are
  // checked.
  EXPECT_TRUE(info["open_ms"].is_number());
  EXPECT_GT(info["peak_rss_kb"].get<long>(), 0);

  r = runTool({DICTPROBE_PATH, "lookup", kSample, "hauser", "nothing"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto found = lines(r.output);
  ASSERT_EQ(found.size(), 2u);
  // The query has neither the capital nor the umlaut of Häuser, yet finds its card, and the result
  // lists both headwords of that card. A query without a match still gets its own line, with a
  // count of 0.
  EXPECT_EQ(found[0]["query"], "hauser");
  EXPECT_EQ(found[0]["headwords"], (json{"Haus", "Häuser"}));
  EXPECT_EQ(found[0]["markup"], "structured");
  EXPECT_NE(found[0]["text"].get<std::string>().find("house"), std::string::npos);
  EXPECT_EQ(found[0]["text"].get<std::string>().find("[p]"), std::string::npos);
  EXPECT_EQ(found[1], (json{{"query", "nothing"}, {"entries", 0}}));

  // The Apfel card has an empty body, so the text form is just the headword and a blank line.
  r = runTool({DICTPROBE_PATH, "lookup", "--text", kSample, "apfel"});
  EXPECT_EQ(r.output, "Apfel\n\n");

  // Haus and Häuser both begin with H; the final argument limits the answer to one, given in its
  // folded form, haus.
  r = runTool({DICTPROBE_PATH, "prefix", kSample, "H", "1"});
  EXPECT_EQ(json::parse(r.output), (json{"haus"}));
}

// --shown: the entries as a look-up shows them, 300 and one that says how many more.
TEST(Dictprobe, LookupShownIsBounded) {
  tarnwick::testing::TempDir dir;
  std::string text = "#NAME \"Bombs\"\n\n";
  // An unindented line after a body starts a new card, so no blank line is needed between these
  // 1000 cards.
  for (int i = 0; i < 1000; ++i) text += "bomb\n\tcard " + std::to_string(i) + "\n";
  tarnwick::testing::writeText(dir / "bombs.dsl", text);
  auto r = runTool({DICTPROBE_PATH, "lookup", "--html", "--shown", (dir / "bombs.dsl").string(), "bomb"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto found = lines(r.output);
  // 300 entries and the closing notice, which counts the other 1000 - 300 = 700.
  ASSERT_EQ(found.size(), 301u);
  EXPECT_NE(found.back().dump().find("700 more entries not shown"), std::string::npos) << found.back().dump();
  r = runTool({DICTPROBE_PATH, "lookup", (dir / "bombs.dsl").string(), "bomb"});
  EXPECT_EQ(lines(r.output).size(), 1000u);
}

// The rows cover a missing file, text that does not decode, a file that is no dictionary, an
// unknown command and a limit that is not a number. Whatever goes wrong, the output must still
// parse as one JSON object.
TEST(Dictprobe, ErrorsAreJsonWithStatusOne) {
  const std::vector<std::vector<std::string>> calls = {
      {DICTPROBE_PATH, "info", "/nonexistent/x.dsl"},
      {DICTPROBE_PATH, "info", tarnwick::dsl::dslFixture("cp1251.dsl").string()},
      {DICTPROBE_PATH, "info", "/etc/hostname"},
      {DICTPROBE_PATH, "frobnicate"},
      {DICTPROBE_PATH, "prefix", kSample, "a", "many"},
  };
  for (const auto& call : calls) {
    const auto r = runTool(call);
    EXPECT_EQ(r.exitCode, 1) << call[1];
    const json out = json::parse(r.output);
    EXPECT_TRUE(out.contains("error") && out["error"].is_string()) << r.output;
  }
}

}  // namespace
