// Debian's wordnet-base read in every encoding: the database files zipped in two layouts, and
// the same data written as LMF XML (plain and gzip), RDF Turtle and the JSON export.
#include <gtest/gtest.h>

#include <algorithm>

#include "dict/dictionary_link.h"
#include "formats/wordnet/wordnet_archive.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "wordnet_test_support.h"

namespace tarnwick::wordnet {
namespace {

using namespace test;
namespace wx = testing::wordnet_export;

// Built on first use and then shared by the tests, since reading the full database for each test
// would be slow. This one includes the inflected forms from the exception lists.
const WordNetDictionary& fromRootArchive() {
  static const WordNetDictionary d(rootArchive());
  return d;
}

// The counterpart without exception lists, for comparison with encodings that carry canonical
// forms only.
const WordNetDictionary& fromFolderArchive() {
  static const WordNetDictionary d(folderArchiveWithoutExceptions());
  return d;
}

// Every href="…" of an article.
std::vector<std::string> linksOf(const std::string& html) {
  std::vector<std::string> links;
  // Each round moves past the six characters of href=" and copies up to the next quote. The links
  // stay percent-encoded, as in bword:domestic%20dog.
  for (std::size_t at = 0; (at = html.find("href=\"", at)) != std::string::npos;) {
    at += 6;
    links.push_back(html.substr(at, html.find('"', at) - at));
  }
  return links;
}

TEST(WordNetDatabaseArchive, OpensWordNetBaseInBothLayouts) {
  EXPECT_EQ(std::get<WordNetArchive::Database>(WordNetArchive(rootArchive()).layout()).prefix, "");
  EXPECT_EQ(std::get<WordNetArchive::Database>(WordNetArchive(folderArchiveWithoutExceptions()).layout()).prefix,
            "dict/");
  EXPECT_TRUE(WordNetDictionary::recognizesArchive(rootArchive()));

  const WordNetDictionary& d = fromFolderArchive();
  EXPECT_EQ(d.title(), "WordNet Database");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"en", "en"}));
  EXPECT_EQ(d.entries().size(), databaseWithoutExceptions().lemmas.size());
  // Lower than the number of entries because a word with several parts of speech, such as dog, has
  // an entry for each but counts as one headword.
  EXPECT_EQ(d.headwordCount(), 147'306u);
  // The exception lists add inflected forms as further words.
  EXPECT_GT(fromRootArchive().headwordCount(), 147'306u);
}

TEST(WordNetDatabaseArchive, DogAnswersWithItsNounAndVerbArticles) {
  const WordNetDictionary& d = fromRootArchive();
  const auto entries = d.lookupExact("DOG");
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.headwords.front(), "dog");
    EXPECT_EQ(entry.sourceFormat, dict::DictionaryFormat::wordNet);
    EXPECT_EQ(entry.sourceTitle, "WordNet Database");
  }
  const std::string noun = std::get<dict::EntryMarkup::Html>(entries[0].markup.body()).html;
  const std::string verb = std::get<dict::EntryMarkup::Html>(entries[1].markup.body()).html;
  // rfind with position 0 can match only at the start, so this checks how the article begins
  // without searching the rest of it.
  EXPECT_EQ(noun.rfind("<p><em>noun</em></p><ol><li><p>a member of the genus Canis", 0), 0u) << noun.substr(0, 200);
  EXPECT_NE(noun.find("<blockquote>the dog barked all night</blockquote>"), std::string::npos);
  EXPECT_NE(noun.find("<p>Synonyms: <a href=\"bword:canis%20familiaris\">canis familiaris</a>, "
                      "<a href=\"bword:domestic%20dog\">domestic dog</a></p>"),
            std::string::npos);
  EXPECT_EQ(verb.rfind("<p><em>verb</em></p><ol><li><p>go after with the intent to catch", 0), 0u) << verb;

  // Every cross-reference resolves to a headword that the dictionary answers.
  std::size_t checked = 0;
  for (const std::string& html : {noun, verb}) {
    for (const std::string& link : linksOf(html)) {
      const std::optional<std::string> target = dict::DictionaryLink::headwordFrom(link, dict::DictionaryFormat::wordNet);
      // Must be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(target) << link;
      EXPECT_FALSE(d.lookupExact(*target).empty()) << link;
      ++checked;
    }
  }
  // Keeps the loop from passing without having checked anything, should linksOf find no links.
  EXPECT_GE(checked, 10u);
}

TEST(WordNetDatabaseArchive, InflectedFormsAndPrefixes) {
  const WordNetDictionary& d = fromRootArchive();
  const auto geese = d.lookupExact("geese");
  ASSERT_EQ(geese.size(), 1u);
  // An inflected form joins the entry of its base word, after the lemma, and does not get an entry
  // of its own.
  EXPECT_EQ(geese[0].headwords, (std::vector<std::string>{"goose", "geese"}));
  EXPECT_TRUE(fromFolderArchive().lookupExact("geese").empty());

  // Only two headwords match although three are allowed. The space counts as part of the prefix,
  // so plain "dog" is left out.
  EXPECT_EQ(d.prefixMatching("Dog d", 3), (std::vector<std::string>{"dog days", "dog do"}));
  EXPECT_TRUE(d.prefixMatching("dog", 0).empty());
  EXPECT_TRUE(d.prefixMatching("", 5).empty());
}

// The articles of a dictionary with each Synonyms paragraph's links in byte order, sorted by
// words then article: for comparisons where the reading order legitimately differs.
std::vector<std::pair<std::vector<std::string>, std::string>> canonical(const std::vector<dict::IndexableEntry>& entries) {
  std::vector<std::pair<std::vector<std::string>, std::string>> out;
  for (const auto& e : entries) {
    std::string html = e.body;
    for (std::size_t at = 0; (at = html.find("<p>Synonyms: ", at)) != std::string::npos;) {
      // Skips the 13 characters of the marker, so that at points to the first link and the next
      // search cannot find the same paragraph again.
      at += 13;
      const std::size_t end = html.find("</p>", at);
      std::vector<std::string> links;
      for (std::size_t i = at; i < end;) {
        const std::size_t close = html.find("</a>", i) + 4;
        links.push_back(html.substr(i, close - i));
        // Skips the ", " between links. After the last link close equals end, nothing is added and
        // the loop stops.
        i = close + (close < end ? 2 : 0);
      }
      std::sort(links.begin(), links.end());
      std::string joined;
      for (const auto& l : links) joined += (joined.empty() ? "" : ", ") + l;
      // Sorting only reorders the links, so the text keeps its length: links b, a become a, b in
      // the same space.
      html.replace(at, end - at, joined);
    }
    out.emplace_back(e.headwords, html);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void expectSameEntries(const WordNetDictionary& a, const WordNetDictionary& b) {
  // Equal sizes must be asserted first, since the loop indexes both lists with the same i. Entries
  // are compared by position, so their order matters too, and the first difference ends the
  // comparison.
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    ASSERT_EQ(a.entries()[i].headwords, b.entries()[i].headwords) << i;
    ASSERT_EQ(a.entries()[i].body, b.entries()[i].body) << i;
  }
  EXPECT_EQ(a.allHeadwords(), b.allHeadwords());
}

TEST(WordNetEncodings, LmfXmlGivesTheDatabaseEntries) {
  const fs::path xml = scratch() / "english-wordnet-2024.xml";
  testing::writeText(xml, wx::toLmfXml(databaseWithExceptions()));
  // The -k option keeps the plain file, which the loop below opens as well as the compressed one.
  ASSERT_EQ(testing::runTool({"gzip", "-k", xml.string()}).exitCode, 0);
  for (const fs::path& file : {xml, fs::path(xml.string() + ".gz")}) {
    const WordNetDictionary d(file);
    // Made of the lexicon's label and version; the file name, which would give "Open English
    // Wordnet 2024", is not used here.
    EXPECT_EQ(d.title(), "Test WordNet 3.0");
    expectSameEntries(d, fromRootArchive());
  }
}

TEST(WordNetEncodings, TurtleGivesTheDatabaseEntries) {
  // The Turtle export carries canonical forms only, so it matches the archive without exceptions.
  const fs::path ttl = scratch() / "English-WordNet-2023-plus.ttl";
  testing::writeText(ttl, wx::toTurtle(databaseWithoutExceptions()));
  const WordNetDictionary d(ttl);
  // Here the title comes from the file name, although the export itself is labelled "Test
  // WordNet".
  EXPECT_EQ(d.title(), "Open English Wordnet 2023+");
  expectSameEntries(d, fromFolderArchive());
}

TEST(WordNetEncodings, JsonExportGivesTheDatabaseEntries) {
  const fs::path root = scratch() / "json-export";
  fs::create_directories(root);
  std::vector<std::string> members;
  for (const auto& [name, text] : wx::toJson(databaseWithExceptions())) {
    testing::writeText(root / name, text);
    members.push_back(name);
  }
  const fs::path archive = scratch() / "english-wordnet-2024-rc1.zip";
  zipInto(archive, root, members);
  const WordNetArchive opened(archive);
  const auto& layout = std::get<WordNetArchive::Json>(opened.layout());
  // The writer puts lemmas that do not start with a to z in entries-0.json, which sorts before
  // entries-a.json. The 45 groups are one file per lexicographer file name.
  EXPECT_EQ(layout.entries.front(), "entries-0.json");
  EXPECT_EQ(layout.groups.size(), 45u);

  const WordNetDictionary d(archive);
  EXPECT_EQ(d.title(), "Open English Wordnet 2024");
  // Entries come lemma by lemma here, so related words may be listed in another order.
  EXPECT_EQ(canonical(d.entries()), canonical(fromRootArchive().entries()));
  // Needs no canonical form: the headword list does not depend on the order in which the entries
  // were read.
  EXPECT_EQ(d.allHeadwords(), fromRootArchive().allHeadwords());
}

}  // namespace
}  // namespace tarnwick::wordnet
