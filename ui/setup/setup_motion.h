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

// Scrolls `area` so that the vertical position `target()` (asked again on every frame, so a
// column whose cards still fold is followed) reaches its top; at once when `milliseconds` is 0.
// `done` runs at the end.
void scrollTo(QScrollArea* area, std::function<int()> target, int milliseconds, std::function<void()> done);

}  // namespace tarnwick::ui::setup
