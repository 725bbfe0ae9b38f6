/*
 * Draws the playful icons as vector shapes on a small canvas whose y axis points up. paint() maps
 * that canvas onto the target and picks a drawing by symbol name; the drawings build on shared
 * helpers for edged shapes and round-ended lines. Later shapes cover earlier ones, so the order of
 * calls within a drawing matters. image() runs the same path on a transparent square.
 */
#include "ui/reader/playful_artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <initializer_list>

namespace tarnwick::ui {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

const QColor kInk = rgb(0.1, 0.23, 0.28);
const QColor kPaper = rgb(1.0, 0.96, 0.79);
const QColor kPageLine = rgb(0.76, 0.61, 0.36);
const QColor kLensBlue = rgb(0.18, 0.56, 0.72);
const QColor kGlassLight = rgb(0.67, 0.89, 0.98);
// Our picks of the four bright colours of the style.
const QColor kTeal(42, 166, 184);
const QColor kOrange(245, 144, 30);
const QColor kBlue(30, 124, 242);
const QColor kPurple(160, 80, 220);

// Filled with its colour, then edged in ink 1.5 wide.
void outlined(QPainter& p, const QPainterPath& path, const QColor& fill) {
  // The edge is centred on the path, so 0.75 of it lies outside: a shape starting at x = 2 reaches
  // to 1.25.
  p.fillPath(path, fill);
  p.strokePath(path, QPen(kInk, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

// A polyline with round ends and corners.
void strokeLine(QPainter& p, std::initializer_list<QPointF> points, const QColor& color, double width) {
  // The pen stays set on the painter afterwards, and arrow() uses that for its head.
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

QPainterPath roundedRect(double x, double y, double w, double h, double radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
  return path;
}

enum class Mark { none, plus, minus };

void magnifier(QPainter& p, QPointF c, double r, bool purple, Mark mark) {
  // The handle begins inside the lens, about 0.92 r from its centre, so the lens drawn later hides
  // that end. With c = (13, 19) and r = 10 it runs from (19.5, 12.5) to (28, 4).
  const QPointF handleFrom(c.x() + 0.65 * r, c.y() - 0.65 * r);
  const QPointF handleTo(c.x() + r + 5, c.y() - r - 5);
  // Ink 6 wide under a colour 3.5 wide leaves an edge of 1.25 on either side.
  strokeLine(p, {handleFrom, handleTo}, kInk, 6);
  strokeLine(p, {handleFrom, handleTo}, purple ? kPurple : kOrange, 3.5);
  QPainterPath lens;
  lens.addEllipse(c, r, r);
  p.fillPath(lens, purple ? kPurple : kLensBlue);
  p.strokePath(lens, QPen(kInk, 1.5));
  // The glass: white fading to light blue, down and to the right at 60°.
  const double glass = r - 2.5;
  const QPointF direction(std::cos(-M_PI / 3), std::sin(-M_PI / 3));
  // Half the length of the glass's bounding square along the gradient: for r = 10 the glass is 7.5
  // and the reach 7.5 × (0.5 + 0.866) ≈ 10.2. The end colours thus fall outside the circle, and
  // the glass shows only the blend between them.
  const double reach = glass * (std::abs(direction.x()) + std::abs(direction.y()));
  QLinearGradient gradient(c - direction * reach, c + direction * reach);
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, kGlassLight);
  QPainterPath inner;
  inner.addEllipse(c, glass, glass);
  p.fillPath(inner, gradient);
  if (mark == Mark::none) {
    strokeLine(p, {{c.x() - r + 4, c.y() + 1}, {c.x() - r + 5, c.y() + 4}}, Qt::white, 2);
    return;
  }
  // Plus and minus share this bar; plus adds the upright one.
  strokeLine(p, {{c.x() - 3.5, c.y()}, {c.x() + 3.5, c.y()}}, kInk, 2);
  if (mark == Mark::plus) strokeLine(p, {{c.x(), c.y() - 3.5}, {c.x(), c.y() + 3.5}}, kInk, 2);
}

void book(QPainter& p) {
  outlined(p, roundedRect(2, 5, 28, 23, 3), kTeal);
  for (const auto& [g, h] : {std::pair{4.0, 16.0}, std::pair{16.0, 28.0}}) {
    QPainterPath page;
    page.moveTo(g, 8);
    // g and h are the page's left and right edges. Control points 2 above the corners bow both
    // edges upwards by 1.5 at the middle, so the lower edge peaks at 9.5 and the upper at 29.5.
    page.cubicTo(g + 4, 10, h - 4, 10, h, 8);
    page.lineTo(h, 28);
    page.cubicTo(h - 4, 30, g + 4, 30, g, 28);
    page.closeSubpath();
    outlined(p, page, kPaper);
    for (double y : {15.0, 19.0, 23.0}) strokeLine(p, {{g + 3, y}, {h - 3, y}}, kPageLine, 1);
  }
  QPainterPath bookmark;
  bookmark.addPolygon(QPolygonF({{16, 12}, {21, 12}, {21, 1}, {18.5, 3}, {16, 1}}));
  bookmark.closeSubpath();
  outlined(p, bookmark, kOrange);
}

void sheetWithMagnifier(QPainter& p) {
  outlined(p, roundedRect(3, 5, 20, 25, 3), kPaper);
  for (double y : {24.0, 19.0, 14.0}) strokeLine(p, {{7, y}, {17, y}}, kInk, 1.6);
  magnifier(p, {22, 12}, 6, true, Mark::none);
}

void arrow(QPainter& p, bool forward) {
  const QPolygonF head = forward ? QPolygonF({{19, 25}, {28, 16}, {19, 7}}) : QPolygonF({{13, 25}, {4, 16}, {13, 7}});
  // The whole arrow is drawn in ink before any blue, so no ink line crosses the joint of shaft and
  // head.
  for (const auto& [color, width] : {std::pair{kInk, 5.0}, std::pair{kBlue, 3.0}}) {
    strokeLine(p, {{5, 16}, {27, 16}}, color, width);
    p.drawPolyline(head);  // same pen
  }
}

void stack(QPainter& p) {
  outlined(p, roundedRect(3, 3, 20, 12, 2), kTeal);
  outlined(p, roundedRect(6, 9, 20, 12, 2), kTeal);
  outlined(p, roundedRect(9, 15, 20, 12, 2), kPaper);
}

}  // namespace

void PlayfulArtwork::paint(QPainter& painter, const QString& name, const QRectF& target) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Intersecting keeps a clip the caller has already set.
  painter.setClipRect(target, Qt::IntersectClip);
  // The canvas: 32 × 32, origin at the bottom left, y upwards.
  painter.translate(target.left(), target.bottom());
  // The negative factor turns the y axis over: on a 64 px square, (0, 0) lands at the bottom left
  // and (32, 32) at the top right.
  painter.scale(target.width() / kCanvas, -target.height() / kCanvas);
  if (name == QLatin1String("book")) {
    book(painter);
  } else if (name == QLatin1String("doc.text.magnifyingglass")) {
    sheetWithMagnifier(painter);
  } else if (name == QLatin1String("chevron.backward") || name == QLatin1String("chevron.forward")) {
    arrow(painter, name == QLatin1String("chevron.forward"));
  } else if (name == QLatin1String("square.stack.3d.up")) {
    stack(painter);
  } else {
    // A name not matched above still gets a magnifier; only how it begins decides the sign in the
    // glass.
    const Mark mark = name.startsWith(QLatin1String("plus"))    ? Mark::plus
                      : name.startsWith(QLatin1String("minus")) ? Mark::minus
                                                                : Mark::none;
    magnifier(painter, {13, 19}, 10, false, mark);
  }
  painter.restore();
}

QImage PlayfulArtwork::image(const QString& name, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the drawings leave parts of the canvas bare.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, name, QRectF(0, 0, pixels, pixels));
  return image;
}

}  // namespace tarnwick::ui
