/*
 * Builds the page text for an HTML article in two stages. articleDocument wraps the entry through
 * wrapArticleHtml, or takes a ZIM page as it is, then inserts the policy and remembers the offset
 * just behind it. articlePageText later splices a token in at that offset, so the stored text
 * stays the same from one load to the next. Text from dictionaries and settings passes through a
 * filter suited to its place before it enters a style element: colourHex, fontFamilyList,
 * isQuotableURL or neutralisedStyleText.
 */
#include "article/html_document.h"

#include <fmt/format.h>

#include <cctype>

#include "dict/html_escape.h"
#include "runtime/uuid.h"
#include "article/ascii_case.h"

namespace tarnwick::article {
namespace {

// Six-digit colours without "#"; the format strings in styleRules add it, some with two alpha
// digits behind.
struct Palette {
  std::string_view text, link, muted, example, accent, sense, quotation;
};
constexpr Palette kLight{"1c1c1e", "1a73e8", "6b7280", "4b5563", "6d28d9", "205c58", "80512c"};
constexpr Palette kDark{"e6e4dd", "6ea8fe", "9ca3af", "b6bcc4", "c4b5fd", "8fd1c5", "ddb78c"};

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  // at is checked first, so the subtraction cannot wrap.
  if (at > text.size() || prefix.size() > text.size() - at) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(text[at + i]) != asciiLower(prefix[i])) return false;
  }
  return true;
}

// Whether the inside of a tag holds rel, optional space, "=", optional space and "stylesheet" in
// single or double quotes (compared exactly, as written).
bool namesStyleSheet(std::string_view tag) {
  for (std::size_t at = tag.find("rel"); at != std::string_view::npos; at = tag.find("rel", at + 1)) {
    std::size_t i = at + 3;
    while (i < tag.size() && isHtmlSpace(tag[i])) ++i;
    // A "rel" inside another word, as in class="relic", fails here and the search moves on to the
    // next one.
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && isHtmlSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i];
    // Eleven characters are the ten of the word plus the closing quote, which must match the
    // opening one. A list such as "stylesheet alternate" therefore does not count.
    if (tag.substr(i + 1, 11) == "stylesheet" + std::string(1, quote)) return true;
  }
  return false;
}

// The article HTML without its own style-sheet links (lower-case "<link" tags only). One pass:
// each tag is scanned to its ">" once; an unclosed tag ends the scan.
std::string withoutStyleSheetLinks(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  // Everything before copied has been written out or dropped. Text is appended when a link is
  // removed, and the rest, including an unclosed tag, follows after the loop.
  std::size_t copied = 0;
  for (std::size_t at = html.find("<link"); at != std::string_view::npos; at = html.find("<link", at + 1)) {
    // The name must end here, so a longer tag name that begins with "<link" is kept.
    if (at + 5 >= html.size() || !isHtmlSpace(html[at + 5])) continue;
    const std::size_t end = html.find('>', at);
    if (end == std::string_view::npos) break;
    if (namesStyleSheet(html.substr(at + 5, end - at - 5))) {
      out.append(html.substr(copied, at - copied));
      copied = end + 1;
    }
    at = end;
  }
  out.append(html.substr(copied));
  return out;
}

// A font family name that is safe inside a double-quoted CSS string in a <style> element.
std::string fontFamilyList(std::string_view family) {
  std::string name;
  for (char c : family) {
    // The cast to unsigned lets bytes from 0x80 up through, so UTF-8 family names survive; as a
    // signed char they would count as below 0x20.
    if (c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '{' || c == '}' ||
        static_cast<unsigned char>(c) < 0x20) {
      continue;
    }
    name.push_back(c);
  }
  if (name.empty()) return "system-ui, sans-serif";
  return fmt::format("\"{}\", system-ui, sans-serif", name);
}

// A data: or resource URL that can stand in single quotes inside url('…').
bool isQuotableURL(std::string_view url) {
  for (char c : url) {
    if (c == '\'' || c == '\\' || c == '<' || c == '>' || c == '(' || c == ')' || static_cast<unsigned char>(c) <= 0x20) {
      return false;
    }
  }
  return url.starts_with("data:image/") || url.starts_with("mdict:") || url.starts_with("zim:");
}

std::string styleRules(const HtmlDocumentInput& in) {
  const Palette& p = in.dark ? kDark : kLight;
  // Dereferencing the default's result relies on both default constants being six hexadecimal
  // digits. A default changed to another form would leave an empty optional here.
  const std::string lightBackground =
      colourHex(in.backgroundHex).value_or(*colourHex(kDefaultLightBackground));
  const std::string darkBackground =
      colourHex(in.backgroundDarkHex).value_or(*colourHex(kDefaultDarkBackground));
  const std::string& background = in.dark ? darkBackground : lightBackground;

  std::string css;
  // Doubled braces are literal ones in a format string; the rules appended without fmt::format use
  // single braces.
  css += fmt::format(":root {{ color-scheme: {}; }}\n", in.dark ? "dark" : "light");
  css += fmt::format("body {{ font-family: {}; font-size: 13pt; line-height: 1.4; margin: 0; padding: 10px 12px; "
                     "background: #{}; color: #{}; }}\n",
                     fontFamilyList(in.fontFamily), background, p.text);
  css += fmt::format("a {{ color: #{}; }}\n", p.link);
  if (in.underlineLinksOnHover) css += "a { text-decoration: none; } a:hover { text-decoration: underline; }\n";
  css += "img { max-width: 100%; height: auto; }\n";
  css += ".sdct_x .xdxf_k { font-weight: 600; }\n";
  css += fmt::format(".sdct_x .xdxf_dtrn {{ color: #{}; }}\n", p.text);
  css += fmt::format(".sdct_x .xdxf_abbr {{ font-style: italic; color: #{}; }}\n", p.muted);
  css += fmt::format(".sdct_x .xdxf_ex {{ font-style: italic; color: #{}; }}\n", p.example);
  css += fmt::format(".sdct_x .xdxf_tr {{ color: #{}; font-family: system-ui, sans-serif; }}\n", p.accent);
  css += fmt::format(".sdct_x .xdxf_gr, .sdct_x .xdxf_pos {{ font-style: italic; color: #{}; }}\n", p.muted);
  css += fmt::format(".sdct_x .xdxf_co {{ color: #{}; }}\n", p.muted);
  css += ".sdct_x .xdxf_def { margin: 2px 0; }\n";
  // FreeDict TEI (formats/tei): the headword with its grammar in italics, numbered senses, each
  // translation on its line, examples set apart in italics with their translation after a dash,
  // usage labels and notes quieter, and the cross-references under an arrow, comma-separated.
  css += ".tei_entry .tei_orth { font-weight: 600; }\n";
  css += fmt::format(".tei_entry .tei_pron {{ color: #{}; margin-inline-start: 0.4em; }}\n", p.muted);
  css += fmt::format(".tei_entry .tei_gram, .tei_entry .tei_gramgrp {{ font-style: italic; color: #{}; }}\n", p.muted);
  css += ".tei_entry .tei_gramgrp { margin-inline: 0.3em; font-size: 0.92em; }\n";
  css += ".tei_entry .tei_sense { margin: 0.3em 0; }\n";
  css += fmt::format(".tei_entry .tei_sensenum {{ font-weight: 600; color: #{}; }}\n", p.accent);
  css += ".tei_entry .tei_cit { margin-block: 0.1em; margin-inline-start: 1.1em; }\n";
  css += ".tei_entry .tei_cit_trans > .tei_quote { font-weight: 500; }\n";
  // The two digits after the muted colour are its alpha: 6b7280 becomes #6b728055, about one third
  // opaque.
  css += fmt::format(".tei_entry .tei_cit_example, .tei_entry .tei_eg {{ font-style: italic; color: #{}; "
                     "border-inline-start: 2px solid #{}55; padding-inline-start: 0.5em; margin-block: 0.2em; }}\n",
                     p.example, p.muted);
  css += fmt::format(".tei_entry .tei_cit_example .tei_cit {{ display: inline; margin: 0; font-style: normal; color: #{}; }}\n",
                     p.text);
  css += fmt::format(".tei_entry .tei_cit_example .tei_cit::before {{ content: \"\\2002\\2014\\2002\"; color: #{}; }}\n",
                     p.muted);
  css += fmt::format(".tei_entry .tei_usg, .tei_entry .tei_lbl {{ color: #{}; font-size: 0.9em; "
                     "margin-inline-end: 0.3em; }}\n",
                     p.sense);
  css += fmt::format(".tei_entry .tei_note {{ color: #{}; font-size: 0.92em; }}\n", p.muted);
  css += ".tei_entry .tei_re { margin-inline-start: 1.1em; }\n";
  css += fmt::format(".tei_entry .tei_xr {{ margin-block: 0.25em; margin-inline-start: 1.1em; color: #{}; }}\n", p.muted);
  css += ".tei_entry .tei_xr::before { content: \"\\2192\\00a0\"; }\n";
  css += fmt::format("body.wordnet > p {{ color: #{}; }}\n", p.accent);
  css += fmt::format("body.wordnet > ol > li > p {{ color: #{}; }}\n", p.sense);
  css += fmt::format("body.wordnet > ol > li > blockquote {{ color: #{}; font-style: italic; }}\n", p.quotation);
  if (in.cssContent) {
    // The dictionary's sheet follows the built-in rules, so at equal specificity its declarations
    // win.
    css += neutralisedStyleText(*in.cssContent);
    css += "\n";
  }
  if (in.dark) {
    // These come after the dictionary's sheet and are marked important, so its ordinary
    // background, text and link colours for these elements do not override the dark page.
    css += fmt::format("html, body {{ background-color: #{} !important; }}\n", darkBackground);
    css += fmt::format("body {{ color: #{} !important; }}\n", p.text);
    css += fmt::format("a {{ color: #{} !important; }}\n", p.link);
  } else if (in.linenBackground && isQuotableURL(in.linenTileURL)) {
    // The gradient is a flat wash of the page colour at alpha 73 hex, about 45 percent, painted
    // over the tile. The two background sizes match the two layers in order.
    css += fmt::format(
        "html, body {{ background-image: linear-gradient(#{0}73, #{0}73), url('{1}'); background-repeat: repeat; "
        "background-size: auto, 1024px 1024px; }}\n",
        lightBackground, in.linenTileURL);
  }
  return css;
}

std::string policyElement() {
  return fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">", kArticleContentSecurityPolicy);
}

// Where the policy goes in a page of its own: after a leading doctype (so that the page keeps
// the layout mode it asks for), else at the very start.
std::size_t policyOffset(std::string_view page) {
  std::size_t i = 0;
  // A UTF-8 byte order mark is stepped over, as it would otherwise hide the doctype behind it.
  if (page.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < page.size() && isHtmlSpace(page[i])) ++i;
  if (startsWithNoCase(page, i, "<!doctype")) {
    // For "<!DOCTYPE html><html>" the closing bracket is at 14, so the policy goes in at 15.
    const std::size_t end = page.find('>', i);
    if (end != std::string_view::npos) return end + 1;
  }
  return 0;
}

}  // namespace

std::optional<std::string> colourHex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Measured after the "#" is gone: "#FEFDEB" gives "fefdeb", while the short form "#fff" is
  // refused.
  if (text.size() != 6) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out.push_back(asciiLower(c));
  }
  return out;
}

std::string neutralisedStyleText(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (char c : css) {
    if (c == '<') {
      // The trailing space ends the CSS escape. Without it, "<a" would become "\3Ca", which CSS
      // reads as one different character.
      out += "\\3C ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string wrapArticleHtml(const HtmlDocumentInput& in) {
  std::string page = "<!DOCTYPE html>";
  page += in.dark ? "<html data-dictionary-dark=\"true\">" : "<html>";
  page += "<head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  page += "<style>\n" + styleRules(in) + "</style>";
  // A second style element after the first, so the user's rules win over equally specific and
  // equally important ones in it.
  if (in.dark) page += "<style id=\"dictionary-user-colors\">" + neutralisedStyleText(in.darkOverrideCSS) + "</style>";
  page += "</head>";
  // The class switches on the body.wordnet rules of styleRules.
  page += in.format == dict::DictionaryFormat::wordNet ? "<body class=\"wordnet\">" : "<body>";
  page += withoutStyleSheetLinks(in.html);
  page += "</body></html>";
  return page;
}

ArticleDocument articleDocument(const HtmlDocumentInput& in) {
  const bool zim = in.format == dict::DictionaryFormat::zim;
  std::string body = zim ? in.html : wrapArticleHtml(in);
  // A policy in a meta element does not cover what the parser has met before it, so it precedes
  // the rest of the page. In a wrapped page it lands between the doctype and "<html>"; the parser
  // then opens html and head by itself and adds the attributes of the later "<html>" tag to the
  // root.
  const std::size_t at = policyOffset(body);
  ArticleDocument document;
  document.text.reserve(body.size() + 512);
  document.text.append(body, 0, at);
  document.text += policyElement();
  // Taken right after the policy is appended, so the offset belongs to this text and goes stale if
  // anything is inserted before it.
  document.tokenOffset = document.text.size();
  document.text.append(body, at);
  if (in.headerInset > 0) {
    // Appended last and marked important, so it outranks the padding set in styleRules; an inset
    // of 40 gives 50.0px. With no inset the page keeps its own padding.
    document.text += fmt::format("<style>body {{ padding-top:{:.1f}px !important; }}</style>", in.headerInset + 10);
  }
  return document;
}

std::string articlePageText(const ArticleDocument& document, std::string_view token) {
  std::string page;
  page.reserve(document.text.size() + 96);
  page.append(document.text, 0, document.tokenOffset);
  // The token is escaped for the attribute, so a quote in it cannot end the value.
  page += fmt::format("<meta name=\"{}\" content=\"{}\">", kHeaderTokenMetaName, dict::escapedHtmlAttribute(token));
  page.append(document.text, document.tokenOffset);
  return page;
}

std::string newHeaderToken() {
  std::string token = runtime::Uuid::random().toString();
  for (char& c : token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return token;
}

}  // namespace tarnwick::article
