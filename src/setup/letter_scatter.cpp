/*
 * Computes the offset, rotation and fade of each glyph as pure functions of index and progress;
 * scatterFlight draws every varying quantity from scatterDraw under its own salt, so changing one
 * salt leaves the others' draws alone.
 */
#include "setup/letter_scatter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::setup {
namespace {

double clampUnit(double value) {
  // std::clamp would hand a NaN back unchanged.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

double scatterDraw(std::uint64_t index, std::uint64_t salt) {
  const std::uint64_t seed = (index + 1) * 0x9e3779b97f4a7c15ull;
  std::uint64_t z = seed + salt;
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return double(z & 0xffffffull) / 16777215.0;
}

ScatterFlight scatterFlight(std::uint64_t index, double progress) {
  const double delay = 0.22 * scatterDraw(index, 3);
  // Glyphs start at different times but all arrive at progress 1: with a delay of 0.2, progress
  // 0.6 gives t = 0.4 / 0.8 = 0.5.
  const double t = clampUnit((progress - delay) / (1 - delay));
  const double direction = 2 * std::numbers::pi * scatterDraw(index, 7);
  const double distance = t * t * (420 + 480 * scatterDraw(index, 11));
  const double wobble = t * (30 + 90 * scatterDraw(index, 23)) * std::sin((1.4 + 2 * scatterDraw(index, 17)) * std::numbers::pi * t);
  ScatterFlight flight;
  // Rotates the pair (distance, wobble) into the flight direction, so the wobble acts sideways.
  flight.dx = std::cos(direction) * distance - std::sin(direction) * wobble;
  flight.dy = std::sin(direction) * distance + std::cos(direction) * wobble;
  flight.rotation = (scatterDraw(index, 29) - 0.5) * 9 * t;
  const double fade = clampUnit((t - 0.3) / 0.7);
  // Smoothstep: opaque until t = 0.3, half faded at 0.65.
  flight.opacity = 1 - fade * fade * (3 - 2 * fade);
  return flight;
}

double scatterPageOpacity(double progress) { return 1 - progress * progress; }

double foldHeight(double fraction, double height) {
  if (std::isnan(fraction)) return 0;
  return std::max(fraction, 0.0) * height;
}

double foldOpacity(double fraction) { return clampUnit(fraction); }

}  // namespace tarnwick::setup
