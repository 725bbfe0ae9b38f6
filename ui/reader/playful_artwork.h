// PlayfulArtwork: the multi-coloured drawings of the playful icon style — an open book with a
// bookmark ("book"), a sheet with a purple magnifier ("doc.text.magnifyingglass"), thick blue
// arrows ("chevron.backward", "chevron.forward"), a stack of cards ("square.stack.3d.up") and,
// for every other name, a magnifier with a plus ("plus…"), a minus ("minus…") or a glint. Drawn
// with QPainter on a 32 × 32 canvas whose y axis grows upwards; never tinted by the palette.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnwick::ui {

class PlayfulArtwork {
 public:
  static constexpr double kCanvas = 32;
  // Draws the artwork of `name` scaled into `target` (the canvas is clipped to it).
  static void paint(QPainter& painter, const QString& name, const QRectF& target);
  // The artwork as an image `pixels` square (device pixel ratio 1).
  static QImage image(const QString& name, int pixels);
};

}  // namespace tarnwick::ui
