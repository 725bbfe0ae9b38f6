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

// Opens the database on first use and keeps it in a static for the rest of the run, so the
// reference stays valid and the tests share one opening.
const wordnet::WordNetDictionary& wordNet() {
  static const auto d = wordnet::WordNetDictionary::open(std::filesystem::path(WORDNET_REAL_DATA_DIR) /
                                                         "wordnet-root.zip");
  return *d;
}

TEST(LinkPreviewRealData, WordNetArticlesGivePartOfSpeechAndDefinition) {
  struct Case {
    std::string word;
    std::string partOfSpeech;
    std::string definitionStart;
  };
  // "dog" appears twice because its noun and verb are separate articles; each case picks its own
  // by part of speech.
  const std::vector<Case> cases{
      {"dog", "noun", "a member of the genus Canis"},
      {"dog", "verb", "go after with the intent to catch"},
      {"quickly", "adverb", "with rapid movements"},
      {"red", "adjective", "of a color at the end of the color spectrum"},
  };
  for (const Case& c : cases) {
    // Without this flag a word with no articles, or none of the wanted part of speech, would pass
    // unnoticed.
    bool seen = false;
    for (const auto& entry : wordNet().lookupExact(c.word)) {
      const LinkEntryPreview preview(entry);
      ASSERT_TRUE(preview.partOfSpeech.has_value()) << c.word;
      // Length is counted in user-visible characters, not bytes.
      EXPECT_LE(text::graphemeCount(preview.definition), LinkEntryPreview::kMaxDefinitionCharacters);
      EXPECT_EQ(preview.definition.find('<'), std::string::npos);
      // Skips only the check of the wording: the limits above hold for the word's articles of
      // other parts of speech too.
      if (preview.partOfSpeech != c.partOfSpeech) continue;
      seen = true;
      // rfind from position 0 is a prefix test, so the definition must begin with these words and
      // not merely contain them.
      EXPECT_EQ(preview.definition.rfind(c.definitionStart, 0), 0u) << c.word << ": " << preview.definition;
    }
    EXPECT_TRUE(seen) << c.word << " as " << c.partOfSpeech;
  }

  // A gloss of over 200 characters is cut to 157 and "…".
  const auto long_ = wordNet().lookupExact("ballottement");
  ASSERT_EQ(long_.size(), 1u);
  const LinkEntryPreview cut(long_.front());
  EXPECT_EQ(cut.partOfSpeech, "noun");
  // 157 characters and the ellipsis make 158, two below the limit of 160.
  EXPECT_EQ(text::graphemeCount(cut.definition), LinkEntryPreview::kMaxDefinitionCharacters - 2);
  EXPECT_TRUE(cut.definition.ends_with("\u2026")) << cut.definition;
}

TEST(LinkPreviewRealData, MeaningsMenuOverWordNetEntries) {
  const dict::Uuid id = dict::Uuid::random();
  std::vector<dict::DictionaryEntry> found;
  // The articles are stamped with the same identifier that makeClickMenu receives below.
  for (const auto& e : wordNet().lookupExact("bark")) found.push_back(e.identified(id));
  // The menu needs at least two meanings to offer a choice.
  ASSERT_GE(found.size(), 2u);
  const LinkDisambiguation menu = makeClickMenu("bark", Entries(found), false, "WordNet Database", id);
  // One option per article: none is merged or left out.
  ASSERT_EQ(menu.options.size(), found.size());
  for (const LinkOption& o : menu.options) {
    // Fatal, because the next lines read through the optional.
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
  // The article's text is longer than the limit, so it is cut to the same 158 characters as a long
  // gloss.
  EXPECT_EQ(text::graphemeCount(preview.definition), LinkEntryPreview::kMaxDefinitionCharacters - 2);
  EXPECT_TRUE(preview.definition.ends_with("\u2026"));
  // Runs of spaces from the layout of the plain text must not reach the preview.
  EXPECT_EQ(preview.definition.find("  "), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::lookup
