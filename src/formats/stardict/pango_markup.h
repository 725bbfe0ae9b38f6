// PangoMarkup: a StarDict "g" field — Pango's small markup language — as HTML for the article
// page, built only from our own elements.
//
// The field is read by a tag scanner, never handed to the page as it is:
// - text is escaped; the entities &amp; &lt; &gt; &quot; &apos; and numeric references are decoded
//   first (any other '&' stays as written); every line break becomes <br>;
// - <b> <i> <u> <s> <sub> <sup> <small> become the same HTML elements, <big> and <tt> a span with
//   a larger or fixed-width font;
// - <span> becomes a span whose inline style we write from validated values only: colours
//   (foreground, fgcolor, color; background, bgcolor) as #rgb, #rrggbb or a CSS colour name
//   (case and spaces ignored), always written as #rrggbb; weight, style, variant, size,
//   underline and strikethrough from fixed tables. Every other attribute (font_family, face,
//   font, rise, lang …) and any value outside the tables is dropped;
// - <markup>, unknown elements (<script>, <img>, <p> …) and their end tags are dropped, their
//   text kept; an end tag closes the innermost open element of its name and the ones opened
//   after it, one without an open element is dropped, and everything still open is closed at
//   the end, so the result is balanced whatever the input;
// - a '<' that does not begin a well-formed tag (a name, quoted attribute values, '>') is text:
//   the bytes the scanner read for it are escaped and scanning goes on after them.
// Every byte is scanned once, and nesting deeper than kMaxDepth opens nothing more (the matching
// end tags are dropped too), so work is linear in the input and the output at most a few times
// its size.
//
// Pure; thread-safe; never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::stardict::PangoMarkup {

inline constexpr std::size_t kMaxDepth = 32;

std::string toHtml(std::string_view markup);

}  // namespace tarnwick::stardict::PangoMarkup
