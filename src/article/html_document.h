// The document an HTML article is shown as: the entry's HTML wrapped into a page of its own with
// the reader's palette, the dictionary's style sheet and the dark-mode colours, headed by the
// content-security policy and a per-load token. ZIM articles are complete pages and only get the
// policy, the token and the header padding.
//
// Everything put inside a <style> element is made unable to close it: colours must be six
// hexadecimal digits (else the default is used), and every "<" in style-sheet text becomes the
// CSS escape "\3C ". The policy stands first in <head>, after a doctype, so that a page is laid
// out in standards mode whenever it asks for it.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dict/dictionary_format.h"

namespace tarnwick::article {

// The policy every article page carries: nothing but our schemes and data: URLs.
inline constexpr std::string_view kArticleContentSecurityPolicy =
    "default-src 'none'; script-src 'none'; style-src 'unsafe-inline' mdict: zim:; img-src mdict: zim: data:; "
    "font-src mdict: zim: data:; media-src mdict: zim: sound: data:; base-uri 'none'; form-action 'none'";

// The name of the meta element that carries a load's token.
inline constexpr std::string_view kHeaderTokenMetaName = "tarnwick-header-token";

inline constexpr std::string_view kDefaultLightBackground = "FEFDEB";
inline constexpr std::string_view kDefaultDarkBackground = "201E16";

struct HtmlDocumentInput {
  std::string html;                        // the entry's HTML as the dictionary delivered it
  std::optional<std::string> cssContent;   // the dictionary's style sheet
  std::string darkOverrideCSS;             // the user's dark-mode colour rules for this dictionary
  dict::DictionaryFormat format = dict::DictionaryFormat::mdict;
  double headerInset = 0;                  // height of a header floating over the page, CSS px
  bool dark = false;
  std::string backgroundHex{kDefaultLightBackground};
  std::string backgroundDarkHex{kDefaultDarkBackground};
  bool linenBackground = false;
  std::string linenTileURL;                // the linen tile; empty: no linen layer
  bool underlineLinksOnHover = true;
  std::string fontFamily;                  // the desktop's interface font; empty: system-ui
};

// The six hexadecimal digits of `text` ("#" allowed in front, either case), lower-cased; nothing
// when it is no such colour.
std::optional<std::string> colourHex(std::string_view text);

// Style-sheet text that cannot end the <style> element it is put in: every "<" becomes "\3C ".
std::string neutralisedStyleText(std::string_view css);

// The entry's HTML wrapped into a complete page (doctype, html, head with the style sheet, body).
std::string wrapArticleHtml(const HtmlDocumentInput& input);

// The document of one load without its token, and where the token element goes.
struct ArticleDocument {
  std::string text;             // policy, page, padding: what decides whether to reload
  std::size_t tokenOffset = 0;  // the token element is inserted here
};

ArticleDocument articleDocument(const HtmlDocumentInput& input);

// The text served for one load: the document with the token element of `token`.
std::string articlePageText(const ArticleDocument& document, std::string_view token);

// A new token: a random UUID in upper case.
std::string newHeaderToken();

}  // namespace tarnwick::article
