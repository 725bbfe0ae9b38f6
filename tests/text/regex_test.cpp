/*
 * Exercises the regex wrapper through searching, listing matches and replacing, with results given
 * as byte ranges into the caller's UTF-8 text. A bad pattern must throw on construction and a
 * search that exceeds its work limit must throw while running, both as RegexError. The later tests
 * cover very long subjects and one compiled pattern used from several threads at once.
 */
#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnwick::text {
namespace {

// Matches hold offsets rather than text, so group() needs the same string that was searched.
std::vector<std::string> allTexts(const Regex& re, std::string_view text, std::size_t group = 0) {
  std::vector<std::string> out;
  for (const auto& m : re.allMatches(text)) out.emplace_back(m.group(text, group));
  return out;
}

TEST(Regex, FirstMatchGivesByteRangesOfGroups) {
  const Regex re("(\\p{L}+)-(\\d+)?(x)?");
  const std::string text = "→ слово-42 end";
  const auto m = re.firstMatch(text);
  ASSERT_TRUE(m.has_value());
  // The whole match plus three groups: a group that took no part still has its slot, marked by an
  // offset of npos.
  ASSERT_EQ(m->groups.size(), 4u);
  EXPECT_EQ(m->groups[0].offset, 4u);  // after the 3-byte arrow and a space
  EXPECT_EQ(m->group(text, 0), "слово-42");
  EXPECT_EQ(m->group(text, 1), "слово");
  EXPECT_EQ(m->group(text, 2), "42");
  EXPECT_EQ(m->groups[3].offset, std::string::npos);  // took no part
  EXPECT_EQ(m->group(text, 3), "");
  // An index past the last group gives an empty string rather than an error.
  EXPECT_EQ(m->group(text, 9), "");
  EXPECT_FALSE(re.firstMatch("no match here").has_value());
  EXPECT_FALSE(re.firstMatch("").has_value());
}

TEST(Regex, Options) {
  struct Case {
    const char* pattern;
    RegexOptions options;
    const char* text;
    std::vector<std::string> matches;
  };
  // The accented σοφιά is not matched because ignoring case does not ignore marks. For x* on "ab"
  // the empty matches lie at offsets 0, 1 and 2, so a search that did not step forward after an
  // empty match would never end.
  const std::vector<Case> cases = {
      {"straße", {}, "STRASSE Straße straße", {"straße"}},
      {"straße", {.caseInsensitive = true}, "STRASSE Straße", {"STRASSE", "Straße"}},  // full folding
      {"ΣΟΦΙΑ", {.caseInsensitive = true}, "σοφια σοφιά ΣΟΦΙΑ", {"σοφια", "ΣΟΦΙΑ"}},
      {"é", {.caseInsensitive = true}, "É e\xCC\x81 é", {"É", "é"}},  // no canonical matching
      {"a.b", {}, "a\nb axb", {"axb"}},
      {"a.b", {.dotMatchesLineBreaks = true}, "a\nb axb", {"a\nb", "axb"}},
      {"<r>(.*?)</r>", {.dotMatchesLineBreaks = true}, "<r>one</r> <r>t\nwo</r>", {"<r>one</r>", "<r>t\nwo</r>"}},
      {"^\\w+$", {}, "one\ntwo", {}},  // anchors match the whole text, not lines
      {"x*", {}, "ab", {"", "", ""}},  // empty matches advance
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allTexts(Regex(c.pattern, c.options), c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, ReplaceAll) {
  const Regex link("<r>(.*?)</r>", {.dotMatchesLineBreaks = true});
  EXPECT_EQ(link.replaceAll("see <r>кот</r> and <r>dog</r>.", "<a href=\"bword:$1\">$1</a>"),
            "see <a href=\"bword:кот\">кот</a> and <a href=\"bword:dog\">dog</a>.");
  EXPECT_EQ(Regex("<[^>]+>").replaceAll("<b>bold</b> text", ""), "bold text");
  // The pattern is a literal a and the replacement is a backslash and a dollar, which yields a
  // plain "$" instead of starting a group reference.
  EXPECT_EQ(Regex("a", {.caseInsensitive = true}).replaceAll("AbA", "\\$"), "$b$");
  EXPECT_EQ(Regex("z").replaceAll("unchanged", "y"), "unchanged");
}

TEST(Regex, BadPatternThrows) {
  EXPECT_THROW(Regex("(unclosed"), RegexError);
  EXPECT_THROW(Regex("[a-"), RegexError);
  EXPECT_THROW(Regex("a{2,1}"), RegexError);
}

TEST(Regex, LongInputDoesNotExhaustTheStack) {
  // One megabyte inside a single lazy group and an alternation loop: both backtrack once per
  // character, which overflows a recursive matcher's stack.
  std::string body;
  // Grows to at least 1 MiB, with a line break before every seventh "ab", so the lazy dot has to
  // cross lines.
  for (int i = 0; body.size() < (1u << 20); ++i) body += (i % 7 == 0) ? "\nab" : "ab";
  const std::string text = "<r>" + body + "</r>";
  const Regex lazy("<r>(.*?)</r>", {.dotMatchesLineBreaks = true});
  const auto m = lazy.firstMatch(text);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->groups[1].length, body.size());

  const Regex alternation("(?:a|b|\\n)*</r>");
  const auto m2 = alternation.firstMatch(text);
  ASSERT_TRUE(m2.has_value());
  // The loop cannot consume "<", so no match can start at the opening tag; the first possible
  // start is just after its three bytes.
  EXPECT_EQ(m2->groups[0].offset, 3u);
  // One match covers the rest of the text, so the result grows by just the two brackets.
  EXPECT_EQ(alternation.replaceAll(text, "[$0]").size(), text.size() + 2);
}

TEST(Regex, RunawaySearchThrowsInsteadOfHanging) {
  // With no "b" to find, the nested quantifiers can split 40 letters in exponentially many ways,
  // and only the limit ends the search. Each of the three entry points must enforce it.
  const std::string text(40, 'a');
  const Regex exponential("(a+)+b", {.workLimit = 50});
  EXPECT_THROW(exponential.firstMatch(text), RegexError);
  EXPECT_THROW(exponential.allMatches(text), RegexError);
  EXPECT_THROW(exponential.replaceAll(text, "x"), RegexError);
  // The same budget is plenty for an ordinary search.
  EXPECT_EQ(Regex("(a+)+", {.workLimit = 50}).replaceAll(text, "x"), "x");
}

TEST(Regex, SharedAcrossThreads) {
  const Regex re("\\d+");
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and nothing is reallocated
  // under them.
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) counts[t] += re.allMatches("1 22 333 x").size();
    });
  }
  for (auto& th : threads) th.join();
  // Three runs of digits per call, 200 calls per thread: 600. The counts are read only after the
  // joins.
  for (auto c : counts) EXPECT_EQ(c, 600u);
}

}  // namespace
}  // namespace tarnwick::text
