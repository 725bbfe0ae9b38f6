// The article paper: the page behind articles and behind the history list, in the article
// background colour of the light or dark setting (its default when the stored text is no
// colour), with, in light mode while "linenBackground" is on, the linen texture over it at 55 %
// (article/linen_texture.h: drawn by code, repeated at its 1024-pixel size, never stretched).
// The article pane, the history pane and the article header draw it through here, so all of them
// change together; HTML pages ask for the same tile at article::kLinenTileURL (the article
// scheme handler serves linenTilePng) under their colour at 45 %.
//
// The tile, its pixmap and its PNG are made once per process, on first use, and never again; a
// tile that cannot be made leaves the paper plain. linenTileImage and linenTilePng may be
// called on any thread; the rest on the UI thread.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>

class QPainter;
class QPalette;
class QPixmap;
class QRect;

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::ui {

// How strongly the linen shows over the paper colour.
inline constexpr double kLinenOpacity = 0.55;

struct ArticlePaper {
  QColor color;
  bool linen = false;  // the texture lies over the colour
  friend bool operator==(const ArticlePaper&, const ArticlePaper&) = default;
};

QColor articleBackgroundColor(const settings::SettingsStore* store, bool dark);
// The colour, and the linen when the setting is on, the page is light and the tile exists.
ArticlePaper articlePaper(const settings::SettingsStore* store, bool dark);
// Whether `palette`'s window colour is a dark one (the dark page is shown then).
bool isDarkPalette(const QPalette& palette);
// The colour `amount` (0 to 1) of the way from `from` to `to`, alpha included.
QColor blendColor(const QColor& from, const QColor& to, double amount);

// The 1024 × 1024 tile (null when it could not be made) and its PNG (empty then).
const QImage& linenTileImage();
const QByteArray& linenTilePng();

// Paints the paper over `area`. The tiles start at `tileOrigin` (painter coordinates), so that
// neighbouring widgets that give the same origin (a pane and the header lying over it) join
// without a seam.
void paintArticleBackground(QPainter& painter, const QRect& area, const ArticlePaper& paper, QPoint tileOrigin);
// The linen alone over `area` at `opacity` (the setup window's backdrop lays it at 0.32).
void paintLinen(QPainter& painter, const QRect& area, double opacity, QPoint tileOrigin);

}  // namespace tarnwick::ui
