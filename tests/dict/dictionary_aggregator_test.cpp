#include "dict/dictionary_aggregator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>

#include "base/error.h"
#include "dict/shown_entries.h"
#include "runtime/task_pool.h"
#include "text/fold.h"

namespace tarnwick::dict {
namespace {

using Words = std::vector<std::string>;

// An in-memory source: one raw-text entry per headword ("<title>:<headword>"), or an
// unavailable entry for the headwords listed as broken. Counts every call it receives.
class FakeSource : public DictionarySource {
 public:
  FakeSource(std::string title, Words headwords, Words broken = {})
      : title_(std::move(title)), headwords_(std::move(headwords)), broken_(std::move(broken)) {}

  DictionaryFormat format() const override { return DictionaryFormat::dsl; }
  std::string title() const override { return title_; }
  std::optional<LanguagePair> languagePair() const override { return LanguagePair{"en", "de"}; }
  std::size_t headwordCount() const override {
    ++calls;
    return headwords_.size();
  }
  std::vector<DictionaryEntry> lookupExact(std::string_view word) const override {
    ++calls;
    std::vector<DictionaryEntry> out;
    for (const std::string& h : headwords_) {
      if (text::fold(h) != text::fold(word)) continue;
      bool isBroken = std::find(broken_.begin(), broken_.end(), h) != broken_.end();
      out.emplace_back(Words{h}, isBroken ? EntryMarkup::unavailable("damaged") : EntryMarkup::rawText(title_ + ":" + h),
                       format(), title_);
    }
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    ++calls;
    askedLimits.push_back(limit);
    Words out;
    const std::string key = text::fold(prefix);
    for (const std::string& h : headwords_) {
      if (static_cast<int>(out.size()) >= limit) break;
      if (!key.empty() && text::fold(h).starts_with(key)) out.push_back(h);
    }
    return out;
  }

  mutable std::atomic<int> calls{0};
  mutable std::vector<int> askedLimits;

 private:
  std::string title_;
  Words headwords_;
  Words broken_;
};

class FakeMatcher : public FuzzyMatcher {
 public:
  explicit FakeMatcher(Words words) : words_(std::move(words)) {}
  std::vector<std::string> near(std::string_view, int limit) const override {
    askedLimits.push_back(limit);
    return Words(words_.begin(), words_.begin() + std::min<std::size_t>(words_.size(), static_cast<std::size_t>(limit)));
  }
  mutable std::vector<int> askedLimits;

 private:
  Words words_;
};

class FakeMorphology : public MorphologyProvider {
 public:
  explicit FakeMorphology(std::map<std::string, Words> forms) : forms_(std::move(forms)) {}
  std::vector<std::string> baseFormsOf(std::string_view word) const override {
    auto it = forms_.find(std::string(word));
    return it == forms_.end() ? Words{} : it->second;
  }

 private:
  std::map<std::string, Words> forms_;
};

class FakeFullText : public FullTextIndex {
 public:
  explicit FakeFullText(std::string name, int count) : name_(std::move(name)), count_(count) {}
  std::vector<DictionaryEntry> entriesMatching(std::string_view, int limit) const override {
    ++calls;
    std::vector<DictionaryEntry> out;
    for (int i = 0; i < std::min(count_, limit); ++i) {
      out.emplace_back(Words{name_ + std::to_string(i)}, EntryMarkup::rawText(""), DictionaryFormat::xdxf, name_);
    }
    return out;
  }
  mutable int calls = 0;

 private:
  std::string name_;
  int count_;
};

Words headwordsOf(const std::vector<DictionaryEntry>& entries) {
  Words out;
  for (const DictionaryEntry& e : entries) {
    out.push_back(e.sourceTitle + "/" + e.headwords.front() + (e.markup.isUnavailable() ? "!" : ""));
  }
  return out;
}

TEST(DictionaryAggregator, ExactLookUpConcatenatesInDictionaryOrderAndPassesUnavailableEntries) {
  auto a = std::make_shared<FakeSource>("A", Words{"House", "house", "tree"}, Words{"house"});
  auto b = std::make_shared<FakeSource>("B", Words{"HOUSE"});
  auto off = std::make_shared<FakeSource>("Off", Words{"house"});
  DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{b, a});
  Uuid offId = aggregator.add(off, false);

  EXPECT_EQ(headwordsOf(aggregator.lookupExact("hoUse")), (Words{"B/HOUSE", "A/House", "A/house!"}));
  EXPECT_EQ(aggregator.headwordCount(), 4u);
  EXPECT_EQ(aggregator.enabledSources(), (std::vector<DictionarySourcePtr>{b, a}));
  EXPECT_EQ(off->calls, 0);

  // Enabled again, it answers from its old place.
  EXPECT_TRUE(aggregator.setEnabled(true, offId));
  EXPECT_EQ(headwordsOf(aggregator.lookupExact("house")), (Words{"B/HOUSE", "A/House", "A/house!", "Off/house"}));
  aggregator.remove(aggregator.pinned()[0].id);
  EXPECT_EQ(headwordsOf(aggregator.lookupExact("house")), (Words{"A/House", "A/house!", "Off/house"}));
}

// A source whose look-ups fail.
class ThrowingSource : public FakeSource {
 public:
  explicit ThrowingSource(std::string title) : FakeSource(title, {}), message_(std::move(title)) {}
  std::vector<DictionaryEntry> lookupExact(std::string_view) const override { throw std::runtime_error(message_); }

 private:
  std::string message_;
};

TEST(DictionaryAggregator, ExactLookUpThroughAPoolAnswersAsOneAfterAnother) {
  std::vector<DictionarySourcePtr> sources;
  Words expected;
  for (int i = 0; i < 12; ++i) {
    const std::string title = "S" + std::to_string(i);
    sources.push_back(std::make_shared<FakeSource>(title, i % 3 == 0 ? Words{"tree"} : Words{"house", "House"}));
    if (i % 3 != 0) {
      expected.push_back(title + "/house");
      expected.push_back(title + "/House");
    }
  }
  runtime::TaskPool pool(3);
  DictionaryAggregator aggregator(sources);
  aggregator.setLookupPool(&pool);
  for (int round = 0; round < 20; ++round) EXPECT_EQ(headwordsOf(aggregator.lookupExact("house")), expected);

  // A look-up overtaken by a newer one hands its stop to every source, which reads nothing more.
  std::stop_source stop;
  stop.request_stop();
  const auto calls = [&] {
    int n = 0;
    for (const auto& s : sources) n += static_cast<const FakeSource&>(*s).calls.load();
    return n;
  };
  const int before = calls();
  for (runtime::TaskPool* on : {&pool, static_cast<runtime::TaskPool*>(nullptr)}) {
    aggregator.setLookupPool(on);
    EXPECT_THROW(aggregator.lookupExact("house", stop.get_token()), base::OperationCancelled);
  }
  EXPECT_EQ(calls(), before);
  aggregator.setLookupPool(&pool);

  // Two sources fail: the error is the first one's in dictionary order, as without a pool.
  sources.insert(sources.begin() + 7, std::make_shared<ThrowingSource>("late"));
  sources.insert(sources.begin() + 2, std::make_shared<ThrowingSource>("early"));
  DictionaryAggregator failing(sources);
  failing.setLookupPool(&pool);
  for (int round = 0; round < 20; ++round) {
    try {
      failing.lookupExact("house");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "early");
    }
  }
}

// A source that answers every word with the entries it was given.
class ListSource : public FakeSource {
 public:
  ListSource(std::string title, std::vector<DictionaryEntry> entries)
      : FakeSource(std::move(title), {}), entries_(std::move(entries)) {}
  std::vector<DictionaryEntry> lookupExact(std::string_view) const override { return entries_; }

 private:
  std::vector<DictionaryEntry> entries_;
};

// `count` entries of `bytes` letters each, of the markup `make` gives for a text.
std::vector<DictionaryEntry> entriesOf(std::size_t count, std::size_t bytes,
                                       EntryMarkup (*make)(std::string) = EntryMarkup::rawText) {
  std::vector<DictionaryEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.emplace_back(Words{"bomb"}, make(std::string(bytes, 'x')), DictionaryFormat::stardict, "Bombs");
  }
  return out;
}

EntryMarkup structuredOf(std::string text) {
  // Runs of at most 64 KiB, one paragraph each.
  std::vector<DSLParagraph> paragraphs;
  for (std::size_t at = 0; at < text.size(); at += 65536) {
    paragraphs.emplace_back(0, std::vector<DSLRun>{DSLRun(text.substr(at, 65536), {}, {}, {}, {}, {})});
  }
  return EntryMarkup::structured(std::move(paragraphs));
}

// What one word of one dictionary puts before the reader is bounded: an article beyond a few
// MiB says it is too large to show, with its size; beyond a few hundred entries, or a few MiB of
// them together, one entry says how many more there are.
TEST(DictionaryAggregator, OneDictionarysEntriesForOneWordAreBoundedForShowing) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<DictionaryEntry> entries;
    std::size_t shownWhole;                 // entries passed on as they were
    std::optional<std::uint64_t> tooLarge;  // the size the first entry says it has
    std::optional<std::uint64_t> more;      // the entries the last one says are left out
  };
  const std::size_t htmlBytes = kMostShownArticleBytes + 1;
  Case cases[] = {
      {"an article at the bound", entriesOf(1, kMostShownArticleBytes), 1, {}, {}},
      {"a text beyond it", entriesOf(1, kMostShownArticleBytes + 1), 0, kMostShownArticleBytes + 1, {}},
      {"HTML beyond it", entriesOf(1, htmlBytes, EntryMarkup::html), 0, htmlBytes, {}},
      {"a structured article beyond it", entriesOf(1, 5 * kMiB, structuredOf), 0, 5 * kMiB + 2 * 80, {}},
      {"as many entries as may be shown", entriesOf(kMostShownEntries, 16), kMostShownEntries, {}, {}},
      {"a word repeated a thousand times", entriesOf(1000, 16), kMostShownEntries, {}, 1000 - kMostShownEntries},
      {"entries that are too much together", entriesOf(5, kMostShownArticleBytes), kMostShownBytes / kMostShownArticleBytes,
       {}, 5 - kMostShownBytes / kMostShownArticleBytes},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DictionaryEntry> given = c.entries;
    auto bombs = std::make_shared<ListSource>("Bombs", std::move(c.entries));
    auto plain = std::make_shared<FakeSource>("Plain", Words{"bomb"});
    runtime::TaskPool pool(2);
    DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{bombs, plain});
    aggregator.setLookupPool(&pool);
    std::vector<DictionaryEntry> found = aggregator.lookupExact("bomb");

    // The other dictionary's entry comes last, untouched.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().sourceTitle, "Plain");
    found.pop_back();
    const std::size_t expected = c.shownWhole + (c.tooLarge ? 1 : 0) + (c.more ? 1 : 0);
    ASSERT_EQ(found.size(), expected);
    for (std::size_t i = 0; i < c.shownWhole; ++i) EXPECT_EQ(found[i], given[i]) << i;
    if (c.tooLarge) {
      EXPECT_EQ(found.front().headwords, Words{"bomb"});
      const auto bound = shownBound(found.front().markup);
      ASSERT_TRUE(bound);
      EXPECT_EQ(bound->kind, ShownBound::Kind::tooLarge);
      EXPECT_EQ(bound->count, *c.tooLarge);
    }
    if (c.more) {
      // Under the first entry's headwords and dictionary: it joins that entry's row.
      EXPECT_EQ(found.back().headwords, Words{"bomb"});
      EXPECT_EQ(found.back().sourceTitle, "Bombs");
      const auto bound = shownBound(found.back().markup);
      ASSERT_TRUE(bound);
      EXPECT_EQ(bound->kind, ShownBound::Kind::moreEntries);
      EXPECT_EQ(bound->count, *c.more);
    }
  }
  // A reader's own reason is no bound.
  EXPECT_FALSE(shownBound(EntryMarkup::unavailable("damaged")));
  EXPECT_FALSE(shownBound(EntryMarkup::unavailable("too large to show: 12x bytes")));
  EXPECT_FALSE(shownBound(EntryMarkup::rawText(tooLargeReason(12))));
}

TEST(DictionaryAggregator, EditingWithUnknownIdentifiersChangesNothing) {
  const Uuid id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  const Uuid unknown = *Uuid::parse("00000000-0000-4000-8000-000000000002");
  auto source = std::make_shared<FakeSource>("A", Words{"a"});
  DictionaryAggregator aggregator(std::vector<DictionaryAggregator::Pinned>{{id, source, true}, {id, source, true}});
  EXPECT_FALSE(aggregator.setEnabled(false, unknown));
  aggregator.remove(unknown);
  EXPECT_EQ(aggregator.pinned().size(), 2u);
  EXPECT_TRUE(aggregator.setEnabled(false, id));  // the first with that identifier only
  EXPECT_FALSE(aggregator.pinned()[0].enabled);
  EXPECT_TRUE(aggregator.pinned()[1].enabled);
  aggregator.remove(id);  // every one with that identifier
  EXPECT_TRUE(aggregator.pinned().empty());
}

TEST(DictionaryAggregator, PrefixCompletionIsRoundRobinWithFoldedDeDuplication) {
  struct Case {
    Words a, b, c;
    int limit;
    Words expected;
  };
  const Case cases[] = {
      {{"xa1", "xa2", "xa3"}, {"xb1"}, {"xc1", "xc2"}, 100, {"xa1", "xb1", "xc1", "xa2", "xc2", "xa3"}},
      // B's only word folds like A's first: B's first turn is spent on it.
      {{"xa1", "xa2", "xa3"}, {"XA1"}, {"xc1", "xc2"}, 100, {"xa1", "xc1", "xa2", "xc2", "xa3"}},
      {{"xa1", "xa2", "xa3"}, {"xb1"}, {"xc1", "xc2"}, 4, {"xa1", "xb1", "xc1", "xa2"}},
      {{}, {"xb1", "xb2"}, {"xc1"}, 1, {"xb1"}},
      {{"xApple"}, {"xapple", "x\xC3\xA1pple"}, {}, 10, {"xApple"}},
  };
  for (const Case& c : cases) {
    auto a = std::make_shared<FakeSource>("A", c.a);
    auto b = std::make_shared<FakeSource>("B", c.b);
    auto cc = std::make_shared<FakeSource>("C", c.c);
    DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{a, b, cc});
    EXPECT_EQ(aggregator.prefixMatching("x", c.limit), c.expected) << "limit " << c.limit;
    EXPECT_EQ(a->askedLimits, std::vector<int>{c.limit});  // every source gets the full limit
  }
}

TEST(DictionaryAggregator, TheHeadwordTypedComesFirstAndTheRestKeepTheirRounds) {
  struct Case {
    std::string typed;
    Words a, b, c;
    int limit;
    Words expected;
  };
  const Case cases[] = {
      // C's "Hou" would be third: it comes first, and C's turn is still spent on it.
      {"hou",
       {"house", "housing"},
       {"hour"},
       {"Hou", "hound"},
       12,
       {"Hou", "house", "hour", "housing", "hound"}},
      // Past the limit of the rounds it is still listed, first.
      {"hou", {"house", "housing"}, {"hour"}, {"Hou", "hound"}, 2, {"Hou", "house"}},
      {"hou", {"house"}, {"hour"}, {"Hou"}, 1, {"Hou"}},
      // Listed by several sources: the first source's spelling, one line.
      {"HOU", {"house"}, {"hou"}, {"Hou"}, 12, {"hou", "house"}},
      // Folded alike: case, marks and ligatures.
      {"cœur", {"coeurs"}, {}, {"COEUR"}, 12, {"COEUR", "coeurs"}},
      // No headword is the text typed: the rounds as they were.
      {"ho", {"house", "housing"}, {"hour"}, {"hound"}, 12, {"house", "hour", "hound", "housing"}},
  };
  for (const Case& c : cases) {
    DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{std::make_shared<FakeSource>("A", c.a),
                                                                     std::make_shared<FakeSource>("B", c.b),
                                                                     std::make_shared<FakeSource>("C", c.c)});
    EXPECT_EQ(aggregator.prefixMatching(c.typed, c.limit), c.expected) << c.typed << " limit " << c.limit;
  }
}

TEST(DictionaryAggregator, LimitsBelowOneAskNoMember) {
  auto source = std::make_shared<FakeSource>("A", Words{"xa"});
  auto matcher = std::make_shared<FakeMatcher>(Words{"xa"});
  auto index = std::make_shared<FakeFullText>("F", 3);
  DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{source});
  aggregator.addFuzzyMatcher(matcher);
  aggregator.addFullTextIndex(index);
  for (int limit : {0, -1, INT_MIN}) {
    EXPECT_TRUE(aggregator.prefixMatching("x", limit).empty());
    EXPECT_TRUE(aggregator.fuzzyNear("x", limit).empty());
    EXPECT_TRUE(aggregator.searchBodies("x", limit).empty());
  }
  EXPECT_EQ(source->calls, 0);
  EXPECT_TRUE(matcher->askedLimits.empty());
  EXPECT_EQ(index->calls, 0);
}

TEST(DictionaryAggregator, EmptyAggregatorAnswersOnlyFromItsMatchers) {
  DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{});
  aggregator.addFuzzyMatcher(std::make_shared<FakeMatcher>(Words{"cat"}));
  aggregator.setMorphology(std::make_shared<FakeMorphology>(std::map<std::string, Words>{{"cats", {"cat"}}}));
  EXPECT_TRUE(aggregator.lookupExact("cat").empty());
  EXPECT_TRUE(aggregator.prefixMatching("c", 10).empty());
  EXPECT_TRUE(aggregator.lookupBaseFormsOf("cats").empty());
  EXPECT_TRUE(aggregator.enabledSources().empty());
  EXPECT_EQ(aggregator.headwordCount(), 0u);
  EXPECT_EQ(aggregator.fuzzyNear("cat", 5), Words{"cat"});
}

TEST(DictionaryAggregator, FuzzySuggestionsAreMergedAndRanked) {
  auto first = std::make_shared<FakeMatcher>(Words{"cart", "Cars", "care", "zebra", "c\xC3\xA4r"});
  auto second = std::make_shared<FakeMatcher>(Words{"cars", "ca", "scar", "care"});
  DictionaryAggregator aggregator;
  aggregator.addFuzzyMatcher(first);
  aggregator.addFuzzyMatcher(second);
  // car: "cär" folds to "car" (0); then distance 1, a letter left out before one added: Cars and
  // care (suggested by both matchers; code-point order, "Cars" kept over "cars"), cart (one),
  // scar (left out at the start), ca (a letter added); zebra last.
  EXPECT_EQ(aggregator.fuzzyNear("car", 10), (Words{"c\xC3\xA4r", "Cars", "care", "cart", "scar", "ca", "zebra"}));
  EXPECT_EQ(aggregator.fuzzyNear("car", 3), (Words{"c\xC3\xA4r", "Cars", "care"}));
  // Each matcher is asked for 4 × max(limit, 10).
  aggregator.fuzzyNear("car", 25);
  aggregator.fuzzyNear("car", 11);
  EXPECT_EQ(first->askedLimits, (std::vector<int>{40, 40, 100, 44}));
  EXPECT_EQ(second->askedLimits, first->askedLimits);
  EXPECT_NO_FATAL_FAILURE(aggregator.fuzzyNear("car", INT_MAX));
  EXPECT_EQ(first->askedLimits.back(), INT_MAX);
}

TEST(DictionaryAggregator, AWordMoreDictionariesSuggestOutweighsASlightlyLikelierSlip) {
  // "car": "cart" is a letter left out (0.6) and one dictionary suggests it; "cat" is a
  // neighbouring key (0.7) and "cax" another key (0.85), each suggested by seven dictionaries.
  // Six more dictionaries outweigh 0.1 of slip cost, not 0.25.
  DictionaryAggregator aggregator;
  aggregator.addFuzzyMatcher(std::make_shared<FakeMatcher>(Words{"cart", "cat", "cax"}));
  for (int i = 0; i < 6; ++i) aggregator.addFuzzyMatcher(std::make_shared<FakeMatcher>(Words{"cat", "cax"}));
  EXPECT_EQ(aggregator.fuzzyNear("car", 10), (Words{"cat", "cart", "cax"}));
}

TEST(DictionaryAggregator, AMatcherAddedTwiceIsAskedOnceAndCountsTwice) {
  // Two dictionaries sharing one index file share its matcher.
  auto shared = std::make_shared<FakeMatcher>(Words{"cart", "care"});
  auto other = std::make_shared<FakeMatcher>(Words{"card"});
  DictionaryAggregator aggregator;
  aggregator.addFuzzyMatcher(shared);
  aggregator.addFuzzyMatcher(other);
  aggregator.addFuzzyMatcher(shared);
  // One edit each, the same slip: the two words of the shared matcher were suggested twice.
  EXPECT_EQ(aggregator.fuzzyNear("car", 10), (Words{"care", "cart", "card"}));
  EXPECT_EQ(shared->askedLimits, std::vector<int>{40});
  EXPECT_EQ(other->askedLimits, std::vector<int>{40});
  // Through a pool: the same answer.
  runtime::TaskPool pool(2);
  OpenContext context;
  context.pool = &pool;
  EXPECT_EQ(aggregator.fuzzyNear("car", 10, context), (Words{"care", "cart", "card"}));
  EXPECT_EQ(shared->askedLimits.size(), 2u);
}

TEST(DictionaryAggregator, BaseFormsAreLookedUpOncePerFoldedForm) {
  auto source = std::make_shared<FakeSource>("A", Words{"go", "went", "goes"});
  DictionaryAggregator aggregator(std::vector<DictionarySourcePtr>{source});
  EXPECT_TRUE(aggregator.lookupBaseFormsOf("went").empty());  // no provider
  aggregator.setMorphology(std::make_shared<FakeMorphology>(
      std::map<std::string, Words>{{"went", {"WENT", "go", "Go", "unknown", "g\xC3\xB3"}}}));
  const int before = source->calls;
  EXPECT_EQ(headwordsOf(aggregator.lookupBaseFormsOf("went")), (Words{"A/go"}));
  EXPECT_EQ(source->calls - before, 2);  // "go" and "unknown"
}

TEST(DictionaryAggregator, FullTextSearchConcatenatesAndCuts) {
  DictionaryAggregator aggregator;
  EXPECT_TRUE(aggregator.searchBodies("q", 5).empty());
  aggregator.addFullTextIndex(std::make_shared<FakeFullText>("F", 3));
  aggregator.addFullTextIndex(std::make_shared<FakeFullText>("G", 3));
  EXPECT_EQ(headwordsOf(aggregator.searchBodies("q", 5)), (Words{"F/F0", "F/F1", "F/F2", "G/G0", "G/G1"}));
}

}  // namespace
}  // namespace tarnwick::dict
