// The reflow of a preformatted (dictd) article before the view wraps it. A dictd dictionary
// wraps its articles at about 70 columns; shown as they are in a narrower pane, the lines wrap a
// second time and leave a word or two alone on a line. reflowPreformatted joins the lines the
// dictionary wrapped back into one line each, so the view wraps them once at its own width, and
// keeps every line start the dictionary meant.
//
// Line b joins the paragraph that line a ends when all of these hold:
// - neither line is blank (blank lines stay as they are);
// - b is indented as the paragraph's continuation: at least as deep as the paragraph's first line
//   when b is its second, else exactly as deep as its second (a hanging indent: "   1. A …" goes
//   on at six columns);
// - b does not start an item: a sense number ("1.", "12:"), WordNet's word class and sense
//   ("n 1:", "adj 2:"), a letter or number in brackets ("(a)"), a bracket ("[syn: …]",
//   "[1913 Webster]"), a quotation's author ("--Shak.") or a label ("Syn:", "Note:", "Usage:");
// - a was full: its width, a space and b's first word pass the article's widest line (of
//   those with a blank to break at: a long address on a line of its own does not count) — the
//   dictionary broke it because the word did not fit, not for verse, a heading or a list;
// - or, whatever the widths, a ends with a quotation's author ("--Matt.") and b, indented
//   deeper, is the short citation set under it ("xi. 27.").
// Widths are columns of the dictionary's text: one per character, tabs to the next multiple of
// eight, and two more for the braces of a link and the backslashes of a pronunciation.
//
// A joined paragraph keeps its first line's indentation and runs; each further line adds one
// space and its runs without its indentation (the blanks that ended the line before are
// dropped). Pure; thread-safe.
#pragma once

#include <vector>

#include "dict/dsl_paragraph.h"

namespace tarnwick::article {

// Deeper hanging indents are cut to this: a line indented further (an author right-aligned at
// fifty columns) wraps onto a line of its own there instead of falling apart letter by letter.
inline constexpr int kMaxHangingColumns = 20;

struct PreformattedParagraph {
  dict::DSLParagraph line;  // the joined line, its first line's indentation in front
  // Where its wrapped parts start: its continuation's indentation; for a line alone, where the
  // text after its item marker starts ("   3. To admit …": 6), else its indentation; at most
  // kMaxHangingColumns.
  int hangingColumns = 0;
  friend bool operator==(const PreformattedParagraph&, const PreformattedParagraph&) = default;
};

std::vector<PreformattedParagraph> reflowPreformatted(const std::vector<dict::DSLParagraph>& lines);

}  // namespace tarnwick::article
