// The page of several collapsed entries: their HTML one after the other with a rule between,
// other markup escaped, one HTML entry unchanged.
#include <gtest/gtest.h>

#include "article/collapsed_html.h"

namespace tarnwick::article {
namespace {

dict::DictionaryEntry entry(dict::EntryMarkup markup) {
  return dict::DictionaryEntry({"hide"}, std::move(markup), dict::DictionaryFormat::stardict, "T", std::nullopt);
}

TEST(CollapsedEntriesHtml, EntriesFollowEachOtherWithARuleBetween) {
  const auto a = entry(dict::EntryMarkup::html("<b>to conceal</b>"));
  const auto b = entry(dict::EntryMarkup::html("<i>to flog</i>"));
  // Unescaped, this text would close its own pre element and open a script, so it shows that the
  // angle brackets and the ampersand are all replaced.
  const auto raw = entry(dict::EntryMarkup::rawText("x < y & </pre><script>"));
  const auto gone = entry(dict::EntryMarkup::unavailable("damaged <entry>"));
  struct Case {
    std::vector<const dict::DictionaryEntry*> entries;
    std::string expected;
  };
  // The rule stands only between entries that are shown: three entries give two rules, one entry
  // gives none, and a null pointer is skipped without leaving a rule in front of the next entry.
  const std::string rule(kEntrySeparatorHtml);
  const std::vector<Case> cases{
      {{&a}, "<b>to conceal</b>"},
      {{&a, &b}, "<b>to conceal</b>" + rule + "<i>to flog</i>"},
      {{&a, &raw, &gone},
       "<b>to conceal</b>" + rule + "<pre class=\"tarnwick-entry-text\">x &lt; y &amp; &lt;/pre&gt;&lt;script&gt;</pre>" +
           rule + "<pre class=\"tarnwick-entry-text\">damaged &lt;entry&gt;</pre>"},
      {{nullptr, &b}, "<i>to flog</i>"},
      {{}, ""},
  };
  // The cases hold pointers to the local entries above, which therefore have to outlive this loop.
  for (const Case& c : cases) EXPECT_EQ(collapsedEntriesHtml(c.entries), c.expected);
}

}  // namespace
}  // namespace tarnwick::article
