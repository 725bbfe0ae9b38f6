// One dictd article (plain text) to an HTML fragment: the whole text in
// <pre class="dictd_article"> so that line breaks and indentation stay; & < > escaped;
// {word} becomes <a href="bword:WORD">word</a> (the target percent-encoded for a URL path,
// the link text escaped); \text\ becomes <span class="dictd_phonetic">text</span>. An
// unclosed brace or a lone backslash is copied as it is; braces and backslashes inside a link
// or a pronunciation are not interpreted again. Pure; thread-safe; never fails.
//
// The text is scanned byte by byte: the markers { } \ and the escaped characters are ASCII
// and never part of a longer UTF-8 sequence.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dictd::DictdArticle {

std::string html(std::string_view text);

}  // namespace tarnwick::dictd::DictdArticle
