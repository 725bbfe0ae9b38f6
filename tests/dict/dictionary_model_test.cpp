/*
 * Checks the value types of the dictionary model: format names, entries with their markup bodies,
 * the reduction of HTML to plain text, and the defaults of the source interface. Markup is tested
 * both as a value, where the kind of body counts as well as its text, and through plainText, whose
 * result for an html body agrees with the HtmlText table on the input they share.
 */
#include <gtest/gtest.h>

#include <set>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/html_text.h"
#include "dict/uuid.h"

namespace tarnwick::dict {
namespace {

TEST(DictionaryFormat, StoredAndDisplayNames) {
  struct Row {
    DictionaryFormat format;
    std::string_view stored, display;
  };
  const Row rows[] = {
      {DictionaryFormat::dsl, "dsl", "DSL"},
      {DictionaryFormat::mdict, "mdict", "MDict"},
      {DictionaryFormat::stardict, "stardict", "StarDict"},
      {DictionaryFormat::xdxf, "xdxf", "XDXF"},
      {DictionaryFormat::dictd, "dictd", "DictD"},
      {DictionaryFormat::tei, "tei", "FreeDict"},
      {DictionaryFormat::wordNet, "wordNet", "WordNet"},
      {DictionaryFormat::lsd, "lsd", "LSD"},
      {DictionaryFormat::appleDictionary, "appleDictionary", "Apple"},
      {DictionaryFormat::babylon, "babylon", "Babylon"},
      {DictionaryFormat::zim, "zim", "ZIM"},
      {DictionaryFormat::slob, "slob", "Aard"},
      {DictionaryFormat::sdict, "sdict", "SDict"},
  };
  // The loop indexes both lists together, so a length mismatch must stop the test before it reads
  // past the shorter one. The rows must also stand in the order of kAllDictionaryFormats: a new
  // format needs a row at the same position.
  ASSERT_EQ(std::size(rows), kAllDictionaryFormats.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(kAllDictionaryFormats[i], rows[i].format);
    EXPECT_EQ(rawValue(rows[i].format), rows[i].stored);
    EXPECT_EQ(displayName(rows[i].format), rows[i].display);
    EXPECT_EQ(dictionaryFormatFromRawValue(rows[i].stored), rows[i].format);
  }
  // Stored names match exactly, with no case folding and no trimming: wordNet is accepted, while
  // WordNet, wordnet and a name with a trailing space are not.
  for (std::string_view bad : {"WordNet", "wordnet", "DSL", "", "dsl "}) {
    EXPECT_EQ(dictionaryFormatFromRawValue(bad), std::nullopt) << bad;
  }
}

TEST(DictionaryEntry, EqualityCoversEveryFieldAndIdentifiedReplacesTheId) {
  const Uuid a = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  const Uuid b = *Uuid::parse("00000000-0000-4000-8000-000000000002");
  DictionaryEntry plain({"cat"}, EntryMarkup::rawText("feline"), DictionaryFormat::dsl, "Animals");
  EXPECT_EQ(plain, DictionaryEntry({"cat"}, EntryMarkup::rawText("feline"), DictionaryFormat::dsl, "Animals"));
  // The id takes part in equality, so an entry without one differs from the same content with one.
  EXPECT_NE(plain, plain.identified(a));
  EXPECT_EQ(plain.identified(a).identified(b).sourceID, b);
  EXPECT_EQ(plain.identified(b).markup, plain.markup);
  // The same payload under another case of the body is another markup.
  EXPECT_NE(EntryMarkup::rawText("x"), EntryMarkup::html("x"));
  EXPECT_NE(EntryMarkup::html("x"), EntryMarkup::unavailable("x"));
  EXPECT_EQ(EntryMarkup::unavailable("x").kind(), EntryMarkup::Kind::unavailable);
}

TEST(EntryMarkup, PlainText) {
  DSLRun cat("cat", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  DSLRun picture("", {}, std::nullopt, std::nullopt, "p.png", std::nullopt);
  DSLRun dog("dog", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // The picture run has empty text but still counts when runs are joined by one space: "cat", ""
  // and "dog" give two spaces in a row. Without the picture, the next line expects a single space.
  EXPECT_EQ(EntryMarkup::structured({DSLParagraph(0, {cat, picture}), DSLParagraph(1, {dog})}).plainText(),
            "cat  dog");
  EXPECT_EQ(EntryMarkup::structured({DSLParagraph(0, {cat}), DSLParagraph(0, {dog})}).plainText(), "cat dog");
  EXPECT_EQ(EntryMarkup::rawText("  as\tis ").plainText(), "  as\tis ");
  EXPECT_EQ(EntryMarkup::html("<b>Tom &amp; Jerry</b>").plainText(), "Tom & Jerry");
  EXPECT_EQ(EntryMarkup::unavailable("damaged block").plainText(), "");
}

TEST(HtmlText, PlainText) {
  struct Row {
    std::string_view html, expected;
  };
  // Tags go before entities are decoded, so &lt;tag&gt; survives as <tag>. An entity outside the
  // known set, such as &copy; or &#233;, leaves no character behind, and an unclosed tag drops the
  // rest of its text. White space is then collapsed and trimmed, which turns "a<br>b" into "a b".
  const Row rows[] = {
      {"a<br>b", "a b"},
      {"x > y", "x y"},
      {"<b>Tom &amp; Jerry</b>", "Tom & Jerry"},
      {"&copy; 2020", "2020"},
      {"a <b", "a"},
      {"", ""},
      {"&lt;tag&gt; &quot;q&quot; &#39;s&apos; a&nbsp;b", "<tag> \"q\" 's' a b"},
      {"a &amp;lt; b", "a < b"},  // "&amp;" is decoded first
      {"<p>one</p>\n\n<p>two\r\nthree</p>", "one two three"},
      {"<script>var x;</script>", "var x;"},
      {"Caf\xC3\xA9 &#233;t\xC3\xA9", "Caf\xC3\xA9 t\xC3\xA9"},
  };
  for (const Row& row : rows) EXPECT_EQ(HtmlText::plainText(row.html), row.expected) << row.html;
}

// A source that implements only the required members.
class MinimalSource : public DictionarySource {
 public:
  DictionaryFormat format() const override { return DictionaryFormat::dictd; }
  std::string title() const override { return "Minimal"; }
  std::optional<LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 0; }
  std::vector<DictionaryEntry> lookupExact(std::string_view) const override { return {}; }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
};

// The three calls below reach the base class, because MinimalSource does not override them. A new
// pure virtual member in DictionarySource would make that class abstract and stop this test from
// compiling; one with a default belongs here with its expected value.
TEST(DictionarySource, DefaultsReportNothing) {
  MinimalSource source;
  EXPECT_TRUE(source.allHeadwords().empty());
  EXPECT_EQ(source.embeddedIconData(), std::nullopt);
  EXPECT_FALSE(source.isIndexBacked());
}

}  // namespace
}  // namespace tarnwick::dict
