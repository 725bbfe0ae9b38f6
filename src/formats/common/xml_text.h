// Text helpers for the XML-like article markup of the Apple, Babylon and TEI readers: one
// attribute value out of a tag, the five predefined entities and numeric character
// references, and markup reduced to plain text. Pure functions; thread-safe; never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::common::XmlText {

// The value of attribute `name` in `tag` (the text of one tag, "<x a='1' b="2">" or part of
// it). The name matches case-insensitively and only as a whole attribute name: it must stand
// at the start of the text or after white space or '<', and be followed directly by '=', so
// "n" does not match inside "rendition". Spaces (U+0020) may follow the '='; the value must
// be quoted with ' or " and is returned without entity decoding. Nothing when there is no
// such attribute, no quote, no closing quote, or the value is empty.
std::optional<std::string> attribute(std::string_view tag, std::string_view name);

// &lt; &gt; &quot; &apos;, then numeric references, then &amp; last (so "&amp;lt;" gives
// "&lt;"). No other named entity is known ("&nbsp;" stays).
std::string decodeEntities(std::string_view text);

// Replaces every "&#NNN;" and "&#xHHH;" (lower-case x only) by its character; a reference
// that is not a Unicode scalar value (a surrogate, above U+10FFFF, a letter in a decimal
// reference, more than 32 bits) is removed. "&#0;" gives a NUL character.
std::string replaceNumericRefs(std::string_view text);

// Removes every "<...>" with at least one character inside (not replaced by a space); a "<"
// without a later ">" stays, and so does "<>".
std::string removeTags(std::string_view markup);

// Markup to plain text: removeTags, entities decoded, white space trimmed at both ends.
std::string plain(std::string_view markup);

}  // namespace tarnwick::common::XmlText
