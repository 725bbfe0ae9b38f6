// What the chrome widgets share: their interface texts, the derived text colours, the
// translucent rounded panel they are drawn on, and the interface language of a window. Their
// symbols come from ui/reader/reader_symbols.h, as the reader's do.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"
#include "runtime/observable.h"

class QPainter;
class QRectF;
class QWidget;

namespace tarnwick::ui::chrome {

// The chrome's text for `key` in the language of `locale` (an identifier such as "de_CH";
// empty: the process's).
QString text(std::string_view key, const std::string& locale, std::initializer_list<l10n::Argument> arguments = {});
// The locale identifier held by a window's interface-language observable (empty: the process's).
std::string localeOf(const runtime::Observable<std::string>& uiLocale);
// True for the interface languages written right to left.
bool writesRightToLeft(const std::string& locale);

// Text colours derived from the palette's text colour (Qt 6.4 has no semantic colours).
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor accent(const QPalette& palette);

// A floating panel: translucent window colour, a hairline in the text colour and a soft shadow
// below; `radius` in pixels. The rectangle excludes the shadow's room.
void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius);

}  // namespace tarnwick::ui::chrome
