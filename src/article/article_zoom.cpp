/*
 * Computes article zoom factors and header scroll progress, leaving the zoom limits to the
 * settings function behind sanitizedZoom.
 */
#include "article/article_zoom.h"

#include <algorithm>
#include <cmath>

#include "settings/user_settings.h"

namespace tarnwick::article {

double sanitizedZoom(double stored) { return settings::sanitizeArticleZoom(stored); }

double pinchZoom(double base, double magnification) { return sanitizedZoom(sanitizedZoom(base) * magnification); }

double magnifyStep(double zoom, double delta) { return sanitizedZoom((1 + delta) * sanitizedZoom(zoom)); }

double wheelZoom(double zoom, int notches) {
  // Rounding to hundredths also tidies a zoom left by a pinch: 1.234 and one notch in give 1.33.
  const double next = sanitizedZoom(zoom) + kZoomStep * notches;
  return sanitizedZoom(std::round(next * 100) / 100);
}

double zoomedIn(double stored) { return sanitizedZoom(stored + kZoomStep); }

double zoomedOut(double stored) { return sanitizedZoom(stored - kZoomStep); }

ZoomCommandStates zoomCommandStates(double stored) {
  // NaN fails both comparisons, so only actualSize is true for it.
  return {stored < kMaxZoom, stored > kMinZoom, stored != 1.0};
}

double headerScrollProgress(double y) {
  if (!std::isfinite(y)) return 0;
  // A scroll of 5 gives 0.25.
  return std::min(1.0, std::max(0.0, y / 20));
}

double clampedProgress(double progress) {
  if (!std::isfinite(progress)) return 0;
  return std::clamp(progress, 0.0, 1.0);
}

}  // namespace tarnwick::article
