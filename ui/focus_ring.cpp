/*
 * Chooses ring colours by measured contrast and paints the ring. The choosers take their colours
 * from the palette's Active group and compare candidates with contrastRatio(), either against one
 * fill or against the two colours a ring lies between. FocusFrame uses the plain ring colour and
 * repaints itself when the application's focus enters, leaves or moves within it.
 */
#include "ui/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPen>
#include <QRectF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

#include "ui/article/article_background.h"

namespace tarnwick::ui {
namespace {

// Relative luminance, 0 for black to 1 for white: each channel is made linear first, then
// weighted, green the most.
double luminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// A button's fill as Fusion draws it: the palette's button colour lighter the darker it is, and
// a quarter less saturated.
QColor fusionPanelColor(const QPalette& palette) {
  QColor panel = palette.color(QPalette::Active, QPalette::Button);
  // lighter() takes a percentage. A grey level of 60 gives 100 + 120 / 6 = 120; from 180 up the
  // quotient is zero or negative, and max() holds the result at 101.
  panel = panel.lighter(100 + std::max(1, (180 - qGray(panel.rgb())) / 6));
  panel.setHsv(panel.hue(), panel.saturation() * 3 / 4, panel.value());
  return panel;
}

// Of `candidates`, the first whose `contrast` is the highest.
QColor mostStanding(std::initializer_list<QColor> candidates, const std::function<double(const QColor&)>& contrast) {
  // The list must not be empty, since the result is dereferenced. On a tie the earlier candidate
  // wins, so their order matters.
  return *std::max_element(candidates.begin(), candidates.end(),
                           [&](const QColor& a, const QColor& b) { return contrast(a) < contrast(b); });
}

}  // namespace

// The larger value goes on top, so the order of the arguments does not matter. White against black
// is 1.05 / 0.05 = 21, equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a) + 0.05;
  const double lb = luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

QColor focusRingColor(const QPalette& palette) {
  const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
  const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
  // Light: #3584e4 becomes about #2e66aa, 3.8:1 from a button's grey edge, 5.1:1 from the window.
  // Dark: about #76aae8, 5:1 from the grey panels.
  return blendColor(accent, text, isDarkPalette(palette) ? 0.35 : 0.3);
}

bool hasFilledPanel(const QPalette& palette) {
  return contrastRatio(palette.color(QPalette::Active, QPalette::Button), palette.color(QPalette::Active, QPalette::Window)) >=
         1.5;
}

QColor focusRingInsideFill(const QPalette& palette) {
  const QColor fill = fusionPanelColor(palette);
  return mostStanding({palette.color(QPalette::Active, QPalette::Window),
                       palette.color(QPalette::Active, QPalette::WindowText),
                       palette.color(QPalette::Active, QPalette::HighlightedText)},
                      [&](const QColor& candidate) { return contrastRatio(candidate, fill); });
}

QColor focusRingBetween(const QPalette& palette, const QColor& outside, const QColor& inside) {
  // A candidate is worth its worse side: 5:1 outside and 2:1 inside scores 2.
  const auto weaker = [&](const QColor& candidate) {
    return std::min(contrastRatio(candidate, outside), contrastRatio(candidate, inside));
  };
  const QColor ring = focusRingColor(palette);
  // Tested first, so the usual ring colour is kept wherever it is good enough, even if another
  // candidate would stand out more.
  if (weaker(ring) >= 3) return ring;
  return mostStanding({ring, palette.color(QPalette::Active, QPalette::Highlight),
                       palette.color(QPalette::Active, QPalette::Text),
                       palette.color(QPalette::Active, QPalette::HighlightedText)},
                      weaker);
}

QColor focusRingOnAccent(const QPalette& palette) {
  return focusRingBetween(palette, palette.color(QPalette::Active, QPalette::Base),
                          palette.color(QPalette::Active, QPalette::Highlight));
}

void paintFocusRing(QPainter& painter, const QRectF& line, const QColor& colour, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(line, radius, radius);
  painter.restore();
}

FocusFrame::FocusFrame(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // Room for the ring. In a frame 100 px wide its line runs from 1 to 99, and the 2 px pen covers
  // 0 to 2 and 98 to 100, clear of the view.
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Both widgets are checked because a ring must be erased when the focus leaves as well as
    // drawn when it arrives.
    if ((old && isAncestorOf(old)) || (now && isAncestorOf(now))) update();
  });
}

void FocusFrame::paintEvent(QPaintEvent*) {
  QWidget* focus = QApplication::focusWidget();
  // Qt sets this attribute on the window when the keyboard moved the focus, so a view focused by a
  // click gets no ring.
  if (!focus || !isAncestorOf(focus) || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
  QPainter painter(this);
  // The ring fills the 2 px round the view.
  paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), focusRingColor(palette()), 3);
}

}  // namespace tarnwick::ui
