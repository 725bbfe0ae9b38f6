/*
 * Turns parsed HTML lines into a QTextDocument, one block per line. simpleHtmlParts() gets the
 * lines of an entry, and buildSimpleHtmlDocument() takes those of several entries, writes them
 * through one cursor and uses simpleHtmlRunFormat() for the look of a run. The shared
 * BoundedLineRuns sits between the two: it can hold text back, so a line has to be ended before
 * the next block starts.
 */
#include "ui/article/structured/simple_html_document.h"

#include <QTextBlockFormat>
#include <QTextCursor>

#include <algorithm>

#include "article/simple_html_colors.h"

namespace tarnwick::ui {

namespace {

// Six hex digits of a colour, no '#'.
std::string hexOf(const QColor& color) { return color.name(QColor::HexRgb).mid(1).toStdString(); }

QColor colorOf(const std::string& hex) { return QColor(QString::fromStdString("#" + hex)); }

}  // namespace

QTextCharFormat simpleHtmlRunFormat(const article::SimpleHtmlStyle& run, const StructuredTextStyle& style) {
  QTextCharFormat format;
  QFont font = structuredFont(style, run.monospace);
  font.setPointSizeF(font.pointSizeF() * run.scale);
  // QFont accepts weights from 1 to 1000, so a value such as 1200 becomes 1000.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(run.weight, 1, 1000)));
  font.setItalic(run.italic);
  font.setUnderline(run.underline);
  font.setStrikeOut(run.strikeOut);
  font.setCapitalization(run.smallCaps ? QFont::SmallCaps : QFont::MixedCase);
  format.setFont(font, QTextCharFormat::FontPropertiesAll);
  using Shift = article::SimpleHtmlStyle::Shift;
  if (run.shift != Shift::none) {
    format.setVerticalAlignment(run.shift == Shift::subscript ? QTextCharFormat::AlignSubScript
                                                              : QTextCharFormat::AlignSuperScript);
  }
  const auto colors = article::simpleHtmlColors(run, style.dark, style.darkBackgroundHex, hexOf(style.text));
  // When the colour correction yields no text colour, the run takes the page's own.
  format.setForeground(colors.textHex ? colorOf(*colors.textHex) : style.text);
  if (colors.backgroundHex) format.setBackground(colorOf(*colors.backgroundHex));
  return format;
}

std::vector<article::SimpleHtmlLine> simpleHtmlParts(const dict::EntryMarkup& markup) {
  if (const auto* html = std::get_if<dict::EntryMarkup::Html>(&markup.body())) {
    if (auto lines = article::simpleHtmlLines(html->html)) return std::move(*lines);
  }
  return article::plainSimpleHtmlLines(fallbackText(markup));
}

std::unique_ptr<QTextDocument> buildSimpleHtmlDocument(const std::vector<std::vector<article::SimpleHtmlLine>>& parts,
                                                       const StructuredTextStyle& style) {
  auto document = emptyArticleDocument(style);
  const double paragraphGap = article::kBaseTypeSize * style.zoom;
  ArticleBuildCursor edit(document.get());
  QTextCursor& cursor = *edit;
  bool first = true;
  BoundedLineRuns runs(cursor, simpleHtmlRunFormat(article::SimpleHtmlStyle{}, style));
  for (const auto& lines : parts) {
    // Empty parts are passed over before the separator is considered: with parts {empty, A, empty,
    // B} there is one rule, between A and B.
    if (lines.empty()) continue;
    if (!first) insertEntrySeparator(cursor, kEntrySeparatorSpacing * style.zoom, style.text);
    for (const auto& line : lines) {
      QTextBlockFormat block;
      block.setLineHeight(article::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
      if (line.paragraphStart) block.setTopMargin(paragraphGap);
      startLineBlock(cursor, block, first);
      for (const auto& run : line.runs) {
        runs.add(QString::fromStdString(run.text), [&] { return simpleHtmlRunFormat(run.style, style); });
      }
      // Writes out any text still pending; without it that text would land in the next line's
      // block.
      runs.end();
    }
  }
  logBoundedLines(runs.boundedLines());
  return document;
}

}  // namespace tarnwick::ui
