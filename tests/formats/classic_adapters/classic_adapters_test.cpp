/*
 * Exercises the step that turns classic dictionary values into dict ones, first on the bare
 * conversion functions and then through whole dictionaries. The conversion tests build classic
 * markup, entries and language pairs in memory and compare the results with dict values. The
 * fixture tests write a small source file into a temporary directory, open it through an adapter
 * and query what comes back, so they also cover how a reader's answers and errors leave the
 * adapter.
 */
#include "formats/classic_adapters/classic_adapters.h"

#include <gtest/gtest.h>

#include <fstream>

#include "apple_bundle_writer.h"
#include "bgl_writer.h"
#include "dictd_sample.h"
#include "files.h"
#include "formats/classic_adapters/classic_conversion.h"
#include "formats/sdict/sdict_error.h"
#include "formats/tei/tei_error.h"
#include "sdict_writer.h"
#include "temp_dir.h"

namespace tarnwick::classic_adapters {
namespace {

TEST(ClassicConversion, RendersOrCarriesMarkup) {
  const auto unavailable = classic::EntryMarkup::unavailable("a <b> & c");
  const auto html = classic::EntryMarkup::html("<p>x &amp; y</p>");
  // Rendering turns the reason into HTML, so its angle brackets and ampersand must be escaped;
  // carrying keeps it as an unavailable value with the reason still raw.
  EXPECT_EQ(convertMarkup(unavailable, MarkupRule::rendered),
            dict::EntryMarkup::html("<p>Article unavailable: a &lt;b&gt; &amp; c</p>"));
  EXPECT_EQ(convertMarkup(unavailable, MarkupRule::carried), dict::EntryMarkup::unavailable("a <b> & c"));
  // Real HTML passes through under either rule. Escaping it again would turn "&amp;" into
  // "&amp;amp;".
  EXPECT_EQ(convertMarkup(html, MarkupRule::rendered), dict::EntryMarkup::html("<p>x &amp; y</p>"));
  EXPECT_EQ(convertMarkup(html, MarkupRule::carried), dict::EntryMarkup::html("<p>x &amp; y</p>"));
}

TEST(ClassicConversion, EntriesTakeTheAdaptersFormatAndNoIdentifier) {
  std::vector<classic::DictionaryEntry> entries;
  entries.emplace_back(std::vector<std::string>{"a", "A"}, classic::EntryMarkup::html("1"),
                       classic::DictionaryFormat::tei, "Title one");
  entries.emplace_back(std::vector<std::string>{"b"}, classic::EntryMarkup::unavailable("gone"),
                       classic::DictionaryFormat::tei, "Title two");
  // The entries were built as tei and are converted as babylon, so the format in the result can
  // only have come from this argument.
  const auto converted = convertEntries(entries, dict::DictionaryFormat::babylon, MarkupRule::carried);
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[0], dict::DictionaryEntry({"a", "A"}, dict::EntryMarkup::html("1"),
                                                dict::DictionaryFormat::babylon, "Title one"));
  EXPECT_EQ(converted[1], dict::DictionaryEntry({"b"}, dict::EntryMarkup::unavailable("gone"),
                                                dict::DictionaryFormat::babylon, "Title two"));
  EXPECT_TRUE(convertEntries({}, dict::DictionaryFormat::tei, MarkupRule::carried).empty());
  EXPECT_FALSE(convertPair(std::nullopt));
  EXPECT_EQ(convertPair(classic::LanguagePair{"en", "de"}), (dict::LanguagePair{"en", "de"}));
}

class ClassicAdaptersTest : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture object for each test, so no two tests share this directory
  // object.
  testing::TempDir dir_;
};

TEST_F(ClassicAdaptersTest, DictdCarriesUnavailableArticles) {
  // Offsets and lengths are base-64 digits with A as 0: "good" covers bytes 0 to 3, while ZZZ is
  // 25*4096 + 25*64 + 25 = 104025, far past the five bytes of data.
  testing::writeText(dir_ / "tiny.index", "good\tA\tE\nbroken\tZZZ\tE\n");
  testing::writeText(dir_ / "tiny.dict", "good\n");
  const auto dictionary = DictdDictionary::open(dir_ / "tiny.index");
  EXPECT_EQ(dictionary->title(), "tiny");
  EXPECT_FALSE(dictionary->languagePair());
  EXPECT_FALSE(dictionary->embeddedIconData());
  EXPECT_FALSE(dictionary->isIndexBacked());
  const auto broken = dictionary->lookupExact("BROKEN");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].markup, dict::EntryMarkup::unavailable("out-of-range article"));
  EXPECT_EQ(broken[0].sourceFormat, dict::DictionaryFormat::dictd);
  EXPECT_FALSE(broken[0].sourceID);
  // The count is taken from the path, without the opened dictionary, and includes the line whose
  // article cannot be read.
  EXPECT_EQ(DictdDictionary::headwordCount(dir_ / "tiny.index"), 2);
  EXPECT_TRUE(dictionary->lookupExact("absent").empty());
}

TEST_F(ClassicAdaptersTest, OpeningErrorsPassThroughUnchanged) {
  testing::writeText(dir_ / "words.dct", std::string(64, 'x'));
  try {
    SdictDictionary::open(dir_ / "words.dct");
    // Reached only if the opening succeeds; without it a dictionary that was wrongly accepted
    // would pass the test unnoticed.
    ADD_FAILURE();
  } catch (const sdict::SdictError& error) {
    EXPECT_EQ(error, sdict::SdictError::notSdict(dir_ / "words.dct"));
  }
  // The elements are TEI's, but the body holds no entry, and that is enough for the opening to
  // report notTei.
  testing::writeText(dir_ / "plain.tei", "<TEI><text><body>nothing</body></text></TEI>");
  try {
    TeiDictionary::open(dir_ / "plain.tei");
    ADD_FAILURE();
  } catch (const tei::TeiError& error) {
    EXPECT_EQ(error, tei::TeiError::notTei(dir_ / "plain.tei"));
  }
}

TEST_F(ClassicAdaptersTest, TeiAndBabylonAnswerTheBodyIndex) {
  testing::writeText(dir_ / "dictionary.tei", "<TEI><text><body><entry><orth>Haus</orth><def>house</def></entry>"
                                                "</body></text></TEI>");
  const auto tei = TeiDictionary::open(dir_ / "dictionary.tei");
  EXPECT_EQ(tei->title(), "dictionary");
  EXPECT_FALSE(tei->languagePair());
  EXPECT_FALSE(tei->fullName());
  EXPECT_FALSE(tei->indexCSS());
  const auto items = tei->indexEntries();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].headwords, std::vector<std::string>{"Haus"});
  // The body is the markup inside the entry element, without the entry tags themselves.
  EXPECT_EQ(items[0].body, "<orth>Haus</orth><def>house</def>");
  EXPECT_EQ(tei->indexSourceURL(), dir_ / "dictionary.tei");
  // The prefix is folded before matching, and the completions are folded keys: "HA" gives "haus",
  // not the headword "Haus".
  EXPECT_EQ(tei->prefixMatching("HA", 3), std::vector<std::string>{"haus"});

  testing::BglWriter().entry(testing::bglBytes("Haus"), testing::bglBytes("house")).write(dir_ / "Tiny.bgl");
  const auto bgl = BabylonDictionary::open(dir_ / "Tiny.bgl");
  EXPECT_EQ(bgl->title(), "Tiny");
  EXPECT_FALSE(bgl->languagePair());
  EXPECT_FALSE(bgl->indexCSS());
  EXPECT_EQ(bgl->indexEntries().at(0).body, "house");
  EXPECT_EQ(bgl->headwordCount(), 1u);
  EXPECT_EQ(bgl->lookupExact("haus").at(0).sourceFormat, dict::DictionaryFormat::babylon);
}

}  // namespace
}  // namespace tarnwick::classic_adapters
