/*
 * Turns a palette and an icon style into four colours, then lays them down as three fills, one
 * over the other: base, sheen, top line. The widget computes them afresh at each paint, so it
 * holds no colours that could go stale.
 */
#include "ui/reader/controls_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include "ui/reader/icon_style.h"

namespace tarnwick::ui {

ControlsBackgroundLook controlsBackgroundLook(const QPalette& palette, bool playful) {
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  const auto white = [](double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); };
  const auto black = [](double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); };
  // Dark is settled before the style is looked at, so `playful` changes nothing here, and a fixed
  // grey replaces the palette's window colour, which served only for the test.
  if (dark) return {QColor::fromRgbF(0.16f, 0.16f, 0.16f), white(0.025), black(0.035), white(0.025)};
  const QColor base = palette.color(QPalette::Window);
  if (playful) return {base, white(0.55), black(0.12), white(0.55)};
  return {base, white(0.28), black(0.06), white(0.55)};
}

void paintControlsBackground(QPainter& painter, const QRect& area, const QPalette& palette) {
  const ControlsBackgroundLook look = controlsBackgroundLook(palette, IconStyle::shared().playful());
  painter.save();
  painter.fillRect(area, look.base);
  QLinearGradient sheen(area.topLeft(), area.bottomLeft());
  sheen.setColorAt(0, look.top);
  sheen.setColorAt(1, look.bottom);
  painter.fillRect(area, sheen);
  painter.setRenderHint(QPainter::Antialiasing);  // half a pixel: a hairline at 1x, one pixel at 2x
  painter.fillRect(QRectF(area.left(), area.top(), area.width(), 0.5), look.line);
  painter.restore();
}

ControlsBackground::ControlsBackground(QWidget* parent) : QWidget(parent) {
  // `this` as the receiver ends the connection when the widget goes; qOverload picks the update()
  // without arguments.
  connect(&IconStyle::shared(), &IconStyle::changed, this, qOverload<>(&QWidget::update));
}

void ControlsBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintControlsBackground(painter, rect(), palette());
}

}  // namespace tarnwick::ui
