// The fixed-width font of the preformatted view (dictd articles) and of transcriptions, chosen by
// what the layout needs: every character advancing alike, so that columns line up. Whether the
// font database calls a family fixed-pitch is not asked (fontconfig and QFontInfo::fixedPitch()
// say false for Noto Sans Mono and the Latin of Noto Sans Mono CJK, whose glyphs are all one width).
//
// Call on the UI thread (the font database's thread).
#pragma once

#include <QFont>
#include <QStringList>

#include <optional>

namespace tarnwick::ui {

// The monospace families tried after the desktop's fixed font, in order.
QStringList monospaceFamilies();

// Whether "i", "W", "m", " " and "0" advance alike in `font` (to 1/100 px at 20 points).
bool hasEqualAdvances(const QFont& font);

// The first of `families` whose font (as the database resolves it) has equal advances.
std::optional<QFont> firstEqualAdvanceFont(const QStringList& families);

// The desktop's fixed font when its advances are equal, else the first of monospaceFamilies()
// that has them, else the desktop's fixed font; its family is chosen once per process.
QFont fixedWidthFont();

}  // namespace tarnwick::ui
