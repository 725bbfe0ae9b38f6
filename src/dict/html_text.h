// HTML fragment to one line of plain text, for the full-text index and link previews.
// Tags are dropped (each closing '>' leaves a space), the entities &nbsp; &amp; &lt; &gt; &quot;
// &#39; &apos; are decoded (&amp; first, so a twice-escaped "&amp;lt;" reads "<"), every other
// entity becomes a space, runs of white space collapse to one space, and the ends are trimmed.
// An unclosed '<' drops the rest. Script and style content stays in the text. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dict::HtmlText {

std::string plainText(std::string_view html);

}  // namespace tarnwick::dict::HtmlText
