/*
 * Checks the lines of text shown for one option of a link menu. The result depends on the menu's
 * kind, word and origin together with the option's own headword, source, title and preview, so the
 * helpers build the two halves separately and each table row pairs them. The last test covers the
 * word comparison that ignores letter case and the way accents are encoded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/link_option_lines.h"

namespace tarnwick::lookup {
namespace {

using Primary = LinkOptionLines::Primary;

// Options and results stay empty, because the option under test is handed over separately.
LinkDisambiguation menuOf(bool meanings, std::string word, std::optional<dict::Uuid> origin) {
  LinkDisambiguation menu;
  if (meanings) {
    menu.kind = LinkDisambiguation::Meanings{"GCIDE"};
  } else {
    menu.kind = LinkDisambiguation::Dictionaries{};
  }
  menu.id = dict::Uuid::random();
  menu.word = std::move(word);
  menu.originID = origin;
  return menu;
}

LinkOption optionOf(std::string headword, std::optional<dict::Uuid> source, std::optional<LinkEntryPreview> preview) {
  // The title contains the source id, so a row that showed the wrong dictionary would fail;
  // without a source it is just "Title of ".
  return LinkOption{dict::Uuid::random(), 0, std::move(headword), "Title of " + (source ? source->toString() : ""),
                    source, std::move(preview)};
}

TEST(LinkOptionLines, MeaningsShowThePreviewDictionariesTheTitleAndAnotherHeadwordLast) {
  const dict::Uuid here = dict::Uuid::random();
  const dict::Uuid there = dict::Uuid::random();
  struct Case {
    std::string name;
    LinkDisambiguation menu;
    LinkOption option;
    LinkOptionLines want;
  };
  const LinkEntryPreview full{"n.", "a building for people to live in"};
  // An empty definition differs from a missing preview: the part of speech "v." is still shown.
  const LinkEntryPreview noDefinition{"v.", ""};
  // The first flag is true for menus over dictionaries. The second marks the link's own dictionary
  // and needs such a menu, an origin and an equal source; in the last row origin and source are
  // both missing, which must not count as equal. The final value is the option's headword when it
  // is another word than the menu's, so "House" appears under "houses" but not under "house". It
  // is left out when the headword already is the main text, as with "Housing".
  const std::vector<Case> cases{
      {"meaning with part of speech and definition", menuOf(true, "house", here), optionOf("House", here, full),
       {false, false, "n.", "a building for people to live in", Primary::definition, std::nullopt}},
      {"meaning whose preview has no definition: the headword instead, once", menuOf(true, "house", here),
       optionOf("Housing", here, noDefinition), {false, false, "v.", "Housing", Primary::headword, std::nullopt}},
      {"meaning without a preview", menuOf(true, "house", here), optionOf("house", here, std::nullopt),
       {false, false, std::nullopt, "house", Primary::headword, std::nullopt}},
      {"meaning under another headword", menuOf(true, "houses", here), optionOf("House", here, full),
       {false, false, "n.", "a building for people to live in", Primary::definition, "House"}},
      {"the link's own dictionary", menuOf(false, "house", here), optionOf("HOUSE", here, std::nullopt),
       {true, true, std::nullopt, "Title of " + here.toString(), Primary::dictionaryTitle, std::nullopt}},
      {"another dictionary, another headword", menuOf(false, "house", here), optionOf("household", there, std::nullopt),
       {true, false, std::nullopt, "Title of " + there.toString(), Primary::dictionaryTitle, "household"}},
      {"no origin marks no row", menuOf(false, "house", std::nullopt), optionOf("house", here, std::nullopt),
       {true, false, std::nullopt, "Title of " + here.toString(), Primary::dictionaryTitle, std::nullopt}},
      {"an option without a dictionary is never the current one", menuOf(false, "house", std::nullopt),
       optionOf("house", std::nullopt, std::nullopt),
       {true, false, std::nullopt, "Title of ", Primary::dictionaryTitle, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkOptionLines(c.menu, c.option), c.want) << c.name;
  }
}

TEST(LinkOptionLines, LetterCaseAndCanonicalEquivalenceAreNoOtherWord) {
  EXPECT_FALSE(differsBeyondCase("ÉTÉ", "été"));
  EXPECT_FALSE(differsBeyondCase("e\u0301te\u0301", "\u00e9t\u00e9"));  // decomposed and composed
  EXPECT_FALSE(differsBeyondCase("Straße", "straße"));
  // Accents do count as a difference, and so does a joined list of headwords, even though each of
  // its parts matches the word.
  EXPECT_TRUE(differsBeyondCase("ete", "été"));
  EXPECT_TRUE(differsBeyondCase("house · House", "house"));
}

}  // namespace
}  // namespace tarnwick::lookup
