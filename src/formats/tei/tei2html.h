// The body of one TEI entry (the markup between the entry's start and end tags) to the HTML
// the article view shows, wrapped in <div class="tei_entry">.
//
// A single scan over characters, not an XML parse: orth, quote, pron, def, usg, note … become
// spans, cit, eg and re divisions, sense a division with its number, ref and oref "bword:"
// links; every other tag is dropped and its text kept; text passes unchanged. Any input is
// accepted and nothing fails: a '<' without a later '>' becomes "&lt;".
// Pure; callable from any thread. Used by the TEI reader and for bodies read back from a body
// index.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::tei::Tei2Html {

std::string convert(std::string_view body);

}  // namespace tarnwick::tei::Tei2Html
