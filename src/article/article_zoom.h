// The article zoom and the header's scroll look, shared by every article view.
//
// The stored zoom ("articleZoom") can be anything a backup or a hand-edited file put there, so
// every reader and writer goes through sanitizedZoom: a finite value clamped to 0.5…3.0, and
// 1.0 for a value that is not finite. Pure functions.
#pragma once

namespace tarnwick::article {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;
inline constexpr double kZoomStep = 0.1;  // one Ctrl+wheel notch or one zoom command

double sanitizedZoom(double stored);
// A pinch that has magnified by `magnification` since it began, from the zoom it began at.
double pinchZoom(double base, double magnification);
// One native-gesture step: `delta` is the scale change of this event (Qt reports deltas).
double magnifyStep(double zoom, double delta);
// `notches` wheel notches (positive: in) from `zoom`, in kZoomStep steps.
double wheelZoom(double zoom, int notches);

// How far the article has scrolled under its header: min(1, max(0, y / 20)).
double headerScrollProgress(double scrollOffsetY);
// A progress value as it is drawn: clamped to 0…1 (not finite: 0).
double clampedProgress(double progress);

}  // namespace tarnwick::article
