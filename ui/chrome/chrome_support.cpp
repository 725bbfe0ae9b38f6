/*
 * Supplies translated texts, text colours and the panel background to the chrome widgets. The
 * functions keep no state: each works from the locale, palette or painter it is given. An empty
 * locale is replaced by the process's own before a text is rendered.
 */
#include "ui/chrome/chrome_support.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "l10n/chrome_l10n.h"
#include "l10n/module_l10n.h"

namespace tarnwick::ui::chrome {

QString text(std::string_view key, const std::string& locale, std::initializer_list<l10n::Argument> arguments) {
  const std::vector<l10n::Argument> args(arguments);
  const std::string language = locale.empty() ? l10n::defaultLocaleName() : locale;
  return QString::fromStdString(l10n::ChromeL10n::render(key, args, language));
}

std::string localeOf(const runtime::Observable<std::string>& uiLocale) {
  std::string locale = uiLocale.get();
  return locale.empty() ? l10n::defaultLocaleName() : locale;
}

bool writesRightToLeft(const std::string& locale) {
  // The test is on the language ChromeL10n answers for the locale, not on the raw identifier,
  // which may carry a region.
  const std::string language = l10n::ChromeL10n::language(std::vector<std::string>{locale});
  return language == "fa" || language == "he";
}

namespace {
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}
}  // namespace

QColor secondaryText(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.55); }
QColor tertiaryText(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.35); }
QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius) {
  // Paired with restore() below, so the caller's pen and render hints come back unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Shadow: a few widening translucent outlines, offset 3 px down.
  for (int i = 1; i <= 4; ++i) {
    QPainterPath shadow;
    // The outlines grow by i on each side and move down by 3: for i = 4 the top rises 1 px and the
    // bottom drops 7 px. The fills overlap, so the shadow is darkest close to the panel and fades
    // outwards. The radius grows along with the outline to keep the corners parallel.
    shadow.addRoundedRect(rect.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
    painter.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  // Painted after the shadow, whose fills also cover the area under the panel.
  painter.fillPath(path, withAlpha(palette.color(QPalette::Window), 0.96));
  painter.setPen(QPen(withAlpha(palette.color(QPalette::WindowText), 0.12), 1.0));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace tarnwick::ui::chrome
