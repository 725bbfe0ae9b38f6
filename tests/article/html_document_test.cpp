// The HTML article document: what the page holds, in which order, and that no input closes a
// <style> element or moves the policy out of first place.
#include <gtest/gtest.h>

#include <string>

#include "article/html_document.h"

namespace tarnwick::article {
namespace {

// Matches are case-sensitive and may overlap, because the search resumes one character after the
// last hit.
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

HtmlDocumentInput input(std::string html, dict::DictionaryFormat format = dict::DictionaryFormat::mdict) {
  HtmlDocumentInput in;
  in.html = std::move(html);
  in.format = format;
  return in;
}

TEST(HtmlArticleDocument, WrappedPageStartsWithDoctypeThenPolicyThenToken) {
  const ArticleDocument document = articleDocument(input("<b>cat</b>"));
  // The token enters only in this step, so document.text stays equal between two loads of the same
  // article while each page carries its own token.
  const std::string page = articlePageText(document, "TOKEN-1");
  ASSERT_TRUE(page.starts_with("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\""));
  EXPECT_NE(page.find(kArticleContentSecurityPolicy), std::string::npos);
  // A policy in a meta element governs only what follows it, so it has to precede the token and
  // all markup of the article.
  const std::size_t policy = page.find("Content-Security-Policy");
  const std::size_t token = page.find("<meta name=\"tarnwick-header-token\" content=\"TOKEN-1\">");
  const std::size_t html = page.find("<html>");
  ASSERT_NE(token, std::string::npos);
  EXPECT_LT(policy, token);
  EXPECT_LT(token, html);
  EXPECT_NE(page.find("<body><b>cat</b></body></html>"), std::string::npos);
  // The token is no part of the reload key.
  EXPECT_EQ(document.text.find("TOKEN"), std::string::npos);
}

TEST(HtmlArticleDocument, ZimPageKeepsItsDoctypeFirstAndIsOtherwiseUntouched) {
  const std::string zim = "<!DOCTYPE html><html lang=\"fr\"><head><link rel=\"stylesheet\" href=\"../-/s.css\"></head>"
                          "<body><p>x</p></body></html>";
  // Dark mode and a style sheet are both set here to show that a ZIM page ignores them: it brings
  // its own styling and gains only the policy.
  HtmlDocumentInput in = input(zim, dict::DictionaryFormat::zim);
  in.dark = true;
  in.cssContent = "p { color: red }";
  const ArticleDocument document = articleDocument(in);
  EXPECT_TRUE(document.text.starts_with("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\""));
  // The doctype is 15 characters long, so substr(15) is everything after it. The policy goes
  // between the two because a browser that meets anything else before the doctype falls back to
  // quirks mode.
  EXPECT_NE(document.text.find(zim.substr(15)), std::string::npos);  // the rest as written
  EXPECT_EQ(document.text.find("color: red"), std::string::npos);
  EXPECT_EQ(document.text.find("data-dictionary-dark"), std::string::npos);

  // Without a doctype the policy is the very first thing.
  EXPECT_TRUE(articleDocument(input("<html><body>y", dict::DictionaryFormat::zim)).text.starts_with("<meta http-equiv"));
}

TEST(HtmlArticleDocument, DarkAndLightModes) {
  HtmlDocumentInput in = input("x");
  const std::string light = wrapArticleHtml(in);
  EXPECT_NE(light.find("color-scheme: light"), std::string::npos);
  EXPECT_EQ(light.find("data-dictionary-dark"), std::string::npos);
  EXPECT_EQ(light.find("!important"), std::string::npos);
  EXPECT_EQ(light.find("dictionary-user-colors"), std::string::npos);
  EXPECT_NE(light.find("background: #fefdeb"), std::string::npos);

  in.dark = true;
  const std::string dark = wrapArticleHtml(in);
  EXPECT_NE(dark.find("<html data-dictionary-dark=\"true\">"), std::string::npos);
  EXPECT_NE(dark.find("color-scheme: dark"), std::string::npos);
  // The count is exact for a page without override CSS, so adding or removing a forced rule in the
  // dark styles means changing this number.
  EXPECT_EQ(count(dark, "!important"), 3u);
  EXPECT_NE(dark.find("<style id=\"dictionary-user-colors\"></style>"), std::string::npos);
  EXPECT_NE(dark.find("background-color: #201e16 !important"), std::string::npos);
}

TEST(HtmlArticleDocument, StyleSheetLinksOfTheArticleGo) {
  struct Case {
    std::string html;
    bool kept;
  };
  // The scan accepts either quote, spaces around the equals sign and attributes in any order, but
  // the tag name must be lower case and end after "link", which is why LINK and linked stay.
  const Case cases[] = {
      {"<link rel=\"stylesheet\" href=\"a.css\">", false},
      {"<link href='a.css' rel = 'stylesheet'>", false},
      {"<LINK rel=\"stylesheet\" href=\"a.css\">", true},
      {"<link rel=\"icon\" href=\"a.ico\">", true},
      {"<linked rel=\"stylesheet\">", true},
  };
  for (const Case& c : cases) {
    const std::string page = wrapArticleHtml(input("<p>a</p>" + c.html + "<p>b</p>"));
    EXPECT_EQ(page.find(c.html) != std::string::npos, c.kept) << c.html;
    EXPECT_NE(page.find("<p>a</p>"), std::string::npos);
    EXPECT_NE(page.find("<p>b</p>"), std::string::npos);
  }
  // An unclosed tag ends the scan and leaves the rest as it is.
  EXPECT_NE(wrapArticleHtml(input("<link rel=\"stylesheet\"")).find("<link rel=\"stylesheet\""), std::string::npos);
}

TEST(HtmlArticleDocument, HostileStyleTextAndSettingsCannotCloseTheStyleElement) {
  HtmlDocumentInput in = input("<p>x</p>");
  // A browser ends a style element at the first closing tag, in upper or lower case, even inside a
  // CSS string or block. Each setting that reaches the style text therefore carries one here.
  in.cssContent = "p{}</style><img src=\"mdict://entry/probe.png\"><style>";
  in.darkOverrideCSS = "</STYLE><img src=mdict://entry/probe1.png> { color: #ffffff !important; }";
  in.backgroundHex = "000;}</style><img src=mdict://entry/probe2.png>";
  in.backgroundDarkHex = "zzzzzz";
  in.fontFamily = "Noto\"; } </style><img src=x>";
  for (bool dark : {false, true}) {
    in.dark = dark;
    const std::string page = wrapArticleHtml(in);
    // A light page has one style element and a dark page two, the second being the empty one for
    // user colours. A higher count would mean that an input had opened or closed an element.
    EXPECT_EQ(count(page, "<style"), dark ? 2u : 1u);
    EXPECT_EQ(count(page, "</style>"), dark ? 2u : 1u);
    EXPECT_EQ(count(page, "<img"), 0u) << page;
    // Both background settings are invalid, so each mode falls back to its default page colour.
    EXPECT_NE(page.find(dark ? "#201e16" : "#fefdeb"), std::string::npos);
  }
}

TEST(HtmlArticleDocument, ColoursAreSixHexDigits) {
  EXPECT_EQ(colourHex("FEFDEB"), "fefdeb");
  EXPECT_EQ(colourHex("#a0B1c2"), "a0b1c2");
  // Two of these, "00 000" and "000;}<", have the right length, so checking the length alone would
  // let CSS syntax through.
  for (std::string_view bad : {"", "fff", "fefdeb0", "gggggg", "00 000", "000;}<"}) EXPECT_FALSE(colourHex(bad)) << bad;
}

TEST(HtmlArticleDocument, PaddingWordNetLinenAndUnderline) {
  HtmlDocumentInput in = input("<p>w</p>", dict::DictionaryFormat::wordNet);
  EXPECT_NE(wrapArticleHtml(in).find("<body class=\"wordnet\">"), std::string::npos);
  EXPECT_EQ(articleDocument(in).text.find("padding-top"), std::string::npos);
  in.headerInset = 24;
  // The padding is the inset plus 10, so 24 gives 34.0px. It is appended after the whole page, and
  // without an inset no such style is written.
  EXPECT_TRUE(articleDocument(in).text.ends_with("<style>body { padding-top:34.0px !important; }</style>"));

  in.linenBackground = true;
  in.linenTileURL = "data:image/png;base64,AAAA";
  // The alpha byte 73 is 115 of 255, about 45 %.
  EXPECT_NE(wrapArticleHtml(in).find("url('data:image/png;base64,AAAA')"), std::string::npos);
  // One flat layer of the page colour at 45 % over the tile, from the top of the page to its end.
  EXPECT_NE(wrapArticleHtml(in).find("linear-gradient(#fefdeb73, #fefdeb73), url("), std::string::npos);
  // The quote and bracket would end the url() early, so a tile address with such characters drops
  // the picture altogether.
  in.linenTileURL = "data:image/png;base64,A');}</style>";
  EXPECT_EQ(wrapArticleHtml(in).find("background-image"), std::string::npos);
  in.dark = true;
  // The address is valid again, so dark mode alone is what removes the tile here.
  in.linenTileURL = "data:image/png;base64,AAAA";
  EXPECT_EQ(wrapArticleHtml(in).find("background-image"), std::string::npos);

  in.underlineLinksOnHover = false;
  EXPECT_EQ(wrapArticleHtml(in).find("a:hover"), std::string::npos);
}

TEST(HtmlArticleDocument, EveryLoadGetsItsOwnToken) {
  const std::string a = newHeaderToken();
  const std::string b = newHeaderToken();
  EXPECT_NE(a, b);
  // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens. The next
  // check requires the digits in upper case.
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::article
