// dictprobe's headless reader across separate processes on one storage folder: each call starts
// a reader of its own (start-up, the registry and the restore run every time). Over Debian's
// dictd WordNet and GCIDE, XMLittre (StarDict) when installed, a generated MDict and a small DSL
// file: adding, indexing, the look-up road, the stored order after a restart, the history,
// removing a dictionary with its indexes, full-text search; and bad input answered with a JSON
// error and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsl_sample.h"
#include "library/product_folder.h"
#include "mdict_sample.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kWordNet = "/usr/share/dictd/wn.index";
const fs::path kGcide = "/usr/share/dictd/gcide.index";
const fs::path kLittre = "/usr/share/stardict/dic/XMLittre.ifo";

struct Probe {
  int status = -1;
  std::vector<json> lines;
  std::string output;
};

// One dictprobe process on the folder; every line of its output must be JSON.
Probe probe(const fs::path& data, const std::vector<std::string>& args) {
  std::vector<std::string> argv{DICTPROBE_PATH, "library", "--data", data.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = testing::runTool(argv);
  Probe out{result.exitCode, {}, result.output};
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const json parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(parsed.is_discarded()) << "not a JSON line: " << line;
    out.lines.push_back(parsed);
  }
  return out;
}

std::vector<std::string> listedIDs(const Probe& list) {
  std::vector<std::string> ids;
  for (const auto& line : list.lines) ids.push_back(line.at("id").get<std::string>());
  return ids;
}

const json* dictionaryLine(const Probe& p, const std::string& id) {
  for (const auto& line : p.lines) {
    if (line.contains("id") && line["id"] == id) return &line;
  }
  return nullptr;
}

TEST(DictprobeLibrary, AnswersAcrossProcessesOnOneFolder) {
  for (const auto& f : {kWordNet, kGcide}) {
    if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed";
  }
  testing::TempDir folder;
  const fs::path data = folder.path() / "data";
  const fs::path made = folder.path() / "made";
  fs::create_directories(made / "mdict");
  fs::create_directories(made / "dsl");
  const fs::path mdict = testing::makeMdictSample(made / "mdict", {"lighthouse", "lantern"});
  const fs::path dsl = testing::makeDslSample(made / "dsl", {"anchor", "harbour"});
  std::vector<std::string> files{kWordNet.string(), kGcide.string()};
  if (fs::exists(kLittre)) files.push_back(kLittre.string());
  files.push_back(mdict.string());
  files.push_back(dsl.string());

  std::vector<std::string> addArgs{"add"};
  addArgs.insert(addArgs.end(), files.begin(), files.end());
  const Probe added = probe(data, addArgs);
  ASSERT_EQ(added.status, 0) << added.output;
  ASSERT_EQ(added.lines.size(), 1u) << added.output;
  EXPECT_EQ(added.lines[0]["summary"], "Added " + std::to_string(files.size()) + " dictionaries.");
  std::vector<std::string> ids;
  for (const auto& d : added.lines[0]["added"]) ids.push_back(d["id"]);
  ASSERT_EQ(ids.size(), files.size());
  const std::string dslID = ids.back();
  const std::string mdictID = ids[ids.size() - 2];

  // Adding the same files again adds nothing.
  const Probe again = probe(data, addArgs);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.lines.at(0)["summary"], "Those dictionaries are already in the library.");

  const Probe indexed = probe(data, {"index"});
  EXPECT_EQ(indexed.lines.back()["workers"], 1) << "the reader's default worker count";
  const json* dslIndexes = dictionaryLine(indexed, dslID);
  ASSERT_NE(dslIndexes, nullptr) << indexed.output;
  EXPECT_EQ((*dslIndexes)["indexes"]["body"], (json{{"enabled", true}, {"usable", true}})) << indexed.output;
  EXPECT_EQ((*dslIndexes)["indexes"]["index_backed"], true);
  bool fullText = false;
  for (const auto& line : indexed.lines) {
    if (line.contains("indexes") && line["indexes"]["fulltext"]["usable"] == true) fullText = true;
  }
  if (fullText) {
    EXPECT_EQ(indexed.status, 0) << indexed.output;
  }

  // The look-up road, each in a process of its own.
  struct Case {
    std::string query;
    std::string word;       // folded; some entry's headword
    std::string match;      // "exact" or "fallback"
    std::string dictionary;  // some entry comes from it ("" any)
  };
  const std::vector<Case> cases{
      {"houses", "houses", "exact", ids[1]},         // GCIDE has the plural; every entry is about a house
      {"definately", "definitely", "fallback", ""},  // near words
      {"lighthouse", "lighthouse", "exact", mdictID},
      {"harbour", "harbour", "exact", dslID},        // from the DSL's body index
  };
  for (const Case& c : cases) {
    const Probe p = probe(data, {"lookup", c.query});
    ASSERT_EQ(p.status, 0) << c.query << p.output;
    ASSERT_EQ(p.lines.size(), 1u) << c.query;
    const json& shown = p.lines[0];
    EXPECT_EQ(shown["query"], c.query);
    EXPECT_EQ(shown["match"], c.match) << c.query;
    ASSERT_FALSE(shown["entries"].empty()) << c.query;
    bool word = false, dictionary = c.dictionary.empty();
    for (const auto& e : shown["entries"]) {
      for (const auto& h : e["headwords"]) word = word || text::fold(h.get<std::string>()) == c.word;
      dictionary = dictionary || e["dictionary_id"] == c.dictionary;
      EXPECT_FALSE(e["dictionary"].get<std::string>().empty());
      if (c.query == "houses") {
        EXPECT_NE(text::fold(e["text"].get<std::string>()).find("house"), std::string::npos);
      }
    }
    EXPECT_TRUE(word) << c.query << " " << shown.dump();
    EXPECT_TRUE(dictionary) << c.query << " " << shown.dump();
    EXPECT_EQ(shown["note"]["kind"], "sources") << c.query;
  }

  // A restart lists the stored order, every file available.
  const Probe listed = probe(data, {"list"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listedIDs(listed), ids);
  for (const auto& line : listed.lines) EXPECT_EQ(line["available"], true) << line.dump();

  const Probe history = probe(data, {"history"});
  std::vector<std::string> queries;
  for (const auto& r : history.lines.at(0)["history"]) queries.push_back(r["query"]);
  EXPECT_EQ(queries, (std::vector<std::string>{"houses", "definately", "lighthouse", "harbour"}));

  // Removing the DSL dictionary deletes its index folder; the others keep their order.
  const Probe removed = probe(data, {"remove", dslID});
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(removed.lines.at(0)["indexes_deleted"], true);
  ASSERT_TRUE(removed.lines.at(0)["index_folder"].is_string());
  EXPECT_FALSE(fs::exists(removed.lines.at(0)["index_folder"].get<std::string>()));
  std::vector<std::string> kept(ids.begin(), ids.end() - 1);
  EXPECT_EQ(listedIDs(probe(data, {"list"})), kept);
  EXPECT_TRUE(fs::exists(dsl)) << "the user's file is never touched";

  if (!fullText) GTEST_SKIP() << "no full-text index could be built: the full-text store is not in this build";
  const Probe found = probe(data, {"search", "habitation"});
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_FALSE(found.lines.at(0)["entries"].empty()) << found.output;
}

TEST(DictprobeLibrary, BadInputGivesAJsonErrorAndStatusOne) {
  testing::TempDir folder;
  const fs::path data = folder.path() / "data";
  fs::create_directories(folder.path() / "dsl");
  const fs::path dsl = testing::makeDslSample(folder.path() / "dsl", {"anchor"});
  const fs::path junk = folder.path() / "notes.txt";
  std::ofstream(junk) << "nothing a dictionary reader knows\n";
  ASSERT_EQ(probe(data, {"add", dsl.string()}).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string error;  // part of the error text
  };
  const std::vector<Case> cases{
      {{"add", (folder.path() / "missing.dsl").string()}, "missing.dsl: no such file"},
      {{"add", junk.string()}, "notes.txt"},
      {{"remove", "9A1F2C3D-0000-4000-8000-000000000000"}, "no dictionary"},
      {{"remove", "not-an-id"}, "not a dictionary identifier"},
      {{"link", "9A1F2C3D-0000-4000-8000-000000000000", "anchor"}, "no loaded dictionary"},
      {{"lookup"}, "usage"},
      {{"index", "--workers", "0"}, "usage"},
      {{"index", "--workers", "2x"}, "usage"},
      {{"index", "--fast"}, "usage"},
      {{"frobnicate"}, "usage"},
  };
  for (const Case& c : cases) {
    const Probe p = probe(data, c.args);
    EXPECT_EQ(p.status, 1) << c.args[0] << p.output;
    ASSERT_FALSE(p.lines.empty()) << c.args[0];
    const json& last = p.lines.back();
    ASSERT_TRUE(last.contains("error")) << last.dump();
    EXPECT_NE(last["error"].get<std::string>().find(c.error), std::string::npos) << last.dump();
  }

  // A folder another process holds: refused at once, nothing written.
  {
    const auto held = library::ProductFolderLock::acquire(data / "library");
    const Probe p = probe(data, {"list"});
    EXPECT_EQ(p.status, 1);
    ASSERT_EQ(p.lines.size(), 1u) << p.output;
    EXPECT_NE(p.lines[0]["error"].get<std::string>().find("in use"), std::string::npos) << p.output;
  }
  const Probe after = probe(data, {"list"});
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(after.lines.size(), 1u) << "the library is as it was";
}

}  // namespace
}  // namespace tarnwick
