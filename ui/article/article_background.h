// The article paper: the page behind articles and behind the history list, in the article
// background colour of the light or dark setting (its default when the stored text is no
// colour). The article pane, the history pane and the article header draw it through here, so
// all of them change together.
#pragma once

#include <QColor>

class QPainter;
class QPalette;
class QRect;

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::ui {

QColor articleBackgroundColor(const settings::SettingsStore* store, bool dark);
// Whether `palette`'s window colour is a dark one (the dark page is shown then).
bool isDarkPalette(const QPalette& palette);
// Paints the article paper in `color` over `area`.
void paintArticleBackground(QPainter& painter, const QRect& area, const QColor& color);

}  // namespace tarnwick::ui
