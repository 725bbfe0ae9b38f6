// XDXF article markup to an HTML fragment for the article web view.
//
// One pass over the text with a fixed table of elements: headword, translation, comment and the
// other XDXF phrase elements become spans with an "xdxf_*" class, <def> and <ar> divs, a few
// typographic elements (b i u sub sup br p small big) pass through without attributes, <kref>
// becomes a "bword:" link, <iref> an ordinary link and <c> a coloured span. Unknown elements
// vanish while their text stays; nothing is validated and nothing fails. The result is always
// wrapped in <div class="sdct_x">…</div>.
//
// Safety: the article view must not run anything an article brings. Attribute values are never
// copied as written: an <iref> target is kept only when it has no scheme or one of the link
// schemes the reader handles (bword, entry, lookup, pwlookup, http, https, mailto, ftp), a
// colour only when it is a colour name (letters) or a hex colour, and every value written into
// an attribute has & " < > escaped. Element text passes through unchanged (XDXF text is already
// escaped XML).
//
// Pure function; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::xdxf::Xdxf2Html {

std::string convert(std::string_view xdxf);

}  // namespace tarnwick::xdxf::Xdxf2Html
