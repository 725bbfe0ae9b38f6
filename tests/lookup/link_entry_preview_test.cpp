/*
 * Checks how a dictionary entry is boiled down to an optional part of speech and a one-line
 * definition for a link menu. Small builders make entries with structured or HTML bodies, and raw
 * or unavailable ones are built in place. The first table pairs each kind of body with the two
 * expected texts. The second measures the length limit in characters as a reader sees them, over
 * raw text so that no markup interferes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/link_entry_preview.h"
#include "text/unicode.h"

namespace tarnwick::lookup {
namespace {

using dict::DSLRun;
using Styles = DSLRun::Styles;

// The three run builders differ in the optional arguments they fill: this one leaves them empty,
// sound puts a file name in the fourth, and link repeats its text in the third.
DSLRun run(std::string text, Styles styles = {}) {
  return DSLRun(std::move(text), styles, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}
DSLRun sound(std::string text) { return DSLRun(std::move(text), {}, std::nullopt, "a.wav", std::nullopt, std::nullopt); }
// The text is needed twice, so it is copied here and not moved as in the other builders.
DSLRun link(std::string text) { return DSLRun(text, {}, text, std::nullopt, std::nullopt, std::nullopt); }

// The case with a paragraph "BARK" relies on this default headword: the paragraph is dropped
// because it repeats "bark" in other letter case.
dict::DictionaryEntry dsl(std::vector<dict::DSLParagraph> paragraphs, std::string headword = "bark") {
  return dict::DictionaryEntry({std::move(headword)}, dict::EntryMarkup::structured(std::move(paragraphs)),
                               dict::DictionaryFormat::dsl, "D");
}
dict::DictionaryEntry html(std::string body, dict::DictionaryFormat format) {
  return dict::DictionaryEntry({"bark"}, dict::EntryMarkup::html(std::move(body)), format, "H");
}

TEST(LinkEntryPreview, PartOfSpeechAndDefinitionByBody) {
  struct Case {
    std::string name;
    dict::DictionaryEntry entry;
    std::optional<std::string> partOfSpeech;
    std::string definition;
  };
  // Labels are trimmed and matched in any letter case, but returned as written: "zool." is passed
  // over and " NOUN " gives "NOUN". Runs of spaces, tabs and line breaks shrink to one space, and
  // HTML entities are decoded. In WordNet HTML the first table row takes the list item alone;
  // without one, the emphasised "verb" shows up both as the part of speech and inside the
  // definition. The same emphasis in another format is plain text, hence "noun x".
  const std::vector<Case> cases{
      {"label n.", dsl({{0, {run("n.", Styles::label)}}, {1, {run("the sound a dog makes")}}}), "n.",
       "the sound a dog makes"},
      {"label in capitals, after a label that is no part of speech",
       dsl({{0, {run("zool.", Styles::label), run(" NOUN ", Styles::label)}}, {1, {run("a cry")}}}), "NOUN", "a cry"},
      {"no part-of-speech label", dsl({{0, {run("colloq", Styles::label), run("a cry")}}}), std::nullopt, "a cry"},
      {"paragraph repeating the headword is skipped",
       dsl({{0, {run("BARK")}}, {0, {run("  the  outer\tlayer ")}}}), std::nullopt, "the outer layer"},
      {"examples, transcriptions, labels and sounds stay out; links count",
       dsl({{0, {run("[ba:k]", Styles::transcription), sound("🔊")}},
            {1, {run("ex", Styles::example)}},
            {1, {run("see "), link("tree"), run(" cover", Styles{Styles::italic}), run(" (ex)", Styles::example)}}}),
       std::nullopt, "see tree cover"},
      {"wordnet html", html("<p><em>noun</em></p><ol><li> <p>tough protective covering &amp; more</p></li></ol>",
                            dict::DictionaryFormat::wordNet),
       "noun", "tough protective covering & more"},
      {"wordnet html without a list item falls back to the whole text",
       html("<p><em>verb</em></p><div>speak   sharply</div>", dict::DictionaryFormat::wordNet), "verb",
       "verb speak sharply"},
      {"other formats give no part of speech", html("<p><em>noun</em></p><ol><li><p>x</p></li></ol>",
                                                    dict::DictionaryFormat::mdict),
       std::nullopt, "noun x"},
      {"unavailable", dict::DictionaryEntry({"bark"}, dict::EntryMarkup::unavailable("damaged"),
                                            dict::DictionaryFormat::dsl, "D"),
       std::nullopt, ""},
      {"raw text", dict::DictionaryEntry({"bark"}, dict::EntryMarkup::rawText("  a\n\nb "), dict::DictionaryFormat::dictd,
                                         "D"),
       std::nullopt, "a b"},
  };
  for (const Case& c : cases) {
    const LinkEntryPreview preview(c.entry);
    // A missing part of speech is expected as nullopt, which does not compare equal to an empty
    // string.
    EXPECT_EQ(preview.partOfSpeech, c.partOfSpeech) << c.name;
    EXPECT_EQ(preview.definition, c.definition) << c.name;
  }
}

TEST(LinkEntryPreview, DefinitionIsCutByCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t characters;
    bool cut;
  };
  const std::string e = "e\u0301";  // one character, three bytes
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // The limit is 160 characters: a text of exactly 160 stays whole, and one of 161 is cut to 157
  // plus the ellipsis, 158 in all, as is one of 5000. The 160 decomposed letters take 480 bytes
  // and still pass uncut.
  const std::vector<Case> cases{
      {repeat("a", 160), 160, false},
      {repeat("a", 161), 158, true},
      {repeat(e, 160), 160, false},
      {repeat(e, 200), 158, true},
      {repeat("ж", 5000), 158, true},
  };
  for (const Case& c : cases) {
    const LinkEntryPreview preview(
        dict::DictionaryEntry({"w"}, dict::EntryMarkup::rawText(c.text), dict::DictionaryFormat::dictd, "D"));
    EXPECT_EQ(text::graphemeCount(preview.definition), c.characters) << c.text.substr(0, 12);
    EXPECT_EQ(preview.definition.ends_with("\u2026"), c.cut);
    if (c.cut) {
      // The ellipsis is 3 bytes in UTF-8. Searching backwards from position 0 can match only at
      // the start, so a result of 0 means that the rest is an unaltered beginning of the text.
      EXPECT_EQ(c.text.rfind(preview.definition.substr(0, preview.definition.size() - 3), 0), 0u);
    }
  }
}

}  // namespace
}  // namespace tarnwick::lookup
