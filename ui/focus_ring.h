// The keyboard's focus, seen: the one ring colour every control draws after Tab moved the focus,
// and the frame that draws it round a view which paints no ring of its own (an article, a page).
#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace tarnwick::ui {

// The contrast of two colours as the accessibility guidelines measure it (1 to 21), alpha ignored.
double contrastRatio(const QColor& a, const QColor& b);

// The ring round a focused control: the accent, darkened towards the text on the light palette
// and lightened towards it on the dark one, so that it stands 3:1 or more from the window, the
// base, and the grey edges of buttons and fields (the palette's Mid and Fusion's outlines) — the
// plain accent stands 2.2:1 from a light button's edge.
QColor focusRingColor(const QPalette& palette);

// The ring between two colours it must stand out from (`outside` round the control, `inside` its
// fill): the ring's colour when it stands 3:1 from both, else of it, the accent, the text's and
// the selected text's colour the one whose weaker contrast with the two is the strongest.
QColor focusRingBetween(const QPalette& palette, const QColor& outside, const QColor& inside);

// Whether a push button's panel is filled with a colour of its own (a prominent button: the accent,
// a red), not a grey near the window's: its ring goes inside the fill, 3 px in, where it stands
// from the fill alone (no colour stands 3:1 from a light blue fill and a dark window both).
bool hasFilledPanel(const QPalette& palette);
// The ring inside such a fill: the window's, the text's or the selected text's colour, whichever
// stands furthest from the fill as the style draws it (lighter and paler than the palette's).
QColor focusRingInsideFill(const QPalette& palette);

// The ring on something filled with the accent (a selected row), standing out from the fill and
// from the base around it: the text's colour on the light palette, white on the dark one.
QColor focusRingOnAccent(const QPalette& palette);

// Paints a 2 px ring centred on `line`, rounded by `radius`, antialiased; the painter's state is
// left as it was.
void paintFocusRing(QPainter& painter, const QRectF& line, const QColor& colour, qreal radius);

// Holds one view, 2 px in from its own edges, and draws the focus ring in that margin while the
// keyboard's focus (moved by Tab) is anywhere inside it: web pages and text views draw none.
class FocusFrame final : public QWidget {
 public:
  explicit FocusFrame(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick::ui
