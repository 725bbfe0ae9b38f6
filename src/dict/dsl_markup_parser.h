// DSL article body text to paragraphs of styled runs.
//
// Keeps styles ([b] [i] [u] [t] [trn] [ex] [p]), one colour ([c name]), the paragraph indent
// (a leading [mN]), cross-references (<<word>>) and media ([s]name[/s], a picture or a sound by
// extension). Every other tag vanishes and its content stays as plain text. Backslash escapes
// \[ \] \\ and {{comments}} are honoured. Characters are compared as user-perceived characters:
// a bracket followed by a combining mark is not markup.
//
// Pure functions: never fail, never throw on any input, callable from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/dsl_paragraph.h"

namespace tarnwick::dict::DSLMarkupParser {

// `body`: the entry's body lines with their leading indentation removed, joined by '\n'.
// One paragraph per line that is not blank after trimming.
std::vector<DSLParagraph> parse(std::string_view body);

// One line to its indent and runs.
std::pair<int, std::vector<DSLRun>> parseLine(std::string_view line);

// A line's text (after the indent and comments are removed) to runs.
std::vector<DSLRun> parseInline(std::string_view text);

// The style a tag sets, from its first word, lower-cased; nothing for tags without a style.
std::optional<DSLRun::Styles> styleForTag(std::string_view tagText);

}  // namespace tarnwick::dict::DSLMarkupParser
