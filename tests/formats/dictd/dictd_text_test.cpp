/*
 * Checks how dictd article text becomes HTML, how that HTML is read back into paragraphs, and how
 * index lines and their base-64 numbers are parsed. Except for the index line test, the inputs and
 * results sit in tables that a loop runs row by row. The read-back test feeds the output of html
 * straight into paragraphs, so a change to the markup html writes must be matched in paragraphs
 * and looksMade.
 */
#include <gtest/gtest.h>

#include "formats/dictd/dictd_article.h"
#include "formats/dictd/dictd_index.h"

namespace tarnwick::dictd {
namespace {

// The first closing brace ends a link, so a second opening brace before it is plain text: "{ brace
// {x}" has the target " brace {x". A brace or backslash without a partner stays as typed. Between
// two backslashes braces are literal, and between braces a backslash is. Targets are
// percent-encoded while the link text is HTML-escaped.
TEST(DictdArticle, RendersLinksPhoneticsAndEscapes) {
  struct Case {
    std::string_view text;
    std::string body;  // between <pre class="dictd_article"> and </pre>
  };
  const Case cases[] = {
      {"", ""},
      {"plain text\n  indented", "plain text\n  indented"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"see {apple}.", "see <a href=\"bword:apple\">apple</a>."},
      {"{apple tree} {Äpfel}",
       "<a href=\"bword:apple%20tree\">apple tree</a> "
       "<a href=\"bword:%C3%84pfel\">Äpfel</a>"},
      {"{}", "<a href=\"bword:\"></a>"},
      {"{a<b}", "<a href=\"bword:a%3Cb\">a&lt;b</a>"},
      {"{a&b}", "<a href=\"bword:a&b\">a&amp;b</a>"},
      {"open { brace {x}", "open <a href=\"bword:%20brace%20%7Bx\"> brace {x</a>"},
      {"open { only", "open { only"},
      {"Ap\"ple \\ap\"p'l\\ n.", "Ap\"ple <span class=\"dictd_phonetic\">ap\"p'l</span> n."},
      {"\\\\", "<span class=\"dictd_phonetic\"></span>"},
      {"end \\", "end \\"},
      {"\\{x}\\ {y\\z}", "<span class=\"dictd_phonetic\">{x}</span> <a href=\"bword:y%5Cz\">y\\z</a>"},
      {"{line\n  break}", "<a href=\"bword:line%0A%20%20break\">line\n  break</a>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DictdArticle::html(c.text), "<pre class=\"dictd_article\">" + c.body + "</pre>") << c.text;
  }
}

// The paragraphs in one line: "|" between paragraphs, a link as [text>word], a pronunciation as
// /text/.
std::string paragraphShape(const std::vector<dict::DSLParagraph>& paragraphs) {
  std::string out;
  for (const auto& p : paragraphs) {
    if (&p != &paragraphs.front()) out += '|';
    for (const auto& r : p.runs) {
      // The link is tested first, so a run that also has the transcription style prints as a link.
      if (r.crossReference) {
        out += "[" + r.text + ">" + *r.crossReference + "]";
      } else if (r.styles.contains(dict::DSLRun::Styles::transcription)) {
        out += "/" + r.text + "/";
      } else {
        out += r.text;
      }
    }
  }
  return out;
}

// A link that spans a line feed becomes one run in each paragraph, and both runs keep the whole
// target. A CR is dropped only where an LF follows it, so the one that ends "line\r" stays.
TEST(DictdArticle, ParagraphsReadBackExactlyWhatHtmlMakes) {
  const std::pair<std::string_view, std::string_view> madeFrom[] = {
      {"", ""},
      {"plain text\n  indented\n\nend", "plain text|  indented||end"},
      {"crlf\r\nline\r", "crlf|line\r"},
      {"a < b & c > d \"q\"", "a < b & c > d \"q\""},
      {"see {apple tree}, {Äpfel}.", "see [apple tree>apple tree], [Äpfel>Äpfel]."},
      {"{line\n  break} and {a&b}", "[line>line\n  break]|[  break>line\n  break] and [a&b>a&b]"},
      {"Ap\"ple \\ap\"p'l\\ n. {}", "Ap\"ple /ap\"p'l/ n. [>]"},
      {"open { only \\", "open { only \\"},
  };
  for (const auto& [text, expected] : madeFrom) {
    const auto paragraphs = DictdArticle::paragraphs(DictdArticle::html(text));
    ASSERT_TRUE(paragraphs) << text;
    EXPECT_EQ(paragraphShape(*paragraphs), expected) << text;
    EXPECT_TRUE(DictdArticle::looksMade(DictdArticle::html(text)));
  }
  // Anything html does not make is refused, so that the article shows as HTML.
  const std::string_view refused[] = {
      "<pre>x</pre>",
      "<pre class=\"dictd_article\">x",
      "<pre class=\"dictd_article\">x<b>y</b></pre>",
      "<pre class=\"dictd_article\">&quot;</pre>",
      "<pre class=\"dictd_article\">a > b</pre>",
      "<pre class=\"dictd_article\"><a href=\"bword:x\">y</a></pre>",
      "<pre class=\"dictd_article\"><a href=\"bword:x\" onclick=\"z\">x</a></pre>",
      "<pre class=\"dictd_article\"><a href=\"bword:x\">x</pre>",
      "<pre class=\"dictd_article\"><span class=\"dictd_phonetic\">x<img src=y></span></pre>",
      "<pre class=\"dictd_article\"><script>x</script></pre>",
      "<pre class=\"dictd_article\"></pre><script>x</script></pre>",
  };
  // Each row departs from html's output in some way. For example, html leaves a quotation mark
  // raw, so the entity for it is foreign; a link's text must agree with its target; and nothing
  // may follow the first closing pre tag, even if the string ends with another one.
  for (const auto html : refused) EXPECT_FALSE(DictdArticle::paragraphs(html)) << html;
}

// The most significant digit comes first: Bdq is 1*4096 + 29*64 + 42 = 5994. H and ten slashes
// make 7*2^60 + 2^60 - 1, the largest int64, so a leading I, worth 8, overflows and gives nullopt.
TEST(DictdIndex, Base64Numbers) {
  struct Case {
    std::string_view digits;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"A", 0},
      {"BA", 64},
      {"/", 63},
      {"+", 62},
      {"Bdq", 5994},
      {"H//////////", INT64_MAX},
      {"I//////////", std::nullopt},
      {"///////////", std::nullopt},
      {"", std::nullopt},
      {"A=", std::nullopt},
      {" A", std::nullopt},
      {"A\r", std::nullopt},
      {"\xC3\x84", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64Number(c.digits), c.value) << c.digits;
}

TEST(DictdIndex, LineRules) {
  const std::string index =
      "apple\tA\tBA\n"         // offset 0, length 64
      "two\tA\n"               // two fields
      "pad\tA=\tB\n"           // padding
      "space\tA \tB\n"         // blank
      "\tA\tB\n"               // empty headword
      "empty\t\tB\n"           // empty offset
      "fourth\tB\tC\textra\n"  // a fourth field is ignored
      "\n\n"
      "crlf\tC\tD\r\n"  // CR LF line end
      "last\tD\tE";     // no final LF
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
  const std::size_t valid = parseIndex(index, [&](const IndexLine& line) {
    seen.emplace_back(std::string(line.headword), line.offset, line.length);
  });
  EXPECT_EQ(valid, 4u);
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                      {"apple", 0, 64}, {"fourth", 1, 2}, {"crlf", 2, 3}, {"last", 3, 4}}));
  // Counts the non-empty lines, malformed ones included, so it is an upper bound on what
  // parseIndex accepts: nine here against four.
  EXPECT_EQ(countIndexLines(index), 9u);
}

}  // namespace
}  // namespace tarnwick::dictd
