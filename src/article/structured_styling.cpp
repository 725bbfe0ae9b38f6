/*
 * Turns the runs of a structured paragraph into toolkit-free drawing decisions. A run with an
 * image reference is treated as a picture throughout: it gets no text traits, its text is left out
 * of the plain text, and its name goes to the picture list instead.
 */
#include "article/structured_styling.h"

#include <algorithm>

#include "article/structured_link.h"
#include "article/dsl_text_color.h"
#include "l10n/placeholders.h"
#include "l10n/reader_l10n.h"

namespace tarnwick::article {

RunLook runLook(const dict::DSLRun& run, bool dark, std::string_view darkBackground) {
  using S = dict::DSLRun::Styles;
  RunLook look;
  if (run.imageReference) {
    // Returning here leaves colour, link and traits at their defaults, even if the run carries
    // them.
    look.picture = true;
    return look;
  }
  look.monospace = run.styles.contains(S::transcription);
  look.bold = run.styles.contains(S::bold);
  look.italic = run.styles.contains(S::italic) || run.styles.contains(S::example) || run.styles.contains(S::label);
  look.underline = run.styles.contains(S::underline);
  look.colorHex = DSLTextColor::color(run, dark, darkBackground);
  if (run.crossReference) {
    look.link = RunLook::Link::crossReference;
    look.href = crossReferenceURL(*run.crossReference);
  } else if (run.soundReference) {
    look.link = RunLook::Link::sound;
    look.href = soundURL(*run.soundReference);
  }
  return look;
}

std::string paragraphPlainText(const dict::DSLParagraph& paragraph) {
  std::string out;
  for (const auto& run : paragraph.runs) {
    // The same test as in pictureNames, so a run adds to exactly one of the two results.
    if (!run.imageReference) out += run.text;
  }
  return out;
}

std::vector<std::string> pictureNames(const dict::DSLParagraph& paragraph) {
  std::vector<std::string> names;
  for (const auto& run : paragraph.runs) {
    if (run.imageReference) names.push_back(*run.imageReference);
  }
  return names;
}

int drawnIndent(const dict::DSLParagraph& paragraph) { return std::max(paragraph.indent, 0); }

std::string unresolvedPictureText(std::string_view name, std::string_view language) {
  const l10n::Argument argument{std::string(name)};
  // The span points at the local argument, which has to live until render returns.
  return l10n::ReaderL10n::render("[image: %@ — unresolved]", std::span<const l10n::Argument>(&argument, 1),
                                  language.empty() ? std::nullopt : std::optional<std::string>(language));
}

PictureSize fittedPicture(double width, double height) {
  // A 720 by 200 picture becomes 360 by 100. Height alone never triggers scaling.
  if (width > kMaxPictureWidth && width > 0) return {kMaxPictureWidth, height * kMaxPictureWidth / width};
  return {width, height};
}

}  // namespace tarnwick::article
