// ReaderSymbols: the reader's button symbols. Each symbol name of the reader ("magnifyingglass",
// "chevron.backward", "book", "xmark.circle.fill" …) maps to one of our own small SVG drawings
// (24 × 24, strokes and fills in one ink), bundled in the program; the ink is the palette's
// colour for the button's state, so symbols follow the light and dark palettes. An unknown name
// draws the plain magnifier, so a button is never blank.
//
// Button symbols (`buttonIcon`) follow the icon style of the moment (IconStyle): classic draws the
// symbol in the tone's colour, playful the name's PlayfulArtwork (the tone plays no part; disabled
// is grey at 40 % opacity). This is the one source of the symbols of the reader and its chrome.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace tarnwick::ui {

// primary: the button text colour; teal: dark teal on a light palette, light teal on a dark one.
enum class SymbolTone { primary, secondary, accent, white, teal, purple, blue };

class ReaderSymbols {
 public:
  // The icon of `name` tinted for `palette` (normal, disabled and selected modes).
  static QIcon icon(const QString& name, const QPalette& palette, SymbolTone tone = SymbolTone::primary);
  // The icon of `name` in the application's palette of the moment it is drawn (follows themes).
  static QIcon icon(const QString& name, SymbolTone tone = SymbolTone::primary);
  // A button's symbol: classic or playful as IconStyle says when it is drawn.
  static QIcon buttonIcon(const QString& name, SymbolTone tone = SymbolTone::primary);
  // The classic colour of `tone` on `palette` (enabled).
  static QColor toneColor(const QPalette& palette, SymbolTone tone);
  // The SVG text of `name` drawn in `ink`; the magnifier for an unknown name.
  static QByteArray svg(const QString& name, const QColor& ink);
  static bool has(const QString& name);
  static QStringList names();
};

}  // namespace tarnwick::ui
