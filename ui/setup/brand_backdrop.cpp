/*
 * Chooses by the palette: dark ends after one flat fill, light goes on to draw linen over the
 * paper colour, anchored at the area's corner.
 */
#include "ui/setup/brand_backdrop.h"

#include <QPainter>
#include <QPalette>

#include "ui/article/article_background.h"

namespace tarnwick::ui::setup {

void paintBrandBackdrop(QPainter& painter, const QRect& area, const QPalette& palette) {
  if (isDarkPalette(palette)) {
    painter.fillRect(area, palette.color(QPalette::Window));
    return;
  }
  painter.fillRect(area, QColor::fromRgbF(0.98f, 0.96f, 0.91f));
  paintLinen(painter, area, kBackdropLinenOpacity, area.topLeft());
}

}  // namespace tarnwick::ui::setup
