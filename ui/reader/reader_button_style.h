// ReaderButtonStyle: Fusion with the reader's button looks, put on the whole application (the
// reader, Settings and the other windows):
// - the hover highlight: an enabled button under the pointer gets a soft accent rounded highlight
//   (radius 5, accent at 14 % inside a 1 px accent edge at 65 %) in place of Fusion's raised
//   panel; a disabled button shows none; it takes no clicks and has no animation;
// - the submit box (`paintSubmitBox`): a filled rounded box (radius 8 playful, 6 classic) with a
//   gloss and a shadow in the playful light look, a 1 px border, an accent press tint of radius 6
//   while pressed, at half opacity when disabled;
// - control buttons (`markControlButton`): in the playful icon style (IconStyle) the submit box,
//   exactly 28 px tall and at least 28 px wide with 10 px either side of the label; in the
//   classic style the button keeps its own look;
// - check boxes and radio buttons: on the dark palette their edge is a grey between the window and
//   the text (Fusion's own edge there is darker than the window);
// - the keyboard focus: an accent ring of 2 px (radius 4) in place of Fusion's faint focus frame,
//   drawn once the keyboard has moved the focus.
// Widgets that paint themselves (the ribbon's chips) draw the same highlight with
// `paintHoverHighlight`.
#pragma once

#include <QProxyStyle>

#include "session/reader_icon_style.h"

class QAbstractButton;
class QPainter;
class QRectF;

namespace tarnwick::ui {

inline constexpr int kControlButtonHeight = 28;

void paintHoverHighlight(QPainter& painter, const QRectF& rect, const QPalette& palette);
void paintSubmitBox(QPainter& painter, const QRectF& rect, const QPalette& palette, session::ReaderIconStyle style,
                    bool pressed, bool enabled);
// Gives `button` the boxed look of the playful style (ReaderControlButtons).
void markControlButton(QAbstractButton& button);

class ReaderButtonStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  // Over Fusion.
  ReaderButtonStyle();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  // Check boxes and radio buttons keep a visible edge on the dark palette; the focus ring.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
};

// Puts ReaderButtonStyle on the application unless it is there already.
void useReaderButtonStyle();

}  // namespace tarnwick::ui
