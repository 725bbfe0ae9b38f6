// The setup window's motions that are not the scatter or the fold: a fade of a whole page (what
// reduce motion puts in place of slides and scatters) and the scroll that brings the current
// step card to the top of the column. Both run on the UI thread's animation clock and end in
// their final state; the durations stand in for the springs of the design.
#pragma once

#include <QEasingCurve>

#include <functional>

class QScrollArea;
class QWidget;

namespace tarnwick::ui::setup {

// A step card becoming current or not, its page folding, the scroll to it.
inline constexpr int kCardMotionMs = 450;
// The fades that stand in for motion under reduce motion.
inline constexpr int kReducedFadeMs = 200;

// Runs `widget`'s opacity from `from` to `to`; at the end the widget is drawn plainly again (no
// effect) and `done` runs. A widget deleted meanwhile takes the animation with it.
void fade(QWidget* widget, double from, double to, int milliseconds, QEasingCurve curve,
          std::function<void()> done = {});

// Scrolls `area` so that the top of `card` (a widget of the area's column) comes `inset` below
// the column's top, or as near as the column scrolls: followed on every frame, so a card whose
// neighbours still fold is followed; at once when `milliseconds` is 0. Once there the card is
// kept there while the column's layout changes (a page folding away above it gives back its
// room and spacing only when it goes; a window of another size wraps the texts above it again),
// until the user scrolls the column or another scroll starts. `done` runs when the scroll ends.
void scrollTo(QScrollArea* area, QWidget* card, int inset, int milliseconds, std::function<void()> done);

}  // namespace tarnwick::ui::setup
