#include "formats/dsl/indexed_dsl_dictionary.h"

#include <gtest/gtest.h>

#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "dict/shown_entries.h"
#include "dsl_test_support.h"
#include "shown_bound_check.h"
#include "files.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

using Headwords = std::vector<std::string>;

IndexedDSLDictionary fromText(const std::string& name, const std::string& text) {
  return IndexedDSLDictionary(DSLDictionary::fromData(name, text::asBytes(text)));
}

std::vector<Headwords> headwordsOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::vector<Headwords> out;
  for (const auto& e : entries) out.push_back(e.headwords);
  return out;
}

class IndexedSample : public ::testing::Test {
 protected:
  IndexedDSLDictionary dict_{DSLDictionary(dslFixture("sample.dsl"))};
};

TEST_F(IndexedSample, ExactLookups) {
  const std::pair<const char*, std::vector<Headwords>> cases[] = {
      {"cafe", {{"Café", "cafe"}, {"Café", "cafe"}}},  // two headwords of one card fold alike
      {"CAFÉ", {{"Café", "cafe"}, {"Café", "cafe"}}},
      {"haus", {{"Haus", "Häuser"}, {"Haus"}}},       // two cards, file order
      {"Hauser", {{"Haus", "Häuser"}}},               // found by its unaccented form
      {"apfel", {{"Apfel"}}},
      {"Birne", {{"Birne"}}},                         // after the skipped groups
      {"only braces", {}},
      {"pear", {}},
      {"", {}},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(headwordsOf(dict_.lookupExact(word)), expected) << word;
}

TEST_F(IndexedSample, ArticlesAreStructured) {
  const auto entries = dict_.lookupExact("Café");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], entries[1]);
  const auto& entry = entries[0];
  EXPECT_EQ(entry.sourceFormat, dict::DictionaryFormat::dsl);
  EXPECT_EQ(entry.sourceTitle, "Sample Dictionary");
  EXPECT_FALSE(entry.sourceID);
  ASSERT_EQ(entry.markup.kind(), dict::EntryMarkup::Kind::structured);
  const auto& paragraphs = std::get<dict::EntryMarkup::Structured>(entry.markup.body()).paragraphs;
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].indent, 1);
  EXPECT_EQ(paragraphs[1].indent, 2);
  bool sawOld = false, sawReference = false;
  for (const auto& p : paragraphs) {
    for (const auto& run : p.runs) {
      if (run.text == "[old]") sawOld = run.color == "darkred";
      if (run.crossReference == "Kaffee") sawReference = true;
    }
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawReference);
  const std::string plain = entry.markup.plainText();
  EXPECT_NE(plain.find("a coffee house"), std::string::npos);
  EXPECT_EQ(plain.find("[trn]"), std::string::npos);
  EXPECT_EQ(plain.find("<<"), std::string::npos);
}

TEST_F(IndexedSample, PrefixCompletion) {
  const std::tuple<const char*, int, std::vector<std::string>> cases[] = {
      {"ha", 12, {"haus", "hauser"}},
      {"HÄ", 1, {"haus"}},
      {"a", 12, {"apfel"}},
      {"hausers", 12, {}},
      {"", 5, {}},
      {"ha", 0, {}},
      {"ha", -3, {}},
  };
  for (const auto& [prefix, limit, expected] : cases) {
    EXPECT_EQ(dict_.prefixMatching(prefix, limit), expected) << prefix << " " << limit;
  }
}

TEST_F(IndexedSample, CountsAndHeadwords) {
  EXPECT_EQ(dict_.headwordCount(), 5u);  // cafe, haus, hauser, apfel, birne
  EXPECT_EQ(dict_.allHeadwords(), (Headwords{"Café", "cafe", "Haus", "Häuser", "Haus", "Apfel", "Birne"}));
  EXPECT_EQ(dict_.entryCount(), 5u);
  EXPECT_EQ(dict_.skippedGroups(), 2u);
  EXPECT_EQ(dict_.format(), dict::DictionaryFormat::dsl);
  EXPECT_EQ(dict_.languagePair(), (dict::LanguagePair{"German", "English"}));
  EXPECT_FALSE(dict_.isIndexBacked());
}

TEST(IndexedDSLDictionary, TitleAndLanguagesFromTheHeader) {
  struct Case {
    const char* header;
    const char* title;
    std::optional<dict::LanguagePair> languages;
  };
  const Case cases[] = {
      {"#NAME \"Named\"\n", "Named", std::nullopt},
      {"", "words.dsl", std::nullopt},
      {"#NAME\n#INDEX_LANGUAGE \"English\"\n", "words.dsl", std::nullopt},
      {"#CONTENTS_LANGUAGE \"German\"\n", "words.dsl", std::nullopt},
      {"#INDEX_LANGUAGE \"\"\n#CONTENTS_LANGUAGE\n", "words.dsl", dict::LanguagePair{"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto d = fromText("/dicts/words.dsl.dz", std::string(c.header) + "w\n\tx\n");
    EXPECT_EQ(d.title(), c.title);
    EXPECT_EQ(d.languagePair(), c.languages);
  }
}

TEST(IndexedDSLDictionary, SortsFoldedKeysByCodePoint) {
  const auto d = fromText("s.dsl", "zebra\n\t1\nÉtude\n\t2\nétage\n\t3\nEtui\n\t4\nÆsir\n\t5\nab\n\t6\nа\n\t7\n");
  EXPECT_EQ(d.prefixMatching("e", 10), (std::vector<std::string>{"etage", "etude", "etui"}));
  // Æ is written out as "ae" by the fold.
  EXPECT_EQ(d.prefixMatching("a", 10), (std::vector<std::string>{"ab", "aesir"}));
  EXPECT_EQ(d.prefixMatching("æ", 10), (std::vector<std::string>{"aesir"}));
  EXPECT_EQ(headwordsOf(d.lookupExact("ETUDE")), (std::vector<Headwords>{{"Étude"}}));
}

// Damaged cards (stray line breaks, indents, braces, markup, cut multi-byte letters) must open
// or fail with DSLError, and every headword the index lists must be found again.
TEST(IndexedDSLDictionary, DamagedTextsKeepTheIndexConsistent) {
  const auto sample = testing::readBytes(dslFixture("sample.dsl"));
  const std::string pieces[] = {"\n", "\t", " ", "{", "}", "\r", "#", "[", "]", "\\", "<<", ">>", "\xC3", "\xA9", "\n\n", "x"};
  std::mt19937 random(20240611);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text(sample.begin(), sample.end());
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.resize(at); break;
      }
    }
    SCOPED_TRACE(text);
    try {
      const auto d = fromText("damaged.dsl", text);
      ++opened;
      for (const std::string& headword : d.allHeadwords()) {
        EXPECT_FALSE(d.lookupExact(headword).empty()) << headword;
        EXPECT_LE(d.prefixMatching(headword, 3).size(), 3u);
      }
    } catch (const DSLError& e) {
      EXPECT_EQ(e.kind(), DSLError::Kind::encodingFailure);
    }
  }
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace tarnwick::dsl

namespace tarnwick::dsl {
namespace {

// `cards` cards of "bomb", each one body line of `bodyBytes` letters, then one of "other".
IndexedDSLDictionary bombs(std::size_t cards, std::size_t bodyBytes) {
  const std::string card = "bomb\n\t" + std::string(bodyBytes, 'x') + "\n";
  std::string text = "#NAME \"Bombs\"\n\n";
  text.reserve(text.size() + cards * card.size() + 16);
  for (std::size_t i = 0; i < cards; ++i) text += card;
  text += "other\n\tcard\n";
  return fromText("bombs.dsl", text);
}

// A word with very many cards parses only the cards shown (one more when the bytes run out);
// how many more there are comes from the index. The answer is that of bounding every entry.
TEST(IndexedDSLDictionary, AWordWithoutEndBuildsOnlyTheEntriesShown) {
  struct Case {
    const char* name;
    std::size_t cards;
    std::size_t bodyBytes;
  };
  const Case cases[] = {
      {"50,000 small cards", 50'000, 20},
      {"cards too much together", 2'000, 20'000},
      {"as many cards as may be shown", dict::kMostShownEntries, 20},
      {"one card", 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedDSLDictionary d = bombs(c.cards, c.bodyBytes);
    std::size_t built = 0;
    d.setEntryBuiltHook([&] { ++built; });
    const std::vector<dict::DictionaryEntry> shown = d.lookupShown("BOMB");
    testing::expectShownAsBounded(d, "bomb", c.cards, shown, built);
  }
  EXPECT_TRUE(bombs(3, 20).lookupShown("bombs").empty());
}

// A look-up overtaken by a newer one stops between cards: nothing past the stop is built.
TEST(IndexedDSLDictionary, AStoppedLookUpBuildsNoFurtherCard) {
  IndexedDSLDictionary d = bombs(50'000, 20);
  std::stop_source stop;
  std::size_t built = 0;
  d.setEntryBuiltHook([&] {
    if (++built == 10) stop.request_stop();
  });
  EXPECT_THROW(d.lookupShown("bomb", stop.get_token()), base::OperationCancelled);
  EXPECT_EQ(built, 10u);
}

}  // namespace
}  // namespace tarnwick::dsl
