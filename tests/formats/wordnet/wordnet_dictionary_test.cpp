#include "formats/wordnet/wordnet_dictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::wordnet {
namespace {

WordNetContent content(std::vector<WordNetEntry> entries, std::unordered_map<std::string, WordNetGroup> groups) {
  return WordNetContent{"Test", "en", std::move(entries), std::move(groups)};
}

std::string html(const dict::DictionaryEntry& e) { return std::get<dict::EntryMarkup::Html>(e.markup.body()).html; }

std::optional<WordNetError> errorOf(const char* name, WordNetContent c) {
  try {
    WordNetDictionary d(name, std::move(c));
    return std::nullopt;
  } catch (const WordNetException& e) {
    return e.error();
  }
}

TEST(WordNetDictionary, RendersArticlesWithRelatedWords) {
  const WordNetDictionary d(
      "words.xml",
      content({{{"dog", "dog", "Dóg"}, "n", {"1", "missing", "1"}},
               {{"domestic dog"}, "n", {"1"}},
               {{"Dog"}, "n", {"1"}},
               {{"café au lait", "x"}, "n", {"1"}},
               {{"Café au lait"}, "n", {"1"}},
               {{"dog"}, "v", {"2"}},
               {{"orphan"}, "n", {"missing"}},
               {{std::string(513, 'x'), "\xCC\x81"}, "n", {"2"}}},
              {{"1", {{"a domesticated canid"}, {"the dog barked"}}},
               {"2", {{"chase <b>\"hard\"</b> & long"}, {}}}}));
  EXPECT_EQ(d.title(), "Test");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"en", "en"}));
  EXPECT_EQ(d.allHeadwords(), (std::vector<std::string>{"cafe au lait", "dog", "domestic dog", "x"}));

  const auto dog = d.lookupExact("DÓG");
  ASSERT_EQ(dog.size(), 3u);  // dog (noun), Dog (noun), dog (verb); each position once
  EXPECT_EQ(dog[0].headwords, (std::vector<std::string>{"dog", "dog", "Dóg"}));
  EXPECT_EQ(html(dog[0]),
            "<p><em>noun</em></p><ol><li><p>a domesticated canid</p><blockquote>the dog barked</blockquote>"
            "<p>Synonyms: <a href=\"bword:domestic%20dog\">domestic dog</a>, "
            "<a href=\"bword:caf%C3%A9%20au%20lait\">café au lait</a></p></li></ol>");
  EXPECT_EQ(html(dog[2]), "<p><em>verb</em></p><ol><li><p>chase &lt;b&gt;\"hard\"&lt;/b&gt; &amp; long</p></li></ol>");
  EXPECT_EQ(dog[2].sourceFormat, dict::DictionaryFormat::wordNet);
  EXPECT_TRUE(d.lookupExact("orphan").empty());

  EXPECT_EQ(d.prefixMatching("Do", 10), (std::vector<std::string>{"dog", "domestic dog"}));
  EXPECT_EQ(d.prefixMatching("Do", 1), (std::vector<std::string>{"dog"}));
  EXPECT_TRUE(d.prefixMatching("\xCC\x81", 10).empty());
  EXPECT_TRUE(d.prefixMatching("do", 0).empty());
}

TEST(WordNetDictionary, ListsAtMost128RelatedWordsPerSynset) {
  std::vector<WordNetEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({{"w" + std::to_string(i)}, "n", {"1"}});
  const WordNetDictionary d("words.zip", content(entries, {{"1", {{"shared"}, {}}}}));
  const std::string first = html(d.lookupExact("w0").at(0));
  EXPECT_EQ(first.find(">w0<"), std::string::npos);
  EXPECT_NE(first.find(">w127</a></p>"), std::string::npos);
  EXPECT_EQ(first.find(">w128<"), std::string::npos);
  // Entries past the first 128 still list the first 128 words.
  EXPECT_NE(html(d.lookupExact("w199").at(0)).find(">w0</a>, "), std::string::npos);
}

TEST(WordNetDictionary, ArticleBudgetAndEmptyContent) {
  // "<p><em>noun</em></p><ol><li><p>" + text + "</p></li></ol>" is 45 bytes around the text.
  auto article = [](std::size_t bytes) { return content({{{"a"}, "n", {"1"}}}, {{"1", {{std::string(bytes - 45, 'x')}, {}}}}); };
  EXPECT_EQ(errorOf("a.xml", article(524'288)), std::nullopt);
  EXPECT_EQ(errorOf("a.xml", article(524'289)), WordNetError::articleBudgetExceeded);

  EXPECT_EQ(errorOf("words.ttl.gz", content({{{"a"}, "n", {"missing"}}}, {})), WordNetError::invalidExport);
  EXPECT_EQ(errorOf("WORDS.ZIP", content({}, {})), WordNetError::invalidExport);
  EXPECT_EQ(errorOf("words.xml.gz", content({{{"a"}, "n", {}}}, {{"1", {}}})), WordNetError::invalidXML);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(WordNetDictionary("a.xml", article(100), stop.get_token()), OperationCancelled);
}

TEST(WordNetContent, ExportTitles) {
  const std::pair<const char*, const char*> cases[] = {
      {"/x/english-wordnet-2024.xml.gz", "Open English Wordnet 2024"},
      {"English-WordNet-2023-plus.ttl", "Open English Wordnet 2023+"},
      {"english-wordnet-2024-rc1.zip", "Open English Wordnet 2024"},
      {"english-wordnet-24.xml", "fallback"},
      {"my-english-wordnet-2024.xml", "fallback"},
      {"/english-wordnet-2024/words.xml", "fallback"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(WordNetContent::exportTitle(path, "fallback"), title) << path;
}

TEST(WordNetGroup, CheckedDropsBlankTextAndLimitsSize) {
  EXPECT_EQ(WordNetGroup::checked({" a ", " \n", ""}, {"\t", "b"}), (WordNetGroup{{" a "}, {"b"}}));
  EXPECT_EQ(WordNetGroup::checked({std::string(65'000, 'a')}, {std::string(536, 'b')}).examples.size(), 1u);
  try {
    WordNetGroup::checked({std::string(65'000, 'a')}, {std::string(537, 'b')});
    ADD_FAILURE();
  } catch (const WordNetException& e) {
    EXPECT_EQ(e.error(), WordNetError::articleBudgetExceeded);
  }
}

}  // namespace
}  // namespace tarnwick::wordnet
