// A dictionary file replaced while the library is loaded (a package upgrade renames a new copy
// over it): the manager loads the dictionary again from the new file, once, or keeps it as
// unavailable with its reason when the new file does not open. Real dictd and StarDict files
// (dictzip data, as Debian ships them) through the default loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_replacements.h"
#include "base/pooled_file.h"
#include "dictd_sample.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/index_build.h"
#include "indexes/index_storage.h"
#include "manager/dictionary_manager.h"
#include "manager_fixtures.h"
#include "run_tool.h"
#include "runtime/log.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ManagerHarness;
using testing::TempDir;

using Articles = std::vector<std::pair<std::string, std::string>>;

// Writes the dictionary "el" of `articles` into `dir` with its data dictzipped; returns the file
// the library opens (.index or .ifo).
using Writer = fs::path (*)(const fs::path& dir, const Articles& articles);

fs::path dictzipped(const fs::path& opened, const fs::path& data) {
  EXPECT_EQ(testing::runTool({"dictzip", data.string()}).exitCode, 0);
  return opened;
}

fs::path writeDictd(const fs::path& dir, const Articles& articles) {
  Articles entries = {{"00-database-short", "00-database-short\n    Elements"}};
  entries.insert(entries.end(), articles.begin(), articles.end());
  return dictzipped(testing::makeDictdDictionary(dir, "el", entries), dir / "el.dict");
}

fs::path writeStarDict(const fs::path& dir, const Articles& articles) {
  return dictzipped(testing::makeStarDict(dir, "el", "Elements", 'm', articles), dir / "el.dict");
}

// As Debian's gcide: an article no index line addresses after the last one that is addressed.
fs::path writeDictdWithUnindexedTail(const fs::path& dir, const Articles& articles) {
  Articles entries = {{"00-database-short", "00-database-short\n    Elements"}};
  entries.insert(entries.end(), articles.begin(), articles.end());
  const fs::path index = testing::makeDictdDictionary(dir, "el", entries);
  std::ofstream(dir / "el.dict", std::ios::binary | std::ios::app) << "zythum\n   an unindexed article\n";
  return dictzipped(index, dir / "el.dict");
}

// Every file of `staging` renamed over the file of that name in `dir`, as a package manager
// installs a new version (new files, new inodes).
void installOver(const fs::path& staging, const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(staging)) fs::rename(entry.path(), dir / entry.path().filename());
}

// The pool lets the library's descriptors go (as it does with more than 64 dictionaries), so the
// next read opens the file by its name again.
void closePooledDescriptors(const fs::path& scratch) {
  const std::size_t capacity = base::DescriptorPool::capacity();
  std::ofstream(scratch) << "x";
  {
    base::DescriptorPool::setCapacity(1);
    const base::PooledFile other(scratch);
    std::uint8_t byte = 0;
    EXPECT_TRUE(other.readAt(0, std::span(&byte, 1)));
  }
  base::DescriptorPool::setCapacity(capacity);
}

std::vector<dict::DictionaryEntry> lookUp(ManagerHarness& h, const std::string& word) {
  std::optional<std::vector<dict::DictionaryEntry>> found;
  h.manager->lookupExact(word, [&](std::vector<dict::DictionaryEntry> entries) { found = std::move(entries); });
  h.runUntil([&] { return found.has_value(); });
  return found.value_or(std::vector<dict::DictionaryEntry>{});
}

// Lets the manager's looks at the settling files come (on its virtual clock) until `done`
// holds, looking `word` up now and then as a reader would. False when it never does.
bool settle(ManagerHarness& h, const std::function<bool()>& done, const std::string& word = "") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!word.empty()) lookUp(h, word);
    h.executor.advance(h.manager->settleStep());
    h.executor.runUntil(done, std::chrono::milliseconds(20));
  }
  return true;
}

std::string articleText(const std::vector<dict::DictionaryEntry>& entries) {
  return entries.size() == 1 ? entries.front().markup.plainText() : "<" + std::to_string(entries.size()) + " entries>";
}

struct Format {
  const char* name;
  Writer write;
};

const Format kFormats[] = {
    {"dictd", &writeDictd}, {"stardict", &writeStarDict}, {"dictd, an unindexed article at the end", &writeDictdWithUnindexedTail}};

// After the change, a look-up meets the replaced file (its descriptor closed, as the audit found
// it: "out-of-range article" until a restart); the dictionary is loaded again from the new file,
// or left unavailable with its reason.
TEST(ReplacedDictionaryFile, LoadsAgainFromTheNewFileOrBecomesUnavailable) {
  struct Change {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& staging, Writer write)> apply;
    std::string article;                                // "apple" after the reload; empty: not loaded
    std::optional<manager::UnavailableKind> unavailable;  // when it is not
  };
  const Change changes[] = {
      {"identical copy",
       [](const fs::path& dir, const fs::path& staging, Writer) {
         for (const auto& entry : fs::directory_iterator(dir)) fs::copy_file(entry.path(), staging / entry.path().filename());
         installOver(staging, dir);
       },
       "a red fruit", std::nullopt},
      {"permissions changed",
       [](const fs::path& dir, const fs::path&, Writer) {
         for (const auto& entry : fs::directory_iterator(dir)) {
           fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
         }
       },
       "a red fruit", std::nullopt},
      {"changed content",
       [](const fs::path& dir, const fs::path& staging, Writer write) {
         write(staging, {{"apple", "a green fruit, grown in orchards"}, {"pear", "a pear, changed"}});
         installOver(staging, dir);
       },
       "a green fruit, grown in orchards", std::nullopt},
      {"data file removed", [](const fs::path& dir, const fs::path&, Writer) { fs::remove(dir / "el.dict.dz"); }, "",
       manager::UnavailableKind::missingFile},
  };
  for (const Format& format : kFormats) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(format.name) + ", " + change.name);
      TempDir root;
      fs::create_directories(root / "dict");
      fs::create_directories(root / "staging");
      const fs::path opened = format.write(root / "dict", {{"apple", "a red fruit"}, {"pear", "a pear"}});
      ManagerHarness h;
      ASSERT_EQ(h.loadFile(opened), nullptr);
      ASSERT_EQ(h.manager->dictionaries().size(), 1u);
      const dict::Uuid id = h.manager->dictionaries().front().id();
      EXPECT_NE(articleText(lookUp(h, "apple")).find("a red fruit"), std::string::npos);

      change.apply(root / "dict", root / "staging", format.write);
      closePooledDescriptors(root / "scratch");
      lookUp(h, "pear");  // meets the replaced file
      ASSERT_TRUE(h.manager->filesChanging(id).has_value());
      ASSERT_TRUE(settle(h, [&] { return !h.manager->filesChanging(id); }));

      if (change.unavailable) {
        EXPECT_TRUE(h.manager->dictionaries().empty());
        EXPECT_TRUE(lookUp(h, "apple").empty());
        const auto unavailable = h.manager->unavailableRegistrations();
        ASSERT_EQ(unavailable.size(), 1u);
        const auto reason = h.manager->loadFailureReason(unavailable.front().id);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, *change.unavailable) << reason->line;
        EXPECT_EQ(reason->file.filename(), "el.dict.dz") << reason->line;
      } else {
        ASSERT_EQ(h.manager->dictionaries().size(), 1u);
        EXPECT_EQ(h.manager->dictionaries().front().id(), id);
        EXPECT_TRUE(h.manager->unavailableRegistrations().empty());
        EXPECT_NE(articleText(lookUp(h, "apple")).find(change.article), std::string::npos) << articleText(lookUp(h, "apple"));
        EXPECT_NE(articleText(lookUp(h, "pear")).find("pear"), std::string::npos);
      }
    }
  }
}

// Many look-ups at once on several threads meet the replaced file: the dictionary is loaded again
// once, not once per look-up.
TEST(ReplacedDictionaryFile, ABurstOfLookUpsLoadsItAgainOnce) {
  TempDir root;
  fs::create_directories(root / "dict");
  fs::create_directories(root / "staging");
  const fs::path opened = writeDictd(root / "dict", {{"apple", "a red fruit"}, {"pear", "a pear"}});
  ManagerHarness h;
  std::atomic<int> loads{0};
  h.manager->setLoader([&](const library::LoadSpec& request, const library::IndexStorage& storage,
                           const dict::OpenContext& context) {
    ++loads;
    return manager::defaultLoad(request, storage, context);
  });
  ASSERT_EQ(h.loadFile(opened), nullptr);
  writeDictd(root / "staging", {{"apple", "a green fruit"}, {"pear", "a pear"}});
  installOver(root / "staging", root / "dict");
  closePooledDescriptors(root / "scratch");

  // The look-ups run on threads of their own against the loaded source, as the look-up machine's
  // requests do, while the manager hears of the replacement on its executor.
  const dict::DictionarySourcePtr source = h.manager->dictionaries().front().source();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([source] {
      for (int n = 0; n < 20; ++n) source->lookupExact(n % 2 == 0 ? "apple" : "pear");
    });
  }
  for (auto& thread : threads) thread.join();
  const dict::Uuid id = h.manager->dictionaries().front().id();
  h.runUntil([&] { return h.manager->filesChanging(id).has_value(); });
  ASSERT_TRUE(settle(h, [&] { return !h.manager->filesChanging(id); }));
  h.executor.runUntilIdle();
  EXPECT_EQ(loads.load(), 2);  // the first loading and one reload
  EXPECT_NE(articleText(lookUp(h, "apple")).find("a green fruit"), std::string::npos);
}

// ---- a new version of a dictionary's files, put in place in any order ----

// Two versions of one dictionary "gen": version 1 has the words w000…w199, version 2 rewrites
// every article (longer, so every offset moves) and adds w200…w239. An article always names its
// own word, so an index paired with the other version's data shows another word's text.
Articles version(int number) {
  Articles articles;
  const int count = number == 1 ? 200 : 240;
  for (int i = 0; i < count; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "w%03d", i);
    articles.emplace_back(word, number == 1 ? std::string("version one of ") + word + " ."
                                            : std::string("VERSION2 definition of ") + word + " (second edition) .");
  }
  return articles;
}

struct Layout {
  const char* name;
  fs::path (*write)(const fs::path& dir, const Articles& articles);  // the file the library opens
  std::vector<std::string> indexFiles;                              // written after the data by tools
  std::string dataFile;
};

fs::path dictdPlain(const fs::path& dir, const Articles& articles) { return testing::makeDictdDictionary(dir, "gen", articles); }
fs::path dictdZipped(const fs::path& dir, const Articles& articles) {
  return dictzipped(dictdPlain(dir, articles), dir / "gen.dict");
}
fs::path starDictPlain(const fs::path& dir, const Articles& articles) {
  return testing::makeStarDict(dir, "gen", "Gen", 'm', articles);
}
fs::path starDictZipped(const fs::path& dir, const Articles& articles) {
  return dictzipped(starDictPlain(dir, articles), dir / "gen.dict");
}

const Layout kLayouts[] = {
    {"dictd .dict.dz", &dictdZipped, {"gen.index"}, "gen.dict.dz"},
    {"dictd .dict", &dictdPlain, {"gen.index"}, "gen.dict"},
    {"StarDict .dict.dz", &starDictZipped, {"gen.idx", "gen.ifo"}, "gen.dict.dz"},
    {"StarDict .dict", &starDictPlain, {"gen.idx", "gen.ifo"}, "gen.dict"},
};

// A new copy renamed over the file (cp to a temporary name, then mv).
void renameIn(const fs::path& from, const fs::path& to) {
  const fs::path temporary = to.parent_path() / ".t";
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
  fs::rename(temporary, to);
}

// The file rewritten in place slowly, as `cp` into the same name or `wget -O` do: truncated,
// then written in small pieces while the library keeps reading; `pieces` counts the pieces
// written.
void rewriteSlowly(const fs::path& from, const fs::path& to, std::atomic<int>& pieces) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  ++pieces;
  const std::size_t piece = std::max<std::size_t>(bytes.size() / 12, 1);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
    out.flush();
    ++pieces;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

// What a look-up may show while files change: its own word's article, "files changing", or —
// files that stood still for a moment (on the test's clock) in a state that does not open — why
// they do not (the engine's line, "gen.index: …"); never another word's text, and never nothing
// for a word both versions have.
void expectCoherent(const std::vector<dict::DictionaryEntry>& entries, const std::string& word) {
  ASSERT_EQ(entries.size(), 1u) << word;
  const auto& markup = entries.front().markup;
  if (const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body())) {
    EXPECT_TRUE(gone->reason == manager::kFilesChangingReason || gone->reason.starts_with("gen.")) << word << ": " << gone->reason;
  } else {
    EXPECT_NE(markup.plainText().find(" of " + word + " "), std::string::npos) << word << ": " << markup.plainText();
  }
}

// Words both versions have, looked up between two steps of a change.
void lookUpBetween(ManagerHarness& h) {
  for (const char* word : {"w100", "w199", "w000"}) expectCoherent(lookUp(h, word), word);
}

bool answersVersion2(ManagerHarness& h) {
  return articleText(lookUp(h, "w150")).find("VERSION2 definition of w150 ") != std::string::npos &&
         articleText(lookUp(h, "w230")).find("VERSION2 definition of w230 ") != std::string::npos;
}

// Every order in which version 2 can arrive: the dictionary answers its own words or "files
// changing" throughout, stays in the library, and answers version 2 (new words too) once its
// files are whole again — with no restart.
TEST(ReplacedDictionaryFile, ANewVersionArrivingInAnyOrderIsNeverPairedWrongly) {
  struct Order {
    const char* name;
    // Puts version 2 (in `staging`) in place in `dir`, looking words up between steps.
    void (*apply)(ManagerHarness& h, const Layout& layout, const fs::path& staging, const fs::path& dir);
  };
  const Order orders[] = {
      {"data first, then the index",
       [](ManagerHarness& h, const Layout& layout, const fs::path& staging, const fs::path& dir) {
         renameIn(staging / layout.dataFile, dir / layout.dataFile);
         lookUpBetween(h);
         for (const auto& file : layout.indexFiles) renameIn(staging / file, dir / file);
       }},
      {"index first, then the data",
       [](ManagerHarness& h, const Layout& layout, const fs::path& staging, const fs::path& dir) {
         for (const auto& file : layout.indexFiles) renameIn(staging / file, dir / file);
         lookUpBetween(h);
         renameIn(staging / layout.dataFile, dir / layout.dataFile);
       }},
      {"all at once",
       [](ManagerHarness&, const Layout&, const fs::path& staging, const fs::path& dir) { installOver(staging, dir); }},
      {"one by one, each settled and looked up before the next",
       [](ManagerHarness& h, const Layout& layout, const fs::path& staging, const fs::path& dir) {
         const dict::Uuid id = h.manager->dictionaries().front().id();
         renameIn(staging / layout.dataFile, dir / layout.dataFile);
         lookUpBetween(h);
         // Settled, and found not to make a whole: damaged, with its data file named and why.
         EXPECT_TRUE(settle(h, [&] {
           const auto reason = h.manager->filesChanging(id);
           return reason && reason->kind != manager::UnavailableKind::changing;
         }));
         const auto reason = h.manager->filesChanging(id);
         ASSERT_TRUE(reason.has_value());
         EXPECT_EQ(reason->kind, manager::UnavailableKind::damaged) << reason->line;
         EXPECT_EQ(reason->file.filename(), layout.dataFile) << reason->line;
         EXPECT_NE(reason->line.find("is not the one " + layout.dataFile + " held before"), std::string::npos) << reason->line;
         EXPECT_EQ(reason->line.find(manager::kFilesChangingReason), std::string::npos) << reason->line;
         lookUpBetween(h);
         for (const auto& file : layout.indexFiles) {
           renameIn(staging / file, dir / file);
           lookUpBetween(h);
           h.executor.advance(h.manager->settleStep() * 4);
           lookUpBetween(h);
         }
       }},
      {"rewritten in place slowly, looked up meanwhile",
       [](ManagerHarness& h, const Layout& layout, const fs::path& staging, const fs::path& dir) {
         std::vector<std::string> files = {layout.dataFile};
         files.insert(files.end(), layout.indexFiles.begin(), layout.indexFiles.end());
         for (const auto& file : files) {
           std::atomic<bool> written{false};
           std::atomic<int> pieces{0};
           std::thread writer([&] {
             rewriteSlowly(staging / file, dir / file, pieces);
             written = true;
           });
           // The manager's clock moves a settle step for each piece written: the writing never
           // stalls for as long as the files take to settle, whatever the machine's load.
           int stepped = 0;
           while (!written) {
             lookUpBetween(h);
             EXPECT_EQ(h.manager->dictionaries().size(), 1u) << "left the library while " << file << " was written";
             if (pieces.load() > stepped) {
               stepped = pieces.load();
               h.executor.advance(h.manager->settleStep());
             }
           }
           writer.join();
         }
       }},
  };
  for (const Layout& layout : kLayouts) {
    for (const Order& order : orders) {
      SCOPED_TRACE(std::string(layout.name) + ", " + order.name);
      TempDir root;
      fs::create_directories(root / "dict");
      fs::create_directories(root / "staging");
      const fs::path opened = layout.write(root / "dict", version(1));
      layout.write(root / "staging", version(2));
      ManagerHarness h;
      ASSERT_EQ(h.loadFile(opened), nullptr);
      const dict::Uuid id = h.manager->dictionaries().front().id();
      expectCoherent(lookUp(h, "w150"), "w150");

      order.apply(h, layout, root / "staging", root / "dict");
      ASSERT_TRUE(settle(h, [&] { return !h.manager->filesChanging(id) && answersVersion2(h); }, "w010"))
          << articleText(lookUp(h, "w150")) << " / " << articleText(lookUp(h, "w230"));
      ASSERT_EQ(h.manager->dictionaries().size(), 1u);
      EXPECT_EQ(h.manager->dictionaries().front().id(), id);
      EXPECT_TRUE(h.manager->unavailableRegistrations().empty());
      for (const char* word : {"w000", "w199", "w239"}) {
        EXPECT_NE(articleText(lookUp(h, word)).find(std::string("VERSION2 definition of ") + word + " "), std::string::npos)
            << word;
      }
    }
  }
}

// A new version renamed in whole: its new words answer though nobody looked up an old word, so
// no article of the old files was ever read (a look-up that finds nothing looks at the files too).
TEST(ReplacedDictionaryFile, NewWordsAnswerBeforeAnyOldWordIsRead) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempDir root;
    fs::create_directories(root / "dict");
    fs::create_directories(root / "staging");
    const fs::path opened = layout.write(root / "dict", version(1));
    layout.write(root / "staging", version(2));
    ManagerHarness h;
    ASSERT_EQ(h.loadFile(opened), nullptr);
    installOver(root / "staging", root / "dict");
    EXPECT_TRUE(settle(
        h, [&] { return articleText(lookUp(h, "w230")).find("VERSION2 definition of w230 ") != std::string::npos; },
        "w231"))
        << articleText(lookUp(h, "w230"));
  }
}

// A same-size rewrite of a plain data file whose modification time was put back (touch -r):
// only the change time tells it, and "house" never shows the bytes now at its place.
TEST(ReplacedDictionaryFile, ASameSizeRewriteWithItsTimePutBackIsNoticed) {
  TempDir root;
  fs::create_directories(root / "dict");
  const fs::path opened = testing::makeDictdDictionary(root / "dict", "el", {{"house", "house: a building"}, {"mouse", "mouse: a rodent!"}});
  ManagerHarness h;
  ASSERT_EQ(h.loadFile(opened), nullptr);
  const dict::Uuid id = h.manager->dictionaries().front().id();
  ASSERT_NE(articleText(lookUp(h, "house")).find("a building"), std::string::npos);
  const fs::path data = root / "dict" / "el.dict";
  std::ifstream in(data, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::size_t house = bytes.find("house: a building");
  const std::size_t mouse = bytes.find("mouse: a rodent!");
  ASSERT_NE(house, std::string::npos);
  ASSERT_NE(mouse, std::string::npos);
  std::string swapped = bytes;  // the two articles' texts change places; the size stays
  swapped.replace(house, 17, "mouse: a rodent!!");
  const auto modified = fs::last_write_time(data);
  std::ofstream(data, std::ios::binary | std::ios::trunc) << swapped;
  fs::last_write_time(data, modified);
  const std::string shown = articleText(lookUp(h, "house"));
  EXPECT_EQ(shown.find("rodent"), std::string::npos) << shown;
  EXPECT_TRUE(h.manager->filesChanging(id).has_value());
}

// A DSL dictionary answered from its body index: the index does not read the .dsl, so the
// dictionary looks at the .dsl on every look-up, and a new .dsl renamed over it answers its new
// text once it has settled.
TEST(ReplacedDictionaryFile, AnIndexBackedDSLAnswersTheNewTextOfItsReplacedFile) {
  TempDir root;
  fs::create_directories(root / "dict");
  const fs::path dsl = root / "dict" / "fruit.dsl";
  const auto writeDSL = [](const fs::path& path, const std::string& apple) {
    std::ofstream(path) << "#NAME \"Fruit\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\napple\n\t[m1]"
                        << apple << "[/m]\npear\n\t[m1]a pear[/m]\n";
  };
  writeDSL(dsl, "a red fruit");
  ManagerHarness h;
  h.manager->setIndexStorage(root / "indexes");
  const library::IndexStorage storage(root / "indexes");
  const std::string key = library::IndexKey::deriveForSourceAt(dsl).value();
  {
    auto reader = dsl::IndexedDSLDictionary::open(dsl);
    library::IndexBuildToken token;
    library::BodyIndexBuild::performDSLBuild(storage.ensuredURL(library::IndexFamily::body, key), reader->dictionary(),
                                             static_cast<std::int64_t>(reader->entryCount()), {}, token, {});
  }
  const dict::Uuid id = dict::Uuid::random();
  auto record = testing::recordFor(dsl, 0, id);
  record.indexingEnabled = true;
  h.store->real().upsert(record);
  h.restore();
  ASSERT_EQ(h.manager->dictionaries().size(), 1u);
  ASSERT_TRUE(h.manager->dictionaries().front().isIndexBacked());
  ASSERT_NE(articleText(lookUp(h, "apple")).find("a red fruit"), std::string::npos);

  writeDSL(root / "dict" / ".t", "a green fruit, grown in orchards");
  fs::rename(root / "dict" / ".t", dsl);

  EXPECT_TRUE(settle(
      h, [&] { return articleText(lookUp(h, "apple")).find("a green fruit") != std::string::npos; }, "pear"))
      << articleText(lookUp(h, "apple"));
  ASSERT_EQ(h.manager->dictionaries().size(), 1u);
  EXPECT_EQ(h.manager->dictionaries().front().id(), id);
}

// A copy of the data file cut in half, renamed in while the dictionary is loaded: once its files
// have stood still, every word says why (the reader's own reason, never "files changing" for
// good), nobody looks at the files any more, and the whole file renamed in later is loaded again.
TEST(ReplacedDictionaryFile, ADamagedReplacementSaysWhyOnceItsFilesSettle) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    TempDir root;
    fs::create_directories(root / "dict");
    const fs::path opened = format.write(root / "dict", {{"apple", "a red fruit"}, {"pear", "a pear"}});
    const fs::path data = root / "dict" / "el.dict.dz";
    std::ifstream in(data, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ManagerHarness h;
    ASSERT_EQ(h.loadFile(opened), nullptr);
    const dict::Uuid id = h.manager->dictionaries().front().id();

    std::ofstream(root / "dict" / ".t", std::ios::binary) << whole.substr(0, whole.size() / 2);
    fs::rename(root / "dict" / ".t", data);
    lookUp(h, "apple");
    ASSERT_TRUE(settle(h, [&] {
      const auto reason = h.manager->filesChanging(id);
      return reason && reason->kind != manager::UnavailableKind::changing;
    }, "apple")) << h.manager->filesChanging(id).value_or(manager::UnavailableReason{}).line;
    const auto reason = *h.manager->filesChanging(id);
    EXPECT_EQ(reason.file.filename(), "el.dict.dz") << reason.line;
    EXPECT_NE(reason.line.find("cut short"), std::string::npos) << reason.line;
    const auto entries = lookUp(h, "apple");
    ASSERT_EQ(entries.size(), 1u);
    const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&entries.front().markup.body());
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->reason, reason.line);
    // It stays in the library, and nothing looks at its files until a look-up finds one changed.
    ASSERT_EQ(h.manager->dictionaries().size(), 1u);
    h.executor.runUntilIdle();
    EXPECT_EQ(h.executor.pendingDelayedCount(), 0u);

    std::ofstream(root / "dict" / ".t", std::ios::binary) << whole;
    fs::rename(root / "dict" / ".t", data);
    EXPECT_TRUE(settle(h, [&] {
      return !h.manager->filesChanging(id) && articleText(lookUp(h, "apple")).find("a red fruit") != std::string::npos;
    }, "pear")) << articleText(lookUp(h, "apple"));
  }
}

// Library sessions one after the other on one storage folder (opening snapshots kept): a data
// file replaced while no session runs answers only when it belongs with the index; a new
// version's data under the old index says why it does not, and never shows another word's text.
TEST(ReplacedDictionaryFile, ADataFileReplacedBetweenSessionsIsPairedOnlyWhenItBelongs) {
  struct Change {
    const char* name;
    void (*apply)(const Layout& layout, const fs::path& staging, const fs::path& dir);
    bool answers;  // version 1 as before; else unavailable, its data file damaged
  };
  const Change changes[] = {
      {"data file touched",
       [](const Layout& layout, const fs::path&, const fs::path& dir) {
         fs::last_write_time(dir / layout.dataFile, fs::last_write_time(dir / layout.dataFile) + std::chrono::hours(1));
       },
       true},
      {"an identical copy of the data file renamed in",
       [](const Layout& layout, const fs::path&, const fs::path& dir) {
         renameIn(dir / layout.dataFile, dir / ("copy." + layout.dataFile));
         fs::rename(dir / ("copy." + layout.dataFile), dir / layout.dataFile);
       },
       true},
      {"version 2's data file copied over",
       [](const Layout& layout, const fs::path& staging, const fs::path& dir) {
         fs::copy_file(staging / layout.dataFile, dir / layout.dataFile, fs::copy_options::overwrite_existing);
       },
       false},
  };
  for (const Layout& layout : kLayouts) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(layout.name) + ", " + change.name);
      TempDir root;
      fs::create_directories(root / "dict");
      fs::create_directories(root / "staging");
      const fs::path opened = layout.write(root / "dict", version(1));
      layout.write(root / "staging", version(2));
      auto record = testing::recordFor(opened, 0);
      for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        if (session == 1) change.apply(layout, root / "staging", root / "dict");
        ManagerHarness h;
        h.manager->setIndexStorage(root / "indexes");
        h.store->real().upsert(record);
        h.restore();
        if (session == 0 || change.answers) {
          ASSERT_EQ(h.manager->dictionaries().size(), 1u);
          EXPECT_NE(articleText(lookUp(h, "w150")).find("version one of w150 "), std::string::npos)
              << articleText(lookUp(h, "w150"));
          continue;
        }
        EXPECT_TRUE(h.manager->dictionaries().empty());
        const auto entries = lookUp(h, "w150");
        EXPECT_TRUE(entries.empty()) << articleText(entries);
        const auto unavailable = h.manager->unavailableRegistrations();
        ASSERT_EQ(unavailable.size(), 1u);
        const auto reason = h.manager->loadFailureReason(unavailable.front().id);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, manager::UnavailableKind::damaged) << reason->line;
        EXPECT_EQ(reason->file.filename(), layout.dataFile) << reason->line;
        EXPECT_NE(reason->line.find("does not belong with its index"), std::string::npos) << reason->line;
      }
    }
  }
}

// An rsync, a restore or a package upgrade touches every dictionary of a folder at once: the
// notices make one change of the library, not one per file (each change has the reader look the
// word up again over the whole library), each look at the settling files lists the folder once
// for all of them, and every dictionary is loaded again once.
TEST(ReplacedDictionaryFile, AFolderChangingAllAtOnceIsOneChangeAndOneListingPerLook) {
  constexpr int kCount = 60;
  TempDir root;
  ManagerHarness h;
  std::atomic<int> loads{0};
  h.manager->setLoader([&](const library::LoadSpec& request, const library::IndexStorage&, const dict::OpenContext&) {
    ++loads;
    return library::LoadResult{testing::plainSource(request.url.stem().string()), {}};
  });
  std::vector<fs::path> data;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "d" + std::to_string(100 + i);
    std::ofstream(root / (name + ".index")) << "index";
    std::ofstream(root / (name + ".dict")) << "data";
    h.manager->addLoaded(testing::plainSource(name), std::nullopt, true, root / (name + ".index"));
    data.push_back(root / (name + ".dict"));
  }
  std::ofstream(root / "d1000.dict") << "a file of no dictionary";
  h.executor.runUntilIdle();
  h.changes = 0;

  // The notices come from the threads whose reads met the files.
  std::thread reads([&] {
    for (const auto& file : data) base::FileReplacements::report(file);
    base::FileReplacements::report(root / "d1000.dict");
  });
  reads.join();
  h.executor.runUntilIdle();
  EXPECT_EQ(h.changes, 1);
  const auto settled = [&] {
    return std::none_of(h.manager->dictionaries().begin(), h.manager->dictionaries().end(),
                        [&](const auto& d) { return h.manager->filesChanging(d.id()).has_value(); });
  };
  for (const auto& dictionary : h.manager->dictionaries()) {
    EXPECT_TRUE(h.manager->filesChanging(dictionary.id()).has_value()) << dictionary.title();
  }

  const std::uint64_t listings = h.manager->folderListings();
  h.executor.advance(h.manager->settleStep());
  EXPECT_EQ(h.manager->folderListings() - listings, 1u);
  ASSERT_TRUE(settle(h, settled));
  h.executor.runUntilIdle();
  EXPECT_EQ(loads.load(), kCount);
  EXPECT_EQ(h.manager->dictionaries().size(), static_cast<std::size_t>(kCount));
}

TEST(ReplacedDictionaryFile, OnlyTheDictionaryThatMayUseTheFileIsReloaded) {
  struct Case {
    const char* source;
    const char* file;
    bool uses;
  };
  const Case cases[] = {
      {"/d/el.index", "/d/el.dict.dz", true},
      {"/d/el.ifo", "/d/./el.dict.dz", true},
      {"/d/el.ifo", "/d/EL.DICT.DZ", true},
      {"/d/el.dsl.dz", "/d/el.dsl.files.zip", true},
      {"/d/el.mdx", "/d/el.mdd", true},
      {"/d/el.dictionary", "/d/el.dictionary/Contents/Body.data", true},
      {"/d/el.index", "/d/elements.dict.dz", false},
      {"/d/el.index", "/e/el.dict.dz", false},
      {"/d/el.dictionary", "/d/el.dictionary2/Body.data", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager::DictionaryManager::mayUseFile(c.source, c.file), c.uses) << c.source << " " << c.file;
  }
}

// The manager's log lines carry titles and file names from outside the program: a line feed in a
// file name or a direction control in a title stays on its line, made visible, and cannot forge a
// line of its own or turn the rest of one around.
TEST(ManagerLog, TitlesAndFileNamesStayOnTheirLine) {
  TempDir root;
  const fs::path dsl = root / "fruit\n[add] forged line.dsl";
  std::ofstream(dsl) << "#NAME \"Fruit \u202E\x1b[31mred\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE "
                        "\"English\"\n\napple\n\t[m1]a red fruit[/m]\n";
  std::vector<std::string> lines;
  std::mutex linesMutex;
  const runtime::LogSink previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    const std::lock_guard lock(linesMutex);
    lines.emplace_back(record.message);
  });
  {
    ManagerHarness h;
    EXPECT_EQ(h.loadFile(dsl), nullptr);
    ASSERT_EQ(h.manager->dictionaries().size(), 1u);
    h.manager->remove(h.manager->dictionaries()[0].id());
  }
  runtime::setLogSink(previous);
  const std::lock_guard lock(linesMutex);
  for (const char* prefix : {"[add] loadFile fruit", "[remove] dictionary Fruit"}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(prefix) && line.find("Fruit \uFFFD\u241B[31mred") != std::string::npos;
    })) << prefix;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tarnwick
