#include "app/app_icon.h"

#include "app/app_resources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarnwick::app {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int kTraySizes[] = {16, 22, 24, 32, 48, 64};
// An SVG is drawn at this size before its margins are cropped: enough for the largest icon (512
// pixels, 86% of it for the artwork, so at most 440) from artwork whose visible part is at least
// 70% of its canvas, without drawing and scanning more pixels than that at every start.
constexpr int kSvgPixels = 640;

std::optional<QImage> readPicture(const QString& path) {
  ensureAppResources();
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return std::nullopt;
    const QSize natural = renderer.defaultSize();
    if (natural.isEmpty()) return std::nullopt;
    const QSize size = natural.scaled(kSvgPixels, kSvgPixels, Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
  }
  QImage image;
  if (!image.load(path)) return std::nullopt;
  return image;
}

}  // namespace

std::optional<QImage> HostIcon::visibleArtwork(const QImage& picture) {
  if (picture.isNull()) return std::nullopt;
  // Alpha reads the same in the plain and the premultiplied 32-bit formats, so those are scanned
  // as they are (a whole-picture conversion cost a start tens of milliseconds); others first
  // become plain 32-bit.
  const QImage::Format format = picture.format();
  const bool scanAsIs = format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied;
  const QImage image = scanAsIs ? picture : picture.convertToFormat(QImage::Format_ARGB32);
  // Visible: alpha / 255 > 0.02, that is an alpha of 6 or more.
  const auto row = [&image](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
  const auto visible = [](QRgb pixel) {
    constexpr int kLastInvisibleAlpha = 5;
    return qAlpha(pixel) > kLastInvisibleAlpha;
  };
  const auto rowHasVisible = [&](int y) {
    const QRgb* pixels = row(y);
    return std::any_of(pixels, pixels + image.width(), visible);
  };
  int minY = 0, maxY = image.height() - 1;
  while (minY <= maxY && !rowHasVisible(minY)) ++minY;
  if (minY > maxY) return std::nullopt;
  while (!rowHasVisible(maxY)) --maxY;
  // Each row's margins only: a row is read from each side no further than the box found so far.
  int minX = image.width(), maxX = -1;
  for (int y = minY; y <= maxY; ++y) {
    const QRgb* pixels = row(y);
    for (int x = 0; x < minX; ++x) {
      if (visible(pixels[x])) {
        minX = x;
        break;
      }
    }
    for (int x = image.width() - 1; x > maxX; --x) {
      if (visible(pixels[x])) {
        maxX = x;
        break;
      }
    }
  }
  return image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1).convertToFormat(QImage::Format_ARGB32);
}

std::optional<QImage> HostIcon::visibleArtwork(const QString& path) {
  const auto picture = readPicture(path);
  if (!picture) return std::nullopt;
  return visibleArtwork(*picture);
}

QImage HostIcon::render(const QImage& artwork, int size, double inset) {
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  const double longer = std::max(artwork.width(), artwork.height());
  if (longer <= 0 || size <= 0) return out;
  const double scale = (size - 2 * inset) / longer;
  const QRectF target((size - artwork.width() * scale) / 2, (size - artwork.height() * scale) / 2,
                      artwork.width() * scale, artwork.height() * scale);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(target, artwork);
  return out;
}

QIcon HostIcon::appIcon(const QString& artworkPath) {
  const auto artwork = visibleArtwork(artworkPath);
  if (!artwork) return {};
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(render(*artwork, size, kInsetFraction * size)));
  return icon;
}

QIcon HostIcon::trayIcon(const QString& artworkPath) {
  const auto artwork = visibleArtwork(artworkPath);
  if (!artwork) return {};
  QIcon icon;
  for (int size : kTraySizes) icon.addPixmap(QPixmap::fromImage(render(*artwork, size, 0)));
  return icon;
}

}  // namespace tarnwick::app
