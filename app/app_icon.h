// HostIcon: the application's icon and the status item's icon, made from the artwork. Artwork
// pictures carry transparent margins of varying width; every image is built from the picture's
// visible part only (pixels whose alpha is above 0.02), so the icon fills its box the same way
// whatever margins the file has.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace tarnwick::app {

struct HostIcon {
  // The artwork resources (compiled into the program).
  static QString appArtwork() { return QStringLiteral(":/tarnwick/artwork/AppIcon.svg"); }
  static QString trayArtwork() { return QStringLiteral(":/tarnwick/artwork/TrayIcon.svg"); }

  // The picture cropped to the bounding box of its visible pixels (alpha > 0.02); nothing when
  // it is empty or has no visible pixel.
  static std::optional<QImage> visibleArtwork(const QImage& picture);
  // The picture at `path` (a bitmap, or an SVG drawn at 640 pixels), cropped as above; nothing
  // when it cannot be read.
  static std::optional<QImage> visibleArtwork(const QString& path);
  // A square image of `size` pixels showing `artwork` scaled uniformly to fit a square of
  // size − 2 × inset, centred, on a transparent ground.
  static QImage render(const QImage& artwork, int size, double inset);
  // The application icon at the sizes a Linux desktop asks for (16 … 512), inset 7 % each side;
  // a null icon when the artwork cannot be read.
  static QIcon appIcon(const QString& artworkPath = appArtwork());
  // The status item's icon, full colour, no inset (tray hosts ask for 16 … 32 pixels and more on
  // high-density screens).
  static QIcon trayIcon(const QString& artworkPath = trayArtwork());
  static constexpr double kInsetFraction = 0.07;
};

}  // namespace tarnwick::app
