// One dictd article (plain text) to an HTML fragment: the whole text in
// <pre class="dictd_article"> so that line breaks and indentation stay; & < > escaped;
// {word} becomes <a href="bword:WORD">word</a> (the target percent-encoded for a URL path,
// the link text escaped); \text\ becomes <span class="dictd_phonetic">text</span>. An
// unclosed brace or a lone backslash is copied as it is; braces and backslashes inside a link
// or a pronunciation are not interpreted again. Pure; thread-safe; never fails.
//
// The text is scanned byte by byte: the markers { } \ and the escaped characters are ASCII
// and never part of a longer UTF-8 sequence.
//
// paragraphs reads such a fragment back for a native text view: one paragraph for each line of
// the text, its runs plain text, links (a run with its cross-reference) and pronunciations (a
// transcription run), the escapes undone. It accepts exactly what html makes and nothing more:
// any other tag, attribute or entity, a link whose target is not its text, or a fragment cut
// short gives nullopt, and the article is then shown as HTML. A '\r' before a line break is
// dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dsl_paragraph.h"

namespace tarnwick::dictd::DictdArticle {

std::string html(std::string_view text);

// Whether `html` begins as html makes a fragment (a quick test; paragraphs decides).
bool looksMade(std::string_view html);

std::optional<std::vector<dict::DSLParagraph>> paragraphs(std::string_view html);

}  // namespace tarnwick::dictd::DictdArticle
