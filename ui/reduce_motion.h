// The application's reduce-motion switch: animations of the reader's own widgets are skipped and
// their end state applied at once while it is on. On when TARNWICK_REDUCE_MOTION is set to
// anything but "0" (as the setup wizard reads it), or after setReduceMotion(true) — the
// application sets it from the desktop's "enable-animations" setting when it can read it.
// UI thread.
#pragma once

namespace tarnwick::ui {

bool reduceMotion();
void setReduceMotion(bool reduce);
// Whether the environment asks for reduced motion (TARNWICK_REDUCE_MOTION).
bool environmentReducesMotion();

}  // namespace tarnwick::ui
