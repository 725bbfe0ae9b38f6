// Debian's wordnet-base read in every encoding: the database files zipped in two layouts, and
// the same data written as LMF XML (plain and gzip), RDF Turtle and the JSON export. The inputs
// are made once per ctest run by the wordnet_real_data fixture step (prepare_wordnet_real_data)
// into the build tree (run directly, the program runs that step itself when they are missing);
// each test opens only the files it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dict/dictionary_link.h"
#include "files.h"
#include "run_tool.h"
#include "formats/wordnet/wordnet_archive.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "wordnet_real_data.h"

namespace tarnwick::wordnet {
namespace {

namespace fs = std::filesystem;
namespace rd = real_data;

fs::path prepared(std::string_view name) { return fs::path(WORDNET_REAL_DATA_DIR) / name; }

// Run directly rather than through ctest, the program makes its inputs first, as the fixture step does.
class PreparedInputs : public ::testing::Environment {
 public:
  void SetUp() override {
    if (fs::exists(prepared(rd::kReady))) return;
    const auto made = tarnwick::testing::runTool({PREPARE_WORDNET_REAL_DATA, WORDNET_REAL_DATA_DIR});
    ASSERT_EQ(made.exitCode, 0) << "preparing " << WORDNET_REAL_DATA_DIR << ": " << made.output;
  }
};
::testing::Environment* const kPreparedInputs = ::testing::AddGlobalTestEnvironment(new PreparedInputs);

class WordNetRealData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(prepared(rd::kReady)))
        << "run through ctest, whose wordnet_real_data step prepares " << WORDNET_REAL_DATA_DIR;
  }
};

const WordNetDictionary& fromRootArchive() {
  static const WordNetDictionary d(prepared(rd::kRootArchive));
  return d;
}

const WordNetDictionary& fromFolderArchive() {
  static const WordNetDictionary d(prepared(rd::kFolderArchive));
  return d;
}

// Every href="…" of an article.
std::vector<std::string> linksOf(const std::string& html) {
  std::vector<std::string> links;
  for (std::size_t at = 0; (at = html.find("href=\"", at)) != std::string::npos;) {
    at += 6;
    links.push_back(html.substr(at, html.find('"', at) - at));
  }
  return links;
}

// The dictionary's articles (as they are, or in canonical order) and headwords against the
// digest the fixture step wrote from an archive.
void expectDigest(const std::vector<std::string>& actual, std::string_view digestFile,
                  const WordNetDictionary& d) {
  const std::vector<std::string> expected = rd::readLines(prepared(digestFile));
  ASSERT_EQ(actual.size(), expected.size()) << digestFile;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      const std::string words = i < d.entries().size() && !d.entries()[i].headwords.empty()
                                    ? d.entries()[i].headwords.front()
                                    : std::string("(headword list)");
      FAIL() << digestFile << ": line " << i << " differs (entry of \"" << words << "\")";
    }
  }
}

TEST_F(WordNetRealData, OpensWordNetBaseInBothLayouts) {
  EXPECT_EQ(std::get<WordNetArchive::Database>(WordNetArchive(prepared(rd::kRootArchive)).layout()).prefix, "");
  EXPECT_EQ(std::get<WordNetArchive::Database>(WordNetArchive(prepared(rd::kFolderArchive)).layout()).prefix, "dict/");
  EXPECT_TRUE(WordNetDictionary::recognizesArchive(prepared(rd::kRootArchive)));

  const WordNetDictionary& d = fromFolderArchive();
  EXPECT_EQ(d.title(), "WordNet Database");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"en", "en"}));
  EXPECT_EQ(std::to_string(d.entries().size()), rd::readLines(prepared(rd::kFolderLemmas)).at(0));
  EXPECT_EQ(d.headwordCount(), 147'306u);
  // The exception lists add inflected forms as further words (the root archive's headword
  // count is the last field of its digest).
  const std::string last = rd::readLines(prepared(rd::kRootDigest)).back();
  EXPECT_GT(std::stoul(last.substr(last.rfind(' ') + 1)), 147'306u);
}

TEST_F(WordNetRealData, DogAnswersWithItsNounAndVerbArticles) {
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
      ASSERT_TRUE(target) << link;
      EXPECT_FALSE(d.lookupExact(*target).empty()) << link;
      ++checked;
    }
  }
  EXPECT_GE(checked, 10u);
}

TEST_F(WordNetRealData, InflectedFormsAndPrefixes) {
  const WordNetDictionary& d = fromRootArchive();
  const auto geese = d.lookupExact("geese");
  ASSERT_EQ(geese.size(), 1u);
  EXPECT_EQ(geese[0].headwords, (std::vector<std::string>{"goose", "geese"}));
  EXPECT_TRUE(fromFolderArchive().lookupExact("geese").empty());

  EXPECT_EQ(d.prefixMatching("Dog d", 3), (std::vector<std::string>{"dog days", "dog do"}));
  EXPECT_TRUE(d.prefixMatching("dog", 0).empty());
  EXPECT_TRUE(d.prefixMatching("", 5).empty());
}

TEST_F(WordNetRealData, LmfXmlGivesTheDatabaseEntries) {
  const fs::path xml = prepared(rd::kLmfXml);
  for (const fs::path& file : {xml, fs::path(xml.string() + ".gz")}) {
    SCOPED_TRACE(file.filename().string());
    const WordNetDictionary d(file);
    EXPECT_EQ(d.title(), "Test WordNet 3.0");
    expectDigest(rd::digest(rd::plain(d.entries()), d.allHeadwords()), rd::kRootDigest, d);
  }
}

TEST_F(WordNetRealData, TurtleGivesTheDatabaseEntries) {
  // The Turtle export carries canonical forms only, so it matches the archive without exceptions.
  const WordNetDictionary d(prepared(rd::kTurtle));
  EXPECT_EQ(d.title(), "Open English Wordnet 2023+");
  expectDigest(rd::digest(rd::plain(d.entries()), d.allHeadwords()), rd::kFolderDigest, d);
}

TEST_F(WordNetRealData, JsonExportGivesTheDatabaseEntries) {
  const fs::path archive = prepared(rd::kJsonExport);
  const WordNetArchive opened(archive);
  const auto& layout = std::get<WordNetArchive::Json>(opened.layout());
  EXPECT_EQ(layout.entries.front(), "entries-0.json");
  EXPECT_EQ(layout.groups.size(), 45u);

  const WordNetDictionary d(archive);
  EXPECT_EQ(d.title(), "Open English Wordnet 2024");
  // Entries come lemma by lemma here, so related words may be listed in another order.
  expectDigest(rd::digest(rd::canonical(d.entries()), d.allHeadwords()), rd::kRootCanonicalDigest, d);
}

}  // namespace
}  // namespace tarnwick::wordnet
