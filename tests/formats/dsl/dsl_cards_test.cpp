/*
 * Checks how DSL text is split into cards: headword lines, the indented body below them, and
 * groups that are skipped because one half is missing. Most of the tests go through
 * DSLEntryIterator, which yields finished entries, while the last two drive DSLCardScanner
 * directly and compare the byte ranges it reports. The random test runs two scanners side by side,
 * one searching for body ends and one given the line starts in advance.
 */
#include "formats/dsl/dsl_cards.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsl_test_support.h"
#include "formats/dsl/dsl_entry.h"

namespace tarnwick::dsl {
namespace {

std::vector<DSLEntry> readAll(const std::string& text, std::size_t* skipped = nullptr) {
  DSLEntryIterator it(std::make_shared<const DSLText>(std::string(text)), 0);
  std::vector<DSLEntry> out;
  while (auto e = it.next()) out.push_back(*e);
  // Read after the loop, because groups are counted as the iterator passes them.
  if (skipped) *skipped = it.skippedGroups();
  return out;
}

struct CardCase {
  const char* what;
  std::string text;
  std::vector<DSLEntry> entries;
  std::size_t skipped;
};

// Skipped groups are counted, not their lines: two orphan lines in a row count once, and a third
// after a blank line makes 2. A line of only blanks outside a card is neither a body nor a skipped
// group, but a line holding just a tab within a body stays as an empty line of it.
TEST(DSLCards, CardLayouts) {
  const CardCase cases[] = {
      {"headwords share a card; a blank line ends it",
       "apple\nApfel\n\tthe apple\n\npear\n  the pear\n",
       {{{"apple", "Apfel"}, "the apple"}, {{"pear"}, "the pear"}},
       0},
      {"blank lines of every kind around cards",
       "\n \t\r\n\nword\n\tbody\n\n\r\n  \n",
       {{{"word"}, "body"}},
       0},
      {"a headword before a blank line has an empty body",
       "alone\n\nnext\n\tx\n",
       {{{"alone"}, ""}, {{"next"}, "x"}},
       0},
      {"indentation of any depth goes, trailing CRs go, other trailing space stays",
       "w\n\t\t  one\r\r\n \ttwo \n\t\n\tthree",
       {{{"w"}, "one\ntwo \n\nthree"}},
       0},
      {"headword lines are trimmed, Unicode spaces too",
       "spaced out \t\n\tb\n\u00A0nbsp\u2003\n\tc\n",
       {{{"spaced out"}, "b"}, {{"nbsp"}, "c"}},
       0},
      {"brace groups leave headwords",
       "col{o}ur\n{unsorted}only\n{{double}}\n\tb\n",
       {{{"colur", "only", "{}"}, "b"}},
       0},
      {"the last card without a final LF is whole",
       "end\n\tlast line",
       {{{"end"}, "last line"}},
       0},
      {"a group made of brace lines is skipped and reading goes on",
       "first\n\ta\n{gone}\n\tlost body\nsecond\n\tb\n",
       {{{"first"}, "a"}, {{"second"}, "b"}},
       1},
      {"an article cut from its headword by a blank line is skipped, later cards stay",
       "head\n\n\torphan one\n\torphan two\n\n\tanother orphan\nlater\n\tc\n",
       {{{"head"}, ""}, {{"later"}, "c"}},
       2},
      {"lines starting with # after the header are headwords",
       "#hash\n\tbody\n",
       {{{"#hash"}, "body"}},
       0},
      {"no cards at all", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t skipped = 0;
    EXPECT_EQ(readAll(c.text, &skipped), c.entries);
    EXPECT_EQ(skipped, c.skipped);
  }
}

// Only innermost groups go, and the result is not scanned again: "{a{b}c}" loses "{b}" and keeps
// the outer pair. A backslash does not protect a brace. The ends are trimmed only if a group was
// removed, so a headword without a brace pair keeps its spaces.
TEST(DSLCards, CleanHeadword) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"  untouched without braces ", "  untouched without braces "},
      {"a{b}c", "ac"},
      {"word {comment} ", "word"},
      {"x {a} y", "x  y"},
      {"{{x}}", "{}"},
      {"a{b", "a{b"},
      {"a}b{", "a}b{"},
      {"a\\{b\\}c", "a\\c"},
      {"(paren) {x}", "(paren)"},
      {"{whole}", ""},
      {"{a{b}c}", "{ac}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanHeadword(in), out) << in;
}

// A range-based for walks from the first card each time and leaves the position of next() alone,
// so after two full walks next() still returns the second card.
TEST(DSLCards, SequenceRestartsAndNextContinues) {
  DSLEntryIterator it(std::make_shared<const DSLText>(std::string("a\n\t1\nb\n\t2\nc\n\t3\n")), 0);
  ASSERT_EQ(it.next()->headwords, std::vector<std::string>{"a"});
  std::vector<std::string> walked;
  for (const DSLEntry& e : it) walked.push_back(e.headwords[0]);
  for (const DSLEntry& e : it) walked.push_back(e.headwords[0]);
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
  EXPECT_EQ(it.next()->headwords, std::vector<std::string>{"b"});
}

TEST(DSLCards, ScannerReportsRanges) {
  const std::string text = "#NAME x\nhead\nother\n\tline 1\n\tline 2\n\nnext\n";
  // 8 is the length of "#NAME x" with its line feed, so scanning starts just after the header.
  DSLCardScanner scanner(text, 8);
  DSLCardSpan card;
  std::vector<std::string> headwords;
  ASSERT_TRUE(scanner.next(card, headwords));
  EXPECT_EQ(text.substr(card.headStart, card.bodyStart - card.headStart), "head\nother\n");
  EXPECT_EQ(bodyText(text, card.bodyStart, card.end), "line 1\nline 2");
  headwordsIn(text, card.headStart, card.bodyStart, headwords);
  EXPECT_EQ(headwords, (std::vector<std::string>{"head", "other"}));
  ASSERT_TRUE(scanner.next(card, headwords));
  // The last card has no body, and its end is the end of the text.
  EXPECT_EQ(card.end, text.size());
  EXPECT_FALSE(scanner.next(card, headwords));
}

// The end of each card's body is found 64 bytes at a time, or looked up in the line starts
// found while the file was read. On random card shapes (every line length, so line feeds fall
// at every place in the 64-byte blocks), both scans give the same cards, and every card's body
// is exactly the indented lines that follow its headword lines.
TEST(DSLCards, BodyEndsFoundOrLookedUpAlike) {
  // The fixed seed gives the same text on each run, so a failure can be repeated.
  std::mt19937 random(11);
  const char* const firsts[] = {"\t", " ", "w", "W", "\r", ""};
  std::string text;
  while (text.size() < 200000) {
    std::string line = firsts[random() % 6];
    // Repeats one character 0 to 139 times after the chosen first one. Since the repeated
    // character may be a blank or tab, some lines are nothing but white space.
    line += std::string(random() % 140, "ab [m1]\t"[random() % 8]);
    text += line + "\n";
  }
  text += "\tno final line feed";
  std::vector<std::uint32_t> starts;
  ASSERT_TRUE(appendLineStarts(text, 0, text.size(), 0, text.size(), starts));
  // A line feed that is the very last byte decides nothing; a limit too small refuses all.
  std::vector<std::uint32_t> few;
  // With room for one line start too few, the call fails and leaves the vector empty, not partly
  // filled.
  EXPECT_FALSE(appendLineStarts(text, 0, text.size(), 0, starts.size() - 1, few));
  EXPECT_TRUE(few.empty());

  DSLCardScanner searched(text, 0);
  DSLCardScanner lookedUp(text, 0, starts);
  DSLCardSpan a, b;
  std::vector<std::string> ha, hb;
  std::size_t cards = 0;
  for (;;) {
    const bool more = searched.next(a, ha);
    // Compared before the loop can end, so a scanner that stops early or late is caught.
    ASSERT_EQ(lookedUp.next(b, hb), more);
    if (!more) break;
    ++cards;
    ASSERT_EQ(a.headStart, b.headStart);
    ASSERT_EQ(a.bodyStart, b.bodyStart);
    ASSERT_EQ(a.end, b.end);
    ASSERT_EQ(ha, hb);
    for (std::size_t line = a.bodyStart; line < a.end; line = text.find('\n', line) + 1) {
      ASSERT_TRUE(text[line] == ' ' || text[line] == '\t') << line;
      // Without this break the last line would make find return npos, and npos + 1 wraps to 0,
      // sending the loop back to the start of the text.
      if (text.find('\n', line) == std::string::npos) break;
    }
    // A body stops only at the end of the text or just after a line feed whose next line is not
    // indented, so no body line is left out.
    ASSERT_TRUE(a.end == text.size() ||
                (text[a.end - 1] == '\n' && text[a.end] != ' ' && text[a.end] != '\t'))
        << a.end;
  }
  EXPECT_EQ(searched.skippedGroups(), lookedUp.skippedGroups());
  // Guards against a text with so few cards that the comparison would prove little.
  EXPECT_GT(cards, 500u);
}

}  // namespace
}  // namespace tarnwick::dsl
