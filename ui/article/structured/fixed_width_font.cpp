/*
 * Chooses a fixed-width font by measuring glyph widths. fixedWidthFont() measures the desktop's
 * font first, then the candidate names through firstEqualAdvanceFont(), and caches the resulting
 * family name but not a QFont, so each caller gets its own font to resize.
 */
#include "ui/article/structured/fixed_width_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <cmath>

namespace tarnwick::ui {

namespace {

QFont familyFont(const QString& family) {
  QFont font(family);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

}  // namespace

QStringList monospaceFamilies() {
  return {QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
          QStringLiteral("Noto Mono"), QStringLiteral("Source Code Pro"), QStringLiteral("Ubuntu Mono"),
          QStringLiteral("FreeMono"), QStringLiteral("Noto Sans Mono CJK SC")};
}

bool hasEqualAdvances(const QFont& font) {
  QFont sized = font;
  sized.setPointSizeF(20);
  const QFontMetricsF metrics(sized);
  const qreal width = metrics.horizontalAdvance(QLatin1Char('i'));
  // A font that measures zero for the reference letter is refused; otherwise one with no width at
  // all would pass as equal.
  if (width <= 0) return false;
  for (const QChar c : {QLatin1Char('W'), QLatin1Char('m'), QLatin1Char(' '), QLatin1Char('0')}) {
    if (std::abs(metrics.horizontalAdvance(c) - width) > 0.01) return false;
  }
  return true;
}

std::optional<QFont> firstEqualAdvanceFont(const QStringList& families) {
  for (const QString& family : families) {
    QFont font = familyFont(family);
    if (hasEqualAdvances(font)) return font;
  }
  return std::nullopt;
}

QFont fixedWidthFont() {
  static const QString family = [] {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo gives the family actually resolved, so a generic alias is not what gets cached.
    if (hasEqualAdvances(system)) return QFontInfo(system).family();
    const auto installed = firstEqualAdvanceFont(monospaceFamilies());
    return QFontInfo(installed ? *installed : system).family();
  }();
  return familyFont(family);
}

}  // namespace tarnwick::ui
