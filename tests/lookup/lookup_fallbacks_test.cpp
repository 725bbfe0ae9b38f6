// Base forms and near words, over Debian's dictd WordNet and over small sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/dictd/dictd_dictionary.h"
#include "lookup/lookup_fallbacks.h"
#include "lookup_fixtures.h"
#include "morphology/english_morphology.h"

namespace tarnwick::lookup {
namespace {

using testing::WordSource;

// A coordinator stand-in: answers near words from a table and counts the calls.
class FakeFuzzy final : public FuzzySearching {
 public:
  // The same suggestions are given for any query, so a test decides by filling this list whether
  // the index knows something.
  std::vector<std::string> words;
  // One element for each call, holding the dictionary ids the search was limited to.
  std::vector<std::vector<dict::Uuid>> asked;
  std::vector<std::string> fuzzyNear(std::string_view, const std::vector<dict::Uuid>& ids, int limit,
                                     std::stop_token) override {
    asked.push_back(ids);
    // Honours the caller's limit; the cast keeps the comparison between signed numbers.
    if (static_cast<int>(words.size()) > limit) return {words.begin(), words.begin() + limit};
    return words;
  }
  Entries fullTextSearch(std::string_view, const std::vector<dict::Uuid>&, int, std::stop_token) override {
    return {};
  }
  bool hasFullTextIndex(const dict::Uuid&) override { return false; }
};

// Opened on first use and then shared by the tests for the rest of the run. The WordNet index has
// to be installed at this path.
const std::shared_ptr<const dict::DictionarySource>& wn() {
  static const std::shared_ptr<const dict::DictionarySource> source =
      dictd::DictdDictionary::open("/usr/share/dictd/wn.index");
  return source;
}

// Each call puts a new random dictionary id over the shared source, so a test that compares scope
// ids has to keep one aggregator.
dict::DictionaryAggregator wnAggregator(bool morphology) {
  auto aggregator = testing::aggregatorOf({{dict::Uuid::random(), wn()}});
  if (morphology) aggregator.setMorphology(std::make_shared<morphology::EnglishMorphology>());
  return aggregator;
}

std::vector<std::string> headwordsOf(const EntryList& entries) {
  std::vector<std::string> out;
  // An entry without headwords gives an empty string, which keeps the positions in step with the
  // entries and avoids calling front on an empty vector.
  for (const auto& e : entries) out.push_back(e.headwords.empty() ? "" : e.headwords.front());
  return out;
}

TEST(LookupFallbacks, BaseFormsOverWordNet) {
  // The entries of "house" are the yardstick: "houses" has none of its own here, so the second
  // call can reach them only through the base form. Empty options leave both fallbacks switched
  // on, and a null searcher is allowed.
  const EntryList exact = LookupFallbacks::headwordResults(wnAggregator(true), nullptr, "house", {}, {});
  ASSERT_FALSE(exact.empty());
  const EntryList found = LookupFallbacks::headwordResults(wnAggregator(true), nullptr, "houses", {}, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found, exact);  // the base form's entries, nothing marks them
  EXPECT_EQ(LookupFallbacks::morphologyResults(wnAggregator(true), "geese").empty(), false);

  // With base forms switched off the same word goes to the near words (and no further).
  FakeFuzzy fuzzy;
  fuzzy.words = {"housing"};
  const EntryList near = LookupFallbacks::headwordResults(wnAggregator(false), &fuzzy, "houses",
                                                          {.morphologyLookup = false, .fuzzyFallback = true}, {});
  EXPECT_EQ(headwordsOf(near), std::vector<std::string>{"housing"});
  // This aggregator has morphology and the searcher has a suggestion, so the empty answer is due
  // to the two options alone.
  const EntryList nothing = LookupFallbacks::headwordResults(
      wnAggregator(true), &fuzzy, "houses", {.morphologyLookup = false, .fuzzyFallback = false}, {});
  EXPECT_TRUE(nothing.empty());
}

TEST(LookupFallbacks, NearWordsFromTheIndexesOrFromPrefixCandidates) {
  const dict::DictionaryAggregator aggregator = wnAggregator(true);
  // The index suggests the word: its entries are the result.
  FakeFuzzy fuzzy;
  fuzzy.words = {"definitely"};
  const EntryList viaIndex = LookupFallbacks::headwordResults(aggregator, &fuzzy, "definately", {}, {});
  ASSERT_FALSE(viaIndex.empty());
  EXPECT_EQ(viaIndex.front().headwords.front(), "definitely");
  ASSERT_EQ(fuzzy.asked.size(), 1u);
  // The searcher is limited to the dictionaries in scope, and the ids must come from the same
  // aggregator that was searched.
  EXPECT_EQ(fuzzy.asked[0], LookupFallbacks::scopeIDs(aggregator));

  // No index file: the trigram path over the prefix "def" finds it.
  FakeFuzzy noIndex;
  // A searcher that answers with nothing does not end the search, unlike one whose suggestions
  // turn out to have no entries. The capital D also shows that the query is folded before its
  // prefix is taken.
  const EntryList viaTrigrams = LookupFallbacks::headwordResults(aggregator, &noIndex, "Definately", {}, {});
  EXPECT_NE(std::find(headwordsOf(viaTrigrams).begin(), headwordsOf(viaTrigrams).end(), "definitely"),
            headwordsOf(viaTrigrams).end());
  // With no searcher at all, and in lower case, the same words come back in the same order.
  EXPECT_EQ(headwordsOf(LookupFallbacks::headwordResults(aggregator, nullptr, "definately", {}, {})),
            headwordsOf(viaTrigrams));

  // Index suggestions that find nothing end the search: the trigram path is not tried.
  FakeFuzzy unknown;
  unknown.words = {"qqqzzzx"};
  EXPECT_TRUE(LookupFallbacks::headwordResults(aggregator, &unknown, "definately", {}, {}).empty());
}

TEST(LookupFallbacks, PrefixLengthByFoldedCharacters) {
  // Pairs of query length and prefix length: one character less than the query, but at least 1 and
  // at most 3. So 2 gives 1, 4 gives 3, and 12 still gives 3.
  const std::vector<std::pair<std::size_t, std::size_t>> table{{1, 1}, {2, 1}, {3, 2}, {4, 3}, {12, 3}};
  for (const auto& [n, want] : table) EXPECT_EQ(LookupFallbacks::prefixLength(n), want) << n;

  // The prefix asked of the sources is taken from the folded query, by characters.
  const std::vector<std::pair<std::string, std::string>> asked{
      {"Étá", "et"}, {"DOGS", "dog"}, {"ab", "a"}, {"a", "a"}, {"ÉTÉS", "ete"}, {"e\u0301te\u0301", "et"}};
  // "Étá" has three characters and keeps two, "et"; "ÉTÉS" has four and keeps three, "ete". The
  // decomposed query takes 7 bytes but also counts as three characters, so it asks for "et" as
  // well.
  for (const auto& [query, prefix] : asked) {
    // A new source for each query, so that the recorded prefixes belong to this query alone.
    auto source = std::make_shared<WordSource>("S", std::vector<std::string>{"eta", "etc", "ex"});
    const auto aggregator = testing::aggregatorOf({{dict::Uuid::random(), source}});
    FakeFuzzy none;
    LookupFallbacks::fuzzyResults(aggregator, &none, query, {});
    // Comparing the whole list also checks that the source was asked just once.
    EXPECT_EQ(source->prefixesAsked, std::vector<std::string>{prefix}) << query;
  }
  auto source = std::make_shared<WordSource>("S", std::vector<std::string>{"eta", "ex", "ethos"});
  FakeFuzzy none;
  // The prefix "et" rules out "ex"; "ethos" shares it but is too unlike the query, while "eta"
  // equals the folded query and stays.
  EXPECT_EQ(headwordsOf(LookupFallbacks::fuzzyResults(testing::aggregatorOf({{dict::Uuid::random(), source}}), &none,
                                                      "Étá", {})),
            std::vector<std::string>{"eta"});
}

TEST(LookupFallbacks, EmptyScopeAsksNothingAndCancellationEndsEmpty) {
  FakeFuzzy fuzzy;
  fuzzy.words = {"dog"};
  const dict::DictionaryAggregator empty;
  // The searcher has a suggestion ready, so its empty call list shows that an empty scope ends the
  // search before it is consulted.
  EXPECT_TRUE(LookupFallbacks::headwordResults(empty, &fuzzy, "dogs", {}, {}).empty());
  EXPECT_TRUE(fuzzy.asked.empty());

  // A disabled (muted) dictionary is neither asked nor looked up.
  auto source = std::make_shared<WordSource>("S", std::vector<std::string>{"dog"});
  const auto muted = testing::aggregatorOf({{dict::Uuid::random(), source}}, false);
  EXPECT_TRUE(LookupFallbacks::headwordResults(muted, &fuzzy, "dogz", {}, {}).empty());
  EXPECT_TRUE(fuzzy.asked.empty());
  EXPECT_EQ(source->lookups.load(), 0);

  std::stop_source stop;
  // The stop is requested before the call, and "dog" is an exact headword of the live source, so
  // only the cancellation can explain an empty result.
  stop.request_stop();
  const auto live = testing::aggregatorOf({{dict::Uuid::random(), source}});
  EXPECT_TRUE(LookupFallbacks::headwordResults(live, &fuzzy, "dog", {}, stop.get_token()).empty());
}

}  // namespace
}  // namespace tarnwick::lookup
