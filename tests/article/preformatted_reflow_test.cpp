#include "article/preformatted_reflow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "article/structured_styling.h"
#include "formats/dictd/dictd_article.h"
#include "formats/dictd/dictd_dictionary.h"
#include "installed.h"

namespace tarnwick::article {
namespace {

// Debian's dictd dictionaries, opened once for the suite and closed before the process ends
// (after it, the process-wide block store they read through is gone).
class PreformattedReflow : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { opened_.clear(); }

  // The lines of every article of `word` in the dictionary `name`, as the preformatted view
  // reads them; empty when the dictionary is not installed.
  static std::vector<std::vector<dict::DSLParagraph>> articles(const std::string& name, const std::string& word) {
    const std::filesystem::path index = "/usr/share/dictd/" + name + ".index";
    std::vector<std::vector<dict::DSLParagraph>> out;
    if (!std::filesystem::exists(index)) return out;
    auto& dictionary = opened_[name];
    if (!dictionary) dictionary = dictd::DictdDictionary::open(index);
    for (const auto& entry : dictionary->lookupExact(word)) {
      const auto& html = std::get<dict::EntryMarkup::Html>(entry.markup.body()).html;
      out.push_back(dictd::DictdArticle::paragraphs(html).value());
    }
    return out;
  }

  static std::map<std::string, std::shared_ptr<const dictd::DictdDictionary>> opened_;
};

std::map<std::string, std::shared_ptr<const dictd::DictdDictionary>> PreformattedReflow::opened_;

std::string words(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST_F(PreformattedReflow, JoinsWhatTheDictionaryWrappedAndKeepsEveryLineStartItMeant) {
  struct Case {
    std::string dictionary, word;
    std::string start;  // a reflowed line starts so (its indentation included) …
    std::string end;    // … and ends so (empty: it is one line of the article, kept as it is)
    int hanging;        // and wraps at this column
  };
  const Case cases[] = {
      // GCIDE: a heading with its etymology, numbered senses, labels, quotations (prose joined,
      // verse and authors kept), phrases, letters in brackets, source notes.
      {"gcide", "house", "House House (hous), n.; pl. Houses. [OE. hous, hus, AS. h?s; akin to OS.",
       "and cf. Hoard, Husband, Hussy, Husting.]", 3},
      {"gcide", "house", "   1. A structure intended or used as a habitation or shelter for animals of any kind;",
       "a dwelling place, a mansion.", 6},
      {"gcide", "house", "      [1913 Webster]", "", 6},
      {"gcide", "house", "            Bees with smoke and doves with noisome stench", "", 12},
      {"gcide", "house", "            Are from their hives and houses driven away. --Shak.", "", 12},
      {"gcide", "house", "                                                  --Bacon.", "", kMaxHangingColumns},
      {"gcide", "house", "   12.", "", 6},
      {"gcide", "house", "   Usage: [With an adj., as narrow, dark, etc.] The grave. \"The narrow house.\" --Bryant.", "", 10},
      {"gcide", "house", "   Note: House is much used adjectively", "house cricket, housemaid, house painter, housework.", 9},
      {"gcide", "house", "   House ant (Zool.), a very small, yellowish brown ant (Myrmica molesta),",
       "sometimes becomes a great pest.", 6},
      {"gcide", "house", "   Syn: Dwelling; residence; abode. See Tenement.", "", 8},
      {"gcide", "water", "            Remembering he had passed over a small water a poor scholar",
       "he kneeled.                              --Fuller.", 12},
      {"gcide", "water", "      (a) To pass urine. --Swift.", "", 10},
      {"gcide", "water", "      (b) (Naut.) To admit water; to leak.", "", 10},
      {"gcide", "hide", "   Syn: To conceal; secrete; disguise; dissemble; screen; cloak; mask; veil. See Conceal.", "", 8},
      {"gcide", "hide", "   (b) A measure of land, common in Domesday Book and old English charters,",
       "differently estimated at 80, 100, and 120 acres. [Written also hyde.]", 7},
      // GCIDE: an author's citation set under the name joins it, the paragraph keeps its wrapping.
      {"gcide", "any", "               No man knoweth the Son, but the Father; neither", "save the Son. --Matt. xi. 27.", 15},
      {"gcide", "back", "            The angel of the Lord . . . came, and rolled back", "--Matt. xxviii. 2.", 12},
      // FOLDOC: an address on a line of its own, wider than the rest, leaves the prose joined.
      {"foldoc", "Unix", "   <operating system> /yoo'niks/ (Or \"UNIX\", in the authors' words,", "a co-author of the system.", 3},
      {"foldoc", "Unix", "   Unix is now offered by many manufacturers", "Version 7, Xenix.", 3},
      // WordNet: word classes and senses, synonym lists on lines of their own, examples joined.
      {"wn", "house", "    n 1: a dwelling that serves as living quarters for one or more families;",
       "\"she felt she had to get out of the house\"", 9},
      {"wn", "house", "    10: a social unit living together;", "[syn: family, household, house, home, menage]", 8},
      {"wn", "house", "    v 1: contain or cover; \"This box houses the gears\"", "", 9},
      {"wn", "hide", "    n 1: the dressed skin of an animal (especially a large animal)", "", 9},
      {"wn", "hide", "         [syn: hide, fell]", "", 9},
      {"wn", "hide", "    2: body covering of a living animal [syn: hide, pelt, skin]", "", 7},
      {"wn", "water", "    5: liquid excretory product; \"there was blood in his urine\"; \"the child had to make water\"",
       "[syn: urine, piss, pee, piddle, weewee, water]", 7},
  };
  for (const auto& c : cases) {
    const auto found = articles(c.dictionary, c.word);
    if (found.empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-" << c.dictionary << " is not installed");
    bool seen = false;
    for (const auto& article : found) {
      for (const auto& paragraph : reflowPreformatted(article)) {
        const std::string text = paragraphPlainText(paragraph.line);
        if (!text.starts_with(c.start)) continue;
        seen = true;
        if (c.end.empty()) {
          EXPECT_EQ(text, c.start) << c.word;
        } else {
          EXPECT_TRUE(text.ends_with(c.end)) << c.word << ": " << text;
        }
        EXPECT_EQ(paragraph.hangingColumns, c.hanging) << text;
      }
    }
    EXPECT_TRUE(seen) << c.dictionary << " " << c.word << ": no line starts \"" << c.start << "\"";
  }
}

TEST_F(PreformattedReflow, EveryWordStaysInItsPlaceAndBlankLinesStay) {
  for (const std::string dictionary : {"gcide", "wn"}) {
    for (const std::string word : {"house", "water", "hide", "set", "run"}) {
      for (const auto& article : articles(dictionary, word)) {
        const auto reflowed = reflowPreformatted(article);
        std::string before, after;
        std::size_t blankBefore = 0, blankAfter = 0;
        for (const auto& line : article) {
          before += ' ' + paragraphPlainText(line);
          blankBefore += words(paragraphPlainText(line)).empty() ? 1 : 0;
        }
        for (const auto& paragraph : reflowed) {
          after += ' ' + paragraphPlainText(paragraph.line);
          blankAfter += words(paragraphPlainText(paragraph.line)).empty() ? 1 : 0;
        }
        EXPECT_EQ(words(after), words(before)) << dictionary << " " << word;
        EXPECT_EQ(blankAfter, blankBefore) << dictionary << " " << word;
        EXPECT_LT(reflowed.size(), article.size()) << dictionary << " " << word;
        // A link broken over two lines is one word again, its target unchanged.
        for (const auto& paragraph : reflowed) {
          for (const auto& run : paragraph.line.runs) {
            EXPECT_EQ(run.text.find('\n'), std::string::npos);
          }
        }
      }
    }
  }
}

TEST_F(PreformattedReflow, ColumnsAreTheDictionarysCharactersTabsAndMarkers) {
  // Each article's first line, 19 columns, is its widest: a line is full when it, a space and the
  // next line's first word pass 19 columns, counted in the dictionary's text. Its blank line
  // keeps it apart. (A wider line of one word does not count: the dictionary could not break it.)
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"012345678 012345678\n\nééééé ééééé éééé\nab", "ééééé ééééé éééé|ab"},              // 16 characters
      {"012345678 012345678\n\nééééé ééééé ééééé é\nab", "ééééé ééééé ééééé é ab"},        // 19
      {"012345678 012345678\n\n\tabcdefghij\n\txy", "\tabcdefghij xy"},                     // a tab: 8
      {"012345678 012345678\n\nsee {abcdefghijkl}\nxy", "see abcdefghijkl xy"},             // braces: 18
      {"012345678 012345678\n\nsee \\abcdefghijkl\\\nxy", "see abcdefghijkl xy"},         // backslashes
      {"012345678 012345678\n\nsee {abc def ghijk\n  lm} no", "see abc def ghijk lm no"},  // one link again
      {"012345678 012345678\n\nabcdefghijklmnopq   \n  qr", "abcdefghijklmnopq qr"},       // blanks dropped
      {"012345678 012345678\n\n0123456789012345678901234\n\nabcdefghijklmnopq\n  qr",
       "0123456789012345678901234||abcdefghijklmnopq qr"},                                  // one word, wider
  };
  for (const auto& [text, expected] : cases) {
    const auto lines = dictd::DictdArticle::paragraphs(dictd::DictdArticle::html(text)).value();
    std::string shown;
    for (const auto& paragraph : reflowPreformatted(lines)) {
      if (!shown.empty()) shown += '|';
      shown += paragraphPlainText(paragraph.line);
    }
    EXPECT_EQ(shown, "012345678 012345678||" + std::string(expected)) << text;
  }
  // The parts of a link broken over two lines keep their target.
  const auto lines = dictd::DictdArticle::paragraphs(dictd::DictdArticle::html("012345678 012345678\n\nsee {abc def ghijk\n  lm} no")).value();
  const auto joined = reflowPreformatted(lines).at(2).line;
  std::vector<std::string> targets;
  for (const auto& run : joined.runs) {
    if (run.crossReference) targets.push_back(*run.crossReference);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"abc def ghijk\n  lm", "abc def ghijk\n  lm"}));
}

}  // namespace
}  // namespace tarnwick::article
