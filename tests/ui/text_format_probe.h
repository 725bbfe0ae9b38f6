// What a text view's document shows at a word: the character format there and the contrast of
// two drawn colours (WCAG 2), for the native article views' tests.
#pragma once

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

#include "article/article_color_scanner.h"
#include "article/dsl_text_color.h"

namespace tarnwick::testing {

// The format of the first character of the first occurrence of `text`; none when it is absent.
inline std::optional<QTextCharFormat> formatAtText(const QTextDocument& document, const QString& text) {
  const QTextCursor found = document.find(text);
  if (found.isNull()) return std::nullopt;
  QTextCursor at(found);
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const auto hex = [](const QColor& c) { return c.name().mid(1).toStdString(); };
  return article::DSLTextColor::contrast(article::ArticleColorScanner::luminance(hex(a)),
                                         article::ArticleColorScanner::luminance(hex(b)));
}

}  // namespace tarnwick::testing
