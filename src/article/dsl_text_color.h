// DSLTextColor: the colour a structured (DSL) run is drawn in — its own colour when the scanner
// can read it, else its style's default (label 008000, transcription 008b8b, example 808080, in
// that order of precedence) — and, on the dark page, that colour lightened or darkened until it
// reaches a contrast of 4.5 against the page background. Both structured renderers use it.
// Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dict/dsl_paragraph.h"

namespace tarnwick::article {

struct DSLTextColor {
  static constexpr std::string_view kFallbackDarkBackground = "201e16";
  static constexpr double kContrastTarget = 4.5;

  // Six lower-case hex digits, or nothing when the run has neither a readable colour of its own
  // nor a style default (the renderer's default text colour then applies). `background`: the
  // dark page colour as six hex digits without '#'; anything else measures against 201e16.
  static std::optional<std::string> color(const dict::DSLRun& run, bool dark, std::string_view background);
  // The colour drawn for `hex`: unchanged outside dark, or when it already reaches the target;
  // otherwise mixed towards white (or black, when black contrasts more with the background) by
  // the smallest fraction that reaches it, found by 16 bisection steps.
  static std::string resolvedHex(std::string_view hex, bool dark, std::string_view background);
  // (max + 0.05) / (min + 0.05) of two relative luminances.
  static double contrast(double a, double b);
};

}  // namespace tarnwick::article
