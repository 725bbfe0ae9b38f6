/*
 * Draws the button entirely by hand and narrows where it can be pressed. hitButton() and the hover
 * ring share the oval of roundPart(), so the ring marks the area that takes a click. Enter, leave
 * and enabled changes just ask for a repaint, and paintEvent() reads the state afresh.
 */
#include "app/help_button.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "ui/focus_ring.h"


namespace tarnwick::app {

HelpButton::HelpButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("host.open-help");
  setAttribute(Qt::WA_Hover);
  // Tab alone gives it the focus; a click leaves the keyboard where it was.
  setFocusPolicy(Qt::TabFocus);
  setFixedSize(sizeHint());
}

// At 24 × 22 this is a 20 × 20 circle from (2, 1).
QRectF HelpButton::roundPart() const { return QRectF(rect()).adjusted(2, 1, -2, -1); }

bool HelpButton::hitButton(const QPoint& pos) const {
  QPainterPath oval;
  oval.addEllipse(roundPart());
  // Tests the pixel's centre, not its top left corner, so the left and right edges behave alike.
  return oval.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HelpButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette pal = palette();
  // The round question-mark button: a circle of the button colour with a hairline and a "?".
  const double side = std::min(width(), height()) - 4.0;
  // At 24 × 22 the side is 18 and the circle starts at (3, 2).
  const QRectF circle(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
  p.setPen(QPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Mid), 1));
  p.setBrush(isDown() ? pal.color(QPalette::Mid) : pal.color(QPalette::Button));
  p.drawEllipse(circle);
  QFont mark = font();
  mark.setBold(true);
  mark.setPixelSize(static_cast<int>(side * 0.66));
  p.setFont(mark);
  p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
  // The keyboard's focus (reached by Tab): the accent ring of the other buttons, round, in the
  // margin around the circle, clear of the "?".
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ui::focusRingColor(pal), 2));
    // The 2 px pen covers from the circle's edge to 2 px beyond it: 0 to 22 down a height of 22,
    // so the ring just fits.
    p.drawEllipse(circle.adjusted(-1, -1, 1, 1));
  }
  if (underMouse() && isEnabled()) {
    const QColor accent = pal.color(QPalette::Highlight);
    QColor fill = accent;
    fill.setAlphaF(0.14f);
    QColor edge = accent;
    edge.setAlphaF(0.65f);
    p.setBrush(fill);
    p.setPen(QPen(edge, 1));
    p.drawEllipse(roundPart());
  }
}

void HelpButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void HelpButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

void HelpButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The palette group and the hover ring both depend on the enabled state.
  if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace tarnwick::app
