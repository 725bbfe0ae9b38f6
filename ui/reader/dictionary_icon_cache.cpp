#include "ui/reader/dictionary_icon_cache.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include "codec/gzip.h"
#include "dict/dictionary_icon.h"
#include "runtime/signal_stack.h"

namespace tarnwick::ui {

namespace {

QString stampOf(const QFileInfo& info) {
  return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
         QString::number(info.lastModified().toMSecsSinceEpoch());
}

// The first sidecar candidate that is a regular file, with its stamp.
std::optional<QFileInfo> sidecarFile(const std::filesystem::path& location) {
  for (const auto& candidate : dict::DictionaryIcon::sidecarImageCandidates(location)) {
    QFileInfo info(QString::fromStdString(candidate.string()));
    if (info.exists() && info.isFile()) return info;
  }
  return std::nullopt;
}

QImage decodeFile(const QFileInfo& info, int pixels) {
  if (info.size() <= 0 || info.size() > DictionaryIconCache::kMaxFileBytes) return {};
  QFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray data = file.read(DictionaryIconCache::kMaxFileBytes + 1);
  if (data.size() > DictionaryIconCache::kMaxFileBytes) return {};
  QByteArray format = info.suffix().toLower().toLatin1();
  if (format == "svgz") {
    try {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
      const auto inflated = codec::Gzip::decompress(codec::ByteView(bytes, static_cast<std::size_t>(data.size())),
                                                    std::nullopt, DictionaryIconCache::kMaxInflatedSvgBytes);
      data = QByteArray(reinterpret_cast<const char*>(inflated.data()), static_cast<qsizetype>(inflated.size()));
      format = "svg";
    } catch (const std::exception&) {
      return {};
    }
  }
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format == "jpg" ? QByteArray("jpeg") : format);
  reader.setAutoDetectImageFormat(true);
  reader.setAllocationLimit(static_cast<int>(DictionaryIconCache::kMaxPixels * 4 / (1024 * 1024)));
  QSize size = reader.size();
  if (size.isValid()) {
    if (static_cast<qint64>(size.width()) * size.height() > DictionaryIconCache::kMaxPixels) return {};
    if (format == "svg") {
      reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));  // vector: draw at the size
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.width() > pixels || image.height() > pixels) {
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

DictionaryIconCache::DictionaryIconCache(QObject* parent) : QObject(parent) {}
DictionaryIconCache::~DictionaryIconCache() = default;

DictionaryIconCache& DictionaryIconCache::shared() {
  static auto* cache = new DictionaryIconCache();  // lives as long as the process
  return *cache;
}

QImage DictionaryIconCache::badge(const dict::Uuid& id, const QString& title, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = QColor::fromHsvF(static_cast<float>(dict::DictionaryIcon::hue(id.toString())), 0.45f, 0.80f);
  painter.setBrush(fill);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(0, 0, pixels, pixels), pixels * 0.22, pixels * 0.22);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(std::max(6, static_cast<int>(pixels * 0.46)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter,
                   QString::fromStdString(dict::DictionaryIcon::abbreviation(title.toStdString())));
  return image;
}

QImage DictionaryIconCache::decodeSidecar(const std::filesystem::path& location, int pixels) {
  const auto file = sidecarFile(location);
  return file ? decodeFile(*file, pixels) : QImage();
}

QPixmap DictionaryIconCache::icon(const dict::Uuid& id, const QString& title,
                                  const std::optional<std::filesystem::path>& location, int size, qreal ratio) {
  const int pixels = std::max(1, static_cast<int>(size * ratio + 0.5));
  const QString key = QString::fromStdString(id.toString()) + QLatin1Char('@') + QString::number(pixels);
  QImage image;
  if (location) {
    Entry& entry = entries_[key];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!entry.pending && (!entry.checkedAt.isValid() || entry.checkedAt.msecsTo(now) > 5000)) {
      start(key, *location, pixels);
    }
    image = entry.image;
  }
  if (image.isNull()) image = badge(id, title, pixels);
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

void DictionaryIconCache::start(const QString& key, const std::filesystem::path& location, int pixels) {
  Entry& entry = entries_[key];
  entry.pending = true;
  const QString known = entry.stamp;
  QPointer<DictionaryIconCache> self(this);
  QThreadPool::globalInstance()->start([self, key, location, pixels, known] {
    const runtime::AlternateSignalStack signalStack;  // Qt's pool thread: a crash here leaves a record too
    const auto file = sidecarFile(location);
    const QString stamp = file ? stampOf(*file) : QString();
    const bool changed = stamp != known;
    QImage image;
    if (changed && file) image = decodeFile(*file, pixels);
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, key, stamp, changed, image] {
          if (!self) return;
          Entry& e = self->entries_[key];
          e.pending = false;
          e.checkedAt = QDateTime::currentDateTimeUtc();
          if (!changed) return;
          e.stamp = stamp;
          e.image = image;
          if (!stamp.isEmpty()) ++self->decodes_;
          Q_EMIT self->iconReady(key.section(QLatin1Char('@'), 0, 0));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tarnwick::ui
