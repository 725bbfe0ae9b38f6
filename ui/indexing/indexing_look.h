// The Indexing pane's colours, derived from the palette of the moment so that they follow the
// light and dark themes: translucent ink of the text colour, the red of destructive and failed
// things, and the tints of the cards' buttons.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QRect>

class QPushButton;

namespace tarnwick::ui::indexing_look {

// The text colour at `alpha` (secondary and tertiary fills, hairlines).
QColor ink(const QPalette& palette, double alpha);
// A rounded rectangle inside `rect` whose 1-pixel outline falls on whole pixels.
QPainterPath roundedFrame(const QRect& rect, double radius);
// A red that reads on the palette's window colour.
QColor red(const QPalette& palette);

enum class Tint {
  none,         // the style's own button
  prominent,    // filled with the accent (Build)
  redProminent, // filled with red (Retry)
  red,          // red text (Remove)
  accent,       // accent text (Enable)
};
// Sets only the button's colour roles the tint needs, from the application's palette of the
// moment; call it again when the palette changes.
void tintButton(QPushButton& button, Tint tint);

}  // namespace tarnwick::ui::indexing_look
