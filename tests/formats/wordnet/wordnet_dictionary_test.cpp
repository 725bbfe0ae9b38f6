/*
 * Builds small dictionaries from content made in memory and checks the HTML they render, their
 * lookups and their limits; files written to a temporary directory go through
 * WordNetDictionary::open instead. The in-memory tests pass a file name along with the content,
 * since its ending decides which error an empty result gives. Size limits are tested on both sides
 * of the boundary. Cancellation is tested before construction, during a visit and while opening a
 * file.
 */
#include "formats/wordnet/wordnet_dictionary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stop_token>
#include <string>

#include "base/error.h"
#include "codec/gzip.h"
#include "files.h"
#include "temp_dir.h"

namespace tarnwick::wordnet {
namespace {

WordNetContent content(std::vector<WordNetEntry> entries, std::unordered_map<std::string, WordNetGroup> groups) {
  return WordNetContent{"Test", "en", std::move(entries), std::move(groups)};
}

std::string html(const dict::DictionaryEntry& e) { return std::get<dict::EntryMarkup::Html>(e.markup.body()).html; }

// Returns nullopt when construction succeeds. Only WordNetException becomes a return value; an
// exception outside that type escapes and fails the calling test.
std::optional<WordNetError> errorOf(const char* name, WordNetContent c) {
  try {
    WordNetDictionary d(name, std::move(c));
    return std::nullopt;
  } catch (const WordNetException& e) {
    return e.error();
  }
}

TEST(WordNetDictionary, RendersArticlesWithRelatedWords) {
  // Each entry exercises one rule: repeated words and senses, a synset id that is absent from the
  // groups, words that differ only in case or accent, an entry whose only synset is missing, and
  // words that cannot be indexed (513 bytes, or a lone combining accent).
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
  // Headwords come back folded, sorted and without duplicates. "orphan" is gone because none of
  // its synsets exist, and the last entry because neither of its words can be indexed.
  EXPECT_EQ(d.allHeadwords(), (std::vector<std::string>{"cafe au lait", "dog", "domestic dog", "x"}));

  const auto dog = d.lookupExact("DÓG");
  ASSERT_EQ(dog.size(), 3u);  // dog (noun), Dog (noun), dog (verb); each position once
  EXPECT_EQ(dog[0].headwords, (std::vector<std::string>{"dog", "dog", "Dóg"}));
  // Synset "1" is listed twice but gives one list item, and "missing" gives none. The synonyms
  // leave out "Dog", which folds to the entry's own word, "x", which is not the first word of its
  // entry, and the second spelling of café au lait. Link targets are percent-encoded UTF-8, so é
  // becomes %C3%A9.
  EXPECT_EQ(html(dog[0]),
            "<p><em>noun</em></p><ol><li><p>a domesticated canid</p><blockquote>the dog barked</blockquote>"
            "<p>Synonyms: <a href=\"bword:domestic%20dog\">domestic dog</a>, "
            "<a href=\"bword:caf%C3%A9%20au%20lait\">café au lait</a></p></li></ol>");
  EXPECT_EQ(html(dog[2]), "<p><em>verb</em></p><ol><li><p>chase &lt;b&gt;\"hard\"&lt;/b&gt; &amp; long</p></li></ol>");
  EXPECT_EQ(dog[2].sourceFormat, dict::DictionaryFormat::wordNet);
  EXPECT_TRUE(d.lookupExact("orphan").empty());

  EXPECT_EQ(d.prefixMatching("Do", 10), (std::vector<std::string>{"dog", "domestic dog"}));
  EXPECT_EQ(d.prefixMatching("Do", 1), (std::vector<std::string>{"dog"}));
  // A prefix that folds to nothing must match nothing, not the whole headword list.
  EXPECT_TRUE(d.prefixMatching("\xCC\x81", 10).empty());
  EXPECT_TRUE(d.prefixMatching("do", 0).empty());
}

TEST(WordNetDictionary, ListsAtMost128RelatedWordsPerSynset) {
  std::vector<WordNetEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({{"w" + std::to_string(i)}, "n", {"1"}});
  const WordNetDictionary d("words.zip", content(entries, {{"1", {{"shared"}, {}}}}));
  const std::string first = html(d.lookupExact("w0").at(0));
  EXPECT_EQ(first.find(">w0<"), std::string::npos);
  // The limit counts the entry's own word: the first 128 words are w0 to w127, and w0 is then
  // skipped in its own article, leaving 127 links. The closing paragraph tag proves that w127 is
  // the last.
  EXPECT_NE(first.find(">w127</a></p>"), std::string::npos);
  EXPECT_EQ(first.find(">w128<"), std::string::npos);
  // Entries past the first 128 still list the first 128 words.
  EXPECT_NE(html(d.lookupExact("w199").at(0)).find(">w0</a>, "), std::string::npos);
}

TEST(WordNetDictionary, ArticleBudgetAndEmptyContent) {
  // "<p><em>noun</em></p><ol><li><p>" + text + "</p></li></ol>" is 45 bytes around the text.
  auto article = [](std::size_t bytes) { return content({{{"a"}, "n", {"1"}}}, {{"1", {{std::string(bytes - 45, 'x')}, {}}}}); };
  // The limit of 512 KiB is inclusive: 524,288 bytes are 45 of markup and 524,243 of text. The
  // lambda subtracts 45 from an unsigned size, so it must not be called with less.
  EXPECT_EQ(errorOf("a.xml", article(524'288)), std::nullopt);
  EXPECT_EQ(errorOf("a.xml", article(524'289)), WordNetError::articleBudgetExceeded);

  // Content that yields no article is an error, and the file name picks which one: invalidXML for
  // the .xml.gz name, invalidExport for .ttl.gz and .zip, whatever the case of the letters.
  EXPECT_EQ(errorOf("words.ttl.gz", content({{{"a"}, "n", {"missing"}}}, {})), WordNetError::invalidExport);
  EXPECT_EQ(errorOf("WORDS.ZIP", content({}, {})), WordNetError::invalidExport);
  EXPECT_EQ(errorOf("words.xml.gz", content({{{"a"}, "n", {}}}, {{"1", {}}})), WordNetError::invalidXML);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(WordNetDictionary("a.xml", article(100), stop.get_token()), OperationCancelled);
}

// Files named like each WordNet form that are FIFOs are refused at once (a reader that opened
// one would wait for a writer), and every other failure names the file, with what went wrong
// underneath kept as the cause.
TEST(WordNetDictionary, OpeningRefusesFifosAndNamesTheFileInErrors) {
  const testing::TempDir dir;
  for (const char* name : {"x.xml", "x.xml.gz", "x.ttl", "x.ttl.gz", "x.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    try {
      WordNetDictionary::open(dir / name);
      // Records a failure without leaving the loop, so the remaining names are still tried.
      ADD_FAILURE() << "opened";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
      EXPECT_EQ(e.path(), dir / name);
    }
  }
  // Starts with the gzip magic bytes and the deflate method, so it looks like gzip and fails only
  // when the rest is decoded.
  testing::writeBytes(dir / "broken.xml.gz", {0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::writeText(dir / "cut.xml", "<?xml version=\"1.0\"?><LexicalResource><Lexicon id=\"t\"");
  testing::writeText(dir / "not.zip", "no archive");
  for (const char* name : {"broken.xml.gz", "cut.xml", "not.zip"}) {
    SCOPED_TRACE(name);
    try {
      WordNetDictionary::open(dir / name);
      ADD_FAILURE() << "opened";
    } catch (const WordNetException& e) {
      EXPECT_EQ(e.path(), dir / name);
      EXPECT_EQ(e.category(), base::ErrorCategory::malformed) << base::describeChain(std::current_exception());
    }
  }
  try {
    WordNetDictionary::open(dir / "broken.xml.gz");
  } catch (const WordNetException& e) {
    // The outer error follows the XML form of the file even though decompression failed; the gzip
    // exception stays reachable through cause().
    EXPECT_EQ(e.error(), WordNetError::invalidXML);
    EXPECT_THROW(std::rethrow_exception(e.cause()), codec::GzipException);
  }
}

// Index entries are copied one at a time as they are visited and headwords handed out one at a
// time; a stop request ends either visit, and a stopped opening, with OperationCancelled.
TEST(WordNetDictionary, StreamsEntriesAndHeadwordsAndStopsWhenAsked) {
  std::vector<WordNetEntry> entries;
  for (int i = 0; i < 1000; ++i) entries.push_back({{"w" + std::to_string(i)}, "n", {"1"}});
  const WordNetDictionary d("words.zip", content(entries, {{"1", {{"shared"}, {}}}}));
  std::size_t visited = 0;
  d.forEachIndexEntry([&](dict::IndexableEntry&& e) {
    // The visit must follow the order of entries(), because the counter doubles as the index of
    // the expected entry.
    EXPECT_EQ(e.headwords, d.entries()[visited].headwords);
    EXPECT_EQ(e.body, d.entries()[visited].body);
    ++visited;
  });
  EXPECT_EQ(visited, 1000u);
  std::vector<std::string> words;
  d.forEachHeadword([&](std::string_view w) { words.emplace_back(w); });
  EXPECT_EQ(words, d.allHeadwords());

  std::stop_source stop;
  visited = 0;
  EXPECT_THROW(d.forEachIndexEntry(
                   [&](dict::IndexableEntry&&) {
                     if (++visited == 10) stop.request_stop();
                   },
                   stop.get_token()),
               base::OperationCancelled);
  // Only an early end is required, not a stop right after the tenth entry, so the visit may look
  // at the token at intervals.
  EXPECT_LT(visited, 1000u);
  EXPECT_THROW(d.forEachHeadword([](std::string_view) {}, stop.get_token()), base::OperationCancelled);
  EXPECT_TRUE(d.lookupExact("\xCC\x81").empty());
  EXPECT_TRUE(d.lookupExact("").empty());

  const testing::TempDir dir;
  testing::writeText(dir / "small.xml",
                     "<?xml version=\"1.0\"?><LexicalResource><Lexicon id=\"t\" label=\"T\" language=\"en\">"
                     "<LexicalEntry id=\"e\"><Lemma writtenForm=\"dog\" partOfSpeech=\"n\"/>"
                     "<Sense id=\"s\" synset=\"t-1\"/></LexicalEntry>"
                     "<Synset id=\"t-1\"><Definition>a canid</Definition></Synset></Lexicon></LexicalResource>");
  dict::OpenContext context;
  std::vector<dict::IndexingProgress> seen;
  context.progress = [&](dict::IndexingProgress p) { seen.push_back(p); };
  EXPECT_EQ(WordNetDictionary::open(dir / "small.xml", context)->headwordCount(), 1u);
  ASSERT_FALSE(seen.empty());
  // The last progress report must be {1, 1} for a file with a single entry.
  EXPECT_EQ(seen.back(), (dict::IndexingProgress{1, 1}));
  // This source was stopped during the visit above, so the token is already set when opening
  // begins. The file and context are otherwise those that just opened successfully.
  context.stop = stop.get_token();
  EXPECT_THROW(WordNetDictionary::open(dir / "small.xml", context), base::OperationCancelled);
}

TEST(WordNetContent, ExportTitles) {
  // The title comes from the last path component alone, in any letter case. It must begin with the
  // export's name and carry a four-digit year; "-plus" turns into "+", while a suffix such as
  // "-rc1" is dropped.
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
  // Blank strings are dropped, but the kept ones are not trimmed: " a " keeps its spaces.
  EXPECT_EQ(WordNetGroup::checked({" a ", " \n", ""}, {"\t", "b"}), (WordNetGroup{{" a "}, {"b"}}));
  // Definitions and examples share one limit of 65,536 bytes, inclusive: 65,000 + 536 just fits,
  // and one more byte throws.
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
