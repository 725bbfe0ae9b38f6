/*
 * Computes the pane's colours and outlines afresh from the palette passed in or, for button tints,
 * from the application's; no result is kept, so callers must ask again after a theme change.
 */
#include "ui/indexing/indexing_look.h"

#include <QApplication>
#include <QPushButton>

namespace tarnwick::ui::indexing_look {

QColor ink(const QPalette& palette, double alpha) {
  QColor colour = palette.color(QPalette::WindowText);
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

QPainterPath roundedFrame(const QRect& rect, double radius) {
  QPainterPath shape;
  // A 1-pixel pen is centred on its path: for a 10 by 10 rect at 0,0 the path runs from 0.5 to
  // 9.5, so the stroke fills pixels 0 and 9.
  shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  return shape;
}

QColor red(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x00, 0x15);
}

void tintButton(QPushButton& button, Tint tint) {
  const QPalette app = QApplication::palette();
  QPalette palette;  // no role set: the others follow the widget's parent
  switch (tint) {
    case Tint::none: break;
    case Tint::prominent:
      palette.setColor(QPalette::Button, app.color(QPalette::Highlight));
      palette.setColor(QPalette::ButtonText, app.color(QPalette::HighlightedText));
      break;
    case Tint::redProminent:
      palette.setColor(QPalette::Button, red(app));
      palette.setColor(QPalette::ButtonText, Qt::white);
      break;
    case Tint::red: palette.setColor(QPalette::ButtonText, red(app)); break;
    case Tint::accent: palette.setColor(QPalette::ButtonText, app.color(QPalette::Highlight)); break;
  }
  // Replaces the palette set by an earlier call, so going from red to none drops the red text.
  button.setPalette(palette);
}

}  // namespace tarnwick::ui::indexing_look
