#include "ui/article/article_background.h"

#include <QPainter>
#include <QPalette>

#include "settings/user_settings.h"

namespace tarnwick::ui {

QColor articleBackgroundColor(const settings::SettingsStore* store, bool dark) {
  const settings::Color color = settings::UserSettings::articleBackground(store, dark);
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue));
}

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

void paintArticleBackground(QPainter& painter, const QRect& area, const QColor& color) {
  painter.fillRect(area, color);
}

}  // namespace tarnwick::ui
