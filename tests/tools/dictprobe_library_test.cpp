// dictprobe's headless reader across separate processes on one storage folder: each call starts
// a reader of its own (start-up, the registry and the restore run every time). Over Debian's
// dictd WordNet and GCIDE, XMLittre (StarDict) when installed, a generated MDict and a small DSL
// file: adding, indexing, the look-up road, the stored order after a restart, the history,
// removing a dictionary with its indexes, full-text search; bad input answered with a JSON
// error and status 1; registry writes on a full disk and a damaged registry page failing with
// their reason, nothing committed lost; an index build on a full disk leaving no file of its own;
// a damaged history set aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsl_sample.h"
#include "files.h"
#include "indexes/checkpointed_build.h"
#include "indexes/sqlite_database.h"
#include "library/product_folder.h"
#include "mdict_sample.h"
#include "run_tool.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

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
    if (!fs::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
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
      {{"lookup", "anch\xFF\xFEor"}, "not valid UTF-8"},
      {{"suggest", "\xC3"}, "not valid UTF-8"},
      {{"frobnicate"}, "usage"},
  };
  // The empty query answers nothing, not the restored results of the last look-up.
  ASSERT_FALSE(probe(data, {"lookup", "anchor"}).lines.at(0)["entries"].empty());
  for (const char* blank : {"", "   "}) {
    const Probe p = probe(data, {"lookup", blank});
    EXPECT_EQ(p.status, 0) << p.output;
    ASSERT_EQ(p.lines.size(), 1u) << p.output;
    EXPECT_TRUE(p.lines[0]["entries"].empty()) << p.output;
  }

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

  // The look-up of one file: a word that is not UTF-8 is refused, not folded into another word.
  const auto direct = testing::runTool({DICTPROBE_PATH, "lookup", dsl.string(), "anch\xFFor"});
  EXPECT_EQ(direct.exitCode, 1);
  EXPECT_NE(direct.output.find("not valid UTF-8"), std::string::npos) << direct.output;

  // A registered file that is gone: listed unavailable, with the engine's line and its kind.
  fs::remove(dsl);
  const Probe gone = probe(data, {"list"});
  ASSERT_EQ(gone.status, 0) << gone.output;
  ASSERT_EQ(gone.lines.size(), 1u) << gone.output;
  EXPECT_EQ(gone.lines[0]["available"], false);
  EXPECT_EQ(gone.lines[0]["reason"], dsl.filename().string() + ": no such file");
  EXPECT_EQ(gone.lines[0]["reason_kind"], "missing_file");
}

std::string errorOf(const Probe& p) {
  for (const auto& line : p.lines) {
    if (line.contains("error")) return line["error"].get<std::string>();
  }
  return {};
}

TEST(DictprobeLibrary, FailedRegistryWritesFailWithTheirReasonAndLoseNothingCommitted) {
  testing::TempDir folder;
  testing::SmallDisk disk(folder.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const fs::path data = folder.path() / "disk" / "data";
  fs::create_directories(folder.path() / "dsl");
  const fs::path first = testing::makeDslSample(folder.path() / "dsl", {"anchor"});
  fs::create_directories(folder.path() / "dsl2");
  const fs::path second = testing::makeDslSample(folder.path() / "dsl2", {"harbour"});

  const Probe added = probe(data, {"add", first.string()});
  ASSERT_EQ(added.status, 0) << added.output;
  const std::string id = added.lines.at(0)["added"].at(0)["id"];
  ASSERT_EQ(probe(data, {"group", "create", "kept", id}).status, 0);
  const auto committed = [&] {
    const Probe list = probe(data, {"list"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(listedIDs(list), std::vector<std::string>{id});
    const Probe groups = probe(data, {"groups"});
    ASSERT_EQ(groups.lines.size(), 1u) << groups.output;
    ASSERT_EQ(groups.lines[0]["groups"].size(), 1u) << groups.output;
    EXPECT_EQ(groups.lines[0]["groups"][0]["name"], "kept");
    EXPECT_EQ(groups.lines[0]["groups"][0]["members"], json::array({id}));
  };
  committed();

  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {"add", {"add", second.string()}},
      {"remove", {"remove", id}},
      {"group create", {"group", "create", "another", id}},
  };
  // A full disk: each fails with SQLite's reason, status 1.
  disk.fill();
  for (const Case& c : cases) {
    const Probe p = probe(data, c.args);
    EXPECT_EQ(p.status, 1) << c.name << ": " << p.output;
    EXPECT_NE(errorOf(p).find("full"), std::string::npos) << c.name << ": " << p.output;
  }
  disk.free();
  committed();

  // One damaged page of the registry: the start fails, saying so and naming the file, which is left as it is.
  const fs::path registry = data / "library" / "Registry.sqlite";
  const auto intact = testing::readBytes(registry);
  ASSERT_GT(intact.size(), 2 * 4096u);
  {
    std::fstream f(registry, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    const std::string garbage(4096, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const auto damaged = testing::readBytes(registry);
  for (const Case& c : cases) {
    const Probe p = probe(data, c.args);
    EXPECT_EQ(p.status, 1) << c.name << ": " << p.output;
    EXPECT_EQ(errorOf(p), "Failed to open dictionary registry (" + registry.string() + ")") << c.name << ": " << p.output;
  }
  EXPECT_EQ(probe(data, {"lookup", "anchor"}).status, 1);
  EXPECT_EQ(testing::readBytes(registry), damaged);
  std::ofstream(registry, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(intact.data()), static_cast<std::streamsize>(intact.size()));
  committed();
}

// `index build` on a full disk fails with the window's reason and takes away the index file it made, with
// its write-ahead log and shared memory, as the reader's own builds do: the space is the user's
// again. Each type of index, over a DSL file of long headwords (an index of a few MiB).
TEST(DictprobeLibrary, AnIndexBuildOnAFullDiskRemovesTheFileItMadeWithItsLog) {
  testing::TempDir folder;
  testing::SmallDisk disk(folder.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  std::vector<std::string> headwords;
  for (int i = 0; i < 4000; ++i) headwords.push_back("headword" + std::to_string(i) + std::string(90, 'q'));
  fs::create_directories(folder.path() / "dsl");
  const fs::path dsl = testing::makeDslSample(folder.path() / "dsl", headwords);
  for (const std::string type : {"body", "fuzzy", "phonetic", "fulltext"}) {
    SCOPED_TRACE(type);
    const fs::path indexes = folder.path() / "disk" / type;
    fs::create_directories(indexes);
    disk.fill();
    // Some room left: the build makes its file and writes into it before the disk is full.
    const fs::path filler = folder.path() / "disk" / "filler";
    fs::resize_file(filler, fs::file_size(filler) - 256 * 1024);
    const auto built = testing::runTool(
        {DICTPROBE_PATH, "index", "build", dsl.string(), "--dir", indexes.string(), "--types", type, "--threads", "0"});
    EXPECT_EQ(built.exitCode, 1) << built.output;
    // The window's reason, not SQLite's "database or disk is full".
    EXPECT_NE(built.output.find("{\"error\":\"No space left on device.\"}"), std::string::npos) << built.output;
    for (const auto& entry : fs::recursive_directory_iterator(indexes)) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " stays behind";
    }
    disk.free();
  }
}

TEST(DictprobeLibrary, ADamagedHistoryIsSetAsideAndTheLibraryStillAnswers) {
  testing::TempDir folder;
  const fs::path data = folder.path() / "data";
  fs::create_directories(folder.path() / "dsl");
  const fs::path dsl = testing::makeDslSample(folder.path() / "dsl", {"anchor"});
  ASSERT_EQ(probe(data, {"add", dsl.string()}).status, 0);
  ASSERT_EQ(probe(data, {"lookup", "anchor"}).status, 0);
  const fs::path history = data / "library" / "Library.sqlite";
  {
    std::fstream f(history, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(100, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const Probe found = probe(data, {"lookup", "anchor"});
  EXPECT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.lines.size(), 1u) << found.output;
  EXPECT_FALSE(found.lines[0]["entries"].empty());
  EXPECT_TRUE(fs::exists(history.string() + ".damaged"));
  const Probe listed = probe(data, {"history"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::vector<std::string> queries;
  for (const auto& r : listed.lines.at(0)["history"]) queries.push_back(r["query"]);
  EXPECT_EQ(queries, std::vector<std::string>{"anchor"}) << "the look-up after the damage, in a new history";
}

// Damaged index files as a user meets them: a look-up never answers another article, a
// full-text search names the dictionary it could not search, the next index command rebuilds
// both files, and a build that cannot run says why.
// A library under `folder` with one generated DSL dictionary of `count` words ("word0"…), added
// and indexed: its data folder, the dictionary's id and its index folder (empty on failure).
struct IndexedLibrary {
  fs::path data;
  std::string id;
  fs::path index;
};
IndexedLibrary indexedLibrary(const fs::path& folder, int count) {
  IndexedLibrary library{folder / "data", {}, {}};
  fs::create_directories(folder / "dsl");
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back("word" + std::to_string(i));
  const Probe added = probe(library.data, {"add", testing::makeDslSample(folder / "dsl", words).string()});
  EXPECT_EQ(added.status, 0) << added.output;
  if (added.status != 0) return library;
  library.id = added.lines.at(0).at("added").at(0).at("id").get<std::string>();
  const Probe indexed = probe(library.data, {"index"});
  EXPECT_EQ(indexed.status, 0) << indexed.output;
  for (const auto& file : fs::recursive_directory_iterator(library.data)) {
    if (file.path().filename() == "body.sqlite") library.index = file.path().parent_path();
  }
  return library;
}

TEST(DictprobeLibrary, DamagedIndexFilesAreNamedAndRebuilt) {
  testing::TempDir folder;
  const auto [data, id, index] = indexedLibrary(folder.path(), 400);
  ASSERT_FALSE(index.empty());
  const auto damage = [](const fs::path& file, auto change) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    change(bytes);
    io.seekp(0);
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // Flipped bits all over the body file; the full-text file's last page zeroed.
  damage(index / "body.sqlite", [](std::string& b) {
    for (std::size_t at = 4096 + 977; at < b.size(); at += 4096 * 3 + 131) b[at] = static_cast<char>(b[at] ^ 0x10);
  });
  damage(index / "fulltext.sqlite", [](std::string& b) { std::fill(b.end() - 4096, b.end(), '\0'); });

  for (const char* word : {"word7", "word123", "word399"}) {
    const Probe found = probe(data, {"lookup", word});
    ASSERT_EQ(found.status, 0) << found.output;
    const json& entries = found.lines.at(0).at("entries");
    ASSERT_FALSE(entries.empty()) << word << ": a silent empty answer";
    for (const json& entry : entries) {
      if (entry.at("markup") == "unavailable") continue;
      EXPECT_EQ(entry.at("headwords"), json::array({word}));
      EXPECT_EQ(entry.at("text").get<std::string>().find(std::string("article of ") + word), 0u) << entry.dump();
    }
  }
  const Probe searched = probe(data, {"search", "article"});
  ASSERT_EQ(searched.status, 0) << searched.output;
  ASSERT_EQ(searched.lines.at(0).at("unsearched").size(), 1u) << searched.output;
  EXPECT_EQ(searched.lines.at(0).at("unsearched").at(0).at("id"), id);

  const Probe rebuilt = probe(data, {"index"});
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
  const json* line = dictionaryLine(rebuilt, id);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->at("indexes").at("body").at("usable"), true);
  EXPECT_EQ(line->at("indexes").at("fulltext").at("usable"), true);
  const Probe again = probe(data, {"search", "article"});
  EXPECT_TRUE(again.lines.at(0).at("unsearched").empty()) << again.output;
  EXPECT_FALSE(again.lines.at(0).at("entries").empty()) << again.output;

  // A folder where the full-text file belongs: the build fails and says why.
  for (const char* name : {"fulltext.sqlite", "fulltext.sqlite-wal", "fulltext.sqlite-shm"}) fs::remove(index / name);
  fs::create_directories(index / "fulltext.sqlite");
  const Probe refused = probe(data, {"index"});
  EXPECT_EQ(refused.status, 1) << refused.output;
  line = dictionaryLine(refused, id);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->at("indexes").at("fulltext").value("reason", ""), "The index file is a folder or device, not a file.");
  EXPECT_TRUE(fs::is_directory(index / "fulltext.sqlite"));

  // A symbolic link where the full-text file belongs: never written through, replaced by the
  // build with a file of its own; what it named stays as it was.
  fs::remove(index / "fulltext.sqlite");
  const fs::path elsewhere = folder.path() / "elsewhere.sqlite";
  std::ofstream(elsewhere) << "not an index";
  fs::create_symlink(elsewhere, index / "fulltext.sqlite");
  const Probe replaced = probe(data, {"index"});
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  line = dictionaryLine(replaced, id);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->at("indexes").at("fulltext").at("usable"), true) << replaced.output;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(index / "fulltext.sqlite")));
  EXPECT_EQ(testing::readText(elsewhere), "not an index");
}

// A data folder reached through a symbolic link — the folder itself a link, a link inside its
// path, "link/../data" as the file system means it — holds the library like any other: the tool
// adds, indexes and looks up there. The tool leaves the settings the window shares as they were
// (no "Auto-build" switched off) and makes nothing in the folder that it does not use.
TEST(DictprobeLibrary, AFolderReachedThroughALinkWorksAndTheToolLeavesTheSettingsAsTheyAre) {
  const fs::path devil = "/usr/share/dictd/devil.index";
  ASSERT_TRUE(fs::exists(devil)) << devil << ": dict-devil, which scripts/install-deps.sh test installs";
  testing::TempDir folder;
  const fs::path real = folder.path() / "disk" / "data";
  fs::create_directories(real);
  fs::create_directories(folder.path() / "work");
  fs::create_directory_symlink(real, folder.path() / "linked-data");         // the folder itself
  fs::create_directory_symlink(folder.path() / "disk", folder.path() / "home");  // a link above it
  fs::create_directory_symlink(folder.path() / "disk", folder.path() / "work" / "up");  // up/.. is disk's parent
  {
    // The user's own choice, which no command of the tool may change.
    fs::create_directories(real / "settings");
    std::ofstream(real / "settings" / "library.json") << "{\n\t\"autoBuildOnAdd\": true\n}";
  }
  const Probe added = probe(folder.path() / "linked-data", {"add", devil.string()});
  ASSERT_EQ(added.status, 0) << added.output;
  const std::string id = added.lines.at(0).at("added").at(0).at("id");

  const Probe indexed = probe(folder.path() / "home" / "data", {"index"});
  ASSERT_EQ(indexed.status, 0) << indexed.output;
  const json* line = dictionaryLine(indexed, id);
  ASSERT_NE(line, nullptr) << indexed.output;
  EXPECT_EQ(line->at("indexes").at("fulltext").at("usable"), true) << indexed.output;

  // "up/../disk/data" from work/: the file system takes up/.. to the parent of disk/, so this is
  // the same folder, not a new work/disk/data.
  std::vector<std::string> argv{DICTPROBE_PATH, "library", "--data", "up/../disk/data", "lookup", "hell"};
  const auto looked = testing::runTool(argv, folder.path() / "work");
  ASSERT_EQ(looked.exitCode, 0) << looked.output;
  EXPECT_NE(looked.output.find(id), std::string::npos) << looked.output;
  EXPECT_FALSE(fs::exists(folder.path() / "work" / "disk")) << "a stray folder";
  const Probe searched = probe(folder.path() / "linked-data", {"search", "devil"});
  ASSERT_EQ(searched.status, 0) << searched.output;
  EXPECT_FALSE(searched.lines.at(0).at("entries").empty()) << searched.output;

  EXPECT_EQ(json::parse(testing::readText(real / "settings" / "library.json")), (json{{"autoBuildOnAdd", true}}));
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(real)) top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"library", "settings"})) << "made beside the library";

  // A folder of its own: nothing written into the settings at all.
  const fs::path fresh = folder.path() / "fresh";
  ASSERT_EQ(probe(fresh, {"add", devil.string()}).status, 0);
  const fs::path settings = fresh / "settings" / "library.json";
  if (fs::exists(settings)) {
    EXPECT_EQ(testing::readText(settings).find("autoBuildOnAdd"), std::string::npos);
  }
}

// A full-text file whose build did not reach its end (as a kill leaves it) is never searched:
// the search names its dictionary instead of answering from part of its articles, and the next
// index command finishes the build.
TEST(DictprobeLibrary, AHalfBuiltFullTextIndexIsNamedNotSearched) {
  testing::TempDir folder;
  const auto [data, id, index] = indexedLibrary(folder.path(), 50);
  ASSERT_FALSE(index.empty());
  const fs::path fullText = index / "fulltext.sqlite";
  {
    library::sqlite::Database database(fullText, library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([](library::sqlite::Connection& c) {
      library::writeMeta(c, library::MetaKey::buildState, library::kBuildStateBuilding);
    });
  }
  const Probe listed = probe(data, {"list"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  ASSERT_NE(dictionaryLine(listed, id), nullptr) << listed.output;
  EXPECT_EQ(dictionaryLine(listed, id)->at("indexes").at("fulltext").at("usable"), false);
  const Probe searched = probe(data, {"search", "article"});
  ASSERT_EQ(searched.status, 0) << searched.output;
  EXPECT_TRUE(searched.lines.at(0).at("entries").empty()) << searched.output;
  ASSERT_EQ(searched.lines.at(0).at("unsearched").size(), 1u) << searched.output;
  EXPECT_EQ(searched.lines.at(0).at("unsearched").at(0).at("id"), id);
  EXPECT_EQ(searched.lines.at(0).at("searchedNothing"), true) << "its only index: the word was not searched for";

  const Probe resumed = probe(data, {"index"});
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  ASSERT_NE(dictionaryLine(resumed, id), nullptr) << resumed.output;
  EXPECT_EQ(dictionaryLine(resumed, id)->at("indexes").at("fulltext").at("usable"), true);
  const Probe again = probe(data, {"search", "article"});
  EXPECT_TRUE(again.lines.at(0).at("unsearched").empty()) << again.output;
  EXPECT_FALSE(again.lines.at(0).at("entries").empty()) << again.output;
  EXPECT_EQ(again.lines.at(0).at("searchedNothing"), false) << again.output;
}

}  // namespace
}  // namespace tarnwick
