// Internal to tarnwick_dict: the two ways DSLMarkupParser reads a line, exposed so that tests
// can check that they agree. Not part of the module's interface.
//
// parse() reads a line byte by byte when every ASCII character in it is a user-perceived
// character of its own (no combining mark, joiner, spacing mark or prepended character next to
// it, no carriage return, valid UTF-8); otherwise it splits the line into grapheme clusters
// with ICU. parseWithGraphemes() always takes the second way and is the reference for the first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dict/dsl_markup_runs.h"
#include "dict/dsl_paragraph.h"

namespace tarnwick::dict::DSLMarkupParser::internal {

// The same result as parse(), every line read as grapheme clusters.
std::vector<DSLParagraph> parseWithGraphemes(std::string_view body);

// True when every ASCII character of `line` is a grapheme cluster on its own (and the line is
// valid UTF-8 without a CR), so that the line can be read byte by byte.
bool isPlainLine(std::string_view line);

// The runs of a plain line's text (indent and comments already removed), built in `out`.
std::vector<DSLRun> parsePlainInline(std::string_view line, RunBuilder& out);

// `text` without its {{…}} comments: each "{{" up to the first "}" after it, when that "}" is
// followed by another. Invalid UTF-8 comes back as U+FFFD. Linear in the length of `text`.
std::string removeComments(std::string_view text);

}  // namespace tarnwick::dict::DSLMarkupParser::internal
