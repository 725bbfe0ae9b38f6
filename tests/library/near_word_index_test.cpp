// The trigram and phonetic index stores: their look-ups on small hand-made lists (where each
// rule shows), the batch builds with checkpoints, resumption and staleness, the posting lists
// the merge leaves behind, damaged files, and the near-word suggestions on real WordNet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "dict/dictionary_aggregator.h"
#include "formats/dictd/dictd_dictionary.h"
#include "fuzzy/phonetics.h"
#include "fuzzy/trigram.h"
#include "indexes/near_word_tables.h"
#include "indexes/near_word_suggestions.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/posting_list.h"
#include "indexes/trigram_index_store.h"
#include "files.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;

void buildAll(NearWordIndexStore& store, const std::vector<std::string>& headwords, int batchSize = 10000,
              const std::optional<fs::path>& source = std::nullopt) {
  const IndexBuildToken token;
  store.build(headwords, source, "dictd", token, batchSize, {});
}

std::vector<std::string> headwordsOf(const std::vector<TrigramIndexStore::Scored>& scored) {
  std::vector<std::string> out;
  for (const auto& s : scored) out.push_back(s.headword);
  return out;
}

// Every (key, ids) of the final table, and whether anything is still staged.
std::map<std::string, std::vector<std::uint32_t>> finalLists(NearWordIndexStore& store, bool trigram) {
  return store.database().read([&](sqlite::Connection& c) {
    std::map<std::string, std::vector<std::uint32_t>> lists;
    sqlite::Statement select = c.prepare(trigram ? "SELECT g, ids FROM trigram" : "SELECT c, ids FROM code");
    while (select.step()) lists[select.text(0)] = PostingList::decode(select.blob(1));
    return lists;
  });
}

std::int64_t stagedParts(NearWordIndexStore& store, bool trigram) {
  return store.database().read([&](sqlite::Connection& c) {
    sqlite::Statement select =
        c.prepare(trigram ? "SELECT count(*) FROM trigram_part" : "SELECT count(*) FROM code_part");
    select.step();
    return select.int64(0);
  });
}

std::map<std::int64_t, std::string> rowsOf(NearWordIndexStore& store) {
  return store.database().read([](sqlite::Connection& c) {
    std::map<std::int64_t, std::string> rows;
    sqlite::Statement select = c.prepare("SELECT id, text FROM headword");
    while (select.step()) rows[select.int64(0)] = select.text(1);
    return rows;
  });
}

// The candidates a walk over every query list in full would choose: each list decoded, every id
// tallied (weights in double), ranked by weight or count, then id; the first `k`.
struct FullWalkCandidate {
  std::string headword;
  std::int64_t shared = 0;
  double weight = 0;
};
std::vector<FullWalkCandidate> fullWalk(TrigramIndexStore& store, const fuzzy::Trigram::Set& query, std::size_t k,
                                        TrigramIndexStore::Selection selection) {
  return store.database().read([&](sqlite::Connection& c) {
    std::map<std::int64_t, std::string> rows;
    std::int64_t highest = 0;
    sqlite::Statement headwords = c.prepare("SELECT id, text FROM headword");
    while (headwords.step()) rows[headwords.int64(0)] = headwords.text(1);
    sqlite::Statement sequence = c.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'headword'");
    if (sequence.step()) highest = sequence.int64(0);
    std::map<std::int64_t, FullWalkCandidate> tally;
    sqlite::Statement lists = c.prepare("SELECT ids FROM trigram WHERE g = ?");
    for (const std::string& g : query) {
      lists.reset();
      lists.bindText(1, g);
      if (!lists.step()) continue;
      const std::vector<std::uint32_t> ids = PostingList::decode(lists.blob(0));
      const double weight = selection == TrigramIndexStore::Selection::weighted
                                ? std::log1p(static_cast<double>(highest) / static_cast<double>(ids.size()))
                                : 1.0;
      for (const std::uint32_t id : ids) {
        FullWalkCandidate& t = tally[id];
        if (t.shared == 0) t.headword = rows.at(id);
        ++t.shared;
        t.weight += weight;
      }
    }
    std::vector<std::pair<std::int64_t, FullWalkCandidate>> ranked(tally.begin(), tally.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.weight > b.second.weight; });
    std::vector<FullWalkCandidate> out;
    for (std::size_t i = 0; i < ranked.size() && i < k; ++i) out.push_back(ranked[i].second);
    return out;
  });
}

// candidates() chooses what the full walk chooses, for each of `sizes`: the same words with the
// same shared counts (by count: in the same order; by weight: up to sums within rounding of the
// last one chosen).
void expectFullWalkChoice(TrigramIndexStore& store, const std::string& word, TrigramIndexStore::Selection selection,
                          const std::vector<std::size_t>& sizes) {
  const fuzzy::Trigram::Set query = fuzzy::Trigram::of(word);
  const auto all = fullWalk(store, query, SIZE_MAX, selection);
  std::map<std::string, const FullWalkCandidate*> byWord;
  for (const auto& r : all) byWord[r.headword] = &r;
  for (const std::size_t k : sizes) {
    SCOPED_TRACE(word + " k=" + std::to_string(k) +
                 (selection == TrigramIndexStore::Selection::weighted ? " weighted" : " by count"));
    const auto found = store.candidates(query, k, selection);
    ASSERT_EQ(found.size(), std::min(k, all.size()));
    if (found.empty()) continue;
    if (selection == TrigramIndexStore::Selection::sharedCount) {
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].headword, all[i].headword) << i;
        EXPECT_EQ(found[i].shared, all[i].shared) << i;
      }
      continue;
    }
    constexpr double kRounding = 1e-4;
    const double last = all[found.size() - 1].weight;
    std::set<std::string> chosen;
    for (const auto& f : found) {
      chosen.insert(f.headword);
      const auto it = byWord.find(f.headword);
      ASSERT_NE(it, byWord.end()) << f.headword;
      EXPECT_EQ(f.shared, it->second->shared) << f.headword;
      EXPECT_GE(it->second->weight, last - kRounding) << f.headword;
    }
    for (const auto& r : all) {
      if (r.weight <= last + kRounding) break;
      EXPECT_TRUE(chosen.contains(r.headword)) << r.headword;
    }
  }
}

TEST(TrigramIndexStore, ScoresRanksAndCutsByMinimumSimilarity) {
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, {"cat", "cats", "bat", "act", "---", "Café", "cafe", "CAFE", "cab", "cub"});

  // Spellings that fold alike keep one row with the first text; punctuation gets none.
  EXPECT_EQ(store->headwordCount(), 7);
  EXPECT_EQ(store->near("cafe", 5, 0.99), (std::vector<TrigramIndexStore::Scored>{{"Café", 1.0}}));

  struct Case {
    std::string word;
    int limit;
    double minimum;
    std::vector<TrigramIndexStore::Scored> expected;
  };
  const std::vector<Case> cases = {
      {"cat", 0, 0.0, {}},
      {"---", 5, 0.0, {}},
      {"", 5, 0.0, {}},
      {"cat", 1, 0.0, {{"cat", 1.0}}},
      // cats against cat: shared 3, union 5 + 4 - 3 = 6.
      {"cats", 2, 0.3, {{"cats", 1.0}, {"cat", 0.5}}},
      {"cats", 2, 0.5, {{"cats", 1.0}, {"cat", 0.5}}},
      {"cats", 2, 0.51, {{"cats", 1.0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store->near(c.word, c.limit, c.minimum), c.expected) << c.word << " " << c.limit << " " << c.minimum;
  }
  // "ca" shares two trigrams with cab, cat (0.4), Café and cats (1/3), one with cub (1/6):
  // equal scores put fewer characters first, then code point order ("C" before "c").
  EXPECT_EQ(headwordsOf(store->near("ca", 10, 0.0)), (std::vector<std::string>{"cab", "cat", "Café", "cats", "cub"}));
}

TEST(TrigramIndexStore, KeepsOnlyTheCandidatesSharingTheMostTrigrams) {
  // 2100 headwords share "  z" with the query; only "zzq" shares three.
  std::vector<std::string> headwords;
  for (int i = 0; i < 2100; ++i) headwords.push_back("z" + std::to_string(100000 + i));
  headwords.push_back("zzq");
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, headwords, 500);
  const auto found = store->near("zzq", 5000, 0.0);
  EXPECT_EQ(found.size(), TrigramIndexStore::kMaxCandidates);
  EXPECT_EQ(found.front().headword, "zzq");
}

TEST(TrigramIndexStore, TheCandidateWalkStopsEarlyWithoutLosingAWordOfCommonTrigrams) {
  // "stat tion" shares six trigrams with "stations", each of them in about 300 headwords; three
  // words share its rare "ons" alone. Read rarest first, the three lead after the first list,
  // but what the six common lists can still add outweighs them: the walk must go on and choose
  // "stat tion" first, by count and by weight, as a walk over every list in full does.
  std::vector<std::string> headwords = {"stat tion", "ons1", "ons2", "ons3"};
  for (int i = 0; i < 300; ++i) headwords.push_back("sta" + std::to_string(1000 + i));
  for (int i = 0; i < 300; ++i) headwords.push_back("q" + std::to_string(1000 + i) + "tat");
  for (int i = 0; i < 300; ++i) headwords.push_back("q" + std::to_string(1000 + i) + "tion");
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, headwords, 250);
  for (const auto selection : {TrigramIndexStore::Selection::sharedCount, TrigramIndexStore::Selection::weighted}) {
    const auto found = store->candidates(fuzzy::Trigram::of("stations"), 3, selection);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.front().headword, "stat tion");
    EXPECT_EQ(found.front().shared, 6);
    expectFullWalkChoice(*store, "stations", selection, {1, 3, 4, 40, 500, 2000});
  }
}

TEST(TrigramIndexStore, LongQueriesAreSplitUnderTheVariableLimit) {
  // A query of thousands of trigrams: the look-up binds them in chunks instead of one statement.
  std::string query;
  for (int i = 0; i < 3000; ++i) query += "w" + std::to_string(i) + " ";
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, {"w1", "w2999", "other"});
  const auto found = headwordsOf(store->near(query, 10, 0.0));
  EXPECT_NE(std::find(found.begin(), found.end(), "w2999"), found.end());
}

TEST(TrigramIndexStore, FindsExactWordsThroughTheirRarestLists) {
  // Hundreds of words end in "ing": "icing" is still found exactly, by its rarer lists, and a
  // word one list lacks is found nowhere.
  std::vector<std::string> headwords = {"Icing", "cling", "Ron", "iron"};
  for (int i = 0; i < 600; ++i) headwords.push_back("x" + std::to_string(i) + "ing");
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, headwords, 100);
  EXPECT_EQ(store->exactHeadwords({"icing", "ron", "nothing", "ing", ""}),
            (std::vector<std::string>{"Icing", "Ron"}));
  EXPECT_TRUE(store->exactHeadwords({}).empty());
  // Weighted candidates put the word sharing the rare trigram first; by count it is a tie
  // settled by id.
  const auto weighted = store->candidates(fuzzy::Trigram::of("xicing"), 3, TrigramIndexStore::Selection::weighted);
  ASSERT_FALSE(weighted.empty());
  EXPECT_EQ(weighted.front().headword, "Icing");
}

TEST(NearWordIndexStores, BatchesMergeIntoOneCorrectListPerKey) {
  // Many small batches; afterwards nothing is staged and each list holds exactly the ids whose
  // headword has the key, ascending, each once.
  const std::vector<std::string> headwords = {"apple", "apply", "Apple", "ample", "maple", "temple", "simple",
                                              "dimple", "pimple", "nipple", "ripple", "tipple", "apples", "pineapple"};
  for (const bool trigram : {true, false}) {
    std::unique_ptr<NearWordIndexStore> store;
    if (trigram) {
      store = TrigramIndexStore::inMemory();
    } else {
      store = PhoneticIndexStore::inMemory();
    }
    buildAll(*store, headwords, 3);
    EXPECT_EQ(stagedParts(*store, trigram), 0);
    std::map<std::string, std::vector<std::uint32_t>> expected;
    for (const auto& [id, text] : rowsOf(*store)) {
      std::vector<std::string> keys =
          trigram ? fuzzy::Trigram::of(text) : std::vector<std::string>{fuzzy::Phonetics::metaphone(text)};
      for (const auto& key : keys) expected[key].push_back(static_cast<std::uint32_t>(id));
    }
    EXPECT_EQ(finalLists(*store, trigram), expected) << (trigram ? "trigram" : "phonetic");
    EXPECT_EQ(store->headwordCount(), 13);
  }
}

TEST(PhoneticIndexStore, AnswersByCodeInStoredOrder) {
  auto store = PhoneticIndexStore::inMemory();
  buildAll(*store, {"Smith", "Smyth", "smith", "Schmidt", "кот", "receive", "Smithe"}, 2);
  // Cyrillic has no code: no row, no answer; "smith" folds like "Smith": one row.
  EXPECT_EQ(store->headwordCount(), 5);
  struct Case {
    std::string word;
    int limit;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"smith", 0, {}},
      {"кот", 5, {}},
      {"zzzz", 5, {}},
      {"smith", 10, {"Smith", "Smyth", "Smithe"}},
      {"smith", 2, {"Smith", "Smyth"}},  // the lowest ids: stored first
      {"recieve", 5, {"receive"}},
  };
  for (const Case& c : cases) EXPECT_EQ(store->near(c.word, c.limit), c.expected) << c.word << " " << c.limit;
  // One read serves every shorter answer, also when an id of the list has lost its row.
  store->database().write([](sqlite::Connection& c) { c.execute("DELETE FROM headword WHERE text = 'Smyth'"); });
  const PhoneticIndexStore::Answer answer = store->lookUp("smith", 10);
  for (std::size_t n = 0; n <= 4; ++n) {
    EXPECT_EQ(answer.first(n), store->near("smith", static_cast<int>(n))) << n;
  }
  EXPECT_EQ(answer.first(2), std::vector<std::string>{"Smith"});
}

class NearWordBuildFiles : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path source = dir / "source.index";
  fs::path trigramPath = dir / "fuzzy.sqlite";

  void SetUp() override { testing::writeText(source, "a dictionary file\n"); }
  std::vector<std::string> words(int n, const std::string& stem = "word") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
    return out;
  }
};

TEST_F(NearWordBuildFiles, CancelledBuildAnswersWhatItCommittedAndResumesToTheSameFile) {
  const std::vector<std::string> headwords = words(70);
  // The uninterrupted build.
  const fs::path straightPath = dir / "straight.sqlite";
  {
    TrigramIndexStore straight(straightPath);
    buildAll(straight, headwords, 10, source);
    ASSERT_TRUE(straight.isFresh(source));
  }
  // Stopped after two batches, as if the process had been told to stop.
  {
    TrigramIndexStore store(trigramPath);
    IndexBuildToken token;
    int commits = 0;
    EXPECT_THROW(store.build(headwords, source, "dictd", token, 10,
                             [&](const IndexingProgress& p) {
                               if (p.processed > 0 && ++commits == 2) token.cancel();
                             }),
                 base::OperationCancelled);
    EXPECT_FALSE(store.isFresh(source));
    EXPECT_EQ(store.headwordCount(), 20);
    // Batches only stage their parts: no final list is rewritten before the build's end.
    EXPECT_TRUE(finalLists(store, true).empty());
    EXPECT_GT(stagedParts(store, true), 0);
    // The staged parts of the committed batches answer look-ups.
    EXPECT_EQ(headwordsOf(store.near("word13", 1, 0.3)), std::vector<std::string>{"word13"});
    EXPECT_TRUE(store.near("word55", 5, 0.99).empty());
  }
  {
    TrigramIndexStore store(trigramPath);
    std::vector<std::int64_t> reported;
    const IndexBuildToken token;
    store.build(headwords, source, "dictd", token, 10, [&](const IndexingProgress& p) { reported.push_back(p.processed); });
    EXPECT_EQ(reported.front(), 20);  // resumed at the checkpoint
    EXPECT_EQ(reported.back(), 70);
    EXPECT_TRUE(store.isFresh(source));
    TrigramIndexStore straight(straightPath);
    EXPECT_EQ(rowsOf(store), rowsOf(straight));
    EXPECT_EQ(finalLists(store, true), finalLists(straight, true));
    EXPECT_EQ(stagedParts(store, true), 0);
    EXPECT_EQ(store.meta("format"), "dictd");
  }
}

TEST_F(NearWordBuildFiles, ResumedBuildNeverStoresAFoldedFormTwice) {
  // "Word5" folds like "word5", committed in the first batch.
  std::vector<std::string> headwords = words(10);
  headwords.push_back("WORD5");
  PhoneticIndexStore store(dir / "phonetic.sqlite");
  IndexBuildToken token;
  EXPECT_THROW(store.build(headwords, source, std::nullopt, token, 10,
                           [&](const IndexingProgress& p) {
                             if (p.processed == 10) token.cancel();
                           }),
               base::OperationCancelled);
  const IndexBuildToken fresh;
  store.build(headwords, source, std::nullopt, fresh, 10, {});
  EXPECT_EQ(store.headwordCount(), 10);
}

TEST_F(NearWordBuildFiles, ChangedSourceEmptiesTheTablesAndRebuildsFromTheFirstId) {
  // Ids start again at 1, as in a new file: a file built again makes the rows of a new one.
  TrigramIndexStore store(trigramPath);
  buildAll(store, words(5), 10, source);
  testing::writeText(source, "a longer dictionary file\n");
  EXPECT_FALSE(store.isFresh(source));
  buildAll(store, words(3, "term"), 10, source);
  const auto rows = rowsOf(store);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.begin()->first, 1);
  EXPECT_TRUE(store.near("word1", 5, 0.5).empty());
  EXPECT_TRUE(store.isFresh(source));
}

TEST_F(NearWordBuildFiles, DamagedAndForeignFilesAreRefusedOrReplaced) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const fs::path& p) { testing::writeText(p, std::string(8192, 'x')); }},
      {"another schema",
       [](const fs::path& p) {
         sqlite::Database db(p, sqlite::Configuration::indexStore(), sqlite::OpenMode::readWriteCreate);
         db.write([](sqlite::Connection& c) { c.execute("CREATE TABLE headword (x)"); });
       }},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / ("damaged-" + std::to_string(&c - cases.data()) + ".sqlite");
    c.make(path);
    EXPECT_ANY_THROW(TrigramIndexStore{path}) << c.name;
    auto store = openIndexStoreForBuild<TrigramIndexStore>(path);
    buildAll(*store, {"alpha", "beta"}, 10, source);
    EXPECT_EQ(store->headwordCount(), 2) << c.name;
    EXPECT_TRUE(store->isFresh(source)) << c.name;
  }
}

TEST_F(NearWordBuildFiles, TruncatedFileIsNotFreshAndCorruptListsAnswerSafely) {
  {
    TrigramIndexStore store(trigramPath);
    buildAll(store, words(3000), 1000, source);
    // Lists naming ids that no row has, a cut-off varint, an id far beyond every row.
    store.database().write([](sqlite::Connection& c) {
      sqlite::Statement update = c.prepare("UPDATE trigram SET ids = ? WHERE g = ?");
      const std::vector<std::uint8_t> bad = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x05, 0x80};
      update.bindBlob(1, bad).bindText(2, "  w");
      update.run();
    });
    EXPECT_NO_THROW(store.near("word12", 10, 0.0));
    const TrigramIndexFuzzyMatcher matcher(trigramPath);
    EXPECT_FALSE(matcher.near("word12", 5).empty());
  }
  const auto size = fs::file_size(trigramPath);
  fs::resize_file(trigramPath, size / 2);
  // Refused on opening, or opened and not fresh: never fresh.
  bool fresh = false;
  try {
    TrigramIndexStore store(trigramPath, sqlite::OpenMode::readOnly);
    fresh = store.isFresh(source);
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(fresh);
  // The matcher turns every failure into an empty list; over a missing folder too.
  EXPECT_NO_THROW(TrigramIndexFuzzyMatcher(trigramPath).near("word12", 5));
  EXPECT_TRUE(TrigramIndexFuzzyMatcher(dir / "missing" / "fuzzy.sqlite").near("word", 5).empty());
  EXPECT_TRUE(PhoneticIndexFuzzyMatcher(dir / "missing" / "phonetic.sqlite").near("word", 5).empty());
}

TEST_F(NearWordBuildFiles, AReadOnlyStoreSeesListsWrittenSinceItsLastLookUp) {
  // The read-only store keeps the list sizes of its look-ups; a build committed by another
  // connection in between must not leave it answering from what the file held before.
  TrigramIndexStore writer(trigramPath);
  buildAll(writer, words(5), 10, source);
  TrigramIndexStore reader(trigramPath, sqlite::OpenMode::readOnly);
  EXPECT_EQ(reader.exactHeadwords({"word1", "term2"}), std::vector<std::string>{"word1"});
  testing::writeText(source, "a longer dictionary file\n");
  buildAll(writer, words(3, "term"), 10, source);
  EXPECT_EQ(reader.exactHeadwords({"word1", "term2"}), std::vector<std::string>{"term2"});
  EXPECT_EQ(reader.exactHeadwords({"term2"}), std::vector<std::string>{"term2"});
  // The new rows (new ids) come back by id.
  const auto found = reader.candidates(fuzzy::Trigram::of("term1"), 1, TrigramIndexStore::Selection::weighted);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().headword, "term1");
  EXPECT_EQ(found.front().ngrams, static_cast<std::int64_t>(fuzzy::Trigram::of("term1").size()));
}

TEST(TrigramFoldTable, DamagedFoldRowsNeverGiveAWrongWord) {
  // Rows as a damaged or edited file may hold them: a hash naming an id with no row, a hash of
  // one form naming the row of another (a collision, or damage), an id past 32 bits, two
  // spellings of one folded form. Only rows whose folded text is asked come back.
  auto store = TrigramIndexStore::inMemory();
  buildAll(*store, {"Résumé", "rose"});  // ids 1 and 2
  store->database().write([](sqlite::Connection& c) {
    c.execute("INSERT INTO headword(id, text, ngrams) VALUES (3, 'resume', 8)");
    sqlite::Statement fold = c.prepare("INSERT INTO fold(h, id) VALUES (?, ?)");
    const auto add = [&](std::string_view form, std::int64_t id) {
      fold.reset();
      fold.bind(1, NearWordTables::foldedHash(form)).bind(2, id);
      fold.run();
    };
    add("resume", 3);
    add("resume", 9);             // no such row
    add("rose", 1);               // another form's row
    add("rose", 0x100000002LL);  // an id past 32 bits
  });
  EXPECT_EQ(store->exactHeadwords({"resume"}), (std::vector<std::string>{"Résumé", "resume"}));
  EXPECT_EQ(store->exactHeadwords({"résumé"}), std::vector<std::string>{});  // asked folded only
  EXPECT_EQ(store->exactHeadwords({"rose", "rose", ""}), std::vector<std::string>{"rose"});
  EXPECT_TRUE(store->exactHeadwords({"absent"}).empty());
}

TEST_F(NearWordBuildFiles, ReadOnlyOpeningCreatesNothing) {
  const fs::path path = dir / "absent.sqlite";
  EXPECT_ANY_THROW(PhoneticIndexStore(path, sqlite::OpenMode::readOnly));
  EXPECT_FALSE(fs::exists(path));
}

// Real data: WordNet's headwords through both files.
class WordNetNearWords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path index = "/usr/share/dictd/wn.index";
    if (!fs::exists(index)) return;
    dir_ = new testing::TempDir();
    const dictd::DictdDictionary wn(index);
    const std::vector<std::string> headwords = wn.allHeadwords();
    trigrams_ = new TrigramIndexStore(*dir_ / "fuzzy.sqlite");
    phonetics_ = new PhoneticIndexStore(*dir_ / "phonetic.sqlite");
    const IndexBuildToken token;
    trigrams_->build(headwords, index, "dictd", token, 10000, {});
    phonetics_->build(headwords, index, "dictd", token, 10000, {});
  }
  static void TearDownTestSuite() {
    delete trigrams_;
    delete phonetics_;
    delete dir_;
  }
  void SetUp() override {
    if (trigrams_ == nullptr) TARNWICK_SKIP_OUTSIDE_CI("dict-wn is not installed");
  }
  static testing::TempDir* dir_;
  static TrigramIndexStore* trigrams_;
  static PhoneticIndexStore* phonetics_;
};
testing::TempDir* WordNetNearWords::dir_ = nullptr;
TrigramIndexStore* WordNetNearWords::trigrams_ = nullptr;
PhoneticIndexStore* WordNetNearWords::phonetics_ = nullptr;

TEST_F(WordNetNearWords, MisspellingsFindTheirWords) {
  EXPECT_EQ(trigrams_->near("definately", 10, 0.3).at(0).headword, "definitely");
  const auto sounding = phonetics_->near("recieve", 20);
  EXPECT_NE(std::find(sounding.begin(), sounding.end(), "receive"), sounding.end());
  struct Case {
    std::string misspelt;
    std::string expected;
  };
  // The suggestions put the word first: nearest by edit distance, sounding alike before not.
  const std::vector<Case> cases = {
      {"definately", "definitely"}, {"recieve", "receive"},   {"acommodate", "accommodate"},
      {"seperate", "separate"},     {"occurence", "occurrence"}, {"Definately", "definitely"},
  };
  for (const Case& c : cases) {
    const auto suggestions = NearWordSuggestions::near(trigrams_, phonetics_, c.misspelt, 5);
    ASSERT_FALSE(suggestions.empty()) << c.misspelt;
    EXPECT_EQ(suggestions.front().headword, c.expected) << c.misspelt;
  }
  // Edits that leave too few shared trigrams: a swap at the start, a short word.
  const std::vector<Case> hard = {{"ciing", "icing"}, {"orn", "ron"}, {"msr", "mrs"}, {"diub", "drub"}};
  for (const Case& c : hard) {
    const auto suggestions = NearWordSuggestions::near(trigrams_, phonetics_, c.misspelt, 20);
    EXPECT_TRUE(std::any_of(suggestions.begin(), suggestions.end(),
                            [&](const auto& s) { return s.headword == c.expected && s.distance == 1; }))
        << c.misspelt;
  }
  EXPECT_TRUE(NearWordSuggestions::near(trigrams_, phonetics_, "definately", 0).empty());
  EXPECT_TRUE(NearWordSuggestions::near(trigrams_, phonetics_, "--", 5).empty());
  EXPECT_FALSE(NearWordSuggestions::near(nullptr, phonetics_, "recieve", 5).empty());
}

// One-edit misspellings of WordNet headwords made of 4 to 14 letters a-z, as
// bench/misspellings.py makes them for the same seed: splitmix64 draws a word, an edit (letter
// added, left out, replaced, or two neighbours swapped), its place and letter; an edit that
// leaves the word as it was, gives another headword or a misspelling already drawn is skipped.
struct Misspelling {
  std::string typed;
  std::string intended;
};
std::vector<Misspelling> misspellingsOf(const std::vector<std::string>& headwords, std::uint64_t seed,
                                        std::size_t count) {
  std::set<std::string> folded;
  std::set<std::string> plain;
  for (const std::string& h : headwords) {
    folded.insert(text::fold(h));
    if (h.size() >= 4 && h.size() <= 14 && std::all_of(h.begin(), h.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      plain.insert(h);
    }
  }
  const std::vector<std::string> words(plain.begin(), plain.end());
  std::uint64_t state = seed;
  const auto next = [&] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  std::vector<Misspelling> out;
  std::set<std::string> drawn;
  while (out.size() < count && !words.empty()) {
    const std::string& word = words[next() % words.size()];
    const std::uint64_t edit = next() % 4;
    const std::uint64_t at = next();
    const char letter = static_cast<char>('a' + next() % 26);
    std::string typed = word;
    switch (edit) {
      case 0: typed.insert(typed.begin() + static_cast<std::ptrdiff_t>(at % (word.size() + 1)), letter); break;
      case 1: typed.erase(at % word.size(), 1); break;
      case 2: typed[at % word.size()] = letter; break;
      default: std::swap(typed[at % (word.size() - 1)], typed[at % (word.size() - 1) + 1]); break;
    }
    if (typed == word || folded.contains(typed) || !drawn.insert(typed).second) continue;
    out.push_back(Misspelling{std::move(typed), word});
  }
  return out;
}

// The near words a reader shows for a misspelling of WordNet: the dictionary's near-word
// suggestions and sound-alikes (as the index coordinator's matcher gives them), ranked by the
// aggregator as for any library.
class WordNetMatcher final : public dict::FuzzyMatcher {
 public:
  WordNetMatcher(TrigramIndexStore* trigrams, PhoneticIndexStore* phonetics)
      : trigrams_(trigrams), phonetics_(phonetics) {}
  std::vector<std::string> near(std::string_view word, int limit) const override {
    std::vector<std::string> out;
    for (auto& s : NearWordSuggestions::near(trigrams_, phonetics_, word, limit)) out.push_back(std::move(s.headword));
    for (std::string& h : phonetics_->near(word, limit)) out.push_back(std::move(h));
    return out;
  }

 private:
  TrigramIndexStore* trigrams_;
  PhoneticIndexStore* phonetics_;
};

TEST_F(WordNetNearWords, OneEditMisspellingsPutTheIntendedWordFirst) {
  // A quality check on real data: 200 one-edit misspellings (seed 31; the ranking was chosen on
  // seeds 7-12), the intended word among the first five for at least 198 and first for at least
  // 188 (189 when written: the others are ties no spelling rule can break, "scandalie" for
  // "scandalize" or "scandalise", "douer" for "dower" or "dour").
  const dictd::DictdDictionary wn("/usr/share/dictd/wn.index");
  const std::vector<Misspelling> misspellings = misspellingsOf(wn.allHeadwords(), 31, 200);
  ASSERT_EQ(misspellings.size(), 200u);
  dict::DictionaryAggregator aggregator;
  aggregator.addFuzzyMatcher(std::make_shared<WordNetMatcher>(trigrams_, phonetics_));
  std::size_t first = 0, inFive = 0;
  std::string missed;
  for (const Misspelling& m : misspellings) {
    const std::vector<std::string> near = aggregator.fuzzyNear(m.typed, 10);
    const auto at = std::find(near.begin(), near.end(), m.intended);
    first += at == near.begin() && at != near.end() ? 1 : 0;
    inFive += at - near.begin() < 5 ? 1 : 0;
    if (at != near.begin() || at == near.end()) {
      missed += " " + m.typed + "→" + m.intended + (near.empty() ? "" : " (" + near.front() + ")");
    }
  }
  EXPECT_GE(first, 188u) << missed;
  EXPECT_GE(inFive, 198u) << missed;
}

TEST_F(WordNetNearWords, ExactWordsAreThoseAFullScanFinds) {
  // Exact words come from the fold table; a full scan of the headwords (with the rule that leaves
  // out words whose every trigram is common, "gent") must give the same words, on a read-only
  // store (which keeps list sizes) and on the writing one.
  TrigramIndexStore reader(*dir_ / "fuzzy.sqlite", sqlite::OpenMode::readOnly);
  std::vector<std::string> words = {"gent", "the", "in", "a", "icing", "ron", "mrs", "drub", "house", "houses", "résumé",
                                    "nothing here", "xqzv", "definitely", "sea anemone", "i", "ab"};
  // Every word one letter away from a few short words, as the suggestions ask them.
  for (const std::string stem : {"hous", "ston", "diub", "teh"}) {
    for (std::size_t i = 0; i <= stem.size(); ++i) {
      for (char c = 'a'; c <= 'z'; ++c) {
        words.push_back(stem.substr(0, i) + c + stem.substr(i));
        if (i < stem.size()) words.push_back(stem.substr(0, i) + c + stem.substr(i + 1));
      }
    }
  }
  const auto fromReader = reader.exactHeadwords(words);
  EXPECT_EQ(fromReader, trigrams_->exactHeadwords(words));
  EXPECT_EQ(fromReader, reader.exactHeadwords(words));  // again, with the list sizes kept
  const std::set<std::string> asked(words.begin(), words.end());
  const std::vector<std::string> scanned = trigrams_->database().read([&](sqlite::Connection& c) {
    std::vector<std::string> out;
    sqlite::Statement select = c.prepare("SELECT text FROM headword ORDER BY id");
    sqlite::Statement size = c.prepare("SELECT length(ids) FROM trigram WHERE g = ?");
    while (select.step()) {
      const std::string folded = text::fold(select.textView(0));
      if (!asked.contains(folded)) continue;
      std::int64_t rarest = -1;
      bool absent = false;
      for (const std::string& g : fuzzy::Trigram::of(folded)) {
        size.reset();
        size.bindText(1, g);
        const std::int64_t bytes = size.step() ? size.int64(0) : -1;
        absent = absent || bytes < 0;
        rarest = rarest < 0 ? bytes : std::min(rarest, bytes);
      }
      if (!absent && rarest >= 0 && rarest <= TrigramIndexStore::kMaxExactProbeBytes) out.push_back(select.text(0));
    }
    return out;
  });
  EXPECT_EQ(fromReader, scanned);
  EXPECT_GT(fromReader.size(), 20u);
  EXPECT_NE(std::find(fromReader.begin(), fromReader.end(), "house"), fromReader.end());
  EXPECT_EQ(std::find(fromReader.begin(), fromReader.end(), "gent"), fromReader.end());
  for (const std::string word : {"definately", "hous", "teh", "sea anemoen"}) {
    const auto a = reader.candidates(fuzzy::Trigram::of(word), NearWordSuggestions::kCandidates,
                                     TrigramIndexStore::Selection::weighted);
    const auto b = trigrams_->candidates(fuzzy::Trigram::of(word), NearWordSuggestions::kCandidates,
                                         TrigramIndexStore::Selection::weighted);
    ASSERT_EQ(a.size(), b.size()) << word;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].headword, b[i].headword) << word;
      EXPECT_EQ(a[i].ngrams, b[i].ngrams) << word;
      EXPECT_EQ(a[i].shared, b[i].shared) << word;
    }
    const auto suggestedA = NearWordSuggestions::near(&reader, phonetics_, word, 20);
    const auto suggestedB = NearWordSuggestions::near(trigrams_, phonetics_, word, 20);
    ASSERT_EQ(suggestedA.size(), suggestedB.size()) << word;
    for (std::size_t i = 0; i < suggestedA.size(); ++i) EXPECT_EQ(suggestedA[i].headword, suggestedB[i].headword);
  }
}

TEST_F(WordNetNearWords, TheCandidateWalkChoosesWhatAFullWalkChooses) {
  // Misspellings short and long, with common and rare trigrams, at the sizes the look-ups ask.
  for (const std::string word : {"definately", "seperate", "ciing", "diub", "teh", "hous", "stone", "acommodate",
                                 "internationl", "xylofone", "qu", "aaaa"}) {
    for (const auto selection : {TrigramIndexStore::Selection::sharedCount, TrigramIndexStore::Selection::weighted}) {
      expectFullWalkChoice(*trigrams_, word, selection,
                           {1, 20, NearWordSuggestions::kCandidates, TrigramIndexStore::kMaxCandidates});
    }
  }
}

}  // namespace
}  // namespace tarnwick::library
