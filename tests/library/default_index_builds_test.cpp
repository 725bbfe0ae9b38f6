// The default fuzzy and full-text builds from a loaded source: the files they make, progress,
// cancellation and resumption through the stream, the order of failures, and the format
// table's build columns; dictprobe's index near and index search on real WordNet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "dict/dictionary_source.h"
#include "indexes/checkpointed_build.h"
#include "indexes/default_index_builds.h"
#include "library/format_table.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_write_gate.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexes/trigram_index_store.h"
#include "files.h"
#include "run_tool.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;

// A small source: headwords in order, each with its articles (raw text); an article text of
// "!" stands for one the reader could not produce.
class ListSource final : public dict::DictionarySource {
 public:
  explicit ListSource(std::vector<std::pair<std::string, std::vector<std::string>>> entries)
      : entries_(std::move(entries)) {}
  // The same dictionary whose headword list is `listed` (as its body index lists it: one per
  // folded form, in the folded forms' order).
  ListSource(std::vector<std::pair<std::string, std::vector<std::string>>> entries, std::vector<std::string> listed)
      : entries_(std::move(entries)), listed_(std::move(listed)) {}
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dictd; }
  std::string title() const override { return "List"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return entries_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    std::vector<dict::DictionaryEntry> out;
    for (const auto& [headword, articles] : entries_) {
      if (text::fold(headword) != text::fold(word)) continue;
      for (const std::string& a : articles) {
        out.emplace_back(std::vector<std::string>{headword},
                         a == "!" ? dict::EntryMarkup::unavailable("damaged") : dict::EntryMarkup::rawText(a),
                         format(), title());
      }
    }
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
  std::vector<std::string> allHeadwords() const override {
    if (listed_) return *listed_;
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
  std::optional<std::vector<std::string>> listed_;
};

std::shared_ptr<ListSource> sampleSource(int n) {
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (int i = 0; i < n; ++i) {
    entries.push_back({"entry" + std::to_string(i), {"article number " + std::to_string(i)}});
  }
  entries.push_back({"twice", {"first meaning", "second meaning"}});
  entries.push_back({"broken", {"!"}});
  return std::make_shared<ListSource>(std::move(entries));
}

// Drains a stream: the progress values and the error it ended with.
struct Drained {
  std::vector<IndexingProgress> values;
  std::exception_ptr error;
};
Drained drain(IndexBuildStream& stream) {
  Drained out;
  try {
    while (auto p = stream.receive()) out.values.push_back(*p);
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

class DefaultIndexBuildsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  runtime::TaskPool pool{2};
  fs::path sourceFile = dir / "list.index";
  void SetUp() override { testing::writeText(sourceFile, "the dictionary file\n"); }
};

TEST_F(DefaultIndexBuildsTest, FuzzyAndFullTextStreamsFillTheThreeFiles) {
  const IndexStorage storage(dir / "root");
  auto source = sampleSource(30);
  IndexBuildStream fuzzy = DefaultIndexBuilds::buildFuzzyIndex(source, sourceFile, "key", storage, pool, nullptr);
  const Drained fuzzyRun = drain(fuzzy);
  ASSERT_FALSE(fuzzyRun.error);
  // The trigram build's progress, then the phonetic build's: each from 0 to all 32 headwords.
  ASSERT_GE(fuzzyRun.values.size(), 4u);
  EXPECT_EQ(fuzzyRun.values.front().processed, 0);
  EXPECT_EQ(fuzzyRun.values.back().processed, 32);
  EXPECT_EQ(std::count_if(fuzzyRun.values.begin(), fuzzyRun.values.end(),
                          [](const IndexingProgress& p) { return p.processed == 32; }),
            2);

  IndexBuildStream fullText = DefaultIndexBuilds::buildFullTextIndex(source, sourceFile, "key", storage, pool, nullptr);
  ASSERT_FALSE(drain(fullText).error);

  TrigramIndexStore trigrams(storage.url(IndexFamily::fuzzy, "key"), sqlite::OpenMode::readOnly);
  PhoneticIndexStore phonetics(storage.url(IndexFamily::phonetic, "key"), sqlite::OpenMode::readOnly);
  FullTextIndexStore articles(storage.url(IndexFamily::fullText, "key"), sqlite::OpenMode::readOnly);
  EXPECT_TRUE(trigrams.isFresh(sourceFile));
  EXPECT_TRUE(phonetics.isFresh(sourceFile));
  EXPECT_TRUE(articles.isFresh(sourceFile));
  EXPECT_EQ(trigrams.meta("format"), "dictd");
  EXPECT_EQ(articles.metaTitle(), "List");
  EXPECT_EQ(trigrams.near("entry7", 1, 0.3).at(0).headword, "entry7");
  // Two articles under one headword: two rows, found as one headword; the unavailable article:
  // none.
  EXPECT_EQ(articles.headwordCount(), 32);
  EXPECT_EQ(articles.rank("meaning", 10).hits.size(), 1u);
  EXPECT_EQ(articles.search("article 12", 10).at(0).headword, "entry12");
}

TEST_F(DefaultIndexBuildsTest, AnEmptySourceStillGetsItsFiles) {
  const IndexStorage storage(dir / "root");
  auto empty = std::make_shared<ListSource>(std::vector<std::pair<std::string, std::vector<std::string>>>{});
  IndexBuildStream fuzzy = DefaultIndexBuilds::buildFuzzyIndex(empty, sourceFile, "k", storage, pool, nullptr);
  ASSERT_FALSE(drain(fuzzy).error);
  IndexBuildStream fullText = DefaultIndexBuilds::buildFullTextIndex(empty, sourceFile, "k", storage, pool, nullptr);
  ASSERT_FALSE(drain(fullText).error);
  for (const IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText}) {
    EXPECT_TRUE(fs::is_regular_file(storage.url(family, "k"))) << rawValue(family);
  }
}

TEST_F(DefaultIndexBuildsTest, FailuresEndTheStreamInOrderAndLeaveNoGateHeld) {
  auto source = sampleSource(3);
  // The storage root is a file: the folder cannot be made, before any gate.
  testing::writeText(dir / "file-root", "x");
  {
    IndexBuildStream stream =
        DefaultIndexBuilds::buildFuzzyIndex(source, sourceFile, "k", IndexStorage(dir / "file-root"), pool, nullptr);
    EXPECT_TRUE(drain(stream).error);
  }
  // The trigram file cannot be opened (a folder stands in its place): the phonetic file is
  // never made, and its gate is free again.
  const IndexStorage storage(dir / "root");
  fs::create_directories(storage.url(IndexFamily::fuzzy, "k"));
  IndexBuildStream stream = DefaultIndexBuilds::buildFuzzyIndex(source, sourceFile, "k", storage, pool, nullptr);
  EXPECT_TRUE(drain(stream).error);
  EXPECT_FALSE(fs::exists(storage.url(IndexFamily::phonetic, "k")));
  EXPECT_FALSE(IndexWriteGate::shared().isHeld(storage.url(IndexFamily::fuzzy, "k").string()));
}

TEST_F(DefaultIndexBuildsTest, CancelledStreamLeavesAResumableFile) {
  const IndexStorage storage(dir / "root");
  auto source = sampleSource(2000);
  // Waits behind the gate of the full-text file until the stream is cancelled.
  const fs::path at = storage.ensuredURL(IndexFamily::fullText, "k");
  std::optional<IndexWriteGate::Grant> held = IndexWriteGate::shared().acquireBlocking(at.string());
  {
    auto lifetime = std::make_shared<IndexBuildLifetime>();
    IndexBuildStream stream = DefaultIndexBuilds::buildFullTextIndex(source, sourceFile, "k", storage, pool, lifetime);
    stream.cancel();
    lifetime->wait();
    // It left the gate's line and never opened the file.
    EXPECT_EQ(IndexWriteGate::shared().waiterCount(at.string()), 0u);
    EXPECT_FALSE(fs::exists(at));
  }
  held.reset();
  // Stopped after its first batch by the build's own token (as a consumer that stops
  // listening does), then built again: it resumes at the checkpoint.
  {
    FullTextIndexStore store(at);
    IndexBuildToken token;
    EXPECT_THROW(store.build(DefaultIndexBuilds::headwordsToIndex(*source, token),
                             [&](const std::string& h) { return DefaultIndexBuilds::articleTexts(*source, h); },
                             sourceFile, "dictd", "List", token, 500,
                             [&](const IndexingProgress& p) {
                               if (p.processed >= 500) token.cancel();
                             }),
                 base::OperationCancelled);
  }
  IndexBuildStream again = DefaultIndexBuilds::buildFullTextIndex(source, sourceFile, "k", storage, pool, nullptr);
  const Drained run = drain(again);
  ASSERT_FALSE(run.error);
  EXPECT_EQ(run.values.front().processed, 500);
  EXPECT_EQ(run.values.back().processed, 2002);
  EXPECT_TRUE(FullTextIndexStore(at).isFresh(sourceFile));
}

// Every row of an index file as text, the tables' rows sorted: the near-word tables, or the
// full-text documents with every term instance of the index.
std::vector<std::string> rowsOf(const fs::path& file, IndexFamily family) {
  sqlite::Database database(file, sqlite::Configuration::indexStore(), sqlite::OpenMode::readWrite);
  std::vector<const char*> queries;
  switch (family) {
    case IndexFamily::fuzzy:
      queries = {"SELECT 'h ' || id || ' ' || text || ' ' || ngrams FROM headword",
                 "SELECT 't ' || g || ' ' || hex(ids) FROM trigram", "SELECT 'f ' || h || ' ' || id FROM fold",
                 "SELECT 'p ' || g FROM trigram_part"};
      break;
    case IndexFamily::phonetic:
      queries = {"SELECT 'h ' || id || ' ' || text FROM headword", "SELECT 'c ' || c || ' ' || hex(ids) FROM code",
                 "SELECT 'p ' || c FROM code_part"};
      break;
    default:
      queries = {"SELECT 'd ' || id || ' ' || headword FROM doc",
                 "SELECT 'i ' || term || ' ' || doc || ' ' || offset FROM temp.terms"};
      break;
  }
  return database.write([&](sqlite::Connection& c) {
    if (family == IndexFamily::fullText) {
      c.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.terms USING fts5vocab(main, article, instance)");
    }
    std::vector<std::string> rows;
    for (const char* sql : queries) {
      sqlite::Statement select = c.prepare(sql);
      while (select.step()) rows.push_back(select.text(0));
    }
    rows.push_back("state " + readMeta(c, MetaKey::buildState).value_or("none"));
    std::sort(rows.begin(), rows.end());
    return rows;
  });
}

// A dictionary as read from its file (headwords in file order, repeated, in two cases) and as
// its body index lists it (one per folded form, in folded order).
struct TwoReadings {
  std::shared_ptr<ListSource> file;
  std::shared_ptr<ListSource> index;
};
TwoReadings twoReadings() {
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (int i = 0; i < 60; ++i) {
    const int n = (i * 37) % 60;  // not in folded order
    entries.push_back({"word" + std::to_string(n), {"meaning of word " + std::to_string(n)}});
    if (i % 7 == 0) entries.push_back({"Word" + std::to_string(n), {"capital meaning " + std::to_string(n)}});
    if (i % 11 == 0) entries.push_back({"word" + std::to_string(n), {"second card " + std::to_string(n)}});
  }
  std::map<std::string, std::string> byFolded;  // the least headword of each folded form
  for (const auto& e : entries) {
    const std::string folded = text::fold(e.first);
    auto [at, added] = byFolded.try_emplace(folded, e.first);
    if (!added) at->second = std::min(at->second, e.first);
  }
  std::vector<std::string> listed;
  for (const auto& [folded, head] : byFolded) listed.push_back(head);
  return {std::make_shared<ListSource>(entries), std::make_shared<ListSource>(entries, std::move(listed))};
}

TEST_F(DefaultIndexBuildsTest, StoppedAtAnyCheckpointAndResumedOnEitherReadingEndsWithTheUninterruptedRows) {
  const TwoReadings readings = twoReadings();
  const DefaultIndexBuilds::Options options{7, 7, &pool};
  const auto buildAll = [&](const ListSource& source, const IndexStorage& storage, int stopAtReport) {
    // Stops when the build has reported `stopAtReport` times (its start and each checkpoint).
    IndexBuildToken token;
    int reports = 0;
    const ProgressReport stop = [&](const IndexingProgress&) {
      if (++reports == stopAtReport) token.cancel();
    };
    try {
      DefaultIndexBuilds::performFuzzyBuild(source, sourceFile, "k", storage, options, token, stop);
      DefaultIndexBuilds::performFullTextBuild(source, sourceFile, "k", storage, options, token, stop);
    } catch (const base::OperationCancelled&) {
      return false;
    }
    return true;
  };
  const auto allRows = [](const IndexStorage& storage) {
    std::map<IndexFamily, std::vector<std::string>> rows;
    for (const IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText}) {
      if (fs::exists(storage.url(family, "k"))) rows[family] = rowsOf(storage.url(family, "k"), family);
    }
    return rows;
  };
  const IndexStorage whole(dir / "whole");
  ASSERT_TRUE(buildAll(*readings.file, whole, -1));
  const auto expected = allRows(whole);
  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [family, rows] : expected) {
    ASSERT_TRUE(std::find(rows.begin(), rows.end(), "state complete") != rows.end()) << rawValue(family);
  }
  // Read from the body index, the dictionary gives the same rows.
  const IndexStorage fromIndex(dir / "from-index");
  ASSERT_TRUE(buildAll(*readings.index, fromIndex, -1));
  EXPECT_EQ(allRows(fromIndex), expected);

  // 60 folded forms in batches of 7: 10 reports for each of the three files. The first run reads
  // the file; the resumed run the file again, or the body index (the reader moved the
  // dictionary onto its body index in between), or the other way round.
  struct Case {
    bool firstFromFile;
    bool resumedFromFile;
  };
  const Case cases[] = {{true, true}, {true, false}, {false, true}};
  int stopped = 0;
  for (const Case& c : cases) {
    for (int stopAt = 1; stopAt <= 29; stopAt += 2) {
      const IndexStorage storage(dir / ("run-" + std::to_string(stopped++)));
      const ListSource& first = c.firstFromFile ? *readings.file : *readings.index;
      const ListSource& resumed = c.resumedFromFile ? *readings.file : *readings.index;
      EXPECT_FALSE(buildAll(first, storage, stopAt)) << stopAt;
      ASSERT_TRUE(buildAll(resumed, storage, -1));
      EXPECT_EQ(allRows(storage), expected) << "stopped at report " << stopAt << ", first from file "
                                            << c.firstFromFile << ", resumed from file " << c.resumedFromFile;
    }
  }
}

// A file stopped while it was built over another list of items starts over: its count is a
// position in that list.
TEST_F(DefaultIndexBuildsTest, AFileStartedOverAnotherHeadwordListStartsOver) {
  const fs::path at = dir / "fulltext.sqlite";
  const auto articles = [](const std::string& h) { return std::vector<std::string>{"text of " + h}; };
  const std::vector<std::string> started{"a", "a", "b", "c", "d", "e"};
  const std::vector<std::string> other{"a", "b", "c", "d", "e", "f"};
  {
    FullTextIndexStore store(at);
    IndexBuildToken token;
    EXPECT_THROW(store.build(started, articles, sourceFile, "dictd", "List", token, 2,
                             [&](const IndexingProgress& p) {
                               if (p.processed >= 4) token.cancel();
                             }),
                 base::OperationCancelled);
  }
  FullTextIndexStore store(at);
  std::vector<IndexingProgress> progress;
  store.build(other, articles, sourceFile, "dictd", "List", IndexBuildToken(), 2,
              [&](const IndexingProgress& p) { progress.push_back(p); });
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().processed, 0);
  EXPECT_EQ(store.headwordCount(), 6);
  EXPECT_EQ(store.search("f", 5).size(), 1u);
}

TEST(FormatTableBuildColumns, EveryFormatBuildsItsFuzzyAndFullTextIndexesByTheDefaults) {
  for (const DictionaryType& type : DictionaryTypes::all()) {
    EXPECT_EQ(type.buildFuzzyIndex, &DefaultIndexBuilds::buildFuzzyIndex) << dict::rawValue(type.format);
    EXPECT_EQ(type.buildFullTextIndex, &DefaultIndexBuilds::buildFullTextIndex) << dict::rawValue(type.format);
  }
}

TEST(DictprobeIndexQueries, NearAndSearchAnswerInJsonAndFailWithExitStatusOne) {
  const fs::path wn = "/usr/share/dictd/wn.index";
  if (!fs::exists(wn)) TARNWICK_SKIP_OUTSIDE_CI("dict-wn is not installed");
  testing::TempDir dir;
  const auto built = testing::runTool({DICTPROBE_PATH, "index", "build", wn.string(), "--dir", dir.path().string(),
                                       "--types", "fuzzy,phonetic,fulltext", "--threads", "2"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  const auto near = testing::runTool({DICTPROBE_PATH, "index", "near", wn.string(), "--dir", dir.path().string(),
                                      "definately", "3"});
  ASSERT_EQ(near.exitCode, 0);
  const auto nearJson = nlohmann::json::parse(near.output);
  EXPECT_EQ(nearJson.at("suggestions").at(0).at("headword"), "definitely");
  EXPECT_EQ(nearJson.at("trigram").at(0).at("headword"), "definitely");
  const auto search = testing::runTool({DICTPROBE_PATH, "index", "search", wn.string(), "--dir",
                                        dir.path().string(), "cats AND dogs", "5"});
  ASSERT_EQ(search.exitCode, 0);
  const auto searchJson = nlohmann::json::parse(search.output);
  EXPECT_EQ(searchJson.at("match"), R"("cats" "and" "dogs")");
  EXPECT_FALSE(searchJson.at("hits").empty());
  // No index for the file in another folder: an error in JSON, status 1.
  testing::TempDir empty;
  const auto missing = testing::runTool({DICTPROBE_PATH, "index", "search", wn.string(), "--dir",
                                         empty.path().string(), "cats"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(nlohmann::json::parse(missing.output).contains("error"));
  const auto badType = testing::runTool({DICTPROBE_PATH, "index", "build", wn.string(), "--dir",
                                         empty.path().string(), "--types", "fuzzy,sideways"});
  EXPECT_EQ(badType.exitCode, 1);
}

// A build that fills the disk says so ("No space left on device.") and removes the index file it
// made, with its WAL, so that the user gets the space back; a file that stood there before the
// build (one resumed from its checkpoint) is the user's progress and is kept, the same file.
TEST_F(DefaultIndexBuildsTest, ABuildOnAFullDiskSaysSoAndRemovesOnlyTheFileItMade) {
  testing::SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const IndexStorage storage(dir / "disk" / "root");
  auto source = sampleSource(20000);
  const DefaultIndexBuilds::Options options{500, 500, &pool};
  const fs::path fullText = storage.url(IndexFamily::fullText, "k");
  const auto failureOf = [&](auto build) -> std::exception_ptr {
    IndexBuildToken token;
    try {
      build(token);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  const auto inodeOf = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const auto companions = [](const fs::path& path) {
    return fs::exists(path.string() + "-wal") || fs::exists(path.string() + "-shm");
  };

  // A build stopped at its second checkpoint, then resumed on a full disk: its file is kept.
  const std::exception_ptr stopped = failureOf([&](IndexBuildToken& token) {
    int reports = 0;
    DefaultIndexBuilds::performFullTextBuild(*source, sourceFile, "k", storage, options, token,
                                             [&](const IndexingProgress&) {
                                               if (++reports == 2) token.cancel();
                                             });
  });
  ASSERT_TRUE(stopped);
  ASSERT_EQ(base::categoryOf(stopped), base::ErrorCategory::cancelled);
  const ino_t partial = inodeOf(fullText);
  ASSERT_NE(partial, ino_t{0});
  disk.fill();
  const std::exception_ptr resumed = failureOf([&](IndexBuildToken& token) {
    DefaultIndexBuilds::performFullTextBuild(*source, sourceFile, "k", storage, options, token, {});
  });
  ASSERT_TRUE(resumed) << "the build finished on a full disk";
  EXPECT_EQ(indexBuildFailureReason(resumed), "No space left on device.");
  EXPECT_EQ(inodeOf(fullText), partial) << "the file of an earlier build was removed or replaced";

  // Made by the build itself (the one there removed first, its space all the room there is):
  // the full-text file, and the fuzzy build's trigram file, are gone once it fails.
  sqlite::removeDatabaseFiles(fullText);
  const std::exception_ptr fresh = failureOf([&](IndexBuildToken& token) {
    DefaultIndexBuilds::performFullTextBuild(*source, sourceFile, "k", storage, options, token, {});
  });
  ASSERT_TRUE(fresh) << "the build finished on a full disk";
  EXPECT_EQ(indexBuildFailureReason(fresh), "No space left on device.");
  EXPECT_FALSE(fs::exists(fullText)) << "the partial file fills the disk";
  EXPECT_FALSE(companions(fullText));
  const std::exception_ptr fuzzy = failureOf([&](IndexBuildToken& token) {
    DefaultIndexBuilds::performFuzzyBuild(*source, sourceFile, "k", storage, options, token, {});
  });
  ASSERT_TRUE(fuzzy) << "the build finished on a full disk";
  EXPECT_EQ(indexBuildFailureReason(fuzzy), "No space left on device.");
  EXPECT_FALSE(fs::exists(storage.url(IndexFamily::fuzzy, "k")));
  EXPECT_FALSE(companions(storage.url(IndexFamily::fuzzy, "k")));
  EXPECT_FALSE(fs::exists(storage.url(IndexFamily::phonetic, "k")));

  // With room again the same build runs to its end.
  disk.free();
  EXPECT_FALSE(failureOf([&](IndexBuildToken& token) {
    DefaultIndexBuilds::performFullTextBuild(*source, sourceFile, "k", storage, options, token, {});
  }));
}

}  // namespace
}  // namespace tarnwick::library
