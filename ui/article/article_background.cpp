/*
 * Works out the article paper from the settings and paints it. articlePaper combines the colour
 * with the decision whether linen applies; paintArticleBackground fills the colour and, if so,
 * lays the tile over it through paintLinen. The pixmap and the PNG both derive from the single
 * image in linenTileImage, so a null image turns the texture off everywhere. The function-local
 * statics are initialised once, even when threads race for the first call.
 */
#include "ui/article/article_background.h"

#include <QBuffer>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "article/linen_texture.h"
#include "settings/user_settings.h"

namespace tarnwick::ui {

namespace {

// The pixmap of the tile, made on the UI thread on first use.
const QPixmap& linenPixmap() {
  static const QPixmap pixmap = QPixmap::fromImage(linenTileImage());
  return pixmap;
}

// Where a tile starts for `area`: the offset inside the tile of the area's top-left corner.
QPoint tileOffset(const QRect& area, QPoint origin, const QSize& tile) {
  // C++ remainders keep the sign of the dividend, so a second step makes them non-negative. With a
  // 1024-pixel tile, a distance of -30 gives -30, then 994.
  const auto wrap = [](int value, int size) { return ((value % size) + size) % size; };
  return {wrap(area.left() - origin.x(), tile.width()), wrap(area.top() - origin.y(), tile.height())};
}

}  // namespace

QColor articleBackgroundColor(const settings::SettingsStore* store, bool dark) {
  const settings::Color color = settings::UserSettings::articleBackground(store, dark);
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue));
}

ArticlePaper articlePaper(const settings::SettingsStore* store, bool dark) {
  // The order matters: the tile is generated only for a light page with the setting on.
  return {articleBackgroundColor(store, dark),
          !dark && settings::UserSettings::linenBackground.value(store) && !linenTileImage().isNull()};
}

// Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Each channel is interpolated on its own: red from 0.2 to 0.6 at amount 0.25 gives 0.3.
QColor blendColor(const QColor& from, const QColor& to, double amount) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                          from.greenF() + (to.greenF() - from.greenF()) * amount,
                          from.blueF() + (to.blueF() - from.blueF()) * amount,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * amount);
}

const QImage& linenTileImage() {
  static const QImage image = [] {
    const article::RgbaImage tile = article::linenTile();
    if (tile.pixels.empty()) return QImage();
    // A copy that owns its pixels (the tile's vector goes away).
    return QImage(tile.pixels.data(), tile.width, tile.height, tile.width * 4, QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_RGB32);
  }();
  return image;
}

const QByteArray& linenTilePng() {
  static const QByteArray png = [] {
    QByteArray bytes;
    if (linenTileImage().isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave partial data, so it is cleared and callers see an empty array.
    if (!linenTileImage().save(&buffer, "PNG")) bytes.clear();
    return bytes;
  }();
  return png;
}

void paintLinen(QPainter& painter, const QRect& area, double opacity, QPoint tileOrigin) {
  const QPixmap& tile = linenPixmap();
  if (tile.isNull() || area.isEmpty()) return;
  painter.save();
  // Multiplies the painter's opacity instead of replacing it, so a caller that is already fading
  // the page fades the linen too.
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawTiledPixmap(area, tile, tileOffset(area, tileOrigin, tile.size()));
  painter.restore();
}

void paintArticleBackground(QPainter& painter, const QRect& area, const ArticlePaper& paper, QPoint tileOrigin) {
  painter.fillRect(area, paper.color);
  if (paper.linen) paintLinen(painter, area, kLinenOpacity, tileOrigin);
}

}  // namespace tarnwick::ui
