// ReaderSymbols: the reader's button symbols. Each symbol name of the reader ("magnifyingglass",
// "chevron.backward", "book", "xmark.circle.fill" …) maps to one of our own small SVG drawings
// (24 × 24, strokes and fills in one ink), bundled in the program; the ink is the palette's
// colour for the button's state, so symbols follow the light and dark palettes. An unknown name
// draws the plain magnifier, so a button is never blank.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace tarnwick::ui {

enum class SymbolTone { primary, secondary, accent, white };

class ReaderSymbols {
 public:
  // The icon of `name` tinted for `palette` (normal, disabled and selected modes).
  static QIcon icon(const QString& name, const QPalette& palette, SymbolTone tone = SymbolTone::primary);
  // The icon of `name` in the application's palette of the moment it is drawn (follows themes).
  static QIcon icon(const QString& name, SymbolTone tone = SymbolTone::primary);
  // The SVG text of `name` drawn in `ink`; the magnifier for an unknown name.
  static QByteArray svg(const QString& name, const QColor& ink);
  static bool has(const QString& name);
  static QStringList names();
};

}  // namespace tarnwick::ui
