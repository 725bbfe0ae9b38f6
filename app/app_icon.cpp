#include "app/app_icon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <mutex>

// The artwork is compiled into the static library; its resources are registered on first use.
static void registerArtwork() { Q_INIT_RESOURCE(app); }

namespace tarnwick::app {

namespace {

void ensureArtwork() {
  static std::once_flag once;
  std::call_once(once, registerArtwork);
}

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int kTraySizes[] = {16, 22, 24, 32, 48, 64};
constexpr int kSvgPixels = 1024;

std::optional<QImage> readPicture(const QString& path) {
  ensureArtwork();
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
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width();
  const int h = image.height();
  int minX = w, minY = h, maxX = -1, maxY = -1;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (qAlpha(row[x]) / 255.0 > 0.02) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  if (maxX < minX || maxY < minY) return std::nullopt;
  return image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1);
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
