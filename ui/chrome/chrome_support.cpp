#include "ui/chrome/chrome_support.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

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
  const std::string language = l10n::ChromeL10n::language(std::vector<std::string>{locale});
  return language == "fa" || language == "he";
}

QIcon symbol(const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); }

namespace {
QPixmap tinted(const QIcon& icon, int size, const QColor& color) {
  QPixmap pixmap = icon.pixmap(size, size);
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}
}  // namespace

QIcon tintedSymbol(const char* name, const QColor& color, const QColor& disabled) {
  const QIcon source = symbol(name);
  if (source.isNull()) return {};
  QIcon icon;
  for (int size : {16, 24, 32}) {
    icon.addPixmap(tinted(source, size, color), QIcon::Normal);
    icon.addPixmap(tinted(source, size, disabled), QIcon::Disabled);
  }
  return icon;
}

namespace {
// `palette`: the one the button is about to have (children learn of a palette change after
// their parent).
void applySymbol(QToolButton* button, const char* name, const QString& fallback, const QColor& tint,
                 const QPalette& palette) {
  button->setProperty("chromeSymbol", QString::fromLatin1(name));
  button->setProperty("chromeSymbolFallback", fallback);
  button->setProperty("chromeSymbolTint", tint);
  const QColor color = tint.isValid() ? tint : palette.color(QPalette::ButtonText);
  const QIcon icon = tintedSymbol(name, color, tertiaryText(palette));
  if (icon.isNull()) {
    button->setIcon(QIcon());
    button->setText(fallback);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  } else {
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
}
}  // namespace

void setSymbol(QToolButton* button, const char* name, const QString& fallback, QColor tint) {
  applySymbol(button, name, fallback, tint, button->palette());
}

void retintSymbols(QWidget* root) {
  for (QToolButton* button : root->findChildren<QToolButton*>()) {
    const QString name = button->property("chromeSymbol").toString();
    if (name.isEmpty()) continue;
    applySymbol(button, name.toLatin1().constData(), button->property("chromeSymbolFallback").toString(),
                button->property("chromeSymbolTint").value<QColor>(), root->palette());
  }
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
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Shadow: a few widening translucent outlines, offset 3 px down.
  for (int i = 1; i <= 4; ++i) {
    QPainterPath shadow;
    shadow.addRoundedRect(rect.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
    painter.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, withAlpha(palette.color(QPalette::Window), 0.96));
  painter.setPen(QPen(withAlpha(palette.color(QPalette::WindowText), 0.12), 1.0));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace tarnwick::ui::chrome
