#include "ui/reader/reader_button_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

#include "ui/article/article_background.h"
#include "ui/focus_ring.h"
#include "ui/reader/icon_style.h"

namespace tarnwick::ui {

namespace {

constexpr const char* kControlProperty = "readerControlButton";

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// A control button drawn boxed: marked, and the playful style chosen.
bool boxed(const QWidget* widget) {
  return widget && widget->property(kControlProperty).toBool() && IconStyle::shared().playful();
}

}  // namespace

void paintHoverHighlight(QPainter& painter, const QRectF& rect, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette.color(QPalette::Highlight);
  const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);  // the 1 px edge stays inside
  painter.fillPath(rounded(inside, 5), withAlpha(accent, 0.14));
  painter.setPen(QPen(withAlpha(accent, 0.65), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(inside, 5));
  painter.restore();
}

void paintSubmitBox(QPainter& painter, const QRectF& rect, const QPalette& palette, session::ReaderIconStyle style,
                    bool pressed, bool enabled) {
  const bool playful = style == session::ReaderIconStyle::playful;
  const bool dark = isDarkPalette(palette);
  const double radius = playful ? 8 : 6;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -1.5);  // room for the shadow below
  if (playful && !dark) {
    // Shadow: black at 16 %, one pixel down, softened by a wider faint ring.
    painter.fillPath(rounded(box.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), radius), QColor(0, 0, 0, 14));
    painter.fillPath(rounded(box.translated(0, 1), radius), withAlpha(Qt::black, 0.16));
  }
  const QColor fill = dark ? QColor::fromRgbF(0.18f, 0.18f, 0.18f) : palette.color(QPalette::Base);
  painter.fillPath(rounded(box, radius), fill);
  if (playful) {
    QLinearGradient gloss(box.topLeft(), box.bottomLeft());
    gloss.setColorAt(0, withAlpha(Qt::white, dark ? 0.025 : 0.6));
    gloss.setColorAt(1, withAlpha(Qt::black, dark ? 0.015 : 0.05));
    painter.fillPath(rounded(box, radius), gloss);
  }
  QColor border = withAlpha(Qt::white, 0.025);
  if (!dark) border = playful ? withAlpha(palette.color(QPalette::WindowText), 0.22)
                              : withAlpha(palette.color(QPalette::WindowText), 0.15);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), radius));
  if (pressed && enabled) painter.fillPath(rounded(box, 6), withAlpha(palette.color(QPalette::Highlight), 0.18));
  painter.restore();
}

void markControlButton(QAbstractButton& button) {
  button.setProperty(kControlProperty, true);
  if (!button.property("readerControlWatch").toBool()) {
    button.setProperty("readerControlWatch", true);
    QObject::connect(&IconStyle::shared(), &IconStyle::changed, &button, [&button] { button.updateGeometry(); });
  }
  button.updateGeometry();
}

ReaderButtonStyle::ReaderButtonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ReaderButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                           const QWidget* widget) const {
  const auto* tool = control == CC_ToolButton ? qstyleoption_cast<const QStyleOptionToolButton*>(option) : nullptr;
  if (!tool) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
      // Fusion tints a focused combo box's edge, less than 3:1 from what is around it: the ring.
      QStyleOptionFocusRect ring;
      ring.QStyleOption::operator=(*option);
      proxy()->drawPrimitive(PE_FrameFocusRect, &ring, painter, widget);
    }
    return;
  }
  QStyleOptionToolButton shown = *tool;
  const bool enabled = shown.state & State_Enabled;
  const bool hovered = enabled && (shown.state & State_MouseOver);
  if (boxed(widget)) {
    painter->save();
    if (!enabled) painter->setOpacity(0.5);
    paintSubmitBox(*painter, QRectF(shown.rect), shown.palette, session::ReaderIconStyle::playful,
                   shown.state & State_Sunken, enabled);
    // The label (and a menu's arrow) without Fusion's panel.
    shown.state &= ~(State_Raised | State_Sunken | State_On | State_MouseOver);
    shown.state |= State_AutoRaise;
    QProxyStyle::drawComplexControl(control, &shown, painter, widget);
    painter->restore();
  } else {
    // A flat button keeps no raised panel under the pointer: the highlight takes its place.
    if (shown.state & State_AutoRaise) shown.state &= ~State_Raised;
    QProxyStyle::drawComplexControl(control, &shown, painter, widget);
  }
  if (hovered) paintHoverHighlight(*painter, QRectF(shown.rect), shown.palette);
}

void ReaderButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_PushButtonBevel && (option->state & State_On)) {
    // A checked push button (one choice of a few, such as the parallel builds) carries the
    // accent under its label: Fusion's sunken panel alone hardly shows on the dark palette.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = option->palette.color(QPalette::Highlight);
    const QRectF inside = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->fillPath(rounded(inside, 3), withAlpha(accent, (option->state & State_Enabled) ? 0.45 : 0.2));
    painter->setPen(QPen(accent, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(rounded(inside, 3));
    painter->restore();
  }
  if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      button && element == CE_PushButton && (option->state & State_HasFocus) &&
      (option->state & State_KeyboardFocusChange)) {
    // The ring goes round a push button: a flat (link-like) one has no panel to carry the focus,
    // and Fusion's own focus edge on a panel stands less than 3:1 from the panel around it.
    if (hasFilledPanel(option->palette)) {
      // A prominent button (filled with the accent or a red): the ring runs inside the fill.
      paintFocusRing(*painter, QRectF(option->rect).adjusted(4, 4, -4, -4), focusRingInsideFill(option->palette), 2);
    } else {
      QStyleOptionFocusRect ring;
      ring.QStyleOption::operator=(*option);
      // A checked one carries the accent under its label: the ring stands from that fill.
      if (option->state & State_On) ring.backgroundColor = option->palette.color(QPalette::Highlight);
      proxy()->drawPrimitive(PE_FrameFocusRect, &ring, painter, widget);
    }
  }
  if (element == CE_TabBarTab && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
    // Fusion marks the focused tab with a faint tint only: the ring goes round the tab.
    QStyleOptionFocusRect ring;
    ring.QStyleOption::operator=(*option);
    proxy()->drawPrimitive(PE_FrameFocusRect, &ring, painter, widget);
  }
  if (element == CE_PushButton && (option->state & State_Enabled) && (option->state & State_MouseOver)) {
    paintHoverHighlight(*painter, QRectF(option->rect), option->palette);
  }
}

void ReaderButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
  if (element == PE_FrameFocusRect) {
    // Fusion's focus frame is a faint 1 px line that all but vanishes on our palettes: an accent
    // ring of 2 px, after the keyboard moved the focus (a click gives none), on every control
    // that draws one (buttons, check boxes, the current row of a list).
    if (!(option->state & State_KeyboardFocusChange)) return;
    // On a selected row (filled with the accent) the ring stands from the fill and from the list
    // around the row alike.
    QColor ring = focusRingColor(option->palette);
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        frame && frame->backgroundColor == option->palette.color(QPalette::Highlight)) {
      ring = focusRingOnAccent(option->palette);
    }
    paintFocusRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), ring, 4);
    return;
  }
  if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !isDarkPalette(option->palette)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Fusion draws the edge of a check box or a radio button from the window colour made darker: on a
  // dark palette that is darker than the window around it, and an unchecked box all but vanishes.
  // Fusion is given a window colour whose darker shade is a grey 45 % of the way from the window to
  // the text, so the edge shows with Fusion's own geometry (its keyboard focus edge is unchanged).
  const QColor edge = blendColor(option->palette.color(QPalette::Window),
                                 option->palette.color(QPalette::WindowText), 0.45);
  const auto withEdge = [&](auto copy) {
    copy.palette.setColor(QPalette::Window, edge.lighter(140));
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
  };
  if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
    withEdge(*button);
  } else {
    // Any other kind of option is copied as a plain one, marked so: a copy keeping its kind would
    // let a cast to that kind read past the copy.
    QStyleOption plain(*option);
    plain.type = QStyleOption::SO_Default;
    plain.version = QStyleOption::Version;
    withEdge(plain);
  }
}

QSize ReaderButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const {
  if (type == CT_ToolButton && boxed(widget)) {
    return {std::max(kControlButtonHeight, size.width() + 20), kControlButtonHeight};
  }
  const QSize fitted = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (const auto* button = qobject_cast<const QToolButton*>(widget);
      type == CT_ToolButton && button && button->autoRaise() && (button->focusPolicy() & Qt::TabFocus)) {
    // A flat button the keyboard reaches keeps its symbol 3 px clear of the focus ring round its
    // edge (the ring 2 px, then the gap): a symbol reaching into the ring's neighbourhood, as
    // the playful arrows do, leaves too little of the ring standing out.
    return fitted.expandedTo(size + QSize(10, 10));
  }
  return fitted;
}

void ReaderButtonStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QAbstractButton*>(widget)) widget->setAttribute(Qt::WA_Hover);
}

void useReaderButtonStyle() {
  if (!qobject_cast<ReaderButtonStyle*>(QApplication::style())) QApplication::setStyle(new ReaderButtonStyle());
}

}  // namespace tarnwick::ui
