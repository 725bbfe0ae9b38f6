// The Qt text of simple HTML articles (article/simple_html.h), built run by run with a cursor —
// never parsed by Qt as HTML, so nothing is fetched and no markup is read twice.
#pragma once

#include <QTextCharFormat>
#include <QTextDocument>

#include <memory>
#include <vector>

#include "article/simple_html.h"
#include "dict/dictionary_entry.h"
#include "ui/article/structured/structured_document.h"

namespace tarnwick::ui {

// The character format of a run: the article's font (fixed-width for monospace) at its scale,
// weight, italic, underline, strike-out, small capitals, sub- and superscript, and its colours
// as article::simpleHtmlColors draws them on the style's page.
QTextCharFormat simpleHtmlRunFormat(const article::SimpleHtmlStyle& run, const StructuredTextStyle& style);

// The lines the simple HTML layout shows for an entry: its HTML's when the subset holds it,
// otherwise its plain text (an unavailable entry's reason), line by line.
std::vector<article::SimpleHtmlLine> simpleHtmlParts(const dict::EntryMarkup& markup);

// Several entries of one dictionary as one article, one part per entry: one block per line, 1 pt
// between lines, a gap of the type's size above a paragraph's first line; a rule between two
// entries.
std::unique_ptr<QTextDocument> buildSimpleHtmlDocument(const std::vector<std::vector<article::SimpleHtmlLine>>& parts,
                                                       const StructuredTextStyle& style);

}  // namespace tarnwick::ui
