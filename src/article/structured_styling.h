// How a structured (DSL) article is styled, without a toolkit: the look of each run (font
// traits, colour, underline, link), the paragraph plain text both structured views search, the
// picture placeholder text and the size a picture is drawn at. The Qt views turn a RunLook into
// character formats; both take the same decisions from here, so the two structured renderers
// colour runs and form links alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dsl_paragraph.h"

namespace tarnwick::article {

inline constexpr double kBaseTypeSize = 13;      // points at zoom 1
inline constexpr double kIndentPerLevel = 12;    // points, not scaled by the zoom
inline constexpr double kParagraphSpacing = 4;   // points, not scaled
inline constexpr double kLineSpacing = 1;        // points, not scaled
inline constexpr double kMaxPictureWidth = 360;  // points, not scaled

struct RunLook {
  enum class Link { none, crossReference, sound };
  bool picture = false;  // a picture run: its text is not shown
  bool monospace = false;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<std::string> colorHex;  // none: the view's default text colour
  Link link = Link::none;
  std::string href;  // the internal link, when link != none
};

// A run that is both a cross-reference and a sound is a cross-reference (in every renderer).
RunLook runLook(const dict::DSLRun& run, bool dark, std::string_view darkBackground);

// The texts of the paragraph's runs that are no pictures, in order, nothing between them: the
// characters of the paragraph as the views show them.
std::string paragraphPlainText(const dict::DSLParagraph& paragraph);
// The picture names of the paragraph's runs, in run order.
std::vector<std::string> pictureNames(const dict::DSLParagraph& paragraph);
// The paragraph's nesting level as drawn (a negative level counts as 0).
int drawnIndent(const dict::DSLParagraph& paragraph);

// "[image: %@ — unresolved]" with the name, in the interface language `language` (a locale
// identifier; empty: the process's).
std::string unresolvedPictureText(std::string_view name, std::string_view language);

struct PictureSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
// Wider than kMaxPictureWidth: scaled down to it, keeping the aspect ratio; else as it is.
PictureSize fittedPicture(double width, double height);

}  // namespace tarnwick::article
