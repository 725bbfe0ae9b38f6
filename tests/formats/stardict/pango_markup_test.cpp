#include "formats/stardict/pango_markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace tarnwick::stardict {
namespace {

// Whether `html` holds only markup the converter may write — the convenience elements, <br>, and
// spans whose style is "property:value" pairs of letters, digits, '#', '-' and spaces — and no
// '>' outside a tag.
bool onlyOurMarkup(std::string_view html) {
  static constexpr std::string_view kPlain[] = {"<b>",   "</b>",   "<i>",     "</i>",     "<u>",  "</u>",
                                                "<s>",   "</s>",   "<sub>",   "</sub>",   "<sup>", "</sup>",
                                                "<small>", "</small>", "<br>", "</span>"};
  constexpr std::string_view kSpan = "<span style=\"";
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '>') return false;
    if (html[i] != '<') continue;
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) return false;
    const std::string_view tag = html.substr(i, end - i + 1);
    i = end;
    if (std::find(std::begin(kPlain), std::end(kPlain), tag) != std::end(kPlain)) continue;
    if (!tag.starts_with(kSpan) || !tag.ends_with("\">")) return false;
    for (char c : tag.substr(kSpan.size(), tag.size() - kSpan.size() - 2)) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '-' || c == ' ' ||
                      c == ':' || c == ';';
      if (!ok) return false;
    }
  }
  return true;
}

TEST(PangoMarkup, ConvertsToOurOwnElementsAndStyles) {
  struct Case {
    std::string_view pango;
    std::string_view html;
  };
  const Case cases[] = {
      // XMLittre's layout: line breaks, convenience tags, coloured quotations and authors.
      {"<i><small>(mê-zon) s. f.</small></i>\n\n<b>1°</b> Bâtiment servant de logis. \n",
       "<i><small>(mê-zon) s. f.</small></i><br>\n<br>\n<b>1°</b> Bâtiment servant de logis. <br>\n"},
      {"<span foreground=\"#0000CD\">Mais chercher ton asile</span>, <span foreground=\"#B22222\">CORN.</span>",
       "<span style=\"color:#0000cd\">Mais chercher ton asile</span>, <span style=\"color:#b22222\">CORN.</span>"},
      {"<big>A</big><tt>b</tt><sub>1</sub><sup>2</sup><s>x</s><u>y</u>",
       "<span style=\"font-size:larger\">A</span><span style=\"font-family:monospace\">b</span><sub>1</sub>"
       "<sup>2</sup><s>x</s><u>y</u>"},
      {"a\r\nb\rc", "a<br>\nb<br>\nc"},
      {"<markup><B>x</B></markup><b/>y", "<b>x</b>y"},
      // Every attribute we keep, from its table; the others dropped.
      {"<span fgcolor=\"red\" background='#abc' weight=\"bold\" style=\"italic\" size=\"x-large\" "
       "underline=\"double\" strikethrough=\"true\" font_family=\"Serif\" face=\"x\" rise=\"100\">x</span>",
       "<span style=\"color:#ff0000;background-color:#aabbcc;font-weight:700;font-style:italic;font-size:x-large;"
       "text-decoration:underline line-through double\">x</span>"},
      {"<span color=\"Dark Slate Gray\" font_weight=\"650\" font_variant=\"smallcaps\">x</span>",
       "<span style=\"color:#2f4f4f;font-weight:650;font-variant:small-caps\">x</span>"},
      {"<span underline=\"error\" font_style=\"oblique\" font_size=\"smaller\">x</span>",
       "<span style=\"font-style:oblique;font-size:smaller;text-decoration:underline wavy\">x</span>"},
      {"<span font_family=\"Serif\" weight=\"1001\" size=\"12\" underline=\"none\" bgcolor=\"#1234\">x</span>", "x"},
      // Entities: Pango's five and numeric references; anything else stays as written.
      {"&lt; &amp; &#x3c; &#60; &gt; &quot; &apos;", "&lt; &amp; &lt; &lt; &gt; \" '"},
      {"&nbsp; & &#0; &#xD800; &#x110000; &#x3c", "&amp;nbsp; &amp; &amp;#0; &amp;#xD800; &amp;#x110000; &amp;#x3c"},
      {"<span foreground=\"&#x23;00F\">x</span>", "<span style=\"color:#0000ff\">x</span>"},
      // Hostile markup: nothing but escaped text and our own elements comes out.
      {"<span foreground=\"red;background:url(http://x)\">x</span>", "x"},
      {"<span style=\"color:red\" onmouseover=\"alert(1)\">x</span>", "x"},
      {"<span foreground=\"red\" onmouseover=\"alert(1)\">x</span>", "<span style=\"color:#ff0000\">x</span>"},
      {"<script>alert(1)</script>", "alert(1)"},
      {"<img src=\"http://x/a.png\" onerror=\"alert(1)\">", ""},
      {"<a href=\"javascript:alert(1)\">x</a><p>y</p><style>z</style>", "xyz"},
      {"a < b > c <3", "a &lt; b &gt; c &lt;3"},
      {"<span foreground=\"red>text</span> rest", "&lt;span foreground=\"red&gt;text&lt;/span&gt; rest"},
      {"<span foreground=red>x</span>", "&lt;span foreground=red&gt;x"},
      {"<b x>y</b z>", "&lt;b x&gt;y&lt;/b z&gt;"},
      // Unbalanced markup: end tags close what is open, stray ones are dropped, the rest closed.
      {"<b>unclosed <i>deeper", "<b>unclosed <i>deeper</i></b>"},
      {"</b>stray<b>x</i>y", "stray<b>xy</b>"},
      {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
      {"<span>plain</span><span font=\"Sans 12\">also</span>", "plainalso"},
  };
  for (const auto& c : cases) {
    const std::string html = PangoMarkup::toHtml(c.pango);
    EXPECT_EQ(html, c.html) << c.pango;
    EXPECT_TRUE(onlyOurMarkup(html)) << html;
  }
}

TEST(PangoMarkup, NestingIsCappedAndHostileBytesGiveOnlyOurMarkup) {
  // Deep nesting opens kMaxDepth elements; the end tags of the rest close nothing.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<b>";
  deep += "x";
  for (int i = 0; i < 100; ++i) deep += "</b>";
  deep += "<i>after</i>";
  std::string expected;
  for (std::size_t i = 0; i < PangoMarkup::kMaxDepth; ++i) expected += "<b>";
  expected += "x";
  for (std::size_t i = 0; i < PangoMarkup::kMaxDepth; ++i) expected += "</b>";
  EXPECT_EQ(PangoMarkup::toHtml(deep), expected + "<i>after</i>");

  // Random mixtures of markup pieces: always only our markup, at most five bytes for each byte
  // read plus the elements that can be open at the end.
  const std::string_view pieces[] = {"<", ">", "</", "/>", "span", "b", "big", " foreground=\"", "\"",
                                     "'", "red", "#0f0", "&", "&lt;", "&#x3c;", ";", "\n", "x", "=",
                                     "script", "<span size='large'>", "</span>", "url(", "\\"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
    const std::string html = PangoMarkup::toHtml(input);
    ASSERT_TRUE(onlyOurMarkup(html)) << input << "\n" << html;
    ASSERT_LE(html.size(), 5 * input.size() + 43 * PangoMarkup::kMaxDepth) << input;
  }
}

}  // namespace
}  // namespace tarnwick::stardict
