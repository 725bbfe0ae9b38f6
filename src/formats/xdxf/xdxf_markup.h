// Small text helpers of the XDXF reader and converter: entity decoding, attribute values and the
// forms of one headword element. Pure functions of their arguments; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::xdxf {

// Decodes &lt; &gt; &quot; &apos;, then numeric references, then &amp; (in that order, so
// "&amp;lt;" reads "&lt;"). Other named entities stay as written.
std::string decodeEntities(std::string_view text);

// Replaces "&#N;" and "&#xH;" by their character; a reference that is not a Unicode scalar value
// (surrogates, beyond U+10FFFF, beyond 32 bits, letters in a decimal reference) is removed.
// "&#X…;" is not a reference.
std::string replaceNumericRefs(std::string_view text);

// The value of attribute `name` in a tag's text: the first case-insensitive occurrence of
// name + "=", spaces skipped, then a single- or double-quoted value as written. Nothing without
// a quote or a closing quote. With `emptyIsAbsent`, an empty value counts as none.
std::optional<std::string> attributeValue(std::string_view tag, std::string_view name, bool emptyIsAbsent);

// The forms of one headword element's raw content: the full form (tags removed, entities
// decoded, trimmed) and, when it has <opt> parts, the form without them; empty forms and a
// short form equal to the full one are left out.
std::vector<std::string> headwordForms(std::string_view raw);

// ASCII case-insensitive search of `needle` (ASCII) in `text` from `from`; npos when absent.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace tarnwick::xdxf
