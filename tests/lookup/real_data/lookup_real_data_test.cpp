// Link previews of real WordNet articles: the database made from Debian's wordnet-base by the
// fixture step of tests/formats/wordnet, and Debian's dictd WordNet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/dictd/dictd_dictionary.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "lookup/link_choices.h"
#include "lookup/link_entry_preview.h"
#include "text/unicode.h"

namespace tarnwick::lookup {
namespace {

const wordnet::WordNetDictionary& wordNet() {
  static const auto d = wordnet::WordNetDictionary::open(std::filesystem::path(WORDNET_REAL_DATA_DIR) /
                                                         "wordnet-root.zip");
  return *d;
}

TEST(LinkPreviewRealData, WordNetArticlesGivePartOfSpeechAndDefinition) {
  struct Case {
    std::string word;
    std::size_t entry;
    std::string partOfSpeech;
    std::string definitionStart;
  };
  const std::vector<Case> cases{
      {"dog", 0, "noun", "a member of the genus Canis"},
      {"dog", 1, "verb", "go after with the intent to catch"},
      {"quickly", 0, "adverb", "with rapid movements"},
      {"red", 1, "adjective", "of a color at the end of the color spectrum"},
  };
  for (const Case& c : cases) {
    const auto entries = wordNet().lookupExact(c.word);
    ASSERT_GT(entries.size(), c.entry) << c.word;
    const LinkEntryPreview preview(entries[c.entry]);
    EXPECT_EQ(preview.partOfSpeech, c.partOfSpeech) << c.word;
    EXPECT_EQ(preview.definition.rfind(c.definitionStart, 0), 0u) << c.word << ": " << preview.definition;
    EXPECT_LE(text::graphemeCount(preview.definition), LinkEntryPreview::kMaxDefinitionCharacters);
    EXPECT_EQ(preview.definition.find('<'), std::string::npos);
  }

  // Every sense of every entry of a busy word stays within the limit, and a long gloss is cut.
  std::size_t cut = 0;
  for (const std::string word : {"set", "run", "take", "line", "head"}) {
    for (const auto& entry : wordNet().lookupExact(word)) {
      const LinkEntryPreview preview(entry);
      ASSERT_TRUE(preview.partOfSpeech.has_value()) << word;
      const std::size_t n = text::graphemeCount(preview.definition);
      EXPECT_LE(n, LinkEntryPreview::kMaxDefinitionCharacters) << word;
      if (preview.definition.ends_with("\u2026")) {
        EXPECT_EQ(n, LinkEntryPreview::kMaxDefinitionCharacters);
        ++cut;
      }
    }
  }
  EXPECT_GT(cut, 0u);
}

TEST(LinkPreviewRealData, MeaningsMenuOverWordNetEntries) {
  const dict::Uuid id = dict::Uuid::random();
  std::vector<dict::DictionaryEntry> found;
  for (const auto& e : wordNet().lookupExact("bark")) found.push_back(e.identified(id));
  ASSERT_GE(found.size(), 2u);
  const LinkDisambiguation menu = makeClickMenu("bark", Entries(found), false, "WordNet Database", id);
  ASSERT_EQ(menu.options.size(), found.size());
  for (const LinkOption& o : menu.options) {
    ASSERT_TRUE(o.preview.has_value());
    EXPECT_TRUE(o.preview->partOfSpeech == "noun" || o.preview->partOfSpeech == "verb");
    EXPECT_FALSE(o.preview->definition.empty());
  }
}

TEST(LinkPreviewRealData, DictdArticlesFallBackToTheirText) {
  const auto wn = dictd::DictdDictionary::open("/usr/share/dictd/wn.index");
  const auto entries = wn->lookupExact("house");
  ASSERT_FALSE(entries.empty());
  const LinkEntryPreview preview(entries.front());
  EXPECT_EQ(preview.partOfSpeech, std::nullopt);  // dictd is not the WordNet format
  EXPECT_EQ(text::graphemeCount(preview.definition), LinkEntryPreview::kMaxDefinitionCharacters);
  EXPECT_TRUE(preview.definition.ends_with("\u2026"));
  EXPECT_EQ(preview.definition.find("  "), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::lookup
