// The full-text index store: match expressions built from user text, search and ranking on
// small hand-made articles, builds with checkpoints and resumption, headwords that fold alike,
// damaged files, and real WordNet and English–Hindi FreeDict articles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "formats/dictd/dictd_dictionary.h"
#include "indexes/default_index_builds.h"
#include "indexes/full_text_index_store.h"
#include "indexes/near_word_index_store.h"
#include "files.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> headwordsOf(const std::vector<FullTextIndexStore::Hit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.headword);
  return out;
}

std::unique_ptr<FullTextIndexStore> storeOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto store = FullTextIndexStore::inMemory();
  store->build(entries, std::nullopt, "dictd", "Test", {});
  return store;
}

TEST(FullTextIndexStore, UserTextReachesTheIndexOnlyAsQuotedTerms) {
  struct Case {
    std::string query;
    std::string match;
  };
  const std::vector<Case> cases = {
      {"Don't stop-2", R"("don" "t" "stop" "2")"},
      {"", ""},
      {"  ...!? ", ""},
      {"cats AND dogs", R"("cats" "and" "dogs")"},
      {"NEAR(a b) OR body:x*", R"("near" "a" "b" "or" "body" "x")"},
      {"\"unbalanced", R"("unbalanced")"},
      {"ÉCOLE", R"("école")"},
      // Vowel signs and the virama belong to their word.
      {"पानी सींचना", R"("पानी" "सींचना")"},
      // A repeated term is asked once, whatever its case.
      {"the cat THE Cat the", R"("the" "cat")"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullTextIndexStore::ftsMatch(c.query), c.match) << c.query;

  const auto store = storeOf({{"pets", "cats and dogs live here"}, {"cats", "cats only"}, {"near", "near a b"}});
  // "and" and "or" are words, never operators; nothing the user types is a column filter.
  EXPECT_EQ(headwordsOf(store->search("cats and dogs", 10)), std::vector<std::string>{"pets"});
  EXPECT_EQ(headwordsOf(store->search("NEAR(a b)", 10)), std::vector<std::string>{"near"});
  EXPECT_TRUE(store->search("body:cats", 10).empty());
  EXPECT_TRUE(store->search("cats", 0).empty());
  EXPECT_TRUE(store->search("cats", -1).empty());
  EXPECT_TRUE(store->search("?!", 10).empty());
}

TEST(FullTextIndexStore, RepeatedTermsAreAskedOnceAndTheTermCountIsCapped) {
  // "a" a thousand times is one term: the query FTS5 sees is as short as "a".
  std::string repeated;
  for (int i = 0; i < 1000; ++i) repeated += "a ";
  EXPECT_EQ(FullTextIndexStore::ftsMatch(repeated), R"("a")");
  std::string the;
  for (int i = 0; i < 600; ++i) the += i % 2 == 0 ? "the " : "The, ";
  EXPECT_EQ(FullTextIndexStore::ftsMatch(the), R"("the")");

  // Distinct terms past the cap are left out; the first ones typed are kept, repeats among
  // them do not use up the cap.
  std::string many = "w0 w0 ";
  std::string kept;
  for (std::size_t i = 0; i < FullTextIndexStore::kMaxQueryTerms + 10; ++i) {
    const std::string word = "w" + std::to_string(i);
    many += word + " ";
    if (i < FullTextIndexStore::kMaxQueryTerms) kept += (kept.empty() ? "\"" : " \"") + word + "\"";
  }
  EXPECT_EQ(FullTextIndexStore::ftsMatch(many), kept);

  const auto store = storeOf({{"article", "a cat sat on the mat"}, {"other", "the dog"}});
  EXPECT_EQ(headwordsOf(store->search(repeated + "cat", 10)), std::vector<std::string>{"article"});
  auto both = headwordsOf(store->search(the, 10));
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"article", "other"}));
}

TEST(FullTextIndexStore, StemsFoldsAndRanksByTermFrequency) {
  const auto store = storeOf({
      {"sprint", "he runs fast"},
      {"école", "une ecole primaire"},
      {"marathon", "running running running for hours"},
      {"jog", "running slowly"},
      {"walk", "a walk in the park"},
  });
  // A query word finds its other inflections (porter); more occurrences rank first.
  EXPECT_EQ(headwordsOf(store->search("running", 10)), (std::vector<std::string>{"marathon", "jog", "sprint"}));
  const auto hits = store->search("running", 10);
  EXPECT_LT(hits[0].rank, hits[1].rank);
  EXPECT_EQ(headwordsOf(store->search("ÉCOLE", 10)), std::vector<std::string>{"école"});
  EXPECT_EQ(headwordsOf(store->search("running", 1)), std::vector<std::string>{"marathon"});
  // A two-word query needs both words.
  EXPECT_EQ(headwordsOf(store->search("running slowly", 10)), std::vector<std::string>{"jog"});
}

TEST(FullTextIndexStore, RowsPerArticleAndHeadwordsThatFoldAlike) {
  const auto store = storeOf({{"a", "first text"}, {"b", "second text"}, {"a", "third text"}, {"c", "   \n"}});
  // a's two articles give two rows in order; c's blank article none.
  EXPECT_EQ(store->headwordCount(), 3);
  // A search answers each headword once (its look-up shows all its articles), ties in the file's
  // order, and counts the headwords that match past the limit too.
  EXPECT_EQ(headwordsOf(store->search("text", 10)), (std::vector<std::string>{"a", "b"}));
  const FullTextIndexStore::Ranking first = store->rank("text", 1);
  EXPECT_EQ(headwordsOf(first.hits), std::vector<std::string>{"a"});
  EXPECT_EQ(first.total, 2);
  EXPECT_EQ(headwordsOf(store->search("third", 10)), std::vector<std::string>{"a"});
  EXPECT_EQ(store->rank("nothing", 10).total, 0);

  // A source's look-up answers "Apple" and "apple" alike with both articles: they are indexed
  // once, under the first spelling.
  auto folded = FullTextIndexStore::inMemory();
  const std::map<std::string, std::vector<std::string>> byFold = {{"apple", {"red fruit", "a company"}}};
  const IndexBuildToken token;
  folded->build(
      {"Apple", "apple", "APPLE"},
      [&](const std::string& headword) {
        std::string lower = headword;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return byFold.at(lower);
      },
      std::nullopt, "dictd", "Fruit", token, 2, {});
  EXPECT_EQ(folded->headwordCount(), 2);
  EXPECT_EQ(headwordsOf(folded->search("fruit", 10)), std::vector<std::string>{"Apple"});
  EXPECT_EQ(folded->metaFormat(), "dictd");
  EXPECT_EQ(folded->metaTitle(), "Fruit");
}

class FullTextFiles : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path source = dir / "source.index";
  fs::path path = dir / "fulltext.sqlite";
  void SetUp() override { testing::writeText(source, "a dictionary file\n"); }
  static std::vector<std::string> words(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("word" + std::to_string(i));
    return out;
  }
  static std::vector<std::string> bodyOf(const std::string& headword) { return {"the article of " + headword}; }
};

TEST_F(FullTextFiles, CancelledBuildResumesAfterItsCheckpoint) {
  const std::vector<std::string> headwords = words(25);
  {
    FullTextIndexStore store(path);
    IndexBuildToken token;
    EXPECT_THROW(store.build(headwords, bodyOf, source, "dictd", "T", token, 10,
                             [&](const IndexingProgress& p) {
                               if (p.processed == 10) token.cancel();
                             }),
                 base::OperationCancelled);
    EXPECT_FALSE(store.isFresh(source));
    EXPECT_EQ(store.headwordCount(), 10);
    EXPECT_EQ(headwordsOf(store.search("word3", 5)), std::vector<std::string>{"word3"});
  }
  FullTextIndexStore store(path);
  std::vector<std::string> fetched;
  std::vector<std::int64_t> reported;
  const IndexBuildToken token;
  store.build(
      headwords,
      [&](const std::string& h) {
        fetched.push_back(h);
        return bodyOf(h);
      },
      source, "dictd", "T", token, 10, [&](const IndexingProgress& p) { reported.push_back(p.processed); });
  EXPECT_EQ(fetched.front(), "word10");  // the committed headwords are not fetched again
  EXPECT_EQ(reported.front(), 10);
  EXPECT_EQ(store.headwordCount(), 25);
  EXPECT_TRUE(store.isFresh(source));
  // The source changes: the next build starts over on an emptied table.
  testing::writeText(source, "another dictionary file\n");
  EXPECT_FALSE(store.isFresh(source));
  store.build(std::vector<std::string>{"solo"}, bodyOf, source, std::nullopt, std::nullopt, token, 10, {});
  EXPECT_EQ(store.headwordCount(), 1);
  EXPECT_TRUE(store.search("word3", 5).empty());
}

TEST_F(FullTextFiles, DamagedFilesAreRefusedOrReplaced) {
  testing::writeText(path, std::string(10000, 'z'));
  EXPECT_ANY_THROW(FullTextIndexStore{path});
  auto store = openIndexStoreForBuild<FullTextIndexStore>(path);
  const IndexBuildToken token;
  store->build(words(3), bodyOf, source, std::nullopt, std::nullopt, token, 10, {});
  EXPECT_TRUE(store->isFresh(source));
  store.reset();
  fs::resize_file(path, fs::file_size(path) / 2);
  // Refused on opening, or opened and not fresh: never fresh.
  bool fresh = false;
  try {
    FullTextIndexStore truncated(path, sqlite::OpenMode::readOnly);
    fresh = truncated.isFresh(source);
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(fresh);
}

// Real articles: WordNet in English, and English–Hindi FreeDict, whose Hindi words carry vowel
// signs and viramas that a tokenizer without the combining marks splits apart.
struct RealFullText {
  fs::path index;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<FullTextIndexStore> store;
  std::shared_ptr<dictd::DictdDictionary> dictionary;
};

RealFullText buildReal(const fs::path& index) {
  RealFullText real{index, std::make_unique<testing::TempDir>(), nullptr, nullptr};
  real.dictionary = std::make_shared<dictd::DictdDictionary>(index);
  real.store = std::make_unique<FullTextIndexStore>(*real.dir / "fulltext.sqlite");
  const IndexBuildToken token;
  runtime::TaskPool pool(2);
  const dictd::DictdDictionary& source = *real.dictionary;
  real.store->build(
      source.allHeadwords(), [&](const std::string& h) { return DefaultIndexBuilds::articleTexts(source, h); },
      index, "dictd", source.title(), token, 500, {}, &pool);
  return real;
}

TEST(FullTextRealData, WordNetFindsInflectionsRanked) {
  const fs::path index = "/usr/share/dictd/wn.index";
  if (!fs::exists(index)) TARNWICK_SKIP_OUTSIDE_CI("dict-wn is not installed");
  const RealFullText wn = buildReal(index);
  const auto hits = wn.store->search("running", 200);
  ASSERT_GE(hits.size(), 50u);
  EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; }));
  // Among the hits are articles that say "runs" and never "running".
  bool foundRuns = false;
  for (const auto& hit : hits) {
    for (const std::string& text : DefaultIndexBuilds::articleTexts(*wn.dictionary, hit.headword)) {
      if (text.find("runs") != std::string::npos && text.find("running") == std::string::npos) foundRuns = true;
    }
  }
  EXPECT_TRUE(foundRuns);
}

TEST(FullTextRealData, HindiWordsWithCombiningMarksAreFound) {
  const fs::path index = "/usr/share/dictd/freedict-eng-hin.index";
  if (!fs::exists(index)) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-hin is not installed");
  const RealFullText engHin = buildReal(index);
  struct Case {
    std::string hindi;
    std::string english;
  };
  // पानी: two vowel signs; सींचना: vowel signs and a nasal mark; पुस्तक and विद्यालय: viramas.
  const std::vector<Case> cases = {
      {"पानी", "water"}, {"सींचना", "water"}, {"पुस्तक", "book"}, {"विद्यालय", "school"}};
  for (const Case& c : cases) {
    const auto found = headwordsOf(engHin.store->search(c.hindi, 500));
    EXPECT_NE(std::find(found.begin(), found.end(), c.english), found.end()) << c.hindi;
  }
}

}  // namespace
}  // namespace tarnwick::library
