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

// The zoom commands (View ▸ Zoom In, Zoom Out, Actual Size) step from the stored number itself,
// not from its clamp, so a hand-written 5 zooms out to 3.0 and a 0.2 in to 0.5: one kZoomStep up
// or down, clamped, never rounded (nineteen steps in and nineteen out come back to exactly 1.0).
double zoomedIn(double stored);
double zoomedOut(double stored);
struct ZoomCommandStates {
  bool zoomIn = false;      // below 3.0
  bool zoomOut = false;     // above 0.5
  bool actualSize = false;  // anything but exactly 1.0
  friend bool operator==(const ZoomCommandStates&, const ZoomCommandStates&) = default;
};
ZoomCommandStates zoomCommandStates(double stored);

// How far the article has scrolled under its header: min(1, max(0, y / 20)).
double headerScrollProgress(double scrollOffsetY);
// A progress value as it is drawn: clamped to 0…1 (not finite: 0).
double clampedProgress(double progress);

}  // namespace tarnwick::article
